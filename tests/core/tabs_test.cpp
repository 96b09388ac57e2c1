#include "core/tabs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tickvane::core {
namespace {

// No map can hold more records than this, so the test for too many rows in reference_rows is never
// true and nothing is cut.
constexpr std::uint64_t NO_CAP = std::numeric_limits<std::uint64_t>::max();

// The default last is positive because a record whose last is 0 or less shows in no tab. Members
// not set here keep SymbolRow's own defaults; tests that leave tc and vpm alone expect those to
// tie.
SymbolRow row(std::string sym, double last = 10) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  return r;
}

void put(App& app, SymbolRow r) {
  app.symbol_map.insert_or_assign(std::move(r), {});
}

std::vector<std::string> syms(const std::vector<SymbolRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.sym);
  return out;
}

// Copies of the current tab's rows, as row_refs finds them.
std::vector<SymbolRow> get_rows(const App& app) {
  std::vector<SymbolRow> out;
  for (const SymbolRow* r : app.row_refs()) out.push_back(*r);
  return out;
}

std::vector<std::string> ah_syms(const std::vector<const AhRow*>& rows) {
  std::vector<std::string> out;
  for (const AhRow* r : rows) out.push_back(r->sym);
  return out;
}

std::vector<std::string> rows_of(App& app, std::size_t tab) {
  app.tab = tab;
  return syms(get_rows(app));
}

// The plain form of a tab view: copy every kept record, sort them all (equal
// keys by symbol), then cut. row_refs must give exactly this.
std::vector<SymbolRow> reference_rows(const App& app) {
  const TabDef& def = TABS[app.tab];
  std::vector<SymbolRow> kept;
  for (const SymbolRow& r : app.symbol_map)
    if (def.filter(r) && r.last > 0) kept.push_back(r);
  auto num = [&](const SymbolRow& r) -> long double {  // holds every int64 and double exactly
    switch (def.sort_field) {
      case Field::Vol:
        return r.vol;
      case Field::Tc:
        return r.tc;
      case Field::Vpm:
        return r.vpm;
      case Field::Hodc:
        return r.hodc;
      case Field::Chg:
        return r.chg.value_or(0);
      case Field::Gap:
        return def.by_magnitude ? std::abs(r.gap.value_or(0)) : r.gap.value_or(0);
      default:  // the symbol, and fields no tab orders by
        return 0;
    }
  };
  auto cmp = [&](const SymbolRow& a, const SymbolRow& b) {
    int c = def.sort_field == Field::Sym ? a.sym.compare(b.sym)
                                             : (num(a) < num(b)   ? -1
                                                : num(b) < num(a) ? 1
                                                                  : 0);
    if (c == 0) return a.sym < b.sym;
    return def.ascending ? c < 0 : c > 0;
  };
  std::sort(kept.begin(), kept.end(), cmp);
  if (kept.size() > app.max_rows) kept.resize(app.max_rows);
  return kept;
}

