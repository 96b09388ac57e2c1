/*
 * Checks the grid of cells that text and styles are written into before they reach the screen. A
 * table of cases covers how much of a string is written and how many cells it uses; the other
 * tests draw into small buffers and read back symbols, widths and styles, or compare two whole
 * buffers. Most of them turn on one rule: a wide character owns two cells, and no write may leave
 * half of one behind.
 */
#include "ui/term/buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tickvane::term {
namespace {

// One number per cell of the row: 2 where a wide character starts, 0 for the cell it covers, 1
// elsewhere.
std::vector<int> widths(const Buffer& buf, std::uint16_t y) {
  std::vector<int> out;
  for (std::uint16_t x = buf.area().x; x < buf.area().right(); ++x) out.push_back(buf.at(x, y).width);
  return out;
}

// The limit max_width and the result used both count cells, not bytes or characters.
struct WriteCase {
  const char* name;
  std::uint16_t x;
  std::string text;
  std::uint16_t max_width;
  std::uint16_t used;
  std::string line;  // row 0 of an 8-cell buffer afterwards
};

// GoogleTest finds this overload by the argument's type and shows the case's name in place of the
// raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SetStringTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SetStringTest, WritesWhatFits) {
  const auto& c = GetParam();
  Buffer buf(Rect{0, 0, 8, 2});
  EXPECT_EQ(buf.set_string(c.x, 0, c.text, c.max_width, {}), c.used);
  EXPECT_EQ(buf.line_text(0), c.line);
  // With room for all of it, the width the layout measures is what is written.
  Buffer wide(Rect{0, 0, 40, 1});
  EXPECT_EQ(display_width(c.text), wide.set_string(0, 0, c.text, 40, {}));
  EXPECT_EQ(buf.line_text(1), "        ");
}

// Writing stops at the first character that does not fit whole: in stops_at_wide_that_does_not_fit
// the b is not written, although cell 7 is free. An escape loses just its ESC, so [1m stays as
// plain text and the count is 7. A cut-off sequence gives one replacement character per byte,
// hence 3 cells for a and two bytes. The literals with \xff are split in two because a hex escape
// would swallow the b that follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetStringTest,
    ::testing::Values(
        WriteCase{"ascii", 1, "abc", 10, 3, " abc    "},
        WriteCase{"max_width_cuts", 0, "abcdef", 4, 4, "abcd    "},
        WriteCase{"right_edge_cuts", 5, "abcdef", 100, 3, "     abc"},
        WriteCase{"zero_width_limit", 0, "abc", 0, 0, "        "},
        WriteCase{"controls_skipped", 0, "a\tb\nc\x1b[1md\x7f\xc2\x85", 8, 7, "abc[1md "},
        WriteCase{"wide", 0, "日本x", 8, 5, "日本x   "},
        WriteCase{"wide_not_fitting_max", 0, "a日", 2, 1, "a       "},
        WriteCase{"wide_not_fitting_edge", 7, "日", 5, 0, "        "},
        WriteCase{"stops_at_wide_that_does_not_fit", 6, "a日b", 5, 1, "      a "},
        WriteCase{"combining_joins_previous", 0, "e\xcc\x81x", 8, 2, "e\xcc\x81x      "},
        WriteCase{"leading_combining_dropped", 0, "\xcc\x81x", 8, 1, "x       "},
        WriteCase{"malformed_becomes_replacement", 0, "a\xff" "b", 8, 3, "a\xef\xbf\xbd" "b     "},
        // U+2500 and U+3000, U+2505 and U+0085 are a multiple of 64 apart.
        WriteCase{"same_memo_slot_kept_apart", 0, "─\u3000─━\u0085━", 8, 6, "─\u3000─━━  "},
        WriteCase{"truncated_sequence", 0, "a\xe6\x97", 8, 3, "a\xef\xbf\xbd\xef\xbf\xbd     "}),
    [](const auto& info) { return std::string(info.param.name); });

