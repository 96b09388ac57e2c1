/*
 * Draws the header of a small market into a buffer and compares its lines, with colours and
 * attributes spelled one letter per character. Rows go into an App, render() draws it at the fixed
 * NOW, and the lines are read back: 1 the connection and counts, 2 the sectors, 3 the
 * dollar-volume leaders, 4 the high-of-day breakers. set_live decides whether figures get their
 * own colours or the look of old values, so it has to come before the drawing. The colour scheme
 * is shared by all drawing, and the test that switches it puts Dark back at its end.
 */
#include "ui/summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "screen_util.hpp"
#include "tickvane/version.hpp"
#include "ui/frame.hpp"

namespace tickvane::ui {
namespace {

using core::App;
using core::SymbolRow;
using core::make_shared_app;
using testing::fg_line;
using testing::inside;
using testing::put;

// A run of cells in the default colour or without attributes, for the expected letter strings.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Six lines hold the two borders and four lines of text; 80 columns leave 78 cells between the
// borders.
term::Buffer render(const App& app, std::uint16_t width = 80, std::uint16_t height = 6) {
  term::Buffer buf({0, 0, width, height});
  testing::summary_of(app, buf, buf.area(), testing::NOW);
  return buf;
}

// A last above zero counts the symbol as priced; 0 or less makes an unpriced one. No chg is not
// the same as a chg of 0: a sector leaves the first out of its average and takes in the second.
SymbolRow priced(std::string sym, std::optional<double> chg = std::nullopt, double last = 10) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  r.chg = chg;
  return r;
}

SymbolRow in_sector(std::string sym, std::string sector, std::optional<double> chg,
                    double last = 10) {
  SymbolRow r = priced(std::move(sym), chg, last);
  r.sector = std::move(sector);
  return r;
}

TEST(SummaryTest, EmptyAndDisconnected) {
  App app(50);
  const term::Buffer buf = render(app);
  std::string top = "┌ vantorlex Scanner ";
  for (int i = 0; i < 59; ++i) top += "─";
  EXPECT_EQ(buf.line_text(0), top + "┐");
  EXPECT_EQ(inside(buf, 1), "● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0  │  connecting…");
  EXPECT_EQ(inside(buf, 2), "Sectors:  no data");
  EXPECT_EQ(inside(buf, 3), "$ Leaders:  no data");
  EXPECT_EQ(inside(buf, 4), "HOD Breaks:  0 symbols");
  // Down, the counts and the lines below are drawn as old as the rows; the dot stays red.
  EXPECT_EQ(fg_line(buf, 1).substr(0, 48), " r" + blanks(18) + std::string(9, 'd') + blanks(5) +
                                               "ddd  ddd  ddd ");
  for (std::uint16_t line = 2; line <= 4; ++line)
    EXPECT_EQ(fg_line(buf, line), " " + std::string(78, 'd') + " ") << line;
  // Once live, the same zero counts take their own colours, while the labels and "no data" stay
  // dim.
  App live(50);
  testing::set_live(live, true);
  const term::Buffer open = render(live);
  EXPECT_EQ(fg_line(open, 1).substr(0, 45), " g" + blanks(29) + "ggg  rrr  ddd ");
  EXPECT_EQ(fg_line(open, 2).substr(0, 19), " ddddddddddddddddd ");
  EXPECT_EQ(fg_line(open, 3).substr(0, 21), " ddddddddddddddddddd ");
  EXPECT_EQ(fg_line(open, 4).substr(0, 24), " ddddddddddddd          ");
}

TEST(SummaryTest, VersionOnTheBottomBorder) {
  App app(50);
  const term::Buffer buf = render(app);
  const std::string title = std::string(" v") + VERSION_TEXT + " ";
  const std::string bottom = buf.line_text(5);
  // The subtraction below is unsigned and would wrap on a shorter line.
  ASSERT_GE(bottom.size(), title.size() + 3);
  EXPECT_EQ(bottom.substr(bottom.size() - title.size() - 3), title + "┘");
  const std::string colours = fg_line(buf, 5);
  // Here the corner is one letter, where in the text above it is three bytes.
  EXPECT_EQ(colours.substr(colours.size() - title.size() - 1),
            std::string(title.size(), 'd') + " ");
}

// Ups and downs go by the sign of chg whatever the price, while "symbols" counts priced ones only.
// A priced symbol without chg, like D in the first case, is flat. In the last case one symbol is
// priced and three moved, so a plain 1 - 2 - 1 would give -2, and the line must say 0.
TEST(SummaryTest, Breadth) {
  struct Case {
    const char* what;
    std::vector<SymbolRow> rows;
    bool connected;
    const char* line;
  };
  const Case cases[] = {
      {"up, down, flat and absent chg", {priced("A", 1.5), priced("B", -0.5), priced("C", 0.0),
        priced("D")}, true, "● Connected  │  4 symbols  │  ▲ 1  ▼ 1  ─ 2"},
      {"unpriced symbols still count up or down, not in priced or flat",
       {priced("A", 2, 0), priced("B", -2, -1), priced("C", 0.0, 0), priced("D", 1)}, true,
       "● Connected  │  1 symbols  │  ▲ 2  ▼ 1  ─ 0"},
      {"flat never negative", {priced("A", 2, 0), priced("B", 3, 0), priced("C", -1)}, false,
       "● Disconnected  │  1 symbols  │  ▲ 2  ▼ 1  ─ 0  │  connection lost"},
  };
  for (const Case& c : cases) {
    App app(50);
    // With false the connection ends with no retry time, hence "connection lost" without a
    // countdown.
    testing::set_live(app, c.connected);
    for (const auto& r : c.rows) put(app, r);
    const term::Buffer buf = render(app);
    EXPECT_EQ(inside(buf, 1), c.line) << c.what;
    EXPECT_EQ(fg_line(buf, 1)[1], c.connected ? 'g' : 'r') << c.what;
  }
}

TEST(SummaryTest, Sectors) {
  struct Case {
    const char* what;
    std::vector<SymbolRow> rows;
    const char* line;
  };
  const Case cases[] = {
      {"ordered by the size of the average",
       {in_sector("A", "Alpha", 0.5), in_sector("B", "Beta", -3.0), in_sector("C", "Gamma", 2.0)},
       "Sectors:  Beta -3.0%  ·  Gamma +2.0%  ·  Alpha +0.5%"},
      {"averages over the symbols with a chg; the rest are left out",
       {in_sector("A", "Energy", 1.0), in_sector("B", "Energy", -4.0), in_sector("C", "Energy", {}),
        in_sector("D", "Quiet", {}), in_sector("E", "energy", 0.25, 0)},
       "Sectors:  Energy -1.5%  ·  energy +0.2%"},
      {"only the first three, long names whole where they fit",
       {in_sector("A", "Consumer Discretionary", 4), in_sector("B", "Utilities", 0.1),
        in_sector("C", "Materials", -0.2), in_sector("D", "Industrials", 3)},
       "Sectors:  Consumer Discretionary +4.0%  ·  Industrials +3.0%  ·  Materials -0.2%"},
      {"one sector, no separator", {in_sector("A", "日本語の業種名", 0.0)},
       "Sectors:  日本語の業種名 +0.0%"},
      {"no sector with a chg", {in_sector("A", "Energy", {}), priced("B", 2)},
       "Sectors:  no data"},
      {"names of one length alike at both ends stay apart",
       {in_sector("A", "Consumer One Services", 1), in_sector("B", "Consumer Two Services", -2.5),
        in_sector("C", "Consumer One Services", 3), in_sector("D", "Sector", 0.5),
        in_sector("E", "Sectos", -0.25)},
       "Sectors:  Consumer Two Services -2.5%  ·  Consumer One Services +2.0%  ·  Sector +0.5%"},
      {"long names that differ only inside stay apart",
       {in_sector("A", "Communications: North Services", 1),
        in_sector("B", "Communications: South Services", -3),
        in_sector("C", "Communications: North Services", 1)},
       "Sectors:  Communications: South Services -3.0%  ·  Communications: North Services +1.0%"},
  };
  for (const Case& c : cases) {
    App app(50);
    for (const auto& r : c.rows) put(app, r);
    // At 100 columns each case fits, so no name is shortened here.
    EXPECT_EQ(inside(render(app, 100), 2), c.line) << c.what;
  }
}

TEST(SummaryTest, ManyDistinctSectors) {
  // Far more sectors than a feed normally sends; every symbol's chg must still
  // land in its own sector's average.
  App app(50);
  for (int i = 0; i < 200; ++i) {
    const std::string sector = "Sector" + std::to_string(i % 100);
    // Each sector i gets -i/10 and +i/10 + 0.2, so its average is +0.1,
    // except Sector42, whose second value is large.
    put(app, in_sector("A" + std::to_string(i), sector, (i < 100 ? -1 : 1) * (i % 100) / 10.0 +
                                                       (i < 100 ? 0 : 0.2)));
  }
  // Sector42 now holds -4.2, +4.4 and 30, which average 10.07. The check stops before the second
  // name's number, because the other 99 sectors all average about +0.1%.
  put(app, in_sector("BIG", "Sector42", 30.0));
  EXPECT_EQ(inside(render(app, 120), 2).substr(0, 37), "Sectors:  Sector42 +10.1%  ·  Sector");
}

TEST(SummaryTest, SectorColours) {
  App app(50);
  put(app, in_sector("A", "Up", 1));
  put(app, in_sector("B", "Down", -0.5));
  put(app, in_sector("C", "Flat", 0));
  testing::set_live(app, true);
  const term::Buffer buf = render(app);
  ASSERT_EQ(inside(buf, 2), "Sectors:  Up +1.0%  ·  Down -0.5%  ·  Flat +0.0%");
  // Only the change is coloured, by its sign and white for 0; the names keep the default colour.
  EXPECT_EQ(fg_line(buf, 2).substr(0, 50),
            " dddddddddd   ggggg" + blanks(10) + "rrrrr" + blanks(10) + "wwwww ");
}

// Leaders rank by dvol and three are shown, so TINY drops out. An amount under a thousand stands
// in full, and 1,500 rounds to $2K.
TEST(SummaryTest, Leaders) {
  App app(50);
  auto leader = [](std::string sym, double dvol, double last = 5) {
    SymbolRow r = priced(std::move(sym), {}, last);
    r.dvol = dvol;
    return r;
  };
  put(app, leader("SMALL", 999));
  put(app, leader("BIG", 1'000'000));
  put(app, leader("NOPX", 5e9, 0));  // unpriced: never a leader
  put(app, leader("MID", 1'500));
  put(app, leader("TINY", 10));
  testing::set_live(app, true);
  const term::Buffer buf = render(app);
  EXPECT_EQ(inside(buf, 3), "$ Leaders:  BIG $1.0M  ·  MID $2K  ·  SMALL $999");
  EXPECT_EQ(fg_line(buf, 3).substr(0, 50),
            " dddddddddddd" "www" + blanks(11) + "www" + blanks(9) + "wwwww" + blanks(6));
  EXPECT_EQ(testing::attr_line(buf, 3).substr(0, 50),
            blanks(13) + "bbb" + blanks(11) + "bbb" + blanks(9) + "bbbbb" + blanks(6));
}

// 999,960,000 is under a billion, but with one decimal in millions it would read $1000.0M, so it
// moves up to $1.0B.
TEST(SummaryTest, LeadersOfABillionOrMoreReadInBillions) {
  App app(50);
  for (auto [sym, dvol] : {std::pair{"AAA", 58.3e9}, {"BBB", 1.7e9}, {"CCC", 999'960'000.0}}) {
    SymbolRow r = priced(sym, {}, 5);
    r.dvol = dvol;
    put(app, std::move(r));
  }
  EXPECT_EQ(inside(render(app), 3), "$ Leaders:  AAA $58.3B  ·  BBB $1.7B  ·  CCC $1.0B");
}

TEST(SummaryTest, HighOfDayBreakers) {
  App app(50);
  auto breaker = [](std::string sym, std::uint32_t hodc) {
    SymbolRow r = priced(std::move(sym), {}, 0);  // price does not matter here
    r.hodc = hodc;
    return r;
  };
  // ZERO has no break and is not counted. Q is one of the 4 counted but comes fourth, and only
  // three are named.
  for (auto [sym, hodc] : {std::pair{"ABC", 4u}, {"JKL", 6u}, {"ZERO", 0u}, {"MNO", 5u}, {"Q", 1u}})
    put(app, breaker(sym, hodc));
  testing::set_live(app, true);
  const term::Buffer buf = render(app);
  EXPECT_EQ(inside(buf, 4), "HOD Breaks:  4 symbols  ·  Top: JKL 6x  MNO 5x  ABC 4x");
  EXPECT_EQ(fg_line(buf, 4).substr(0, 56),
            " ddddddddddddd" + blanks(19) + "yyyyyy  yyyyyy  yyyyyy ");
  EXPECT_EQ(testing::attr_line(buf, 4).substr(0, 56),
            blanks(33) + "bbb     bbb     bbb    ");
}

// The latest new highs the client saw, latest first, follow the top counts
// where there is room; an item that does not fit is left out whole.
TEST(SummaryTest, TheLatestBreakersFollowTheTopOnes) {
  App app(50);
  testing::set_live(app, true);  // in their live colours
  auto breaker = [](std::string sym, std::uint32_t hodc) {
    SymbolRow r = priced(std::move(sym), {}, 0);
    r.hodc = hodc;
    return r;
  };
  const auto t = testing::NOW;
  // A symbol seen for the first time gives no latest high, whatever its count, so the line checked
  // next has no "Latest" although 120 columns have room for it.
  for (auto [sym, hodc] : {std::pair{"ABC", 4u}, {"JKL", 6u}, {"MNO", 5u}})
    app.symbol_map.insert_or_assign(breaker(sym, hodc), t);
  EXPECT_EQ(inside(render(app, 120), 4), "HOD Breaks:  3 symbols  ·  Top: JKL 6x  MNO 5x  ABC 4x");
  // These counts rise above the ones already held, which makes them new highs. MNO rose last and
  // so leads "Latest"; in "Top" it now ties with JKL at 6 and follows it by name.
  app.symbol_map.insert_or_assign(breaker("ABC", 5), t + std::chrono::seconds(1));
  app.symbol_map.insert_or_assign(breaker("MNO", 6), t + std::chrono::seconds(2));
  const std::string top = "HOD Breaks:  3 symbols  ·  Top: JKL 6x  MNO 6x  ABC 5x";
  EXPECT_EQ(inside(render(app, 120), 4), top + "  ·  Latest: MNO  ABC");
  // Measured in cells, because fg_line gives one letter per character while "·" is two bytes.
  const std::size_t after_top = 1 + term::display_width(top);  // the border first
  EXPECT_EQ(fg_line(render(app, 120), 4).substr(after_top, 21), std::string(13, ' ') + "yyy  yyy");
  // 13 cells of "  ·  Latest: ", 3 of "MNO" and the right border: an exact fit for one symbol,
  // where ABC would need 5 cells more.
  const auto room_for_one = static_cast<std::uint16_t>(after_top + 13 + 3 + 1);
  EXPECT_EQ(inside(render(app, room_for_one), 4), top + "  ·  Latest: MNO");
}

// Equal sector averages, dollar volumes and break counts list in byte order of
// the names, so the same market reads the same whatever order it arrived in.
TEST(SummaryTest, TiesInNameOrderWhateverTheArrival) {
  // Gamma's -1.0 ties with the others because the ranking ignores the sign; last by name, it is
  // the one left out. ZED is left out of the leaders and breakers in the same way.
  std::vector<SymbolRow> rows;
  for (auto [sym, sector, chg] : {std::tuple{"ZED", "Beta", 1.0}, {"AAA", "Alpha", 1.0},
                                  {"MMM", "Gamma", -1.0}, {"BBB", "Delta", 1.0}}) {
    SymbolRow r = in_sector(sym, sector, chg);
    r.dvol = 5000;
    r.hodc = 3;
    rows.push_back(r);
  }
  for (bool reversed : {false, true}) {
    App app(50);
    if (reversed) std::reverse(rows.begin(), rows.end());
    for (const auto& r : rows) put(app, r);
    const term::Buffer buf = render(app, 100);
    EXPECT_EQ(inside(buf, 2), "Sectors:  Alpha +1.0%  ·  Beta +1.0%  ·  Delta +1.0%") << reversed;
    EXPECT_EQ(inside(buf, 3), "$ Leaders:  AAA $5K  ·  BBB $5K  ·  MMM $5K") << reversed;
    EXPECT_EQ(inside(buf, 4), "HOD Breaks:  4 symbols  ·  Top: AAA 3x  BBB 3x  MMM 3x") << reversed;
  }
}

// Symbols that share their first eight bytes, or one that is a prefix of
// another, still tie in byte order.
TEST(SummaryTest, TiesBetweenLongSymbolsInByteOrder) {
  const std::vector<std::string> syms{"ABCDEFGHJ", "ZZ", "ABCDEFGHI", "ABCDEFGH", "ABCDEFGHIJK"};
  for (bool reversed : {false, true}) {
    App app(50);
    std::vector<std::string> order = syms;
    if (reversed) std::reverse(order.begin(), order.end());
    for (const auto& sym : order) {
      SymbolRow r = in_sector(sym, "Energy", 1.0);
      r.dvol = 5000;
      r.hodc = 3;
      put(app, r);
    }
    const term::Buffer buf = render(app, 100);
    EXPECT_EQ(inside(buf, 3), "$ Leaders:  ABCDEFGH $5K  ·  ABCDEFGHI $5K  ·  ABCDEFGHIJK $5K")
        << reversed;
    EXPECT_EQ(inside(buf, 4),
              "HOD Breaks:  5 symbols  ·  Top: ABCDEFGH 3x  ABCDEFGHI 3x  ABCDEFGHIJK 3x")
        << reversed;
  }
}

// Where a line does not fit, whole items are left out from its end: a leader
// with its amount, a breaker with its count, a sector with its change, a
// count with its label. At every width each line reads as the longest run of
// its whole items that fits.
TEST(SummaryTest, LinesLeaveOutWholeItemsThatDoNotFit) {
  App app(50);
  testing::set_live(app, true);
  auto row = [](std::string sym, std::string sector, double chg, double dvol, std::uint32_t hodc) {
    SymbolRow r = in_sector(std::move(sym), std::move(sector), chg);
    r.dvol = dvol;
    r.hodc = hodc;
    return r;
  };
  put(app, row("BRKX.A", "Technology", 2.44, 58'300'000'000, 12));
  put(app, row("S15", "Consumer Discretionary", -1.9, 7'400'000'000, 9));
  put(app, row("JUN", "Utilities", 1.1, 7'000'000, 3));
  put(app, priced("FLAT", 0));
  // Each piece carries the separator before it, so joining a run gives the line as drawn.
  const std::vector<std::vector<std::string>> items = {
      {"● Connected", "  │  4 symbols", "  │  ▲ 2", "  ▼ 1", "  ─ 1"},
      {"$ Leaders:  ", "BRKX.A $58.3B", "  ·  S15 $7.4B", "  ·  JUN $7.0M"},
      {"HOD Breaks:  3 symbols", "  ·  Top: BRKX.A 12x", "  S15 9x", "  JUN 3x"},
  };
  // Starts at 2, since width - 2u is unsigned and would wrap below that.
  for (std::uint16_t width = 2; width <= 110; ++width) {
    const term::Buffer buf = render(app, width);
    for (std::size_t line = 0; line < items.size(); ++line) {
      std::string want, run;
      for (const std::string& item : items[line]) {
        run += item;
        // The first item that does not fit ends the line; a shorter one after it may not take its
        // place.
        if (term::display_width(run) > width - 2u) break;
        want = run;
      }
      want.erase(want.find_last_not_of(' ') + 1);
      const auto at = static_cast<std::uint16_t>(line == 0 ? 1 : line + 2);  // sectors: below
      EXPECT_EQ(inside(buf, at), want) << width;
    }
  }
}

// Below 20 lines the header is line 1 alone, on the screen's first line, with
// no box; the table box starts on the next line.
// Sector names show whole where the line has room; where it has not, they are shortened
// with "…" (to 8 cells at the least) before a sector is left out.
TEST(SummaryTest, SectorNamesWholeWhereThereIsRoom) {
  App app(50);
  put(app, in_sector("A", "Technology", 2.44));
  put(app, in_sector("B", "Consumer Discretionary", -1.9));
  put(app, in_sector("C", "Utilities", 1.1));
  // The whole line needs 79 cells, which 81 columns have between their borders. At 80 the longest
  // name gives up one cell, at 70 eleven. At 60 it would have to shrink to 1 cell, under the least
  // of 8, so Utilities goes and the name loses just one again. At 26 Technology is down to 8 cells
  // with its "…"; at 22 it would get 4, and the label stands alone.
  struct Case {
    std::uint16_t width;
    std::string line;
  } cases[] = {
      {200, "Sectors:  Technology +2.4%  ·  Consumer Discretionary -1.9%  ·  Utilities +1.1%"},
      {81, "Sectors:  Technology +2.4%  ·  Consumer Discretionary -1.9%  ·  Utilities +1.1%"},
      {80, "Sectors:  Technology +2.4%  ·  Consumer Discretiona… -1.9%  ·  Utilities +1.1%"},
      {70, "Sectors:  Technology +2.4%  ·  Consumer D… -1.9%  ·  Utilities +1.1%"},
      {60, "Sectors:  Technology +2.4%  ·  Consumer Discretiona… -1.9%"},
      {30, "Sectors:  Technology +2.4%"},
      {26, "Sectors:  Technol… +2.4%"},
      {22, "Sectors:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inside(render(app, c.width), 2), c.line) << c.width;
  }
}

// Down after data, every scheme draws the header's figures in its look for old values,
// as it draws the rows: a colour where it has one, dim text where it has none.
TEST(SummaryTest, FiguresOfAFeedThatIsDownLookLikeItsRows) {
  App app(50);
  put(app, in_sector("A", "Energy", 1.5));
  testing::set_live(app, false);
  for (SchemeId id : {SchemeId::Dark, SchemeId::Light, SchemeId::Dark16, SchemeId::Light16,
                      SchemeId::Dark8, SchemeId::Light8, SchemeId::None}) {
    const Scheme& sch = scheme(id);
    use_scheme(sch);
    const term::Buffer buf = render(app, 100);
    const term::Style stale = sch[Role::Stale];
    // Finds the text by bytes, turns what precedes it into a column, and checks each cell from
    // there. The colour is compared only where the scheme's old look has one; the attributes must
    // include those of the old look but may have more.
    const auto looks_old = [&](std::uint16_t y, std::string_view text) {
      const std::string line = buf.line_text(y);
      const std::size_t at = line.find(text);
      if (at == std::string::npos) return false;
      const std::size_t x = term::display_width(line.substr(0, at));
      for (std::size_t i = 0; i < term::display_width(text); ++i) {
        const term::Cell& cell = buf.at(static_cast<std::uint16_t>(x + i), y);
        if ((stale.fg && cell.fg != *stale.fg) || (cell.attrs & stale.add) != stale.add) return false;
      }
      return true;
    };
    EXPECT_TRUE(looks_old(1, "▲ 1")) << sch.name;
    EXPECT_TRUE(looks_old(1, "1 symbols")) << sch.name;
    EXPECT_TRUE(looks_old(2, "Energy +1.5%")) << sch.name;
    // A priced symbol without dollar volume still leads, with $0, when there is no other.
    EXPECT_TRUE(looks_old(3, "A $0")) << sch.name;
    EXPECT_FALSE(looks_old(1, "●")) << sch.name << ": the dot keeps its own look";
  }
  // The scheme stays set until changed, and tests run later in the same process read colours too.
  use_scheme(scheme(SchemeId::Dark));
}

TEST(SummaryTest, ShortScreenGetsTheOneLineHeader) {
  auto handle = make_shared_app(50);
  handle->with_lock([](App& app) {
    testing::set_live(app, true);
    put(app, in_sector("A", "Energy", 1));
  });
  for (std::uint16_t height : {4, 8, 12, 19}) {
    term::Buffer buf({0, 0, 60, height});
    testing::render_frame(handle, buf, testing::NOW);
    EXPECT_EQ(testing::trimmed(buf, 0), "● Connected  │  1 symbols  │  ▲ 1  ▼ 0  ─ 0") << height;
    // This line has no border, so the dot is the first letter.
    EXPECT_EQ(fg_line(buf, 0).substr(0, 1), "g") << height;
    // The three bytes are one corner: the table's box runs from the second line to the last.
    EXPECT_EQ(buf.line_text(1).substr(0, 3), "┌") << height;
    EXPECT_EQ(buf.line_text(height - 1).substr(0, 3), "└") << height;
    for (std::uint16_t y = 0; y < height; ++y) {
      EXPECT_EQ(buf.line_text(y).find("vantorlex"), std::string::npos) << height;
      EXPECT_EQ(buf.line_text(y).find("Sectors"), std::string::npos) << height;
    }
  }
}

TEST(SummaryTest, TinyHeightsDoNotBreak) {
  App app(50);
  put(app, in_sector("A", "Energy", 1));
  for (std::uint16_t h : {0, 1, 2, 3}) {
    term::Buffer buf({0, 0, 30, h});
    testing::summary_of(app, buf, buf.area(), testing::NOW);
    // With fewer than 3 lines there is none between the borders to read, and the test asks only
    // that drawing returns. At 3, the 28 cells inside hold the state and the symbol count exactly.
    if (h >= 3) {
      EXPECT_EQ(inside(buf, 1), "● Disconnected  │  1 symbols");
    }
  }
}

}  // namespace
}  // namespace tickvane::ui
