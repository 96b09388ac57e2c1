/*
 * Pins down the exact text the formatters give for prices, changes, volumes, dollar amounts,
 * ratios and ages. The numeric tests walk tables of value and expected text, chosen around unit
 * boundaries, signs and rounding ties. A randomized test then compares the floating-point
 * formatters with printf, and the last test pairs each age's text with how long that text stays
 * right.
 */
#include "ui/format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace tickvane::ui {
namespace {

// Naming this type on a list's first element lets the compiler deduce the list, so the other
// elements can be bare braces.
struct DoubleCase {
  double value;
  const char* text;
};

TEST(FormatTest, Price) {
  // Zero of either sign reads as no price. The four-decimal case is chosen by value, not
  // magnitude, so -2 gets four decimals too.
  for (const auto& [value, text] : {DoubleCase{0, "-"},
                                     {-0.0, "-"},
                                     {0.5, "0.5000"},
                                     {-2, "-2.0000"},
                                     {0.99995, "1.0000"},  // below 1, so four decimals, even when they round up
                                     {1, "1.00"},
                                     {123.456, "123.46"},
                                     {1234567.125, "1234567.12"}}) {  // exact tie goes to even
    EXPECT_EQ(fmt_price(value), text) << value;
  }
}

TEST(FormatTest, Change) {
  // The sign comes from the value before rounding: -0.04 keeps its minus as -0.0%, while negative
  // zero counts as zero and takes a plus.
  for (const auto& [value, text] : {DoubleCase{0, "+0.0%"},
                                     {-0.0, "+0.0%"},
                                     {3.14, "+3.1%"},
                                     {-0.04, "-0.0%"},
                                     {-1.25, "-1.2%"},
                                     {0.25, "+0.2%"},
                                     {0.75, "+0.8%"},
                                     {-12.5, "-12.5%"}}) {
    EXPECT_EQ(fmt_change(value), text) << value;
  }
}

TEST(FormatTest, Volume) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  // The K unit is chosen before rounding, so 999'999 gives 1000K, not 1.0M. Negative volumes are
  // written out in full, without a unit.
  for (const auto& [value, text] : {Case{0, "0"},
                                     {999, "999"},
                                     {1'000, "1K"},
                                     {15'400, "15K"},
                                     {2'500, "2K"},
                                     {999'999, "1000K"},
                                     {1'000'000, "1.0M"},
                                     {2'500'000, "2.5M"},
                                     {999'900'000, "999.9M"},
                                     // from 1000.0M on: billions, which still fit a cell
                                     {999'960'000, "1.0B"},
                                     {1'000'000'000, "1.0B"},
                                     {12'345'678'901, "12.3B"},
                                     {-5, "-5"},
                                     {-5'000'000, "-5000000"},
                                     {std::numeric_limits<std::int64_t>::max(),
                                      "9223372036.9B"}}) {
    EXPECT_EQ(fmt_volume(value), text) << value;
  }
}

TEST(FormatTest, Dollars) {
  // 1'500 and 2'500 both read $2K, since 1.5 and 2.5 are exact ties that go to the even digit.
  for (const auto& [value, text] : {DoubleCase{0, "$0"},
                                     {-0.0, "$0"},
                                     {999, "$999"},
                                     {999.4, "$999"},
                                     {999.5, "$1000"},
                                     {1'500, "$2K"},
                                     {2'500, "$2K"},
                                     {1'000'000, "$1.0M"},
                                     {1'250'000, "$1.2M"},
                                     {812'400'000, "$812.4M"},
                                     {999'940'000, "$999.9M"},
                                     // from 1000.0M on: billions, which still fit a cell
                                     {999'960'000, "$1.0B"},
                                     {1'700'000'000, "$1.7B"},
                                     {58'300'000'000, "$58.3B"},
                                     {999'900'000'000, "$999.9B"},
                                     {-20, "$-20"}}) {
    EXPECT_EQ(fmt_dollars(value), text) << value;
  }
}

TEST(FormatTest, Ratio) {
  for (const auto& [value, text] :
       {DoubleCase{2.0, "2.0x"}, {1.99, "2.0x"}, {0.25, "0.2x"}, {12.345, "12.3x"}}) {
    EXPECT_EQ(fmt_ratio(value), text) << value;
  }
}

// printf rounds the exact binary value, ties to even: the formatters must
// agree with it everywhere, exact binary ties (multiples of 1/8, 1/1024)
// included.
TEST(FormatTest, RoundingAgreesWithPrintf) {
  // The fixed seed repeats the same draws on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> ticks(1, 8'000'000);
  std::uniform_real_distribution<double> any(1, 1e9);
  auto printf_fixed = [](double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::string(buf);
  };
  for (int i = 0; i < 20'000; ++i) {
    // Dividing by a power of two is exact, so real ties occur: 32/1024 is 0.03125, halfway at four
    // decimals. Values below 1 come only from here, as the other distribution starts at 1.
    const double tie = static_cast<double>(ticks(rng)) / (i % 2 ? 8 : 1024);
    for (const double v : {tie, any(rng)}) {
      ASSERT_EQ(fmt_price(v), printf_fixed(v, v < 1 ? 4 : 2)) << v;
      ASSERT_EQ(fmt_change(-v), printf_fixed(-v, 1) + "%") << v;
      ASSERT_EQ(fmt_ratio(v), printf_fixed(v, 1) + "x") << v;
      // Larger amounts take a unit, which plain printf output would not match.
      if (v < 1000) {
        ASSERT_EQ(fmt_dollars(v), "$" + printf_fixed(v, 0)) << v;
      }
    }
  }
}

TEST(FormatTest, AgoInItsLargestWholeUnitAndHowLongItHolds) {
  using namespace std::chrono;
  struct AgoCase {
    std::optional<nanoseconds> ago;
    const char* text;
    // Time left until the text changes: 12.4 s reads 12s for another 600 ms, until 13 s.
    nanoseconds holds;
  };
  // Ages are cut down, never rounded up: 4 min 59 s is still 4m. Hours do not roll over into days,
  // so 30 h 15 min reads 30h.
  for (const auto& [ago, text, holds] :
       {AgoCase{std::nullopt, "-", {}},
        {nanoseconds(0), "0s", seconds(1)},
        {milliseconds(12'400), "12s", milliseconds(600)},
        {seconds(59), "59s", seconds(1)},
        {seconds(60), "1m", seconds(60)},
        {seconds(4 * 60 + 59), "4m", seconds(1)},
        {minutes(59) + seconds(30), "59m", seconds(30)},
        {hours(1), "1h", hours(1)},
        {hours(30) + minutes(15), "30h", minutes(45)}}) {
    EXPECT_EQ(fmt_ago(ago), text);
    // With no age there is no duration to pass, so the first case's empty hold is not checked.
    if (ago) {
      EXPECT_EQ(fmt_ago_holds(*ago), holds) << text;
    }
  }
}

}  // namespace
}  // namespace tickvane::ui
