/*
 * Table-driven checks of the UTF-8 helpers: appending a code point, dropping the last character,
 * validating bytes and cutting a message to one printable line. Inputs and results are spelled as
 * raw bytes. Each table loop prints its input on failure, so the failing row can be found.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tickvane {
namespace {

TEST(AppendUtf8, EncodesScalarValuesAndSkipsOthers) {
  struct Case {
    char32_t c;
    std::string want;
  };
  // Values sit at the edges where the encoding grows: 0x7F takes one byte and 0x80 two, 0x7FF two
  // and 0x800 three.
  const Case cases[] = {
      {U'a', "a"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xDF, "\xC3\x9F"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD800, ""},  // surrogates are not characters
      {0xDFFF, ""},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, ""},
  };
  for (const auto& c : cases) {
    // The leading "x" shows that text already there survives, also when a value is skipped.
    std::string out = "x";
    append_utf8(out, c.c);
    EXPECT_EQ(out, "x" + c.want) << static_cast<std::uint32_t>(c.c);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

TEST(PopLastChar, RemovesOneWholeCharacter) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"a", ""},
      {"ab", "a"},
      {"a\xC3\x9F", "a"},
      {"\xE2\x82\xAC", ""},
      {"x\xF0\x9F\x98\x80", "x"},
      {"\xF0\x9F\x98\x80\xC3\x9F", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    pop_last_char(s);
    EXPECT_EQ(s, c.want) << c.in;
  }
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedText) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xC3\x9F\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));              // cut short
  // These two bytes carry 0x2F, which fits in one.
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

TEST(PrintableLine, FirstLineWithoutControlsWithinTheBound) {
  struct Case { std::string in; std::size_t max; std::string want; };
  // The bound counts bytes, and the ellipsis takes three of them: nine letters in 8 keep five.
  // Controls turn into spaces before the ends are trimmed, so a line of nothing else comes out
  // empty. The "c1" literal is split because a hex escape would otherwise swallow the digits of
  // "31m".
  const Case cases[] = {
      {"invalid api key", 80, "invalid api key"},
      {"first\nsecond", 80, "first"},
      {"first\r\nsecond", 80, "first"},
      {"  padded \t ", 80, "padded"},
      {"bell\x07 and \x1b[31mred", 80, "bell  and  [31mred"},
      {"del\x7f", 80, "del"},
      {"c1\xC2\x9B" "31m", 80, "c1 31m"},
      {"\xC2\xA0kept", 80, "\xC2\xA0kept"},  // no-break space is not a control
      {"abcdefgh", 8, "abcdefgh"},
      {"abcdefghi", 8, "abcde…"},
      {"ab\xC3\xA9\xC3\xA9\xC3\xA9", 7, "ab\xC3\xA9…"},  // 8 bytes in 7: é is never split
      {"\n\nlater line", 80, ""},
      {"\x01\x02", 80, ""},
      {"\xFF bytes", 80, ""},
      {"", 80, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_line(c.in, c.max), c.want) << c.in;
}

}  // namespace
}  // namespace tickvane
