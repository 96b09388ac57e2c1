#pragma once
// The six-line header: connection state, breadth, sector movers, dollar-volume
// leaders and high-of-day breakers over all symbols.
#include "core/app.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

void render_summary(const core::App& app, term::Buffer& frame, term::Rect area);

}  // namespace tickvane::ui