// The end of a text that fits a width, for a line that keeps what was typed
// last, and its front, for a name shortened before its "…".
TEST(TailAndHeadWithin, KeepWholeCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t cells;
    std::string tail, head;
  };
  // For x and two wide characters in 3 cells, the tail keeps just the last one, as both would need
  // 4, while the head keeps x and the first. Characters without width stay with what stands before
  // them, so the head keeps the tab after a and the tail drops it.
  const Case cases[] = {
      {"fits whole", "abc", 3, "abc", "abc"},
      {"ascii", "abcdef", 4, "cdef", "abcd"},
      {"nothing fits", "abc", 0, "", ""},
      {"empty", "", 2, "", ""},
      {"a wide character that would not fit whole goes", "x日本", 3, "本", "x日"},
      {"wide characters that fit", "x日本", 4, "日本", "x日"},
      {"a combining mark leaves with its character", "ae\xcc\x81x", 1, "x", "a"},
      {"a combining mark stays with its character", "ae\xcc\x81x", 2, "e\xcc\x81x",
       "ae\xcc\x81"},
      {"controls take no room", "a\tb", 1, "b", "a\t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tail_within(c.text, c.cells), c.tail) << c.what;
    EXPECT_LE(display_width(tail_within(c.text, c.cells)), c.cells) << c.what;
    EXPECT_EQ(head_within(c.text, c.cells), c.head) << c.what;
    EXPECT_LE(display_width(head_within(c.text, c.cells)), c.cells) << c.what;
  }
}

TEST(Buffer, OutsideTheBufferWritesNothing) {
  Buffer buf(Rect{2, 3, 4, 2});
  const Buffer before = buf;
  EXPECT_EQ(buf.set_string(0, 3, "ab", 4, {}), 0);  // left of the origin
  EXPECT_EQ(buf.set_string(6, 3, "ab", 4, {}), 0);  // right edge
  EXPECT_EQ(buf.set_string(2, 5, "ab", 4, {}), 0);  // below
  EXPECT_EQ(buf.set_string(2, 2, "ab", 4, {}), 0);  // above
  EXPECT_EQ(buf, before);
  EXPECT_EQ(buf.set_string(3, 4, "abcd", 9, {}), 3);
  EXPECT_EQ(buf.line_text(4), " abc");
}

