#include "ui/columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tickvane::ui {
namespace {

// Three values and two names; the names leave first, then the values by rank.
constexpr ColumnNeed SYM{core::Field::Sym, 7, 7, Fit::Whole, 5};
constexpr ColumnNeed LAST{core::Field::Last, 8, 11, Fit::Whole, 4};
constexpr ColumnNeed VOL{core::Field::Vol, 8, 8, Fit::Whole, 3};
constexpr ColumnNeed SECTOR{core::Field::Sector, 10, 16, Fit::Shorten, 2};
constexpr ColumnNeed NAME{core::Field::Name, 10, 30, Fit::Shorten, 1};

// "key:width" for each column shown, the x of the first given apart.
std::string shown(const ShownColumns& c, std::uint16_t x0) {
  std::string out;
  std::uint16_t x = x0;
  for (const ColumnSpan& s : c.shown()) {
    EXPECT_EQ(s.x, x) << "one blank cell between columns";
    x = static_cast<std::uint16_t>(s.x + s.width + 1);
    if (!out.empty()) out += " ";
    out += std::to_string(static_cast<int>(s.key)) + ":" + std::to_string(s.width);
  }
  return out;
}

TEST(FitColumnsTest, WidestValuesWholeLowRanksLeaveAndNamesTakeTheRest) {
  const std::vector<ColumnNeed> needs = {SYM, LAST, VOL, SECTOR, NAME};
  const std::string sym = "0:7", last = "1:11", vol = "3:8";
  struct Case {
    std::uint16_t width;
    std::string want;
  };
  const Case cases[] = {
      // 7 + 11 + 8 + 16 + 30 and four gaps: everything as wide as it wants.
      {76, sym + " " + last + " " + vol + " 11:16 12:30"},
      {200, sym + " " + last + " " + vol + " 11:16 12:30"},
      // Less room: the room past the minimums goes to the rightmost name
      // first, so the sector gives way first.
      {75, sym + " " + last + " " + vol + " 11:15 12:30"},
      {70, sym + " " + last + " " + vol + " 11:10 12:30"},
      {56, sym + " " + last + " " + vol + " 11:10 12:16"},
      {50, sym + " " + last + " " + vol + " 11:10 12:10"},
      // Below both minimums, the name leaves, then the sector.
      {49, sym + " " + last + " " + vol + " 11:16"},
      {39, sym + " " + last + " " + vol + " 11:10"},
      {38, sym + " " + last + " " + vol},
      {28, sym + " " + last + " " + vol},
      // Values never shrink: the least kept leaves whole.
      {27, sym + " " + last},
      {19, sym + " " + last},
      {18, sym},
      {7, sym},
      {6, ""},
      {0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(fit_columns(needs, 3, c.width), 3), c.want) << c.width;
  }
}

// Ranks, not places, decide what leaves: a column in the middle goes before
// the one at the end when its rank is lower.
TEST(FitColumnsTest, RanksDecideNotPlaces) {
  const std::vector<ColumnNeed> needs = {SYM, VOL, LAST};  // VOL ranks below LAST
  EXPECT_EQ(shown(fit_columns(needs, 0, 27), 0), "0:7 1:11");
  EXPECT_EQ(shown(fit_columns(needs, 0, 28), 0), "0:7 3:8 1:11");
}

TEST(PlaceCellTest, AlignsValuesAndShortensNames) {
  struct Case {
    std::string text;
    Align align;
    std::uint16_t width;
    std::string want;
  };
  const Case cases[] = {
      {"ABC", Align::Left, 7, " ABC   "},
      {"12.50", Align::Right, 8, "   12.50"},
      {"712345.67", Align::Right, 10, " 712345.67"},
      {"", Align::Right, 3, "   "},
      {"Apex Software Inc.", Align::Left, 19, " Apex Software Inc."},
      {"Apex Software Inc.", Align::Left, 18, " Apex Software In…"},
      {"Apex Software Inc.", Align::Left, 3, " A…"},
      {"Nováček Power SE", Align::Left, 8, " Nováče…"},
      {"日本語の会社", Align::Left, 7, " 日本… "},  // a wide character fits whole or not at all
      {"日本語の会社", Align::Left, 8, " 日本語…"},
  };
  std::string out;
  for (const Case& c : cases) {
    place_cell(out, CellText{c.text, {}, term::display_width(c.text)}, c.align, c.width);
    EXPECT_EQ(out, c.want) << c.text << " in " << c.width;
    EXPECT_EQ(term::display_width(out), c.width) << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace tickvane::ui
