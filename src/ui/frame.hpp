#pragma once
// One whole frame: the summary header over the table region.
#include <cstdint>
#include <optional>

#include "core/app.hpp"
#include "ui/kept_lines.hpp"
#include "ui/status.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"
#include "ui/term/buffer.hpp"
#include "ui/term/screen.hpp"

namespace tickvane::ui {

struct FrameDrawn {
  // SharedApp::changes of the state the frame shows.
  std::uint64_t changes = 0;
  // When the frame goes out of date with the clock alone (a countdown or the data's age on
  // screen moves on); nullopt when only a change of the App can date it.
  std::optional<FeedClock::time_point> stale_at;
  // False when the frame was left as it was, since it would have drawn the same.
  bool built = true;
};

// Draws the frame into `frame`, a blank buffer whose area is the whole
// terminal (term::Screen::begin_frame gives one), under one hold of the App
// lock, as of the time `now`. The caller writes it to the terminal afterwards.
// With `kept`, table lines whose record and place have not changed since the
// frame before are copied (the caller keeps it from frame to frame); the cells
// are the same either way.
FrameDrawn render_frame(const core::AppHandle& app, term::Buffer& frame, FeedClock::time_point now,
                        KeptLines* kept = nullptr);

// Frames from one to the next: a frame is built only when what it shows is not
// what the frame before showed, and then from the lines kept from that one
// where their inputs are the same. What a frame shows is taken as values (the
// header's inputs, the table window's records, the App's view, the size), so
// nothing kept can go out of date; what is drawn is drawn from the App alone.
class FrameKeeper {
 public:
  // Under one hold of the App lock: unless `screen` must be repainted or the
  // frame of `size` at `now` would show what the last one built showed, draws
  // it into screen.begin_frame(size), for the caller to flush. `built` says which.
  FrameDrawn draw(const core::AppHandle& app, term::Screen& screen, term::Rect size,
                  FeedClock::time_point now);

  // Frames built and left as they were, for those who measure or test.
  std::uint64_t built() const { return built_; }
  std::uint64_t skipped() const { return skipped_; }

  // What a frame shows.
  struct Shows {
    term::Rect size{};
    core::Shown view;  // symbols left at 0: the header and the window say what of them shows
    HeaderInputs header;
    TableWindow window;
    bool operator==(const Shows&) const = default;
  };

 private:
  std::optional<Shows> last_;
  KeptLines rows_;
  KeptHeader header_;
  std::uint64_t built_ = 0;
  std::uint64_t skipped_ = 0;
};

}  // namespace tickvane::ui
