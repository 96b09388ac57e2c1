#pragma once
// The help screen: every binding, the columns and the tabs, drawn over the table.
#include <cstdint>

#include "ui/layout.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// Draws the help's lines from `scroll` on in the rows strip, under a title on
// the column headers' line.
void render_help(std::uint64_t scroll, term::Buffer& frame, const TableLayout& layout);

}  // namespace tickvane::ui
