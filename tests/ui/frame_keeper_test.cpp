#include "ui/frame.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/tabs.hpp"
#include "screen_util.hpp"
#include "ui/pointer.hpp"
#include "ui/term/screen.hpp"

namespace tickvane::ui {
namespace {

using core::App;
using core::AppHandle;
using core::SymbolRow;
using testing::put;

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

struct Change {
  const char* name;
  std::function<void(App&)> apply;
  term::Rect size{0, 0, 120, 40};
  bool builds = true;  // whether the frame differs from the one before
  core::FeedClock::time_point at = testing::NOW;
};

// The feed lost, with its next attempt `in` after NOW.
void retry_in(App& a, core::FeedClock::duration in) {
  a.connection.ended(Error(ErrorKind::ended, ""), testing::NOW + in);
}

// Data in at `at`, as an update applies it.
void data_at(App& a, core::FeedClock::time_point at) { a.connection.last_data = at; }

// From one change to the next, a frame is built when its model differs from
// the last one drawn, and then writes, byte for byte, what a frame drawn afresh
// writes; a frame left unbuilt is one whose full rebuild writes nothing.
TEST(FrameKeeper, AFrameIsDueWhenItsModelDiffersAndWritesWhatAFullRebuildWrites) {
  const std::vector<Change> changes = {
      {"first frame", [](App&) {}},
      {"nothing", [](App&) {}, {0, 0, 120, 40}, false},
      {"one cell", [](App& a) { put(a, numbered(3, 2.5)); }},
      {"a hidden record, no header figure moves", [](App& a) { put(a, numbered(90, 8)); },
       {0, 0, 120, 40}, false},
      {"a hidden record moves a header count only", [](App& a) {
         SymbolRow r = numbered(90, 8);
         r.chg = 30;  // one more up, and on top of no podium shown in the window
         put(a, std::move(r));
       }},
      {"a hidden record leads the dollar volume", [](App& a) {
         SymbolRow r = numbered(90, 8);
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
      {"ten seconds on: the new record's mark as new is over", [](App&) {}, {0, 0, 120, 40}, true,
       testing::NOW + 10s},
      {"29 s without data: nothing said yet", [](App&) {}, {0, 0, 120, 40}, false,
       testing::NOW + 29s},
      {"30 s: the header says so", [](App&) {}, {0, 0, 120, 40}, true, testing::NOW + 30s},
      {"the age ticks", [](App&) {}, {0, 0, 120, 40}, true, testing::NOW + 59s},
      {"the age crosses into minutes", [](App&) {}, {0, 0, 120, 40}, true, testing::NOW + 60s},
      {"still a minute", [](App&) {}, {0, 0, 120, 40}, false, testing::NOW + 90s},
      {"data equal to what is held: the age gone",
       [](App& a) { data_at(a, testing::NOW + 90s); }, {0, 0, 120, 40}, true, testing::NOW + 90s},
      {"a second later", [](App&) {}, {0, 0, 120, 40}, false, testing::NOW + 91s},
      {"back to the tests' time: the same frame", [](App& a) { testing::set_live(a, true); },
       {0, 0, 120, 40}, false},
      {"a scroll", [](App& a) { a.scroll = 3; }},
      {"ordered by the price, highest first",
       [](App& a) { a.orders[0] = core::Order{core::Field::Last, true}; }},
      {"the same order chosen again", [](App& a) { a.orders[0] = core::Order{core::Field::Last, true}; },
       {0, 0, 120, 40}, false},
      {"the tab's own order", [](App& a) { a.orders[0].reset(); }},
      {"a filter by value", [](App& a) { a.search_query = "last>2"; }},
      {"another filter, shown in the footer", [](App& a) { a.search_query = "last>1.5"; }},
      {"no filter", [](App& a) { a.search_query.clear(); }},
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
         for (int i = 60; i > 0; --i) put(a, numbered(i, 5));
       }, {0, 0, 100, 30}},
  };

  AppHandle app = core::make_shared_app(1000);
  app->with_lock([](App& a) {
    testing::set_live(a, true);
    for (int i = 0; i < 100; ++i) put(a, numbered(i));
  });
  term::Screen keeper_screen, fresh_screen;
  FrameKeeper keeper;
  for (const Change& change : changes) {
    app->with_lock(change.apply);
    const std::uint64_t built = keeper.built(), skipped = keeper.skipped();
    const bool was_built = keeper.draw(app, keeper_screen, change.size, change.at).built;
    // The keeper's model is the App's, with the symbols new to the view marked.
    FrameModel model = app->read([&](const App& a) { return frame_model(a, change.size, change.at); });
    for (std::size_t i = 0; i < model.table.sides.size(); ++i)
      model.table.sides[i].marks.fresh = keeper.last()->model.table.sides[i].marks.fresh;
    EXPECT_TRUE(model == keeper.last()->model) << change.name;
    draw_frame(model, fresh_screen.begin_frame(change.size));
    std::string kept, fresh;
    if (was_built) keeper_screen.render(kept);
    fresh_screen.render(fresh);
    EXPECT_EQ(kept, fresh) << change.name;
    EXPECT_EQ(was_built, change.builds) << change.name;
    EXPECT_EQ(keeper.built() - built, change.builds ? 1u : 0u) << change.name;
    EXPECT_EQ(keeper.skipped() - skipped, change.builds ? 0u : 1u) << change.name;
    if (change.builds) {
      EXPECT_FALSE(fresh.empty()) << change.name << ": it changes what is shown";
    }
  }
}

// A repaint the screen owes is built even when nothing else changed.
TEST(FrameKeeper, AScreenToRepaintIsBuiltAnyway) {
  AppHandle app = core::make_shared_app(1000);
  app->with_lock([](App& a) { put(a, numbered(1)); });
  term::Screen screen;
  FrameKeeper keeper;
  const term::Rect size{0, 0, 80, 24};
  ASSERT_TRUE(keeper.draw(app, screen, size, testing::NOW).built);
  std::string first;
  screen.render(first);
  EXPECT_FALSE(keeper.draw(app, screen, size, testing::NOW).built);
  screen.invalidate();
  ASSERT_TRUE(keeper.draw(app, screen, size, testing::NOW).built);
  std::string again;
  screen.render(again);
  EXPECT_EQ(again, first);
}

// A click lands on the frame on screen: after the market moved under it, the
// symbol drawn on the row clicked, not the one the App would put there now.
TEST(FrameKeeper, AClickAnswersTheFrameOnScreen) {
  AppHandle app = core::make_shared_app(1000);
  app->with_lock([](App& a) {
    testing::set_live(a, true);
    for (int i = 0; i < 20; ++i) put(a, numbered(i));
  });
  term::Screen screen;
  FrameKeeper keeper;
  const term::Rect size{0, 0, 120, 40};
  ASSERT_TRUE(keeper.draw(app, screen, size, testing::NOW).built);
  const TableLayout t = screen_layout(size).table;
  const term::MouseEvent click{term::MouseKind::Down, term::MouseButton::Left, 3, t.rows.y, MOD_NONE};
  // S0 falls to the bottom of 1:Volume; the frame on screen still shows it first.
  app->with_lock([](App& a) {
    SymbolRow r = numbered(0);
    r.vol = 1;
    put(a, std::move(r));
  });
  auto hit = point_at(click, *keeper.last());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->symbol, "S0");
  // Once the next frame is drawn, the click lands on what that one shows.
  ASSERT_TRUE(keeper.draw(app, screen, size, testing::NOW).built);
  hit = point_at(click, *keeper.last());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->symbol, "S1");
}

}  // namespace
}  // namespace tickvane::ui
