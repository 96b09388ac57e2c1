#pragma once
// One whole frame: the summary header over the table region.
#include <cstdint>
#include <optional>

#include "core/app.hpp"
#include "ui/kept_lines.hpp"
#include "ui/status.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

struct FrameDrawn {
  // SharedApp::changes of the state the frame shows.
  std::uint64_t changes = 0;
  // When the frame goes out of date with the clock alone (a countdown or the data's age on
  // screen moves on); nullopt when only a change of the App can date it.
  std::optional<FeedClock::time_point> stale_at;
};

// Draws the frame into `frame`, a blank buffer whose area is the whole
// terminal (term::Screen::begin_frame gives one), under one hold of the App
// lock, as of the time `now`. The caller writes it to the terminal afterwards.
// With `kept`, table lines whose record and place have not changed since the
// frame before are copied (the caller keeps it from frame to frame); the cells
// are the same either way.
FrameDrawn render_frame(const core::AppHandle& app, term::Buffer& frame, FeedClock::time_point now,
                        KeptLines* kept = nullptr);

}  // namespace tickvane::ui