TEST(TabsTable, EntriesInOrder) {
  struct Want {
    char key;
    std::string_view label, short_label;
    TabKind kind;
    bool (*filter)(const SymbolRow&);
    Field field;
    bool ascending;
    bool by_magnitude;
  };
  constexpr auto S = TabKind::Symbols;
  const Want want[] = {
      {'1', "Volume", "Vol", S, no_filter, Field::Vol, false, false},
      {'2', "Gainers", "Gain", S, gainers_filter, Field::Chg, false, false},
      {'3', "Losers", "Lose", S, losers_filter, Field::Chg, true, false},
      {'4', "Gaps", "Gaps", S, no_filter, Field::Gap, false, true},
      {'5', "Active", "Act", S, no_filter, Field::Tc, false, false},
      {'6', "HOD", "HOD", S, hod_filter, Field::Hodc, false, false},
      {'7', "Vol/Min", "V/M", S, no_filter, Field::Vpm, false, false},
      {'8', "All", "All", S, no_filter, Field::Sym, true, false},
      {'9', "AH", "AH", TabKind::AfterHours, no_filter, Field::Sym, false, false},
      {'0', "Watch", "Watch", TabKind::Watch, no_filter, Field::Sym, false, false},
  };
  ASSERT_EQ(ALL_TABS.size(), std::size(want));
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i) {
    SCOPED_TRACE(i);
    const TabDef& t = ALL_TABS[i];
    EXPECT_EQ(t.key, want[i].key);
    EXPECT_EQ(t.label, want[i].label);
    EXPECT_EQ(t.short_label, want[i].short_label);
    EXPECT_EQ(t.kind, want[i].kind);
    EXPECT_EQ(t.filter, want[i].filter);
    EXPECT_EQ(t.sort_field, want[i].field);
    EXPECT_EQ(t.ascending, want[i].ascending);
    EXPECT_EQ(t.by_magnitude, want[i].by_magnitude);
    EXPECT_EQ(tab_of_key(static_cast<char32_t>(want[i].key)), i);
    EXPECT_EQ(tab_def(i), &t);
  }
  EXPECT_EQ(tab_def(ALL_TABS.size()), nullptr);
  for (char32_t other : {U'a', U'/', U'\u00B9'}) EXPECT_EQ(tab_of_key(other), std::nullopt);
  // The bar shows them by key, 0 first.
  EXPECT_EQ(BAR_ORDER, (std::array<std::size_t, 10>{9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(WATCH_TAB, 9u);
  // The views of the one table: the symbol tabs, and where the after-hours tab is.
  ASSERT_EQ(TABS.size(), 8u);
  for (std::size_t i = 0; i < TABS.size(); ++i) EXPECT_EQ(TABS[i].label, ALL_TABS[i].label);
  EXPECT_EQ(AH_TAB, 8u);
}

// An absent change and both zeros are neither a gain nor a loss. The HOD filter looks at hodc
// alone, so a record with chg -3.0 and hodc 7 passes both the losers and the HOD filter.
TEST(Filters, KeepTheRightRecords) {
  struct Case {
    std::optional<double> chg;
    std::uint32_t hodc;
    bool gainer, loser, hod;
  };
  const Case cases[] = {
      {std::nullopt, 0, false, false, false}, {0.0, 0, false, false, false},
      {-0.0, 1, false, false, true},          {0.01, 0, true, false, false},
      {-3.0, 7, false, true, true},
  };
  for (const auto& c : cases) {
    SymbolRow r = row("X");
    r.chg = c.chg;
    r.hodc = c.hodc;
    SCOPED_TRACE(c.chg ? std::to_string(*c.chg) : "absent");
    EXPECT_TRUE(no_filter(r));
    EXPECT_EQ(gainers_filter(r), c.gainer);
    EXPECT_EQ(losers_filter(r), c.loser);
    EXPECT_EQ(hod_filter(r), c.hod);
  }
}

TEST(GetRows, EmptyMapGivesNothingOnEveryTab) {
  App app(50);
  for (std::size_t tab = 0; tab <= AH_TAB; ++tab) {
    app.tab = tab;
    if (tab < AH_TAB) {
      EXPECT_TRUE(get_rows(app).empty());
    }
    EXPECT_EQ(app.total_rows(), 0u) << tab;
  }
}

// Distinct keys on every field, so each tab has exactly one right order.
App market() {
  App app(NO_CAP);
  auto add = [&](std::string sym, std::optional<double> chg, std::int64_t vol,
                 std::optional<double> gap, std::int64_t tc, std::uint32_t hodc, std::int64_t vpm) {
    SymbolRow r = row(std::move(sym));
    r.chg = chg;
    r.vol = vol;
    r.gap = gap;
    r.tc = tc;
    r.hodc = hodc;
    r.vpm = vpm;
    put(app, r);
  };
  // FLAT and NOCHG would tie on a change of 0, and MID, FLAT and DIP on a hodc of 0, but the
  // filters of the tabs that sort by those fields drop them. UP has no gap, so its key of 0 puts
  // it below DIP's 0.5 and last on the Gaps tab.
  add("MID", 2.5, 300, 6.0, 40, 0, 7);
  add("DOWN", -4.0, 100, -7.5, 90, 3, 5);
  add("UP", 9.0, 500, std::nullopt, 10, 1, 9);
  add("FLAT", 0.0, 200, 1.0, 60, 0, 1);
  add("NOCHG", std::nullopt, 400, -2.0, 20, 12, 3);
  add("DIP", -1.0, 50, 0.5, 30, 0, 2);
  return app;
}

TEST(GetRows, EachTabFiltersAndOrders) {
  struct Case {
    std::size_t tab;
    std::vector<std::string> want;
  };
  // Losers sort ascending, so the deepest loss leads: -4.0 before -1.0. Tab 5 keeps hodc values of
  // 12, 3 and 1, which gives NOCHG, DOWN, UP.
  const Case cases[] = {
      {0, {"UP", "NOCHG", "MID", "FLAT", "DOWN", "DIP"}},
      {1, {"UP", "MID"}},
      {2, {"DOWN", "DIP"}},
      {3, {"DOWN", "MID", "NOCHG", "FLAT", "DIP", "UP"}},
      {4, {"DOWN", "FLAT", "MID", "DIP", "NOCHG", "UP"}},
      {5, {"NOCHG", "DOWN", "UP"}},
      {6, {"UP", "MID", "DOWN", "NOCHG", "DIP", "FLAT"}},
      {7, {"DIP", "DOWN", "FLAT", "MID", "NOCHG", "UP"}},
  };
  App app = market();
  for (const auto& c : cases) {
    EXPECT_EQ(rows_of(app, c.tab), c.want) << TABS[c.tab].label;
    // The count is taken after the filter, so it equals the rows shown and not the size of the
    // map.
    EXPECT_EQ(app.total_rows(), c.want.size()) << TABS[c.tab].label;
  }
}

TEST(GetRows, GapsByMagnitudeWithAbsentLast) {
  App app(NO_CAP);
  const std::pair<const char*, std::optional<double>> gaps[] = {{"NONE1", std::nullopt},
                                                                {"POS", 6.0},
                                                                {"NONE2", std::nullopt},
                                                                {"NEG", -7.5},
                                                                {"SMALL", -0.1}};
  for (const auto& [sym, gap] : gaps) {
    SymbolRow r = row(sym);
    r.gap = gap;
    put(app, r);
  }
  auto got = rows_of(app, 3);
  // Must stop the test on a mismatch, because the next check reads up to begin() + 3.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(got.begin(), got.begin() + 3)),
            (std::vector<std::string>{"NEG", "POS", "SMALL"}));
  // The absent gaps rank as 0, below SMALL's magnitude of 0.1, and then tie, so their symbols
  // order them.
  EXPECT_EQ(got, (std::vector<std::string>{"NEG", "POS", "SMALL", "NONE1", "NONE2"}));
}

TEST(GetRows, SymbolsInByteOrder) {
  App app(NO_CAP);
  // "\xC3\x84" (A with diaeresis) has bytes above 0x7F: after every ASCII symbol.
  // Symbols that share their first eight bytes, and one with a zero byte.
  const std::string nul("A\0", 2);
  // The order of this list is deliberately not the sorted one, so insertion order cannot pass for
  // the right answer.
  for (std::string s :
       {"B", "\xC3\x84X", "ABCDEFGHJ", "ABC", "b", "ABCDEFGH", "AB", "A", "ABCDEFGHI"})
    put(app, row(s));
  put(app, row(nul));
  // A symbol comes before a longer one that starts with it, and the zero byte sorts below 'B', so
  // the two-byte symbol falls between "A" and "AB". 'b' (0x62) follows 'B' (0x42). Bytes compare
  // as unsigned: read as signed, 0xC3 would be negative and that symbol would come first.
  EXPECT_EQ(rows_of(app, 7),
            (std::vector<std::string>{"A", nul, "AB", "ABC", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHJ",
                                      "B", "b", "\xC3\x84X"}));
}

TEST(GetRows, NonPositiveLastIsInNoTab) {
  App app = market();
  for (double last : {0.0, -1.0}) {
    SymbolRow r = row(last == 0 ? "ZERO" : "NEGATIVE", last);
    r.chg = last == 0 ? 50.0 : -50.0;  // passes the gainers or losers filter
    // These values beat those of market(), where the largest vol is 500 and the largest hodc 12.
    // If the two records got past the check on last, they would appear near the top and not be
    // missed.
    r.vol = r.tc = r.vpm = 1'000'000;
    r.gap = 99;
    r.hodc = 99;
    put(app, r);
  }
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    auto got = rows_of(app, tab);
    EXPECT_EQ(std::count(got.begin(), got.end(), "ZERO"), 0) << TABS[tab].label;
    EXPECT_EQ(std::count(got.begin(), got.end(), "NEGATIVE"), 0) << TABS[tab].label;
  }
}

