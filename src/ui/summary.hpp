#pragma once
// The six-line header: connection state, breadth, sector movers, dollar-volume
// leaders and high-of-day breakers over all symbols.
#include "core/app.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// Each line shows whole items (a leader with its amount, a breaker with its
// count) and leaves out those that do not fit, never cutting one.
void render_summary(const core::App& app, term::Buffer& frame, term::Rect area);

// The header of a short screen: its first line alone (the connection state
// and the counts), without the box.
void render_summary_line(const core::App& app, term::Buffer& frame, term::Rect area);

}  // namespace tickvane::ui
