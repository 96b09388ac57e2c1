#include "ui/frame.hpp"

#include "ui/layout.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {

std::uint64_t render_frame(const core::AppHandle& app, term::Buffer& frame, KeptLines* kept) {
  const ScreenLayout layout = screen_layout(frame.area());
  return app->with_lock([&](const core::App& locked) {
    if (layout.compact)
      render_summary_line(locked, frame, layout.summary);
    else
      render_summary(locked, frame, layout.summary);
    render_table(locked, frame, layout.table, kept);
    return app->changes();  // the count of the state in hand: the lock is held
  });
}

}  // namespace tickvane::ui