// Records that tie on a tab's key come in byte order of their symbols,
// whatever order they were stored in, with or without a cap.
TEST(GetRows, EqualKeysInSymbolOrderWhateverTheArrival) {
  struct Rec {
    const char* sym;
    std::int64_t vol;
    std::optional<double> chg, gap;
    std::uint32_t hodc;
  };
  const std::vector<Rec> recs = {{"ZED", 5, 1.0, -3.0, 2},
                                 {"ALP", 5, 1.0, 3.0, 0},
                                 {"MID", 9, -1.0, std::nullopt, 1},
                                 {"AB", 5, std::nullopt, std::nullopt, 0},
                                 {"b", 9, 1.0, std::nullopt, 2}};
  // Capital letters have smaller byte values than small ones, so "b" follows "ZED".
  const std::vector<std::string> by_sym = {"AB", "ALP", "MID", "ZED", "b"};
  const std::vector<std::string> want[] = {
      {"MID", "b", "AB", "ALP", "ZED"},  // vol: 9, 9, 5, 5, 5
      {"ALP", "ZED", "b"},               // chg 1.0 each
      {"MID"},
      {"ALP", "ZED", "AB", "MID", "b"},  // |gap|: 3, 3, then none (0)
      by_sym,                            // tc 0 each
      {"ZED", "b", "MID"},               // hodc: 2, 2, 1
      by_sym,                            // vpm 0 each
      by_sym,
  };
  std::vector<std::size_t> order = {0, 1, 2, 3, 4};
  // order starts out sorted, and next_permutation returns false once it wraps round, so the loop
  // runs through all 120 arrival orders of the five records.
  do {
    App app(NO_CAP);
    for (std::size_t i : order) {
      SymbolRow r = row(recs[i].sym);
      r.vol = recs[i].vol;
      r.chg = recs[i].chg;
      r.gap = recs[i].gap;
      r.hodc = recs[i].hodc;
      put(app, r);
    }
    for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
      SCOPED_TRACE(testing::Message() << TABS[tab].label << " order " << order[0] << order[1]
                                      << order[2] << order[3] << order[4]);
      app.max_rows = NO_CAP;
      EXPECT_EQ(rows_of(app, tab), want[tab]);
      app.max_rows = 2;  // the bounded selection keeps the same order
      // The expected list can be shorter than the cap: Losers has a single row here.
      const std::size_t n = std::min<std::size_t>(2, want[tab].size());
      EXPECT_EQ(rows_of(app, tab), std::vector<std::string>(want[tab].begin(), want[tab].begin() + n));
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// The rows are the map's own records, in place.
TEST(GetRows, RefsAreTheMapsRecords) {
  App app(5);
  for (int i = 0; i < 12; ++i) {
    SymbolRow r = row("S" + std::to_string(i));
    r.chg = (i % 5) - 2.0;
    put(app, r);
  }
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    app.tab = tab;
    for (const SymbolRow* ref : app.row_refs())
      EXPECT_EQ(ref, app.symbol_map.find(ref->sym)) << TABS[tab].label;
  }
  app.tab = AH_TAB;
  EXPECT_TRUE(app.row_refs().empty());
}

TEST(GetRows, CapKeepsTheTopOfTheOrder) {
  App app(50);
  for (int i = 0; i < 120; ++i) {
    SymbolRow r = row("S" + std::to_string(i));
    r.vol = (i * 37) % 120;  // a permutation of 0..119
    put(app, r);
  }
  auto got = get_rows(app);
  ASSERT_EQ(got.size(), 50u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].vol, 119 - static_cast<int>(i));
  EXPECT_EQ(app.total_rows(), 50u);
}

