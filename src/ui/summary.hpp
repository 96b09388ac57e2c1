#pragma once
// The six-line header: connection state, breadth, sector movers, dollar-volume
// leaders and high-of-day breakers over all symbols, and the feed's status.
#include "core/app.hpp"
#include "ui/status.hpp"
#include "ui/term/buffer.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

// The header's line 1: the dot, the state word and the counts (each item whole or not at
// all), then the feed's status (status.hpp) after them when it fits whole. Returns the
// status when it did not fit, for the caller to show elsewhere; an empty one when nothing
// is left to say.
FeedStatus render_state_line(LineWriter& line, const core::App& app, FeedClock::time_point now);

// The box with its four lines, each showing whole items (a leader with its amount, a
// breaker with its count) and leaving out those that do not fit, never cutting one. A
// status that line 1 has no room for goes on the bottom border, before the version, cut to
// fit. `now` is the time the frame shows.
void render_summary(const core::App& app, term::Buffer& frame, term::Rect area,
                    FeedClock::time_point now);

// The header of a short screen: its first line alone (the connection state, the counts and
// the status, the status cut to what is left when it does not fit whole), without the box.
void render_summary_line(const core::App& app, term::Buffer& frame, term::Rect area,
                         FeedClock::time_point now);

}  // namespace tickvane::ui
