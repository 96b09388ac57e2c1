#pragma once
// One whole frame, the summary header over the table region, as a value:
// taken from the App under the lock, then drawn from that value alone. The
// same value decides whether a frame is due (it differs from the last one
// drawn) and answers clicks (the last one drawn is what is on screen).
#include <cstdint>
#include <optional>

#include "core/app.hpp"
#include "ui/status.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"
#include "ui/term/buffer.hpp"
#include "ui/term/screen.hpp"

namespace tickvane::ui {

// Everything a frame shows: two equal models draw the same cells.
struct FrameModel {
  term::Rect size{};
  HeaderInputs header;
  TableModel table;
  bool operator==(const FrameModel&) const = default;
};

// The lock held: the frame of `size` that the App shows at `now`.
FrameModel frame_model(const core::App& app, term::Rect size, FeedClock::time_point now);

// A frame as drawn: its model, and where its clickable parts fell.
struct DrawnFrame {
  FrameModel model;
  TableHits hits;
};

// Draws `model` into `frame`, a blank buffer of model.size (term::Screen::begin_frame gives
// one). With `before`, the model drawn last, and `kept`, the table lines drawing it kept,
// lines that show the same are copied (see KeptRows); the cells are the same either way.
TableHits draw_frame(const FrameModel& model, term::Buffer& frame,
                     const FrameModel* before = nullptr, KeptRows* kept = nullptr);

struct FrameLook {
  // SharedApp::changes of the state the model was taken from.
  std::uint64_t changes = 0;
  // When the frame goes out of date with the clock alone (a countdown or the data's age on
  // screen moves on); nullopt when only a change of the App can date it.
  std::optional<FeedClock::time_point> stale_at;
  // False when the frame was left as it was, since it would have drawn the same.
  bool built = true;
};

// Frames from one to the next. Each look takes the model under one hold of
// the lock and releases it; the frame is drawn, outside the lock, only when
// the screen owes a repaint or the model differs from the last one drawn.
class FrameKeeper {
 public:
  // When due, draws the frame of `size` at `now` into screen.begin_frame(size),
  // for the caller to flush; `built` says whether it did.
  FrameLook draw(const core::AppHandle& app, term::Screen& screen, term::Rect size,
                 FeedClock::time_point now);

  // The frame on screen, if one was drawn: what a click lands on.
  const DrawnFrame* last() const { return last_ ? &*last_ : nullptr; }

  // Frames built and left as they were, for those who measure or test.
  std::uint64_t built() const { return built_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  std::optional<DrawnFrame> last_;
  KeptRows kept_;
  std::uint64_t built_ = 0;
  std::uint64_t skipped_ = 0;
};

}  // namespace tickvane::ui