TEST(GetRows, ZeroCapEmptiesSymbolTabsOnly) {
  App app = market();
  app.max_rows = 0;
  app.ah_rows = {{"AH1", {}, 1, 1, 5, 1, 1}, {"AH2", {}, 1, 1, 5, 1, 1}};
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    EXPECT_TRUE(rows_of(app, tab).empty()) << TABS[tab].label;
    EXPECT_EQ(app.total_rows(), 0u);
  }
  app.tab = AH_TAB;
  EXPECT_EQ(app.total_rows(), 2u);
  EXPECT_EQ(ah_refs(app).size(), 2u);
}

// Random data with few distinct values, so most keys tie; every tab, many caps.
TEST(GetRows, CappedOrderEqualsFullSort) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  App app(0);
  for (int i = 0; i < 300; ++i) {
    SymbolRow r = row("R" + std::to_string(pick(1000)), pick(5) == 0 ? 0.0 : 1.0 + pick(3));
    r.vol = pick(4);
    r.tc = pick(3);
    r.vpm = pick(5) - 2;
    r.hodc = static_cast<std::uint32_t>(pick(3));
    if (pick(4)) r.chg = pick(5) - 2.0;
    if (pick(3)) r.gap = pick(5) - 2.0;
    put(app, r);
  }
  for (std::uint64_t cap :
       {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{50},
        std::uint64_t{app.symbol_map.size() - 1}, std::uint64_t{1000}, NO_CAP}) {
    app.max_rows = cap;
    for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
      app.tab = tab;
      auto got = get_rows(app);
      EXPECT_EQ(got, reference_rows(app)) << TABS[tab].label << " cap " << cap;
      EXPECT_EQ(app.total_rows(), got.size());
    }
  }
}

