/*
 * Draws the footer into a blank in-memory buffer and reads back its text, colours and attributes.
 * The line is made of an optional search or filter indicator, key hints that depend on the mode,
 * and the position in the list. The tests pin how the position is clamped, which pieces give way
 * when the width runs out, and that nothing is drawn outside the given area.
 */
#include "ui/footer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "screen_util.hpp"

namespace tickvane::ui {
namespace {

// The full set of hints outside search mode, 68 columns wide. It ends in two blanks because the
// position follows directly.
constexpr const char* KEYS = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ";

TEST(FooterTest, PositionNeverPassesTheCount) {
  struct Case {
    std::uint64_t scroll, count;
    const char* position;
  };
  constexpr auto LARGEST = std::numeric_limits<std::uint64_t>::max();
  // The scroll offset counts from 0 and the position from 1, limited to the count: offset 4 of 5
  // reads 5/5, and so does 7. At the largest offset, adding 1 would wrap to 0, yet the result must
  // still be 3/3.
  for (const auto& [scroll, count, position] : {Case{0, 0, "0/0"},
                                                {9, 0, "0/0"},
                                                {0, 5, "1/5"},
                                                {4, 5, "5/5"},
                                                {7, 5, "5/5"},
                                                {LARGEST, 3, "3/3"},
                                                {LARGEST - 1, LARGEST, "18446744073709551615/18446744073709551615"},
                                                {LARGEST, LARGEST, "18446744073709551615/18446744073709551615"}}) {
    // Wide enough for the longest case: 68 columns of hints and 41 of position make 109, so no
    // hint is dropped.
    term::Buffer buf({0, 0, 140, 1});
    render_footer({.scroll = scroll, .count = count, .indicator = {}}, buf, buf.area());
    EXPECT_EQ(testing::trimmed(buf, 0), std::string(KEYS) + position) << scroll << " " << count;
  }
}

TEST(FooterTest, ColoursOfThePieces) {
  term::Buffer buf({0, 0, 80, 1});
  render_footer({.scroll = 0, .count = 412, .indicator = {}}, buf, buf.area());
  EXPECT_EQ(buf.line_text(0),
            "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/412       ");
  // One letter stands for one character, not one byte, so the two arrows and "jk" give four. Keys
  // are yellow, their descriptions have the default colour and the position is dark grey.
  EXPECT_EQ(testing::fg_line(buf, 0),
            "yyy       yyyy         yyyyyyyyy       y         yyy        y       ddddd       ");
  EXPECT_EQ(testing::attr_line(buf, 0), std::string(80, ' '));
}

// Which keys are offered in which mode, where the indicator goes, and which
// hints give way on a short line: never the indicator, the position or the
// hints of search, clear and quit.
constexpr const char* LONG_QUERY = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";

TEST(FooterTest, KeysOfTheModeAndTheIndicator) {
  struct Case {
    const char* what;
    std::uint16_t width;
    bool search_mode;
    SearchIndicator indicator;
    const char* text;
  };
  // 78 columns are an 80-column terminal less its two borders. Hints go in the order page, scroll,
  // tabs until the line fits. With the 27-letter filter the full line needs 108 columns; dropping
  // page leaves 92 and dropping scroll 79, still one too many, so tabs goes too. In the last case
  // three columns remain for the query's end: one two-column character fits, a second would not.
  const Case cases[] = {
      {"search keys while typing", 78, true, {}, "Enter:filter  Esc:clear  1/5"},
      {"typing, with the indicator", 78, true, {true, "xyz"},
       "Search: xyz_  Enter:filter  Esc:clear  1/5"},
      {"an empty search being typed", 78, true, {true, ""}, "Search: _  Enter:filter  Esc:clear  1/5"},
      {"a kept filter at 80 columns", 78, false, {false, "xyz"},
       "Filter: xyz  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  1/5"},
      {"a kept filter with room for all", 100, false, {false, "xyz"},
       "Filter: xyz  1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/5"},
      {"a long filter", 78, false, {false, "abcdefghijklmnopqrst"},
       "Filter: abcdefghijklmnopqrst  1-9:tabs  /:search  Esc:clear  q:quit  1/5"},
      {"a longer filter", 78, false, {false, "abcdefghijklmnopqrstuvwxyz0"},
       "Filter: abcdefghijklmnopqrstuvwxyz0  /:search  Esc:clear  q:quit  1/5"},
      {"no filter, a narrow line", 60, false, {},
       "1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  1/5"},
      {"too narrow for the rest: cut at the edge", 30, false, {false, "xyz"},
       "Filter: xyz  /:search  Esc:cle"},
      // Longer than the line: the front gives way, the end typed last stays.
      {"a search longer than the line", 78, true, {true, LONG_QUERY},
       "Search: …mnopqrstuvwxyz0123456789ABCDEFGHIJKLMN_  Enter:filter  Esc:clear  1/5"},
      {"a filter longer than the line", 78, false, {false, LONG_QUERY},
       "Filter: …pqrstuvwxyz0123456789ABCDEFGHIJKLMN  /:search  Esc:clear  q:quit  1/5"},
      {"a wide character that would not fit whole", 43, true, {true, "日本語日本語日本語"},
       "Search: …語_  Enter:filter  Esc:clear  1/5"},
  };
  for (const Case& c : cases) {
    term::Buffer buf({0, 0, c.width, 1});
    // Offset 0 of 5 rows, which is the "1/5" at the end of the expected lines.
    render_footer({0, 5, c.search_mode, c.indicator}, buf, buf.area());
    EXPECT_EQ(testing::trimmed(buf, 0), c.text) << c.what;
  }
}

TEST(FooterTest, IndicatorColours) {
  term::Buffer buf({0, 0, 44, 2});
  // Both states share one buffer, each drawn into its own one-row area. A search being typed is
  // yellow, cursor mark included; a kept filter is cyan.
  render_footer({0, 0, true, {true, "ab"}}, buf, {0, 0, 44, 1});
  render_footer({0, 0, false, {false, "ab"}}, buf, {0, 1, 44, 1});
  const auto rep = [](char c, std::size_t n) { return std::string(n, c); };
  EXPECT_EQ(testing::fg_line(buf, 0), rep('y', 11) + rep(' ', 2) + rep('y', 5) + rep(' ', 9) +
                                          rep('y', 3) + rep(' ', 8) + rep('d', 3) + rep(' ', 3));
  EXPECT_EQ(testing::fg_line(buf, 1).substr(0, 13), rep('c', 10) + rep(' ', 2) + "y");
}

TEST(FooterTest, ANarrowLineIsCutAfterItsLastCell) {
  term::Buffer buf({0, 0, 50, 3});
  // The area starts at column 5 and is 40 wide. Without the page and scroll hints the line still
  // needs 42 columns, so tabs goes as well and 32 are used. The 13 blanks expected at the end are
  // 8 unused columns of the area and 5 beyond it.
  render_footer({.scroll = 0, .count = 5, .indicator = {}}, buf, {5, 1, 40, 1});
  EXPECT_EQ(buf.line_text(1), std::string(5, ' ') + "/:search  Esc:clear  q:quit  1/5" +
                                  std::string(13, ' '));
  EXPECT_EQ(testing::trimmed(buf, 0), "");
  EXPECT_EQ(testing::trimmed(buf, 2), "");
}

}  // namespace
}  // namespace tickvane::ui
