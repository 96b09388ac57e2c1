// The search line read as conditions and text, as a table of lines; and what
// the conditions keep on the tabs.
#include "core/filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tabs.hpp"

namespace tickvane::core {
namespace {

using C = Condition;
constexpr auto ABOVE = Compare::Above, AT_LEAST = Compare::AtLeast, BELOW = Compare::Below,
               AT_MOST = Compare::AtMost, EQUAL = Compare::Equal;

TEST(FilterLine, Grammar) {
  struct Case {
    const char* line;
    FilterLine want;
  };
  const Case cases[] = {
      {"", {}},
      {"tech", {{}, "tech", {}}},
      {"  apex   semi ", {{}, "apex semi", {}}},
      {"last>1 rvol>=2 vol>1M tech",
       {{C{Field::Last, ABOVE, 1}, C{Field::RVol, AT_LEAST, 2}, C{Field::Vol, ABOVE, 1e6}}, "tech", {}}},
      // Every operator; blanks around one join it to its column and number.
      {"hod<5 hod<=5 hod=5 hod>=5 hod>5",
       {{C{Field::Hod, BELOW, 5}, C{Field::Hod, AT_MOST, 5}, C{Field::Hod, EQUAL, 5},
         C{Field::Hod, AT_LEAST, 5}, C{Field::Hod, ABOVE, 5}}, "", {}}},
      {"vol >= 2.5m  last< 3 x", {{C{Field::Vol, AT_LEAST, 2.5e6}, C{Field::Last, BELOW, 3}}, "x", {}}},
      // Units, in either case, and signs.
      {"$vol>2k float<1.5B mcap>=300M chg>-2.5 gap<+4",
       {{C{Field::Dvol, ABOVE, 2e3}, C{Field::Float, BELOW, 1.5e9}, C{Field::Mcap, AT_LEAST, 3e8},
         C{Field::Chg, ABOVE, -2.5}, C{Field::Gap, BELOW, 4}}, "", {}}},
      // Names by their headers, in any case, with or without the percent sign.
      {"LAST>1 Chg%>5 chg>5% GAP%<-3% Hod#>=2 VPM>10K RVol>2 prev>1",
       {{C{Field::Last, ABOVE, 1}, C{Field::Chg, ABOVE, 5}, C{Field::Chg, ABOVE, 5},
         C{Field::Gap, BELOW, -3}, C{Field::Hodc, AT_LEAST, 2}, C{Field::Vpm, ABOVE, 1e4},
         C{Field::RVol, ABOVE, 2}, C{Field::Prev, ABOVE, 1}}, "", {}}},
      // What cannot be read is kept aside, whole, and the rest still counts.
      {"=4 price>5 last>abc vol=>3 last>5%  last>1e3 last> x rvol>>2 last>1 tech",
       {{C{Field::Last, ABOVE, 1}}, "tech",
        {"=4", "price>5", "last>abc", "vol=>3", "last>5%", "last>1e3", "last>x", "rvol>>2"}}},
      {"sym>A name=x", {{}, "", {"sym>A", "name=x"}}},
  };
  for (const Case& c : cases) {
    const FilterLine got = read_filter(c.line);
    EXPECT_EQ(got.conditions, c.want.conditions) << c.line;
    EXPECT_EQ(got.text, c.want.text) << c.line;
    EXPECT_EQ(got.not_understood, c.want.not_understood) << c.line;
  }
}

SymbolRow record(std::string sym, double last, std::int64_t vol, std::optional<double> rvol,
                 std::optional<std::string> name = std::nullopt) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.name = std::move(name);
  r.last = last;
  r.vol = vol;
  r.rvol = rvol;
  return r;
}

std::vector<std::string> shown(App& app, const char* line) {
  app.search_query = line;
  std::vector<std::string> out;
  for (const SymbolRow* r : app.row_refs()) out.push_back(r->sym);
  EXPECT_EQ(app.total_rows(), out.size()) << line;
  return out;
}

TEST(FilterLine, KeepsTheRecordsWhoseValuesPass) {
  App app(100);
  for (SymbolRow r : {record("PENNY", 0.5, 5'000'000, 3.0, "Penny Tech"),
                      record("BIG", 120, 2'000'000, 1.2, "Big Tech Corp"),
                      record("MID", 12, 900'000, 2.5, "Middle Mining"),
                      record("NORV", 8, 3'000'000, std::nullopt, "No Rvol Tech")})
    app.symbol_map.insert_or_assign(std::move(r), {});
  using V = std::vector<std::string>;
  EXPECT_EQ(shown(app, "last>1"), (V{"NORV", "BIG", "MID"}));  // 1:Volume's order stays
  EXPECT_EQ(shown(app, "last>1 tech"), (V{"NORV", "BIG"}));
  EXPECT_EQ(shown(app, "last>1 rvol>=2 vol>1M tech"), V{});
  EXPECT_EQ(shown(app, "rvol>=2"), (V{"PENNY", "MID"}));  // NORV has no relative volume
  EXPECT_EQ(shown(app, "rvol<2"), (V{"BIG"}));
  EXPECT_EQ(shown(app, "vol<=900k"), (V{"MID"}));
  EXPECT_EQ(shown(app, "price>5"), (V{"PENNY", "NORV", "BIG", "MID"}));  // not understood: no effect
  EXPECT_EQ(shown(app, "last>1 mid"), (V{"MID"}));  // the symbol named whole, if it passes
  EXPECT_EQ(shown(app, "last<1 mid"), V{});
  EXPECT_EQ(shown(app, "last<1 penny"), (V{"PENNY"}));
}

TEST(FilterLine, AppliesOnTheAfterHoursTab) {
  App app(100);
  app.ah_rows.push_back(AhRow{"A", std::nullopt, 0.5, 0.4, 25, 100, 50});
  app.ah_rows.push_back(AhRow{"B", std::string("Bee"), 4, 3, 33, 200, 800});
  app.ah_rows.push_back(AhRow{"C", std::nullopt, 9, 8, 12.5, 300, 2700});
  app.tab = AH_TAB;
  std::vector<std::string> got;
  app.search_query = "last>1 chg>20";
  for (const AhRow* r : ah_refs(app)) got.push_back(r->sym);
  EXPECT_EQ(got, (std::vector<std::string>{"B"}));
  EXPECT_EQ(app.total_rows(), 1u);
  app.search_query = "prev<5";
  EXPECT_EQ(app.total_rows(), 2u);
  app.search_query = "rvol>1";  // after-hours records have no relative volume
  EXPECT_EQ(app.total_rows(), 0u);
}

}  // namespace
}  // namespace tickvane::core