// Values at the ends of their ranges order as the values do on every tab:
// the extreme integers and their neighbours, both zeros (equal), the largest
// and the smallest numbers, and none.
TEST(GetRows, ExtremeValuesOrderAsTheValues) {
  using I = std::numeric_limits<std::int64_t>;
  using D = std::numeric_limits<double>;
  struct Rec {
    const char* sym;
    std::int64_t count;
    std::optional<double> number;
    std::uint32_t hodc;
  };
  const Rec recs[] = {
      {"IMIN", I::min(), -D::max(), 1},
      {"IMIN1", I::min() + 1, D::max(), std::numeric_limits<std::uint32_t>::max()},
      {"IMAX", I::max(), -0.0, 0},
      {"IMAX1", I::max() - 1, 0.0, 1},
      {"NEG", -1, -D::denorm_min(), 2},
      {"POS", 1, D::denorm_min(), 2},
      {"TWO53", std::int64_t{1} << 53, -D::min(), 3},
      {"TWO531", (std::int64_t{1} << 53) + 1, D::min(), 3},
      {"NONE", 0, std::nullopt, 0},
  };
  App app(NO_CAP);
  for (const Rec& rec : recs) {
    SymbolRow r = row(rec.sym);
    r.vol = r.tc = r.vpm = rec.count;
    r.chg = r.gap = rec.number;
    r.hodc = rec.hodc;
    put(app, r);
  }
  for (std::uint64_t cap : {NO_CAP, std::uint64_t{3}}) {
    app.max_rows = cap;
    for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
      app.tab = tab;
      EXPECT_EQ(syms(get_rows(app)), syms(reference_rows(app))) << TABS[tab].label << " cap " << cap;
    }
  }
}

// Values that compare equal get equal keys, so the symbols decide between
// them: both zeros, in either direction and by magnitude or not.
TEST(OrderKey, EqualValuesGetEqualKeys) {
  SymbolRow minus = row("A"), plus = row("B");
  minus.chg = minus.gap = -0.0;
  plus.chg = plus.gap = 0.0;
  for (Field field : {Field::Chg, Field::Gap})
    for (bool ascending : {false, true})
      for (bool by_magnitude : {false, true}) {
        const TabDef def{'x', "X", "X", TabKind::Symbols, "x", no_filter, field, ascending, by_magnitude};
        EXPECT_EQ(order_key(def, minus), order_key(def, plus));
      }
}

