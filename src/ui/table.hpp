#pragma once
// The table region: tab bar, the symbol or after-hours table, and the footer.
#include "core/app.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

void render_table(const core::App& app, term::Buffer& frame, term::Rect area);

}  // namespace tickvane::ui
