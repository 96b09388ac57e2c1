#include "ui/footer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "screen_util.hpp"

namespace tickvane {
namespace {

constexpr const char* KEYS = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ";

TEST(FooterTest, PositionNeverPassesTheCount) {
  struct Case {
    std::uint64_t scroll, count;
    const char* position;
  };
  constexpr auto LARGEST = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [scroll, count, position] : {Case{0, 0, "0/0"},
                                                {9, 0, "0/0"},
                                                {0, 5, "1/5"},
                                                {4, 5, "5/5"},
                                                {7, 5, "5/5"},
                                                {LARGEST, 3, "3/3"},
                                                {LARGEST - 1, LARGEST, "18446744073709551615/18446744073709551615"},
                                                {LARGEST, LARGEST, "18446744073709551615/18446744073709551615"}}) {
    term::Buffer buf({0, 0, 140, 1});
    render_footer(scroll, count, buf, buf.area());
    EXPECT_EQ(testing::trimmed(buf, 0), std::string(KEYS) + position) << scroll << " " << count;
  }
}

TEST(FooterTest, ColoursOfThePieces) {
  term::Buffer buf({0, 0, 80, 1});
  render_footer(0, 412, buf, buf.area());
  EXPECT_EQ(buf.line_text(0),
            "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/412       ");
  EXPECT_EQ(testing::fg_line(buf, 0),
            "yyy       yyyy         yyyyyyyyy       y         yyy        y       ddddd       ");
  EXPECT_EQ(testing::attr_line(buf, 0), std::string(80, ' '));
}

TEST(FooterTest, ANarrowLineIsCutAfterItsLastCell) {
  term::Buffer buf({0, 0, 50, 3});
  render_footer(0, 5, buf, {5, 1, 40, 1});
  EXPECT_EQ(buf.line_text(1), "     1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /     ");
  EXPECT_EQ(testing::trimmed(buf, 0), "");
  EXPECT_EQ(testing::trimmed(buf, 2), "");
}

}  // namespace
}  // namespace tickvane