TEST(Buffer, WideCharacterCoversTheNextCell) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_string(1, 0, "日", 4, Style{colors::Red, colors::Stripe, ATTR_BOLD});
  EXPECT_EQ(widths(buf, 0), (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(buf.at(2, 0).symbol(), "");
  EXPECT_EQ(buf.at(2, 0).bg, colors::Stripe);  // the covered half shows the same background
}

TEST(Buffer, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  Buffer right(Rect{0, 0, 4, 1});
  right.set_string(0, 0, "日", 4, {});
  right.set_string(1, 0, "x", 1, {});
  EXPECT_EQ(right.line_text(0), " x  ");
  EXPECT_EQ(widths(right, 0), (std::vector<int>{1, 1, 1, 1}));

  Buffer left(Rect{0, 0, 4, 1});
  left.set_string(0, 0, "日", 4, {});
  left.set_string(0, 0, "x", 1, {});
  EXPECT_EQ(left.line_text(0), "x   ");
  EXPECT_EQ(widths(left, 0), (std::vector<int>{1, 1, 1, 1}));

  Buffer shifted(Rect{0, 0, 5, 1});
  shifted.set_string(0, 0, "日本", 5, {});
  // The two characters held cells 0-1 and 2-3. Writing over 1-2 takes a half from each, so cells 0
  // and 3 must turn into blanks of width 1.
  shifted.set_string(1, 0, "語", 2, {});  // covers the right half of one and the left of the next
  EXPECT_EQ(shifted.line_text(0), " 語  ");
  EXPECT_EQ(widths(shifted, 0), (std::vector<int>{1, 2, 0, 1, 1}));
}

TEST(Buffer, StylesArePatches) {
  Buffer buf(Rect{0, 0, 6, 2});
  // A colour left as nullopt keeps what the cell has, which lets a stripe be laid first and the
  // text be written over it.
  buf.set_style(Rect{0, 0, 6, 1}, Style{std::nullopt, colors::Stripe, ATTR_NONE});
  buf.set_string(0, 0, "ab", 6, Style{colors::Green, std::nullopt, ATTR_BOLD});
  EXPECT_EQ(buf.at(0, 0).fg, colors::Green);
  EXPECT_EQ(buf.at(0, 0).bg, colors::Stripe);  // the row stripe survives the text
  EXPECT_EQ(buf.at(0, 0).attrs, ATTR_BOLD);
  EXPECT_EQ(buf.at(2, 0).fg, colors::Default);
  EXPECT_EQ(buf.at(2, 0).bg, colors::Stripe);

  // Attributes add up: the bold b becomes bold and underlined. The oversized rectangle is clipped
  // to the buffer.
  buf.set_style(Rect{1, 0, 100, 100}, Style{std::nullopt, std::nullopt, ATTR_UNDERLINED});
  EXPECT_EQ(buf.at(0, 0).attrs, ATTR_BOLD);
  EXPECT_EQ(buf.at(1, 0).attrs, ATTR_BOLD | ATTR_UNDERLINED);
  EXPECT_EQ(buf.at(5, 1).attrs, ATTR_UNDERLINED);
  EXPECT_EQ(buf.at(1, 0).fg, colors::Green);
}

// A fill is the same as writing the character cell by cell, each where it fits whole.
TEST(Buffer, FillIsSetStringCellByCell) {
  struct Case {
    const char* what;
    Rect r;
    std::string ch;
  };
  const Case cases[] = {
      {"a line", {1, 1, 5, 1}, "─"},
      {"a column", {6, 0, 1, 4}, "│"},
      {"a wide character, the last that does not fit left out", {0, 2, 5, 1}, "日"},
      {"clipped to the buffer", {5, 2, 100, 100}, "x"},
      {"wholly outside", {20, 20, 3, 3}, "x"},
      {"a control writes nothing", {0, 0, 8, 4}, "\t"},
      {"over half of a wide character", {2, 3, 2, 1}, "-"},
  };
  for (const Case& c : cases) {
    Buffer filled(Rect{0, 0, 8, 4}), by_hand(Rect{0, 0, 8, 4});
    for (Buffer* b : {&filled, &by_hand}) b->set_string(1, 3, "日本", 8, {});
    const Style style{colors::Green, std::nullopt, ATTR_BOLD};
    filled.fill(c.r, c.ch, style);
    // A control has width 0, and without the lower bound of 1 the loop below would not move on.
    const auto step = std::max<std::uint16_t>(1, static_cast<std::uint16_t>(display_width(c.ch)));
    for (unsigned y = c.r.y; y < c.r.bottom() && y < 4; ++y) {
      for (unsigned x = c.r.x; x + step <= c.r.right() && x < 8; x += step) {
        by_hand.set_string(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), c.ch,
                           step, style);
      }
    }
    EXPECT_EQ(filled, by_hand) << c.what;
  }
}

TEST(Buffer, ResetAndResizeBlankEveryCell) {
  Buffer buf(Rect{0, 0, 3, 1});
  buf.set_string(0, 0, "abc", 3, Style{colors::Red, colors::Black, ATTR_BOLD});
  buf.reset();
  EXPECT_EQ(buf, Buffer(Rect{0, 0, 3, 1}));
  buf.resize(Rect{0, 0, 5, 2});
  EXPECT_EQ(buf.cells().size(), 10u);
  EXPECT_EQ(buf.line_text(1), "     ");
}

TEST(Buffer, SameTextComparesEqualWhateverWasThereBefore) {
  Buffer a(Rect{0, 0, 4, 1}), b(Rect{0, 0, 4, 1});
  // Cells that once held wide characters must match cells that were never touched, and written
  // blanks must match untouched ones; otherwise comparing two buffers would report changes that
  // nobody can see.
  a.set_string(0, 0, "日本", 4, {});
  a.set_string(0, 0, "ab  ", 4, {});
  b.set_string(0, 0, "ab", 4, {});
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace tickvane::term
