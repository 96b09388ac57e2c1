/*
 * Draws the table region and the whole frame into in-memory cell buffers and compares what lands
 * there with expected lines. The row builders and app_with set up the state, render turns it into
 * a buffer, and the helpers read a line back as text or as one letter per cell for foreground,
 * background and attributes. A buffer shows the state at the time of the call, so a test that
 * changes the tab, the search, the scroll or the feed has to render again. The frame tests at the
 * end reach the state through the shared handle and its lock.
 */
#include "ui/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tabs.hpp"
#include "screen_util.hpp"
#include "ui/frame.hpp"

namespace tickvane::ui {
namespace {

using core::AH_TAB;
using core::AhRow;
using core::App;
using core::SymbolRow;
using core::make_shared_app;
using testing::attr_line;
using testing::bg_line;
using testing::fg_line;
using testing::inside;
using testing::put;

// Lines of a table region drawn at the buffer's top: 0 border, 1 tab bar,
// 2 spacer, 3 table header, 4.. data rows, height-2 footer, height-1 border.
constexpr std::uint16_t TAB_BAR = 1, HEADER = 3, FIRST_ROW = 4;

// In the style lines one letter covers one cell, so the counts given here are the widths of
// columns and gaps.
std::string rep(char c, std::size_t n) { return std::string(n, c); }

term::Buffer render(const App& app, std::uint16_t width, std::uint16_t height) {
  return testing::table_region(app, width, height);
}

SymbolRow full_row() {
  SymbolRow r;
  r.sym = "ABC";
  r.last = 12.5;
  r.chg = 3.14;
  r.vol = 2'500'000;
  r.rvol = 2.0;
  r.gap = -1.25;
  r.hod = 13;
  r.hodc = 4;
  r.dvol = 31'250'000;
  r.vpm = 15'400;
  return r;
}

// Optional values absent, zero counts, a symbol as long as its column holds.
SymbolRow sparse_row() {
  SymbolRow r;
  r.sym = "SPARSE";
  r.last = 0.5;
  r.vol = 999;
  // Printed as 2.0x like full_row's 2.0, yet in another colour: the colour follows the value
  // itself, not the rounded text.
  r.rvol = 1.99;
  r.dvol = 999.4;
  r.vpm = -5;
  return r;
}

SymbolRow numbered(int i) {
  SymbolRow r;
  r.sym = "S" + std::to_string(i);
  r.last = 1;
  r.vol = 1000 - i;  // tab 1:Volume shows S0, S1, ... in order
  return r;
}

// A live feed's rows: in their colours.
App app_with(std::vector<SymbolRow> rows) {
  App app(1000);
  testing::set_live(app, true);
  for (auto& r : rows) put(app, std::move(r));
  return app;
}

// The header texts, each as wide as its column, one blank cell apart; 1:Volume
// is ordered by Vol, largest first.
const std::string SYMBOL_HEADER = " Sym   " " " " Last   " " " " Chg%   " " " " Vol▼   " " "
                                  " RVol  " " " " Gap%   " " " " HOD    " " " " HOD#  " " "
                                  " $Vol   " " " " VPM   ";

// The sparse row is given first and must come out second, because a volume of 999 sorts below
// 2.5M. Width 87 is the 85 cells of columns plus the two side borders.
TEST(TableTest, SymbolRowsTextsAndColours) {
  const App app = app_with({sparse_row(), full_row()});
  const term::Buffer buf = render(app, 87, 10);
  // The text read back has no trailing blanks, so the header constant is cut after its last
  // non-blank; the + 1 turns that index into a length.
  EXPECT_EQ(inside(buf, HEADER), SYMBOL_HEADER.substr(0, SYMBOL_HEADER.find_last_not_of(' ') + 1));
  EXPECT_EQ(inside(buf, FIRST_ROW),
            " ABC       12.50    +3.1%     2.5M    2.0x    -1.2%    13.00       4   $31.2M     15K");
  EXPECT_EQ(inside(buf, FIRST_ROW + 1),
            " SPARSE   0.5000        -      999    2.0x        -        -       0     $999      -5");
  // After the border come the 7 cells of Sym, then 10 unstyled ones: a gap, the 8 of Last and a
  // gap. The last 17 are a gap, $Vol, a gap and VPM. A new column width shifts all that follows
  // it.
  EXPECT_EQ(fg_line(buf, FIRST_ROW),
            " " + rep('w', 7) + rep(' ', 10) + rep('g', 8) + rep(' ', 10) + rep('c', 7) + " " +
                rep('r', 8) + rep(' ', 10) + rep('y', 7) + rep(' ', 17) + " ");
  EXPECT_EQ(fg_line(buf, FIRST_ROW + 1),
            " " + rep('w', 7) + rep(' ', 10) + rep('d', 8) + rep(' ', 10) + rep('w', 7) + " " +
                rep('d', 8) + rep(' ', 10) + rep('d', 7) + rep(' ', 17) + " ");
  EXPECT_EQ(attr_line(buf, FIRST_ROW), " " + rep('b', 7) + rep(' ', 79));
  EXPECT_EQ(inside(buf, FIRST_ROW + 2), "");
}

// The watch tab: first on the bar while the list holds a symbol; a symbol the
// market has no record of shows its symbol and then "-" in DarkGray.
TEST(TableTest, WatchTab) {
  App app = app_with({full_row()});
  for (const char* sym : {"NONE", "ABC"}) {
    // The list entry carries nothing but the symbol, so the numbers expected for ABC below have to
    // come from the market's own row.
    core::SymbolRow blank;
    blank.sym = sym;
    app.watch.push_back(blank);
  }
  app.tab = core::WATCH_TAB;
  const term::Buffer buf = render(app, 120, 10);
  EXPECT_TRUE(inside(buf, TAB_BAR).starts_with("[0:Watch] [1:Volume] [2:Gainers]")) << inside(buf, TAB_BAR);
  // Just the 85 cells of the symbol columns are compared. NONE stays above ABC although it has no
  // volume, so the tab keeps the order of the list.
  EXPECT_EQ(inside(buf, FIRST_ROW).substr(0, 85),
            " NONE          -        -        -       -        -        -       -        -       -");
  EXPECT_EQ(fg_line(buf, FIRST_ROW).substr(0, 26), " " + rep('w', 7) + " " + rep('d', 8) + " " + rep('d', 8));
  EXPECT_TRUE(inside(buf, FIRST_ROW + 1).starts_with(" ABC       12.50    +3.1%")) << inside(buf, FIRST_ROW + 1);
  app.watch.clear();
  // Index 0 is the label 1:Volume: the label numbers run one ahead of the indexes, and they stay
  // the same when 0:Watch leaves the bar.
  app.tab = 0;
  EXPECT_TRUE(inside(render(app, 120, 10), TAB_BAR).starts_with("[1:Volume] [2:Gainers]"));
}

// Amounts whose millions would read 1000.0M or more are written in billions:
// the cut at the column edge would otherwise drop the unit.
TEST(TableTest, BigAmountsKeepTheirUnitInTheirCells) {
  SymbolRow r = full_row();
  r.vol = 12'345'678'901;
  r.dvol = 1'700'000'000;
  r.vpm = 1'250'000'000;
  const term::Buffer buf = render(app_with({r}), 87, 10);
  EXPECT_EQ(inside(buf, FIRST_ROW),
            " ABC       12.50    +3.1%    12.3B    2.0x    -1.2%    13.00       4    $1.7B    1.2B");

  App app(10);
  app.tab = AH_TAB;
  // The previous price comes before the change in this type, although Prev stands to the right of
  // Chg% on the screen. The missing name shows as a dash.
  app.ah_rows = {AhRow{"AHX", std::nullopt, 4.2, 3.5, 20, 2'500'000'000, 58'300'000'000}};
  EXPECT_EQ(inside(render(app, 90, 10), FIRST_ROW),
            " AHX        4.20   +20.0%     3.50     2.5B   $58.3B  -");
}

// While the feed is down the rows stay, with their values and stripes, in DarkGray, on both
// kinds of tab; the feed open again, they regain their colours.
TEST(TableTest, RowsOfAFeedThatIsDownAreDarkGray) {
  App app = app_with({sparse_row(), full_row(), numbered(1)});
  app.ah_rows = {AhRow{"AHX", std::nullopt, 4.2, 3.5, 20, 2'500'000, 58'300'000}};
  for (const std::size_t tab : {std::size_t{0}, AH_TAB}) {
    SCOPED_TRACE(tab);
    app.tab = tab;
    testing::set_live(app, true);
    const term::Buffer live = render(app, 87, 10);
    testing::set_live(app, false);
    const term::Buffer stale = render(app, 87, 10);
    const std::size_t rows = tab == 0 ? 3 : 1;
    for (std::uint16_t y = FIRST_ROW; y < FIRST_ROW + rows; ++y) {
      EXPECT_EQ(inside(stale, y), inside(live, y)) << "values kept";
      EXPECT_EQ(bg_line(stale, y), bg_line(live, y)) << "stripes kept";
      // If the live rows were gray as well, the check on the stale ones below would prove nothing.
      EXPECT_NE(fg_line(live, y).find_first_of("wgrcy"), std::string::npos) << "colours when live";
      const std::string fg = fg_line(stale, y);
      // The first and last cells are the side borders and are left out; between them even the gaps
      // between columns must be gray.
      EXPECT_EQ(fg.substr(1, fg.size() - 2), rep('d', fg.size() - 2)) << y;
    }
    EXPECT_EQ(fg_line(stale, HEADER), fg_line(live, HEADER)) << "the column headers stay";
    testing::set_live(app, true);
    EXPECT_EQ(render(app, 87, 10), live) << "colours come back";
  }
}

// At width 100 the inside is 98 cells and the columns end after 85, so runs of 98 prove that the
// styles go on over the 13 empty cells up to the border.
TEST(TableTest, HeaderStyleAndStripesCoverTheWholeLine) {
  std::vector<SymbolRow> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(numbered(i));
  const App app = app_with(rows);
  const term::Buffer buf = render(app, 100, 12);  // wider than the 85 cells of columns
  EXPECT_EQ(fg_line(buf, HEADER), " " + rep('w', 98) + " ");
  EXPECT_EQ(attr_line(buf, HEADER), " " + rep('B', 98) + " ");
  for (int i = 0; i < 5; ++i) {
    const auto y = static_cast<std::uint16_t>(FIRST_ROW + i);
    EXPECT_EQ(inside(buf, y).substr(0, 3), " S" + std::to_string(i)) << i;
    EXPECT_EQ(bg_line(buf, y), " " + rep(i % 2 ? 's' : ' ', 98) + " ") << i;
  }
  EXPECT_EQ(bg_line(buf, FIRST_ROW + 5), rep(' ', 100));  // rows below the data stay plain
  EXPECT_EQ(inside(buf, 10), "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  1/5");
}

// An empty tab says why in its first row, in the muted look, shortened to the line.
TEST(TableTest, AnEmptyTableSaysWhy) {
  const auto down = [](App& a) { a.connection.ended(Error(ErrorKind::connection_refused, ""), std::nullopt); };
  const auto live = [](App& a) { testing::set_live(a, true); };
  // The line depends on the feed, the search and the tab's own list. With S1 in the market and the
  // feed live, the reason can still be the search, the tab's filter or an after-hours list that is
  // empty.
  struct Case {
    const char* what;
    std::vector<SymbolRow> rows;
    void (*state)(App&);
    std::size_t tab;
    const char* query;
    // Width 30 leaves 28 cells inside: 23 up to the blank after the colon, four letters of the
    // reason and the ellipsis.
    std::uint16_t width;
    std::string line;
  } cases[] = {
      {"a search that matches nothing", {numbered(1)}, live, 0, "zzzz", 90, " no symbol matches 'zzzz'"},
      {"a feed that never opened", {}, down, 0, "", 90, " waiting for the feed: connection refused"},
      {"still the first attempt", {}, [](App&) {}, 0, "", 90, " waiting for the feed: connecting…"},
      {"open, nothing sent yet", {}, live, 0, "", 90, " no symbols from the feed yet"},
      {"a tab whose filter holds none", {numbered(1)}, live, 5, "", 90, " no symbol fits this tab now"},
      {"after hours, none sent", {numbered(1)}, live, core::AH_TAB, "", 90,
       " no after-hours list from the feed yet"},
      {"after hours, down", {}, down, core::AH_TAB, "", 90, " waiting for the feed: connection refused"},
      {"a narrow table", {}, down, 0, "", 30, " waiting for the feed: conn…"},
  };
  for (const Case& c : cases) {
    App app(1000);
    c.state(app);
    for (SymbolRow r : c.rows) put(app, std::move(r));
    app.tab = c.tab;
    app.search_query = c.query;
    const term::Buffer buf = render(app, c.width, 10);
    EXPECT_EQ(inside(buf, FIRST_ROW), c.line) << c.what;
    EXPECT_EQ(fg_line(buf, FIRST_ROW).substr(2, 3), "ddd") << c.what;
    EXPECT_EQ(inside(buf, FIRST_ROW + 1), "") << c.what;
  }
}

TEST(TableTest, ScrollWindow) {
  struct Case {
    int count;
    std::uint64_t scroll;
    std::uint16_t height;
    std::vector<std::string> shown;
    const char* position;
  };
  const Case cases[] = {
      {0, 0, 10, {" no"}, "0/0"},  // the line that says why there is none
      {0, 7, 10, {" no"}, "0/0"},
      {10, 0, 9, {" S0", " S1", " S2"}, "1/10"},  // strip of 4 lines: header + 3 rows
      {10, 3, 9, {" S3", " S4", " S5"}, "4/10"},
      {10, 8, 9, {" S8", " S9"}, "9/10"},
      {10, 50, 9, {" S9"}, "10/10"},  // past the end: the last row alone, even background
      {10, std::numeric_limits<std::uint64_t>::max(), 9, {" S9"}, "10/10"},
      {3, 0, 6, {}, "1/3"},  // strip of 1 line: the header alone
  };
  for (const Case& c : cases) {
    std::vector<SymbolRow> rows;
    for (int i = 0; i < c.count; ++i) rows.push_back(numbered(i));
    App app = app_with(rows);
    // Set past the end on purpose; the drawing holds it to the last row. The largest 64-bit value
    // is tried because adding a window height to it would wrap round to a small number.
    app.scroll = c.scroll;
    const term::Buffer buf = render(app, 90, c.height);
    const auto footer = static_cast<std::uint16_t>(c.height - 2);
    std::vector<std::string> shown;
    for (std::uint16_t y = FIRST_ROW; y < footer; ++y) {
      const std::string text = inside(buf, y);
      if (text.empty()) continue;
      // The search for a blank starts at 1 to step over the leading one, so a row line gives its
      // symbol and the line of an empty table gives its first word, no.
      shown.push_back(text.substr(0, text.find(' ', 1)));
      // Stripes go by the place on the screen, not by the row's number: scrolled by 3, S3 is on
      // top and plain, and S4 is striped.
      EXPECT_EQ(bg_line(buf, y)[1], (y - FIRST_ROW) % 2 ? 's' : ' ') << c.scroll;
    }
    EXPECT_EQ(shown, c.shown) << c.count << " " << c.scroll;
    EXPECT_EQ(inside(buf, HEADER).substr(0, 7), " Sym   ");
    // After the last blank of the footer stand the number of the top row shown and the total: a
    // scroll of 3 over ten rows reads 4/10.
    const std::string foot = inside(buf, footer);
    EXPECT_EQ(foot.substr(foot.rfind(' ') + 1), c.position) << c.count << " " << c.scroll;
  }
}

TEST(TableTest, TabBar) {
  const std::string tabs =
      "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
  // Colours of the unselected labels, which every case shares from [2:Gainers] to [8:All].
  const std::string middle = rep('d', 11) + " " + rep('d', 10) + " " + rep('d', 8) + " " +
                             rep('d', 10) + " " + rep('d', 7) + " " + rep('d', 11) + " " +
                             rep('d', 7) + " ";
  // An empty bg or attrs means that the case does not check that line.
  struct Case {
    std::size_t tab;
    bool search_mode;
    const char* query;
    std::string text, fg, bg, attrs;
  };
  // The nine labels and the eight blanks between them take 88 cells. Volume covers the first 10
  // and leaves 78; AH covers the last 6, after 82. The search text ends in _ while it is being
  // typed; afterwards the same query is shown as a filter in another colour.
  const Case cases[] = {
      {0, false, "", tabs, rep('k', 10) + " " + middle + rep('d', 6), rep('w', 10) + rep(' ', 78),
       rep('b', 10) + rep(' ', 78)},
      {8, false, "", tabs, rep('d', 10) + " " + middle + rep('k', 6), rep(' ', 82) + rep('c', 6),
       rep(' ', 82) + rep('b', 6)},
      {0, true, "", tabs + "  Search: _", rep('k', 10) + " " + middle + rep('d', 6) + "  " + rep('y', 9),
       rep('w', 10) + rep(' ', 78) + rep(' ', 11), rep('b', 10) + rep(' ', 89)},
      {0, true, "ab", tabs + "  Search: ab_",
       rep('k', 10) + " " + middle + rep('d', 6) + "  " + rep('y', 11), "", ""},
      {0, false, "ab", tabs + "  Filter: ab",
       rep('k', 10) + " " + middle + rep('d', 6) + "  " + rep('c', 10), "", ""},
  };
  for (const Case& c : cases) {
    App app(10);
    app.tab = c.tab;
    app.search_mode = c.search_mode;
    app.search_query = c.query;
    const term::Buffer buf = render(app, 120, 8);
    EXPECT_EQ(inside(buf, TAB_BAR), c.text) << c.tab << c.query;
    const std::size_t n = c.text.size();
    EXPECT_EQ(fg_line(buf, TAB_BAR).substr(1, n), c.fg) << c.tab << c.query;
    if (!c.bg.empty()) {
      EXPECT_EQ(bg_line(buf, TAB_BAR).substr(1, n), c.bg) << c.tab;
    }
    if (!c.attrs.empty()) {
      EXPECT_EQ(attr_line(buf, TAB_BAR).substr(1, n), c.attrs) << c.tab;
    }
    EXPECT_EQ(inside(buf, 2), "");  // the spacer
  }
}

// Whole captions where they and the search fit, as ever; else short captions,
// and the search or filter on the footer line, which then offers the keys of
// the mode. The selected tab stays visible at every width from 80 columns.
TEST(TableTest, TabBarAndSearchAtEachWidth) {
  // These 88 cells need a width of 90 with the borders; at 89 the short captions take over. At
  // width 100 even an empty search would make 88 + 11 = 99 cells where 98 are free, so it moves to
  // the footer.
  const std::string full =
      "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
  const std::string brief = "[1:Vol] [2:Gain] [3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]";
  // With 0/0 behind them these hints take 79 cells, one more than the 78 inside a width of 80, so
  // there the page hint is left out and 63 remain.
  const std::string commands = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  ";
  const std::string search_keys = "Enter:filter  Esc:clear  ";
  // The edge at width 120: 118 cells less 88 for the captions leave 30, which two blanks, the 8
  // cells of the search label, 19 letters and the _ fill exactly. One letter more sends the search
  // to the footer.
  const std::string q19(19, 'q'), q20(20, 'q');
  struct Case {
    std::uint16_t width;
    bool search_mode;
    std::string query, bar, footer;
  };
  const Case cases[] = {
      {120, false, "", full, commands + "0/0"},
      {120, true, "xyz", full + "  Search: xyz_", search_keys + "0/0"},
      {120, false, "xyz", full + "  Filter: xyz", commands + "0/0"},
      {120, true, q19, full + "  Search: " + q19 + "_", search_keys + "0/0"},
      {120, true, q20, full, "Search: " + q20 + "_  " + search_keys + "0/0"},
      {100, false, "", full, commands + "0/0"},
      {100, true, "", full, "Search: _  " + search_keys + "0/0"},
      {100, false, "xyz", full, "Filter: xyz  " + commands + "0/0"},
      {90, false, "", full, commands + "0/0"},
      {89, false, "", brief, commands + "0/0"},
      {80, false, "", brief, "1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  ?:help  0/0"},
      {80, true, "xyz", brief, "Search: xyz_  " + search_keys + "0/0"},
      {80, false, "xyz", brief, "Filter: xyz  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  ?:help  0/0"},
      // The query gives way at its front; the keys go before the position would.
      {30, true, std::string(300, 'x'), "[1:Vol] [2:Gain] [3:Lose]",
       "Search: …" + std::string(13, 'x') + "_  0/0"},
  };
  for (const Case& c : cases) {
    App app(10);
    app.search_mode = c.search_mode;
    app.search_query = c.query;
    // In the narrowest case 28 cells are inside. The position with its two blanks takes 5, the
    // label 8 and the _ 1, which leaves 14 for the ellipsis and 13 letters. The bar stops after
    // three captions, 25 cells, since a fourth would need 34.
    const term::Buffer buf = render(app, c.width, 8);
    EXPECT_EQ(inside(buf, TAB_BAR), c.bar) << c.width << " " << c.query;
    EXPECT_EQ(inside(buf, 6), c.footer) << c.width << " " << c.query;
  }
}

TEST(TableTest, SelectedShortCaptionKeepsItsColours) {
  App app(10);
  for (std::size_t tab : {std::size_t{0}, AH_TAB}) {
    app.tab = tab;
    const term::Buffer buf = render(app, 80, 8);
    // The short captions take 73 cells, and the coloured run covers the selected one alone: 7
    // cells for the first, or 6 after the 67 before it.
    const std::string bg = bg_line(buf, TAB_BAR).substr(1, 73);
    if (tab == 0) {
      EXPECT_EQ(bg, rep('w', 7) + rep(' ', 66));
    } else {
      EXPECT_EQ(bg, rep(' ', 67) + rep('c', 6));
    }
  }
}

TEST(TableTest, AfterHoursTabFiltersBySearchInStoredOrder) {
  App app(1);  // the row cap does not apply here
  testing::set_live(app, true);
  auto ah = [](std::string sym, std::optional<std::string> name, double chg) {
    AhRow r;
    r.sym = std::move(sym);
    r.name = std::move(name);
    r.last = 4.2;
    r.prev = 3.5;
    r.chg = chg;
    r.vol = 15'400;
    r.dvol = 1'250'000;
    return r;
  };
  // The search for ab is to find ZZZ by its name and XABY and NAB by their symbols; the symbol
  // stored as abc and QQQ stay out. The three changes, 20, -2 and 0, are in no sorted order, which
  // shows that the stored order is kept.
  app.ah_rows = {ah("ZZZ", "Lab Corp", 20), ah("abc", {}, 1), ah("XABY", {}, -2),
                 ah("QQQ", "quux", 3), ah("NAB", "Nothing", 0)};
  app.tab = 8;
  app.search_query = "ab";
  const term::Buffer buf = render(app, 90, 12);
  // The after-hours columns leave room for the company names.
  EXPECT_EQ(inside(buf, HEADER), " Sym     Last     Chg%     Prev     Vol      $Vol     Name");
  EXPECT_EQ(fg_line(buf, HEADER), " " + rep('c', 88) + " ");
  EXPECT_EQ(attr_line(buf, HEADER), " " + rep('B', 88) + " ");
  EXPECT_EQ(inside(buf, FIRST_ROW), " ZZZ        4.20   +20.0%     3.50      15K    $1.2M  Lab Corp");
  EXPECT_EQ(inside(buf, FIRST_ROW + 1), " XABY       4.20    -2.0%     3.50      15K    $1.2M  -");
  EXPECT_EQ(inside(buf, FIRST_ROW + 2), " NAB        4.20    +0.0%     3.50      15K    $1.2M  Nothing");
  EXPECT_EQ(inside(buf, FIRST_ROW + 3), "");
  EXPECT_EQ(fg_line(buf, FIRST_ROW).substr(0, 53),
            " " + rep('w', 7) + rep(' ', 10) + rep('g', 8) + " " + rep('d', 8) + rep(' ', 18));
  // Chg% starts at cell 18, after the border, the 7 of Sym and the 10 around Last. Rising, falling
  // and exactly zero have three colours.
  EXPECT_EQ(fg_line(buf, FIRST_ROW + 1).substr(18, 8), rep('r', 8));
  EXPECT_EQ(fg_line(buf, FIRST_ROW + 2).substr(18, 8), rep('w', 8));
  EXPECT_EQ(bg_line(buf, FIRST_ROW + 1), " " + rep('s', 88) + " ");
  const std::string foot = inside(buf, 10);
  EXPECT_EQ(foot.substr(foot.rfind(' ') + 1), "1/3");
}

TEST(TableTest, InnerHeightBelowFourShowsOnlyTheBox) {
  App app = app_with({full_row()});
  // Five lines less the two borders leave 3 inside, one too few for the tab bar, the spacer, the
  // table header and the footer.
  const term::Buffer buf = render(app, 12, 5);
  EXPECT_EQ(buf.line_text(0), "┌──────────┐");
  for (std::uint16_t y = 1; y < 4; ++y) EXPECT_EQ(buf.line_text(y), "│          │") << y;
  EXPECT_EQ(buf.line_text(4), "└──────────┘");
}

// Draws into a region with a margin of blank cells around it: nothing may land
// outside the region, the side borders stay whole, and no size breaks it.
TEST(TableTest, NothingSpillsOutOfTheBoxAtAnySize) {
  App app = app_with({full_row(), sparse_row(), numbered(1)});
  app.search_mode = true;
  // These characters are two cells wide, like those of the after-hours row, so at some widths the
  // edge falls in the middle of one.
  app.search_query = "日本";
  for (std::size_t tab : {0u, 8u}) {
    app.tab = tab;
    app.ah_rows = {AhRow{"日本語", std::string("日本"), 1, 1, 1, 1, 1}};
    for (std::uint16_t w = 0; w <= 90; ++w) {
      for (std::uint16_t h = 0; h <= 9; ++h) {
        // The region sits at 2,2 in a buffer four cells larger each way, which leaves a margin of
        // two on each side to catch stray writes.
        term::Buffer buf({0, 0, static_cast<std::uint16_t>(w + 4), static_cast<std::uint16_t>(h + 4)});
        const term::Rect area{2, 2, w, h};
        testing::table_of(app, buf, table_layout(area, true));
        for (std::uint16_t y = 0; y < buf.area().height; ++y) {
          for (std::uint16_t x = 0; x < buf.area().width; ++x) {
            const bool in = x >= area.x && x < area.right() && y >= area.y && y < area.bottom();
            if (in) continue;
            ASSERT_EQ(buf.at(x, y), term::Cell{}) << w << "x" << h << " at " << x << "," << y;
          }
        }
        if (w >= 2) {
          for (std::uint16_t y = area.y + 1; y + 1 < area.bottom(); ++y) {
            // A wide character that began in the last inner cell would cover the border, so the
            // right border is checked on each inner line.
            ASSERT_EQ(buf.at(area.right() - 1, y).symbol(), "│") << w << "x" << h;
          }
        }
      }
    }
  }
}

TEST(FrameTest, HeaderOverTableRegion) {
  auto handle = make_shared_app(100);
  handle->with_lock([](App& app) {
    put(app, full_row());
    testing::set_live(app, true);
  });
  term::Buffer buf({0, 0, 120, 40});
  testing::render_frame(handle, buf, testing::NOW);
  EXPECT_EQ(inside(buf, 1), "● Connected  │  1 symbols  │  ▲ 1  ▼ 0  ─ 0");
  // A box-drawing character is three bytes in UTF-8, so the first three bytes are the first cell.
  EXPECT_EQ(buf.line_text(5).substr(0, 3), "└");
  EXPECT_EQ(buf.line_text(6).substr(0, 3), "┌");
  EXPECT_EQ(inside(buf, 6 + TAB_BAR).substr(0, 10), "[1:Volume]");
  EXPECT_EQ(inside(buf, 6 + FIRST_ROW).substr(0, 4), " ABC");
  EXPECT_EQ(inside(buf, 20), "");
  EXPECT_EQ(inside(buf, 38).substr(inside(buf, 38).rfind(' ') + 1), "1/1");
  EXPECT_EQ(buf.line_text(39).substr(0, 3), "└");
}

// From 20 lines up the header box takes six lines; below, the header is its
// first line alone, without the box, and the table box starts right under it.
TEST(FrameTest, HeaderTakesSixLinesOrOneOnAShortScreen) {
  auto handle = make_shared_app(100);
  handle->with_lock([](App& app) { put(app, full_row()); });
  for (std::uint16_t w : {0, 1, 3, 40, 120}) {
    for (std::uint16_t h = 0; h <= 24; ++h) {
      term::Buffer buf({0, 0, w, h});
      testing::render_frame(handle, buf, testing::NOW);
      // The smallest sizes are still drawn, to show that they do no harm, but they have too few
      // cells for the checks below.
      if (w < 2 || h < 3) continue;
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      if (h >= 20) {
        EXPECT_EQ(buf.line_text(5).substr(0, 3), "└") << size;
        EXPECT_EQ(buf.line_text(6).substr(0, 3), "┌") << size;
      } else {
        const std::string line = testing::trimmed(buf, 0);
        // The feed's status first, before the counts.
        EXPECT_TRUE(w >= 40 ? line.starts_with("● Disconnected  │  connecting…") : line.empty())
            << size << ": " << line;
        EXPECT_EQ(buf.line_text(1).substr(0, 3), "┌") << size;
      }
    }
  }
}

}  // namespace
}  // namespace tickvane::ui