TEST(MatchesSearch, Rule) {
  struct Case {
    std::string query;  // already upper-cased, as callers pass it
    std::string sym;
    std::optional<std::string> name;
    bool want;
  };
  // The query must appear in the symbol as stored, or in the name once that is upper-cased. An
  // empty query matches, and blanks are not trimmed, so "CORP " misses "Xylo Corp". In "CCORP" the
  // match fails at the second letter and has to start again from there.
  const Case cases[] = {
      {"", "ANY", std::nullopt, true},
      {"XY", "XYZ", std::nullopt, true},
      {"ZINC", "XYLO", "Xylo Zinc Corp", true},
      {"ZINC", "XYLO", std::nullopt, false},
      {"ZINC", "ZINC1", std::nullopt, true},
      {"ABC", "abc", std::nullopt, false},  // symbols are not case-mapped
      {"ABC", "abc", "abc inc", true},      // but names are
      {"SS", "X",
       "Stra\xC3\x9F"
       "e",
       true},  // sharp s becomes SS
      {"G\xC3\x89N", "X", "Soci\xC3\xA9t\xC3\xA9 g\xC3\xA9n\xC3\xA9rale", true},
      {"CORP ", "X", "Xylo Corp", false},
      {"CORP", "X", "cacorp", true},  // a false start before the match
      {"CORP", "X", "CCORP", true},
      {"CORP", "X", "Cor", false},  // longer than the name
      {"CORP", "X", "Corq", false},
      {"-B", "X", "a-b", true},             // first byte not a letter
      {"ST", "X", "\xC5\xBFtock", true},    // long s upper-cases to S
      {"FI", "X", "\xEF\xAC\x81rm", true},  // so does the fi ligature
      {"\xC3\x89", "X", "caf\xC3\xA9", true},
      {"\xC3\x89", "X", "cafe", false},
      {"Z", "", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_search(c.query, c.sym, c.name), c.want) << c.query << " in " << c.sym;
}

TEST(GetRows, SearchNarrowsTheRows) {
  App app(NO_CAP);
  put(app, row("XYZ"));
  SymbolRow zinc = row("XZC");
  zinc.name = "Xylo Zinc Corp";
  put(app, zinc);
  put(app, row("ZINCX"));
  put(app, row("NONAME"));
  SymbolRow sharp = row("SS");
  put(app, sharp);
  SymbolRow street = row("ST");
  street.name =
      "Stra\xC3\x9F"
      "e AG";
  put(app, street);

  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // The queries here are as typed, so the App has to upper-case them before matching. A lone sharp
  // s becomes "SS", which finds the symbol SS and also the street name, whose own sharp s grows
  // the same way.
  const Case cases[] = {
      {"xyz", {"XYZ"}},
      {"zinc", {"XZC", "ZINCX"}},
      {"\xC3\x9F", {"SS", "ST"}},
      {"strasse", {"ST"}},
      {"", {"NONAME", "SS", "ST", "XYZ", "XZC", "ZINCX"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    app.search_query = c.query;
    // Tab 7 has no filter and sorts by symbol, so the search alone decides which rows remain.
    EXPECT_EQ(rows_of(app, 7), c.want) << c.query;
    EXPECT_EQ(app.total_rows(), c.want.size()) << c.query;
  }
}

// The search reads a record's current name, on the symbol tabs and the
// watch list alike, however often the feed renames it.
TEST(GetRows, SearchFollowsARenamedRecord) {
  App app(NO_CAP);
  app.watch = {row("REN")};
  struct Step {
    std::optional<std::string> name;
    std::vector<std::string> hits, misses;  // searches that find the record, and that do not
  };
  const Step steps[] = {
      {"Stra\xC3\x9F" "e AG", {"strasse", "\xC3\x9F"}, {"caf"}},
      {"Caf\xC3\xA9 Noir", {"caf\xC3\xA9", "NOIR"}, {"strasse"}},
      {"Plain Corp", {"plain"}, {"caf", "noir"}},
      {std::nullopt, {"REN"}, {"plain"}},
      {"\xC3\xA9lan", {"\xC3\x89LAN"}, {"plain"}},
  };
  for (const Step& step : steps) {
    SymbolRow r = row("REN");
    r.name = step.name;
    put(app, r);
    for (std::size_t tab : {std::size_t{7}, WATCH_TAB}) {
      for (const std::string& query : step.hits) {
        app.search_query = query;
        EXPECT_EQ(rows_of(app, tab), std::vector<std::string>{"REN"}) << query << " on " << tab;
      }
      for (const std::string& query : step.misses) {
        app.search_query = query;
        EXPECT_TRUE(rows_of(app, tab).empty()) << query << " on " << tab;
      }
    }
  }
}

// A search that is a symbol shows that symbol first, then the other matches
// in the tab's order, even when the cap would have left it out.
TEST(GetRows, ExactSymbolFirstWithinTheCap) {
  App app(3);
  for (int i = 0; i < 30; ++i) {
    SymbolRow r = row("E" + std::to_string(i + 10));
    r.vol = 1000 - i;  // E10 has the most volume
    r.chg = i % 2 == 0 ? 1.0 : -1.0;
    put(app, r);
  }
  SymbolRow e = row("E");
  e.vol = 1;  // last by volume
  e.chg = 2.0;
  e.name = "Exact Co";
  put(app, e);
  struct Case {
    std::size_t tab;
    std::string query;
    std::uint64_t cap;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, "e", 3, {"E", "E10", "E11"}},
      {0, "E", 3, {"E", "E10", "E11"}},
      {0, "e", 1, {"E"}},
      {0, "e1", 3, {"E10", "E11", "E12"}},  // no symbol is E1
      {0, "e11", 3, {"E11"}},
      {1, "e", 3, {"E", "E10", "E12"}},  // 2:Gainers by change: E first all the same
      {2, "e", 3, {"E11", "E13", "E15"}},  // 3:Losers does not list E
      {0, "", 3, {"E10", "E11", "E12"}},
      {0, "e", 0, {}},
  };
  for (const Case& c : cases) {
    app.max_rows = c.cap;
    app.search_query = c.query;
    EXPECT_EQ(rows_of(app, c.tab), c.want) << c.tab << " " << c.query << " " << c.cap;
    EXPECT_EQ(app.total_rows(), c.want.size()) << c.tab << " " << c.query << " " << c.cap;
  }
}

TEST(AfterHours, ExactSymbolFirst) {
  App app(1);
  app.tab = AH_TAB;
  app.ah_rows = {{"RR", std::nullopt, 2, 1, 100, 10, 20},
                 {"R", std::nullopt, 3, 2, 50, 5, 15},
                 {"ARR", std::nullopt, 4, 3, 33, 1, 4}};
  app.search_query = "r";
  EXPECT_EQ(ah_syms(ah_refs(app)), (std::vector<std::string>{"R", "RR", "ARR"}));
}

// Paused, a tab shows the symbols it showed, in their places, with their
// values as they change, whatever the order now says; letting go brings the
// order back.
TEST(Pause, HoldsTheOrderWhileValuesChange) {
  App app(NO_CAP);
  for (int i = 0; i < 4; ++i) {
    SymbolRow r = row("P" + std::to_string(i));
    r.chg = 4.0 - i;
    put(app, r);
  }
  app.tab = 1;  // 2:Gainers
  app.held = syms(get_rows(app));
  app.paused = true;
  ASSERT_EQ(app.held, (std::vector<std::string>{"P0", "P1", "P2", "P3"}));

  SymbolRow up = row("P3");
  up.chg = 9.0;  // would now come first
  put(app, up);
  SymbolRow down = row("P0");
  down.chg = -1.0;  // no longer a gainer at all
  put(app, down);
  SymbolRow fresh = row("P9");
  fresh.chg = 20.0;
  put(app, fresh);

  const std::vector<SymbolRow> held = get_rows(app);
  EXPECT_EQ(syms(held), (std::vector<std::string>{"P0", "P1", "P2", "P3"}));
  EXPECT_EQ(held[3].chg, 9.0);
  EXPECT_EQ(held[0].chg, -1.0);
  EXPECT_EQ(app.total_rows(), 4u);

  app.paused = false;
  app.held.clear();
  EXPECT_EQ(syms(get_rows(app)), (std::vector<std::string>{"P9", "P3", "P1", "P2"}));
}

TEST(AfterHours, SearchAndCountIgnoreTheCap) {
  App app(1);
  app.tab = AH_TAB;
  app.ah_rows = {{"ZED", std::nullopt, 2, 1, 100, 10, 20},
                 {"ABC", "Zinc Works", 3, 2, 50, 5, 15},
                 {"QQQ", std::nullopt, 4, 3, 33, 1, 4}};
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {"ZED", "ABC", "QQQ"}},  // stored order, no cap
      {"z", {"ZED", "ABC"}},
      {"works", {"ABC"}},
      {"x", {}},
  };
  for (const auto& c : cases) {
    app.search_query = c.query;
    EXPECT_EQ(ah_syms(ah_refs(app)), c.want) << c.query;
    EXPECT_EQ(app.total_rows(), c.want.size()) << c.query;
  }
}

}  // namespace
}  // namespace tickvane::core
