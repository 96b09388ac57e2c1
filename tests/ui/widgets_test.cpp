/*
 * Draws into small in-memory buffers and reads the rows back as text, and as strings with one
 * letter per cell for colour or attributes. The LineWriter tests follow the write position along a
 * row up to the right edge of its area, which may be narrower than the buffer. The box tests check
 * where titles land and what happens when there is hardly room for a border.
 */
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <array>

#include "screen_util.hpp"

namespace tickvane::ui {
namespace {

using testing::attr_line;
using testing::fg_line;
using term::colors::DarkGray;
using term::colors::Red;

// The background is left unset rather than set to a default colour.
constexpr term::Style fg(term::Color color, std::uint8_t attrs = term::ATTR_NONE) {
  return {color, std::nullopt, attrs};
}

TEST(LineWriterTest, WritesPiecesInOrderAndCutsAtTheRightEdge) {
  term::Buffer buf({0, 0, 12, 2});
  // The area covers cells 2 to 9. "ab" and "-" take three of them, so five are left for "héllo",
  // and x() ends at 10, one past the last cell.
  LineWriter line(buf, {2, 0, 8, 1});
  line.put("ab", fg(Red)).put("-").put("héllo·wörld", fg(DarkGray, term::ATTR_BOLD));
  EXPECT_EQ(buf.line_text(0), "  ab-héllo  ");
  EXPECT_EQ(fg_line(buf, 0), "  rr ddddd  ");
  EXPECT_EQ(attr_line(buf, 0), "     bbbbb  ");
  EXPECT_EQ(line.x(), 10);
  EXPECT_EQ(buf.line_text(1), "            ");  // never wraps
}

TEST(LineWriterTest, PadsWithStyledBlanksAndStopsAtTheEdge) {
  term::Buffer buf({0, 0, 100, 1});
  LineWriter line(buf, {0, 0, 90, 1});
  // After "x" only 89 of the 200 blanks fit. Cell 89 is the last one styled, and "y" finds no
  // room.
  line.put("x").pad(200, fg(Red, term::ATTR_BOLD)).put("y");
  EXPECT_EQ(line.x(), 90);
  EXPECT_EQ(buf.at(89, 0).attrs, term::ATTR_BOLD);
  EXPECT_EQ(buf.at(90, 0).attrs, term::ATTR_NONE);
  EXPECT_EQ(buf.line_text(0).find('y'), std::string::npos);
}

TEST(LineWriterTest, AnAreaWithoutHeightTakesNothing) {
  term::Buffer buf({0, 0, 5, 1});
  LineWriter(buf, {0, 0, 5, 0}).put("abc");
  EXPECT_EQ(buf.line_text(0), "     ");
}

TEST(TextTest, CountsAndCuts) {
  EXPECT_EQ(term::display_width("ab日"), 4u);
  // The tab takes no cell, so only the two letters count.
  EXPECT_EQ(term::display_width("a\tb"), 2u);
  struct Case {
    const char* text;
    std::size_t cells;
    const char* shortened;
  };
  // The ellipsis needs a cell of its own. In 9 cells four wide characters and the ellipsis fit
  // exactly; in 8 only three do, making 7 and leaving one cell unused.
  for (const auto& [text, cells, shortened] : {Case{"Consumer Discretionary", 12, "Consumer Di…"},
                                               {"Energy", 12, "Energy"},
                                               {"Twelve cells", 12, "Twelve cells"},
                                               {"Elevenbytesé", 12, "Elevenbytesé"},
                                               {"日本語の業種", 9, "日本語の…"},  // wide characters
                                               {"日本語の業種", 8, "日本語…"},   // none split
                                               {"ab", 0, ""}}) {
    EXPECT_EQ(term::shortened(text, cells), shortened) << text << " in " << cells;
  }
}

TEST(BoxTest, BordersAndTitles) {
  term::Buffer buf({0, 0, 12, 4});
  // The top title starts right after the left corner and the bottom one ends right before the
  // right corner. A title's style colours only its own cells.
  draw_box(buf, {1, 0, 10, 4}, {" Top "}, {" v1 ", fg(DarkGray)});
  EXPECT_EQ(buf.line_text(0), " ┌ Top ───┐ ");
  EXPECT_EQ(buf.line_text(1), " │        │ ");
  EXPECT_EQ(buf.line_text(2), " │        │ ");
  EXPECT_EQ(buf.line_text(3), " └──── v1 ┘ ");
  EXPECT_EQ(fg_line(buf, 3), "      dddd  ");
  EXPECT_EQ(fg_line(buf, 0), "            ");
}

TEST(BoxTest, TitlesLongerThanTheBorderAreCutBeforeTheCorner) {
  term::Buffer buf({0, 0, 8, 2});
  // Eight columns less two corners leave six cells. Both titles keep their beginning, the
  // right-aligned one too.
  draw_box(buf, {0, 0, 8, 2}, {" a long title "}, {" another long one "});
  EXPECT_EQ(buf.line_text(0), "┌ a lon┐");
  EXPECT_EQ(buf.line_text(1), "└ anoth┘");
}

TEST(BoxTest, TinyAreasDoNotBreak) {
  term::Buffer buf({0, 0, 3, 3});
  // These areas have no expected picture; drawing them only has to come through.
  for (term::Rect r : {term::Rect{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1},
                       {0, 0, 1, 3}, {2, 2, 1, 1}}) {
    buf.reset();
    draw_box(buf, r, {"title"}, {"v"});
  }
  buf.reset();
  draw_box(buf, {0, 0, 2, 2}, {"title"}, {"v"});
  EXPECT_EQ(buf.line_text(0), "┌┐ ");
  EXPECT_EQ(buf.line_text(1), "└┘ ");
  // inner takes one cell off each side, so a width of 1 or 2 must come out empty rather than below
  // zero.
  EXPECT_EQ(inner({0, 0, 2, 2}).area(), 0u);
  EXPECT_EQ(inner({0, 0, 1, 5}).area(), 0u);
  EXPECT_EQ(inner({3, 4, 10, 6}), (term::Rect{4, 5, 8, 4}));
}

// A header line keeps its items whole: one that does not fit is left out
// with everything after it, even a shorter one that would fit.
TEST(LineWriterTest, ItemsAreWholeOrLeftOut) {
  struct Case {
    std::uint16_t width;
    const char* text;
    const char* colours;
  };
  // The items take 6, 10, 3 and 1 cells, 20 together. At width 18 two cells are left after the
  // second item, so the third is dropped and "f" with it.
  const Case cases[] = {
      {20, "ab: 12 · cd: 345 ·ef", "    rr       rrr    "},
      {19, "ab: 12 · cd: 345 ·e", "    rr       rrr   "},
      {18, "ab: 12 · cd: 345", "    rr       rrr  "},  // "f" would fit, after a gap
      {15, "ab: 12", "    rr"},
      {5, "", ""},
  };
  for (const Case& c : cases) {
    term::Buffer buf({0, 0, 24, 1});
    LineWriter line(buf, {0, 0, c.width, 1});
    line.item({{"ab: "}, {"12", fg(Red)}})
        .item({{" · "}, {"cd: "}, {"345", fg(Red)}})
        .item({{" ·"}, {"e"}})
        .item({{"f"}});
    std::string text = buf.line_text(0);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, c.text) << c.width;
    EXPECT_EQ(fg_line(buf, 0).substr(0, std::string(c.colours).size()), c.colours) << c.width;
  }
}

}  // namespace
}  // namespace tickvane::ui
