// What moved, as a frame shows it: the cells marked at a time after a change,
// their ends, the time since a new high, what is new to the view and the bell.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "screen_util.hpp"
#include "ui/frame.hpp"
#include "ui/layout.hpp"
#include "ui/term/screen.hpp"

namespace tickvane::ui {
namespace {

using namespace std::chrono_literals;
using core::App;
using core::FeedClock;
using core::SymbolRow;
using testing::NOW;

constexpr std::size_t ALL_TAB = 7;  // by symbol: A, B, C, D from the top

SymbolRow record(std::string sym, double last, std::uint32_t hodc, std::int64_t vol) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  r.hodc = hodc;
  r.vol = vol;
  r.dvol = 1000;
  return r;
}

// The feed open, its data dated far ahead: the status line has no clock of its own
// before the marks' ends.
void open_feed(App& app) {
  app.connection.opened(NOW);
  app.connection.last_data = NOW + 24h;
}

// When the frame dates with the status line alone.
std::optional<FeedClock::time_point> status_dates(const core::AppHandle& handle, FeedClock::time_point at) {
  return handle->read([&](const App& app) { return feed_status_changes(app.connection, at); });
}

// Four records stored a minute before NOW, then changed at NOW: A's Last up,
// B's down, C's count of highs up, D's volume alone.
core::AppHandle market() {
  auto handle = core::make_shared_app(100);
  handle->with_lock([](App& app) {
    for (const char* sym : {"A", "B", "C", "D"})
      app.symbol_map.insert_or_assign(record(sym, 10, 1, 100), NOW - 1min);
    std::vector<SymbolRow> update = {record("A", 10.5, 1, 100), record("B", 9.5, 1, 100),
                                     record("C", 10, 2, 100), record("D", 10, 1, 200)};
    app.symbol_map.insert_or_assign_all(update, NOW);
    app.tab = ALL_TAB;
    open_feed(app);
  });
  return handle;
}

// Per row, the flash of its Last and HOD# cells (reversed in green 'g' up, red 'r' down,
// ' ' none) and its HOD@ text when shown: "A:g  -", ...
std::vector<std::string> marked(const term::Buffer& buf, const TableHits& hits) {
  const TableLayout layout = screen_layout(buf.area()).table;
  std::vector<std::string> out;
  for (std::uint16_t y = layout.rows.y; y < layout.rows.bottom(); ++y) {
    std::string line;
    for (const ColumnSpan& span : hits.columns.shown()) {
      std::string text;
      for (std::uint16_t x = span.x; x < span.x + span.width; ++x) text += buf.at(x, y).symbol();
      const auto word = [&] {
        const std::size_t from = std::min(text.find_first_not_of(' '), text.size());
        return text.substr(from, text.find_last_not_of(' ') + 1 - from);
      };
      if (span.key == core::Field::Sym && word().empty()) return out;  // past the last row
      if (span.key == core::Field::Sym) line += word() + ":";
      const term::Cell& cell = buf.at(static_cast<std::uint16_t>(span.x + 1), y);
      const char flash = cell.attrs & term::ATTR_REVERSED ? testing::color_letter(cell.fg) : ' ';
      if (span.key == core::Field::Last || span.key == core::Field::Hodc) line += flash;
      if (span.key == core::Field::HodAt) line += " " + word();
    }
    out.push_back(line);
  }
  return out;
}

TEST(MarksTest, ACellIsMarkedForItsSpanAfterItsChange) {
  const auto handle = market();
  using Rows = std::vector<std::string>;
  struct Case {
    FeedClock::duration after;
    term::Rect size;
    Rows rows;
    std::optional<FeedClock::duration> dates;  // after NOW; none: only the status line's
  };
  const term::Rect wide{0, 0, 200, 24}, narrow{0, 0, 120, 24};
  const Case cases[] = {
      {0ms, wide, {"A:g  -", "B:r  -", "C: g 0s", "D:   -"}, 1s},
      {500ms, wide, {"A:g  -", "B:r  -", "C: g 0s", "D:   -"}, 1s},
      // The flashes are over; the time since C's new high moves on each second.
      {1100ms, wide, {"A:   -", "B:   -", "C:   1s", "D:   -"}, 2s},
      {10100ms, wide, {"A:   -", "B:   -", "C:   10s", "D:   -"}, 11s},
      {61s, wide, {"A:   -", "B:   -", "C:   1m", "D:   -"}, 120s},
      // Where HOD@ is not shown, its time does not date the frame.
      {500ms, narrow, {"A:g ", "B:r ", "C: g", "D:  "}, 1s},
      {1100ms, narrow, {"A:  ", "B:  ", "C:  ", "D:  "}, std::nullopt},
  };
  for (const Case& c : cases) {
    const FeedClock::time_point at = NOW + c.after;
    FrameKeeper keeper;
    term::Screen screen;
    const FrameLook look = keeper.draw(handle, screen, c.size, at);
    term::Buffer buf(c.size);
    const TableHits hits = draw_frame(keeper.last()->model, buf);
    EXPECT_EQ(marked(buf, hits), c.rows) << c.size.width << " at +" << c.after.count();
    EXPECT_EQ(look.stale_at, c.dates ? std::optional(NOW + *c.dates) : status_dates(handle, at))
        << c.size.width << " at +" << c.after.count();
  }
}

// A flash reads in every scheme: the direction's colour behind the text, and reverse
// video alone without colours.
TEST(MarksTest, AFlashTakesItsLookFromTheScheme) {
  const auto handle = market();
  for (const SchemeId id : {SchemeId::Dark, SchemeId::Light, SchemeId::Light8, SchemeId::None}) {
    use_scheme(scheme(id));
    term::Buffer buf({0, 0, 200, 24});
    const TableHits hits = testing::render_frame(handle, buf, NOW).hits;
    const TableLayout layout = screen_layout(buf.area()).table;
    for (const ColumnSpan& span : hits.columns.shown()) {
      if (span.key != core::Field::Last) continue;
      const term::Cell& up = buf.at(static_cast<std::uint16_t>(span.x + 1), layout.rows.y);
      const term::Cell& down = buf.at(static_cast<std::uint16_t>(span.x + 1), layout.rows.y + 1);
      EXPECT_EQ(up.fg, look(Role::FlashUp).fg.value_or(term::Color{})) << scheme(id).name;
      EXPECT_EQ(down.fg, look(Role::FlashDown).fg.value_or(term::Color{})) << scheme(id).name;
      EXPECT_TRUE(up.attrs & down.attrs & term::ATTR_REVERSED) << scheme(id).name;
      if (id != SchemeId::None) {
        EXPECT_NE(up.fg, down.fg) << scheme(id).name;
      }
    }
  }
  use_scheme(scheme(SchemeId::Dark));
}

// HOD@ joins the wide table last and the tab ordered by new highs early.
TEST(MarksTest, TheTimeSinceANewHighShowsOnWideScreensAndOnTheHighsTab) {
  const auto handle = market();
  auto has_hod_at = [&](std::size_t tab, std::uint16_t width) {
    handle->with_lock([&](App& app) { app.tab = tab; });
    term::Buffer buf({0, 0, width, 24});
    testing::render_frame(handle, buf, NOW);
    return testing::inside(buf, screen_layout(buf.area()).table.header.y).find("HOD@") !=
           std::string::npos;
  };
  const std::size_t hod_tab = 5;
  ASSERT_EQ(core::ALL_TABS[hod_tab].sort_field, core::Field::Hodc);
  EXPECT_TRUE(has_hod_at(ALL_TAB, 200));
  EXPECT_FALSE(has_hod_at(ALL_TAB, 120));
  EXPECT_TRUE(has_hod_at(hod_tab, 120));
  EXPECT_TRUE(has_hod_at(hod_tab, 100));
}

// A frame is due when a mark ends, though the App did not change, and the next
// one waits for nothing of the table.
TEST(MarksTest, AFrameIsDueWhenAMarkEnds) {
  const auto handle = market();
  FrameKeeper keeper;
  term::Screen screen;
  const term::Rect size{0, 0, 120, 24};
  const FrameLook first = keeper.draw(handle, screen, size, NOW);
  EXPECT_TRUE(first.built);
  EXPECT_EQ(first.stale_at, NOW + 1s);
  std::string bytes;
  screen.render(bytes);
  const FrameLook same = keeper.draw(handle, screen, size, NOW + 500ms);
  EXPECT_FALSE(same.built);
  EXPECT_EQ(same.stale_at, NOW + 1s);
  screen.render(bytes);
  const FrameLook ended = keeper.draw(handle, screen, size, NOW + 1s);
  EXPECT_TRUE(ended.built);
  EXPECT_EQ(ended.stale_at, status_dates(handle, NOW + 1s));
}

// A market of 60 symbols on 1:Volume, S0 on top.
core::AppHandle volume_market() {
  auto handle = core::make_shared_app(100);
  handle->with_lock([](App& app) {
    for (int i = 0; i < 60; ++i)
      app.symbol_map.insert_or_assign(record("S" + std::to_string(i), 10, 0, 1000 - i), NOW - 1min);
    open_feed(app);
  });
  return handle;
}

// One more symbol, with the largest volume: the top of 1:Volume.
void arrive(App& app, const std::string& sym, std::int64_t vol, FeedClock::time_point at) {
  app.symbol_map.insert_or_assign(record(sym, 10, 0, vol), at);
}

// The keeper's frame at `at`, drawn again from its model to be read: the symbols marked new.
std::vector<std::string> new_ones(const core::AppHandle& handle, FrameKeeper& keeper,
                                  term::Screen& screen, term::Rect size, FeedClock::time_point at) {
  keeper.draw(handle, screen, size, at);
  term::Buffer buf(size);
  draw_frame(keeper.last()->model, buf);
  const TableLayout layout = screen_layout(size).table;
  std::vector<std::string> out;
  for (std::uint16_t y = layout.rows.y; y < layout.rows.bottom(); ++y) {
    std::string sym;
    for (std::uint16_t x = layout.rows.x + 1; buf.at(x, y).attrs & term::ATTR_UNDERLINED; ++x)
      sym += buf.at(x, y).symbol();
    if (!sym.empty()) out.push_back(sym);
  }
  return out;
}

TEST(MarksTest, ASymbolNewToTheViewIsMarkedForTenSeconds) {
  const auto handle = volume_market();
  FrameKeeper keeper;
  term::Screen screen;
  const term::Rect size{0, 0, 120, 24};
  using Syms = std::vector<std::string>;
  EXPECT_EQ(new_ones(handle, keeper, screen, size, NOW), Syms{});  // the first look marks nothing
  handle->with_lock([](App& app) { arrive(app, "NEW", 5000, NOW + 1s); });
  EXPECT_EQ(new_ones(handle, keeper, screen, size, NOW + 1s), Syms{"NEW"});
  EXPECT_EQ(keeper.draw(handle, screen, size, NOW + 1500ms).stale_at, NOW + 11s);
  EXPECT_EQ(new_ones(handle, keeper, screen, size, NOW + 10s), Syms{"NEW"});
  EXPECT_EQ(new_ones(handle, keeper, screen, size, NOW + 11100ms), Syms{});
  EXPECT_EQ(keeper.draw(handle, screen, size, NOW + 11200ms).stale_at, status_dates(handle, NOW + 11200ms));
}

// What a tab switch, a search, paging or a resize brings into view is not new,
// even when a symbol also arrives in that frame; the next arrival is.
TEST(MarksTest, WhatAnotherListShowsIsNotNew) {
  struct Case {
    const char* what;
    void (*change)(App&);
    term::Rect size{0, 0, 120, 24};
    // The next arrival's volume: where it lands on the page (980: just before S20, which
    // pushes the rows below it down and brings none in from above).
    std::int64_t next_vol = 5000;
  };
  const Case cases[] = {
      {"a tab switch", [](App& app) { app.tab = ALL_TAB; }},
      {"a search", [](App& app) { app.search_query = "A"; }},
      {"paging", [](App& app) { app.scroll = 12; }, {0, 0, 120, 24}, 980},
      {"a resize", [](App&) {}, {0, 0, 120, 30}},
  };
  using Syms = std::vector<std::string>;
  for (const Case& c : cases) {
    const auto handle = volume_market();
    FrameKeeper keeper;
    term::Screen screen;
    new_ones(handle, keeper, screen, {0, 0, 120, 24}, NOW);
    handle->with_lock([&](App& app) {
      c.change(app);
      arrive(app, "AAA", 5000, NOW + 1s);  // on top of 1:Volume, first in 8:All
    });
    EXPECT_EQ(new_ones(handle, keeper, screen, c.size, NOW + 1s), Syms{}) << c.what;
    handle->with_lock([&](App& app) { arrive(app, "AAB", c.next_vol, NOW + 2s); });
    EXPECT_EQ(new_ones(handle, keeper, screen, c.size, NOW + 2s), Syms{"AAB"}) << c.what;
  }
}

// Nor is what shows on coming back from a tab or a screen that lists no symbols.
TEST(MarksTest, WhatShowsOnComingBackIsNotNew) {
  struct Case {
    const char* what;
    void (*away)(App&);
    void (*back)(App&);
    bool rings;  // with alerts on, for a symbol that enters the first page while away
  };
  const Case cases[] = {
      {"the after-hours tab", [](App& app) { app.tab = core::AH_TAB; }, [](App& app) { app.tab = 0; },
       false},
      // The help hides the table, not the list the bell watches.
      {"the help", [](App& app) { app.help_open = true; }, [](App& app) { app.help_open = false; },
       true},
  };
  for (const Case& c : cases) {
    for (const bool alert : {false, true}) {
      const auto handle = volume_market();
      FrameKeeper keeper;
      term::Screen screen;
      const term::Rect size{0, 0, 120, 24};
      handle->with_lock([&](App& app) { app.alert = alert; });
      new_ones(handle, keeper, screen, size, NOW);
      handle->with_lock(c.away);
      keeper.draw(handle, screen, size, NOW + 1s);
      handle->with_lock([](App& app) { arrive(app, "AAA", 5000, NOW + 2s); });
      const bool rang = keeper.draw(handle, screen, size, NOW + 2s).bell;
      handle->with_lock(c.back);
      EXPECT_EQ(new_ones(handle, keeper, screen, size, NOW + 3s), std::vector<std::string>{})
          << c.what << (alert ? ", alerts on" : "");
      EXPECT_EQ(rang, alert && c.rings) << c.what;
    }
  }
}

// With alerts on, a symbol entering the first page rings the bell, at most once
// in five seconds; scrolled away from it too, and not with alerts off.
TEST(MarksTest, TheBellRingsForTheFirstPageAtMostEveryFiveSeconds) {
  const auto handle = volume_market();
  FrameKeeper keeper;
  term::Screen screen;
  const term::Rect size{0, 0, 120, 24};
  EXPECT_FALSE(keeper.draw(handle, screen, size, NOW).bell);
  struct Step {
    const char* sym;
    FeedClock::duration at;
    bool alert;
    std::uint64_t scroll;
    bool rings;
  };
  int vol = 5000;
  for (const Step& step : {Step{"A1", 1s, true, 0, true}, {"A2", 2s, true, 0, false},
                           {"A3", 6s, true, 30, true}, {"A4", 12s, false, 30, false},
                           {"A5", 13s, true, 30, true}}) {
    handle->with_lock([&](App& app) {
      app.alert = step.alert;
      app.scroll = step.scroll;
    });
    keeper.draw(handle, screen, size, NOW + step.at - 1ms);  // the scroll alone
    handle->with_lock([&](App& app) { arrive(app, step.sym, vol++, NOW + step.at); });
    EXPECT_EQ(keeper.draw(handle, screen, size, NOW + step.at).bell, step.rings) << step.sym;
  }
}

}  // namespace
}  // namespace tickvane::ui
