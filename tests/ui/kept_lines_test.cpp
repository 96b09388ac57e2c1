/*
 * Checks that reusing kept rows and header lines, or leaving a frame unbuilt, never changes what
 * reaches the terminal. The first test sends one App through a chain of changes and draws each
 * state twice, by a long-lived FrameKeeper and by a plain render_frame, each into its own Screen,
 * then compares the bytes written. The second covers a repaint owed by the screen while the App
 * stands still. The last works on KeptLines directly, changing one value at a time to see when a
 * kept line or its cells may be used again.
 */
#include "ui/kept_lines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/tabs.hpp"
#include "screen_util.hpp"
#include "ui/frame.hpp"
#include "ui/term/screen.hpp"

namespace tickvane::ui {
namespace {

using core::App;
using core::AppHandle;
using core::SymbolRow;
using testing::put;

// The figures follow from i so that a step can tell where a record lands: volume falls as i grows
// while dollar volume rises, so among S0 to S99 the first tops 1:Volume and S99 leads dollar
// volume with 99,000. The change cycles through -1, 0 and 1.
SymbolRow numbered(int i, double last = 1) {
  SymbolRow r;
  r.sym = "S" + std::to_string(i);
  r.last = last;
  r.chg = i % 3 - 1.0;
  r.vol = 100'000 - i;  // tab 1:Volume shows S0, S1, ... in order
  r.dvol = 1000.0 * i;
  r.vpm = i;
  return r;
}

using namespace std::chrono_literals;

// One step of the chain. What apply does to the App lasts into later steps, but size and at do
// not: a step that omits them is drawn at 120x40 and at NOW again.
struct Change {
  const char* name;
  std::function<void(App&)> apply;
  term::Rect size{0, 0, 120, 40};
  bool builds = true;  // whether the frame differs from the one before
  core::FeedClock::time_point at = testing::NOW;
};

// The feed lost, with its next attempt `in` after NOW.
void retry_in(App& a, core::FeedClock::duration in) {
  // The attempt is dated from NOW, not from the step's own time. With 40 s, a frame at +500ms has
  // 39.5 s left and must show the same text, while one at +1s has 39 s left and must be built.
  a.connected = false;
  a.connection.ended(Error(ErrorKind::ended, ""), testing::NOW + in);
}

// Frames drawn with kept rows and header lines, and left unbuilt when they
// would show the same, write, byte for byte, what frames drawn afresh write,
// from one change to the next; a frame left unbuilt is one whose full rebuild
// writes nothing.
TEST(KeptLines, FramesWithKeptRowsWriteExactlyWhatFullRebuildsWrite) {
  // The order matters, since each builds flag is judged against the frame the step before left
  // behind.
  const std::vector<Change> changes = {
      {"first frame", [](App&) {}},
      {"nothing", [](App&) {}, {0, 0, 120, 40}, false},
      {"one cell", [](App& a) { put(a, numbered(3, 2.5)); }},
      {"a hidden record, no header figure moves", [](App& a) { put(a, numbered(90, 8)); },
       {0, 0, 120, 40}, false},
      {"a hidden record moves a header count only", [](App& a) {
         // S90 was stored with a change of 90 % 3 - 1 = -1, so 30 moves it from down to up. By
         // volume it lies far below the 28 rows of a 120x40 screen, so only the header can differ.
         SymbolRow r = numbered(90, 8);
         r.chg = 30;  // one more up, and on top of no podium shown in the window
         put(a, std::move(r));
       }},
      {"a hidden record leads the dollar volume", [](App& a) {
         SymbolRow r = numbered(90, 8);
         // Repeated from the step before, so that the dollar volume is the only figure to move.
         r.chg = 30;
         r.dvol = 1e9;
         put(a, std::move(r));
       }},
      {"one row", [](App& a) {
         SymbolRow r = numbered(5, 9.75);
         r.chg = 4.5;
         r.rvol = 3;
         r.hodc = 2;
         put(a, std::move(r));
       }},
      {"a reorder", [](App& a) {
         SymbolRow r = numbered(20, 3);
         r.vol = 200'000;  // to the top of 1:Volume
         put(a, std::move(r));
       }},
      {"a new record", [](App& a) {
         SymbolRow r = numbered(200, 1);
         // Between S20's 200,000 and S0's 100,000, so the new record enters as the second row and
         // pushes the others down. Its own 99,800 would have left it out of sight.
         r.vol = 150'000;
         put(a, std::move(r));
       }},
      {"the feed drops: the rows go grey", [](App& a) { testing::set_live(a, false); }},
      {"it opens again", [](App& a) { testing::set_live(a, true); }},
      {"the feed lost, retry in 40 s", [](App& a) { retry_in(a, 40s); }},
      {"half a second on: the same second", [](App&) {}, {0, 0, 120, 40}, false,
       testing::NOW + 500ms},
      {"the countdown ticks", [](App&) {}, {0, 0, 120, 40}, true, testing::NOW + 1s},
      {"open again", [](App& a) { testing::set_live(a, true); }},
      {"a scroll", [](App& a) { a.scroll = 3; }},
      {"a tab switch", [](App& a) { a.tab = 1; }},
      {"the after-hours tab", [](App& a) { a.tab = core::ALL_TABS.size() - 1; }},
      {"back", [](App& a) {
         a.tab = 0;
         a.scroll = 0;
       }},
      {"a search", [](App& a) {
         a.search_mode = true;
         a.search_query = "S1";
       }},
      {"search done", [](App& a) {
         a.search_mode = false;
         a.search_query.clear();
       }},
      {"a resize", [](App&) {}, {0, 0, 100, 30}},
      {"a change after it", [](App& a) { put(a, numbered(1, 4)); }, {0, 0, 100, 30}},
      {"a short screen", [](App&) {}, {0, 0, 100, 12}},
      {"a hidden record there", [](App& a) { put(a, numbered(95, 3)); }, {0, 0, 100, 12}, false},
      {"back to the tall one", [](App&) {}, {0, 0, 100, 30}},
      {"a snapshot anew", [](App& a) {
         a.symbol_map.clear();
         // Stored from S60 down to S1, the reverse of their order by volume, so the order of
         // arrival cannot pass for the order on screen.
         for (int i = 60; i > 0; --i) put(a, numbered(i, 5));
       }, {0, 0, 100, 30}},
  };

  AppHandle app = core::make_shared_app(1000);
  app->with_lock([](App& a) {
    testing::set_live(a, true);
    for (int i = 0; i < 100; ++i) put(a, numbered(i));
  });
  // A screen writes only what differs from its previous frame, so each way of drawing needs a
  // screen of its own that goes through the whole chain.
  term::Screen kept_screen, fresh_screen;
  FrameKeeper keeper;
  for (const Change& change : changes) {
    app->with_lock(change.apply);
    const std::uint64_t built = keeper.built(), skipped = keeper.skipped();
    const bool was_built = keeper.draw(app, kept_screen, change.size, change.at).built;
    render_frame(app, fresh_screen.begin_frame(change.size), change.at);
    std::string with_kept, fresh;
    // For an unbuilt frame with_kept stays empty, so the comparison below then demands that the
    // full rebuild write nothing either.
    if (was_built) kept_screen.render(with_kept);
    fresh_screen.render(fresh);
    EXPECT_EQ(with_kept, fresh) << change.name;
    EXPECT_EQ(was_built, change.builds) << change.name;
    EXPECT_EQ(keeper.built() - built, change.builds ? 1u : 0u) << change.name;
    EXPECT_EQ(keeper.skipped() - skipped, change.builds ? 0u : 1u) << change.name;
    if (change.builds) EXPECT_FALSE(fresh.empty()) << change.name << ": it changes what is shown";
  }
}

// A repaint the screen owes is built even when nothing else changed.
TEST(KeptLines, AScreenToRepaintIsBuiltAnyway) {
  AppHandle app = core::make_shared_app(1000);
  app->with_lock([](App& a) { put(a, numbered(1)); });
  term::Screen screen;
  FrameKeeper keeper;
  const term::Rect size{0, 0, 80, 24};
  ASSERT_TRUE(keeper.draw(app, screen, size, testing::NOW).built);
  std::string first;
  screen.render(first);
  EXPECT_FALSE(keeper.draw(app, screen, size, testing::NOW).built);
  // App, size and time are those of the skipped draw above, which leaves the owed repaint as the
  // only reason to build.
  screen.invalidate();
  ASSERT_TRUE(keeper.draw(app, screen, size, testing::NOW).built);
  std::string again;
  screen.render(again);
  EXPECT_EQ(again, first);
}

TEST(KeptLines, ALineIsTakenOnlyWhereItWasMadeFromTheSameValues) {
  term::Buffer drawn(term::Rect{0, 0, 10, 3});
  drawn.set_string(1, 1, "AAPL 1.25", 8, {});
  ShownColumns columns;
  columns.spans[0] = {0, core::Field::Sym, 1, 8};
  columns.count = 1;
  const KeptLines::Record record{&drawn, 4, 17};
  // The line covers cells 1 to 8 of the middle row. The rest of the buffer is blank, so comparing
  // whole buffers below also shows that restoring writes nothing outside the line.
  const KeptLines::Drawn line{record, term::Rect{1, 1, 8, 1}, columns};
  KeptLines kept;
  // Cells are kept under the place and the record alone, the line under its rectangle and columns
  // as well. That is why a new version loses both, while a change of columns loses only the line.
  kept.keep_cells<1>(0, record, RowCells<1>{CellText{"AAPL"}});
  kept.keep_line(0, line, drawn);

  term::Buffer next(term::Rect{0, 0, 10, 3});
  ASSERT_TRUE(kept.restore_line(0, line, next));
  term::Buffer want(term::Rect{0, 0, 10, 3});
  want.set_string(1, 1, "AAPL 1.25", 8, {});
  EXPECT_EQ(next, want);
  RowCells<1> cells;
  ASSERT_TRUE(kept.restore_cells(0, record, cells));
  EXPECT_EQ(cells[0].text, "AAPL");

  // Anything it was made from that differs: made again.
  KeptLines::Drawn other = line;
  other.record.version = 18;  // the record changed
  EXPECT_FALSE(kept.restore_line(0, other, next));
  EXPECT_FALSE(kept.restore_cells(0, other.record, cells));
  // Each case starts again from the kept line, so that exactly one value differs.
  other = line;
  other.record.position = 5;  // another record in this place
  EXPECT_FALSE(kept.restore_line(0, other, next));
  other = line;
  other.line.width = 7;  // the line is another size
  EXPECT_FALSE(kept.restore_line(0, other, next));
  other = line;
  other.columns.spans[0].width = 9;  // the columns are drawn otherwise
  EXPECT_FALSE(kept.restore_line(0, other, next));
  EXPECT_TRUE(kept.restore_cells(0, record, cells)) << "the cells themselves are the same";
  EXPECT_FALSE(kept.restore_line(1, line, next)) << "nothing kept for that place";
}

}  // namespace
}  // namespace tickvane::ui
