#include "ui/frame.hpp"

#include "ui/layout.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {

FrameDrawn render_frame(const core::AppHandle& app, term::Buffer& frame, FeedClock::time_point now,
                        KeptLines* kept) {
  const ScreenLayout layout = screen_layout(frame.area());
  return app->with_lock([&](const core::App& locked) {
    if (layout.compact)
      render_summary_line(locked, frame, layout.summary, now);
    else
      render_summary(locked, frame, layout.summary, now);
    render_table(locked, frame, layout.table, kept);
    // The count of the state in hand: the lock is held.
    return FrameDrawn{app->changes(), feed_status_changes(locked.connection, now)};
  });
}

}  // namespace tickvane::ui
