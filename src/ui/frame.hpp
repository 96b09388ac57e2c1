#pragma once
// One whole frame, the summary header over the table region, as a value:
// taken from the App under the lock, then drawn from that value alone. The
// same value decides whether a frame is due (it differs from the last one
// drawn) and answers clicks (the last one drawn is what is on screen).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/arrivals.hpp"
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

// The lock held: the frame of `size` that the App shows at `now`, and, with
// `dates`, when its table changes with the clock alone.
FrameModel frame_model(const core::App& app, term::Rect size, FeedClock::time_point now,
                       TableDates* dates = nullptr);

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
  // screen moves on, a mark ends); nullopt when only a change of the App can date it.
  std::optional<FeedClock::time_point> stale_at;
  // False when the frame was left as it was, since it would have drawn the same.
  bool built = true;
  // Alerts are on, a symbol entered the first page of the tab and the bell may ring.
  bool bell = false;
};

// What a look takes of the tab's list beside the model, for the keeper to watch.
struct ListTaken {
  std::uint64_t refills = 0;  // SymbolMap::refills: a market stated afresh is another list
  // The symbols of the tab's first page, while alerts are on and the tab lists symbols.
  std::optional<std::vector<std::string>> first_page;
};

// Frames from one to the next. Each look takes the model under one hold of
// the lock and releases it; the frame is drawn, outside the lock, only when
// the screen owes a repaint or the model differs from the last one drawn.
// Between looks it watches the tab's list: a symbol that enters the rows on
// screen is marked in the model for a while, and, with alerts on, one that
// enters the first page rings the bell. Another list (a tab, a search, a page,
// a size, a market stated afresh) starts afresh: what it brings into view did
// not arrive.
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
  // Marks in `model` what entered the rows on screen at `now`, with the marks' end in
  // `dates`, and says whether the bell rings.
  bool watch(FrameModel& model, TableDates& dates, const ListTaken& list, FeedClock::time_point now);

  std::optional<DrawnFrame> last_;
  core::ViewArrivals view_;
  core::Arrivals first_page_;
  core::BellRule bell_;
  KeptRows kept_;
  std::uint64_t built_ = 0;
  std::uint64_t skipped_ = 0;
};

}  // namespace tickvane::ui
