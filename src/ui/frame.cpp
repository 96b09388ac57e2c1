#include "ui/frame.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "ui/layout.hpp"

namespace tickvane::ui {

namespace {

// The frame from the header's inputs and the App, the lock held.
void draw_locked(const core::App& app, const HeaderInputs& header, term::Buffer& frame,
                 const ScreenLayout& layout, KeptLines* kept_rows, KeptHeader* kept_header,
                 const std::optional<std::vector<const core::SymbolRow*>>& rows = std::nullopt) {
  if (layout.compact)
    render_summary_line(header, frame, layout.summary);
  else
    render_summary(header, frame, layout.summary, kept_header);
  render_table(app, frame, layout.table, kept_rows, rows ? &*rows : nullptr);
}

}  // namespace

FrameDrawn render_frame(const core::AppHandle& app, term::Buffer& frame, FeedClock::time_point now,
                        KeptLines* kept) {
  const ScreenLayout layout = screen_layout(frame.area());
  return app->with_lock([&](const core::App& locked) {
    draw_locked(locked, header_inputs(locked, now), frame, layout, kept, nullptr);
    // The count of the state in hand: the lock is held.
    return FrameDrawn{app->changes(), feed_status_changes(locked.connection, now)};
  });
}

FrameDrawn FrameKeeper::draw(const core::AppHandle& app, term::Screen& screen, term::Rect size,
                             FeedClock::time_point now) {
  const ScreenLayout layout = screen_layout(size);
  return app->with_lock([&](const core::App& locked) {
    FrameDrawn drawn{app->changes(), feed_status_changes(locked.connection, now)};
    std::optional<std::vector<const core::SymbolRow*>> rows;
    Shows shows{size, locked.shown(), header_inputs(locked, now),
                table_window(locked, layout.table, rows)};
    shows.view.symbols = 0;
    drawn.built = screen.must_repaint(size) || shows != last_;
    if (!drawn.built) {
      ++skipped_;
      return drawn;
    }
    draw_locked(locked, shows.header, screen.begin_frame(size), layout, &rows_, &header_, rows);
    last_ = std::move(shows);
    ++built_;
    return drawn;
  });
}

}  // namespace tickvane::ui
