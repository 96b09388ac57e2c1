#include "ui/frame.hpp"

#include <utility>

#include "ui/layout.hpp"

namespace tickvane::ui {

namespace {

// What a look takes under the lock: nothing else of the App is read.
struct Taken {
  FrameModel model;
  FrameLook look;
};

// Not inlined: the benchmarks count the instructions run under the lock as this function's.
[[gnu::noinline]] Taken take_frame(const core::AppHandle& app, term::Rect size,
                                   FeedClock::time_point now) {
  return app->read([&](const core::App& locked) {
    // The count of the state in hand: the lock is held.
    return Taken{frame_model(locked, size, now),
                 FrameLook{app->changes(), feed_status_changes(locked.connection, now)}};
  });
}

}  // namespace

FrameModel frame_model(const core::App& app, term::Rect size, FeedClock::time_point now) {
  return {size, header_inputs(app, now), table_model(app, screen_layout(size).table)};
}

TableHits draw_frame(const FrameModel& model, term::Buffer& frame, const FrameModel* before,
                     KeptRows* kept) {
  const ScreenLayout layout = screen_layout(model.size);
  if (layout.compact)
    render_summary_line(model.header, frame, layout.summary);
  else
    render_summary(model.header, frame, layout.summary);
  return render_table(model.table, frame, layout.table, before ? &before->table : nullptr, kept);
}

FrameLook FrameKeeper::draw(const core::AppHandle& app, term::Screen& screen, term::Rect size,
                            FeedClock::time_point now) {
  Taken taken = take_frame(app, size, now);
  taken.look.built = screen.must_repaint(size) || !last_ || taken.model != last_->model;
  if (!taken.look.built) {
    ++skipped_;
    return taken.look;
  }
  DrawnFrame drawn{std::move(taken.model), {}};
  drawn.hits = draw_frame(drawn.model, screen.begin_frame(size), last_ ? &last_->model : nullptr,
                          &kept_);
  last_ = std::move(drawn);
  ++built_;
  return taken.look;
}

}  // namespace tickvane::ui
