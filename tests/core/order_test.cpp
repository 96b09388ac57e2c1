// Orders chosen by column: the rows of every column both ways against a plain
// sort, ties by symbol, absent values last; and the keys and clicks that choose them.
#include "core/order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/keys.hpp"
#include "core/tabs.hpp"

namespace tickvane::core {
namespace {

constexpr std::uint64_t NO_CAP = std::numeric_limits<std::uint64_t>::max();

// A field's value as the test reads it off the record; none when absent.
std::optional<long double> value_of(const SymbolRow& r, Field f) {
  switch (f) {
    case Field::Last: return r.last;
    case Field::Chg: return r.chg ? std::optional<long double>(*r.chg) : std::nullopt;
    case Field::Vol: return r.vol;
    case Field::RVol: return r.rvol ? std::optional<long double>(*r.rvol) : std::nullopt;
    case Field::Gap: return r.gap ? std::optional<long double>(*r.gap) : std::nullopt;
    case Field::Hod: return r.hod;
    case Field::Hodc: return r.hodc;
    case Field::Dvol: return r.dvol;
    case Field::Vpm: return r.vpm;
    default: return std::nullopt;
  }
}

std::optional<long double> value_of(const AhRow& r, Field f) {
  switch (f) {
    case Field::Last: return r.last;
    case Field::Chg: return r.chg;
    case Field::Prev: return r.prev;
    case Field::Vol: return r.vol;
    case Field::Dvol: return r.dvol;
    default: return std::nullopt;
  }
}

// The plain form of a chosen order: sort a copy, values with ties by symbol
// A to Z, absent values after all others.
template <class Row>
std::vector<std::string> reference(std::vector<Row> rows, const Order& o, std::uint64_t cap) {
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (o.field == Field::Sym) return o.descending ? b.sym < a.sym : a.sym < b.sym;
    const auto va = value_of(a, o.field), vb = value_of(b, o.field);
    if (va.has_value() != vb.has_value()) return va.has_value();
    if (va && *va != *vb) return o.descending ? *va > *vb : *va < *vb;
    return a.sym < b.sym;
  });
  std::vector<std::string> out;
  for (const Row& r : rows)
    if (out.size() < cap) out.push_back(r.sym);
  return out;
}

template <class Row>
std::vector<std::string> syms(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.sym);
  return out;
}
template <class Row>
std::vector<std::string> syms(const std::vector<const Row*>& rows) {
  std::vector<std::string> out;
  for (const Row* r : rows) out.push_back(r->sym);
  return out;
}

// Few distinct values, so that ties are common; some absent; symbols that
// share their first eight bytes, so that their order is told past them.
std::vector<SymbolRow> market(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> small(-3, 3);
  std::vector<SymbolRow> rows;
  for (std::size_t i = 0; i < n; ++i) {
    SymbolRow r;
    r.sym = (i % 3 == 0 ? "LONGNAME" : "S") + std::to_string((i * 7919) % 1000);
    r.last = 1 + (small(rng) + 3) * 0.5;
    if (small(rng) != 0) r.chg = small(rng) * 1.5;
    r.vol = small(rng) * 1000;
    if (small(rng) > -2) r.rvol = (small(rng) + 3) * 0.5;
    if (small(rng) != 1) r.gap = small(rng) * 2.0;
    r.hod = r.last + small(rng) + 3;
    r.hodc = static_cast<std::uint32_t>(small(rng) + 3);
    r.dvol = (small(rng) + 3) * 100.0;
    r.vpm = small(rng) * 10;
    rows.push_back(std::move(r));
  }
  return rows;
}

TEST(ChosenOrder, EverySymbolColumnBothWaysWithTies) {
  std::mt19937 rng(35);
  const std::vector<SymbolRow> rows = market(rng, 120);
  for (const std::uint64_t cap : {NO_CAP, std::uint64_t{7}}) {
    App app(cap);
    for (SymbolRow r : rows) app.symbol_map.insert_or_assign(std::move(r), {});
    app.tab = 0;  // 1:Volume lists every record
    for (const Field field : SYMBOL_COLUMNS) {
      if (!orders(field)) continue;
      for (const bool descending : {false, true}) {
        const Order order{field, descending};
        app.orders[0] = order;
        EXPECT_EQ(syms(app.row_refs()), reference(rows, order, cap))
            << "field " << int(field) << (descending ? " largest first" : " smallest first")
            << ", cap " << cap;
      }
    }
  }
}

// The keys of a chosen order follow the market: records changed, added and
// cleared while the order stands (and after another was chosen in between)
// are ordered by their values now.
TEST(ChosenOrder, FollowsTheMarketWhileItStands) {
  std::mt19937 rng(77);
  std::vector<SymbolRow> rows = market(rng, 60);
  App app(NO_CAP);
  for (SymbolRow r : rows) app.symbol_map.insert_or_assign(std::move(r), {});
  const Order by_vol{Field::Vol, true}, by_chg{Field::Chg, false};
  app.orders[0] = by_vol;
  ASSERT_EQ(syms(app.row_refs()), reference(rows, by_vol, NO_CAP));
  for (int round = 0; round < 3; ++round) {
    for (SymbolRow& r : rows) {
      if (rng() % 3 != 0) continue;
      r.vol = static_cast<std::int64_t>(rng() % 5000);
      r.chg = static_cast<double>(rng() % 9) - 4;
      app.symbol_map.insert_or_assign(SymbolRow(r), {});
    }
    SymbolRow added = rows.front();
    added.sym = "NEW" + std::to_string(round);
    added.vol = static_cast<std::int64_t>(rng() % 5000);
    rows.push_back(added);
    app.symbol_map.insert_or_assign(std::move(added), {});
    EXPECT_EQ(syms(app.row_refs()), reference(rows, by_vol, NO_CAP)) << "round " << round;
    app.orders[0] = by_chg;
    EXPECT_EQ(syms(app.row_refs()), reference(rows, by_chg, NO_CAP)) << "round " << round;
    app.orders[0] = by_vol;
  }
  app.symbol_map.clear();
  rows.resize(5);
  for (SymbolRow r : rows) app.symbol_map.insert_or_assign(std::move(r), {});
  EXPECT_EQ(syms(app.row_refs()), reference(rows, by_vol, NO_CAP));
}

TEST(ChosenOrder, AfterHoursColumnsBothWays) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> small(0, 3);
  App app(0);  // the cap is for symbol tabs only
  std::vector<AhRow> rows;
  for (int i = 0; i < 40; ++i)
    rows.push_back(AhRow{"A" + std::to_string(39 - i), std::nullopt, 1.0 + small(rng), 1.0 + small(rng),
                         small(rng) - 1.5, small(rng) * 10, small(rng) * 100.0});
  for (const AhRow& r : rows) app.ah_rows.push_back(r);
  app.tab = AH_TAB;
  for (const Field field : AFTER_HOURS_COLUMNS) {
    if (!orders(field)) continue;
    for (const bool descending : {false, true}) {
      const Order order{field, descending};
      app.orders[AH_TAB] = order;
      EXPECT_EQ(syms(ah_refs(app)), reference(rows, order, NO_CAP)) << "field " << int(field);
    }
  }
  app.orders[AH_TAB].reset();
  EXPECT_EQ(syms(ah_refs(app)), syms(rows));  // as received
}

TEST(ChosenOrder, TheFilterAndTheSearchStillApply) {
  App app(NO_CAP);
  for (auto [sym, chg] : {std::pair{"UPA", 1.0}, {"UPB", 3.0}, {"DN", -2.0}, {"UPC", 2.0}}) {
    SymbolRow r;
    r.sym = sym;
    r.last = 1;
    r.chg = chg;
    r.vol = 10;
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
  app.tab = 1;  // 2:Gainers
  app.orders[1] = Order{Field::Chg, false};
  EXPECT_EQ(syms(app.row_refs()), (std::vector<std::string>{"UPA", "UPC", "UPB"}));
  app.search_query = "upb";  // the row named by the search comes first, as always
  EXPECT_EQ(syms(app.row_refs()), (std::vector<std::string>{"UPB"}));
  app.search_query = "UP";
  app.orders[1] = Order{Field::Sym, true};
  EXPECT_EQ(syms(app.row_refs()), (std::vector<std::string>{"UPC", "UPB", "UPA"}));
  EXPECT_EQ(app.total_rows(), 3u);
}

TEST(ChosenOrder, OwnOrdersOfTheTabs) {
  std::vector<std::optional<Order>> got;
  const ChosenOrders none{};
  for (std::size_t t = 0; t < ALL_TABS.size(); ++t) got.push_back(shown_order(none, t));
  const std::vector<std::optional<Order>> want = {
      Order{Field::Vol, true},  Order{Field::Chg, true},       Order{Field::Chg, false},
      Order{Field::Gap, true, true}, Order{Field::Tc, true},   Order{Field::Hodc, true},
      Order{Field::Vpm, true},  Order{Field::Sym, false},      std::nullopt,
      std::nullopt};
  EXPECT_EQ(got, want);
}

// What the order keys do from a known state: the order of the tab shown, and
// the scroll (back at the top after every change of order).
TEST(ChosenOrder, Keys) {
  struct Case {
    const char* what;
    std::size_t tab;
    std::vector<KeyEvent> keys;
    std::optional<Order> want;
    bool to_top = true;
  };
  const KeyEvent next = char_key(U'>'), prev = char_key(U'<'), rev = char_key(U'i'),
                 own = char_key(U'=');
  const Case cases[] = {
      {"> from Vol", 0, {next}, Order{Field::RVol, true}},
      {"< from Vol", 0, {prev}, Order{Field::Chg, true}},
      {"> then i", 0, {next, rev}, Order{Field::RVol, false}},
      {"i on its own order", 0, {rev}, Order{Field::Vol, false}},
      {"i twice", 0, {rev, rev}, Order{Field::Vol, true}},
      {"> from VPM wraps past the names to Sym, A to Z", 6, {next}, Order{Field::Sym, false}},
      {"< from Sym wraps to VPM", 7, {prev}, Order{Field::Vpm, true}},
      {"> from an order no column shows: the first", 4, {next}, Order{Field::Sym, false}},
      {"< from an order no column shows: the last", 4, {prev}, Order{Field::Vpm, true}},
      {"i on Gaps keeps the gap's size", 3, {rev}, Order{Field::Gap, false, true}},
      {"= goes back to the tab's own", 0, {next, next, own}, std::nullopt},
      {"its digit again goes back too", 1, {next, char_key(U'2')}, std::nullopt},
      {"after hours: > from as received", AH_TAB, {next}, Order{Field::Sym, false}},
      {"after hours: > from $Vol wraps past Name", AH_TAB, {prev, next}, Order{Field::Sym, false}},
      {"after hours: < from Sym", AH_TAB, {next, prev}, Order{Field::Dvol, true}},
      {"after hours: i with no order, which changes nothing", AH_TAB, {rev}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    App app(NO_CAP);
    app.tab = c.tab;
    for (const KeyEvent& k : c.keys) {
      app.scroll = 5;
      handle_key(k, app, {10});
      EXPECT_EQ(app.scroll, c.to_top ? 0u : 5u) << c.what;
    }
    EXPECT_EQ(app.orders[c.tab], c.want) << c.what;
    EXPECT_EQ(app.tab, c.tab) << c.what;
  }
}

// Each tab keeps the order chosen on it while others are shown.
TEST(ChosenOrder, BelongsToItsTab) {
  App app(NO_CAP);
  handle_key(char_key(U'>'), app, {10});  // 1:Volume by RVol
  handle_key(char_key(U'3'), app, {10});
  handle_key(char_key(U'i'), app, {10});  // 3:Losers largest change first
  handle_key(char_key(U'1'), app, {10});  // 1:Volume: pressed from another tab, it keeps its order
  EXPECT_EQ(app.orders[0], (Order{Field::RVol, true}));
  EXPECT_EQ(app.orders[2], (Order{Field::Chg, true}));
  handle_key(char_key(U'1'), app, {10});
  EXPECT_EQ(app.orders[0], std::nullopt);
  EXPECT_EQ(app.orders[2], (Order{Field::Chg, true}));
}

TEST(ChosenOrder, HeaderClicks) {
  App app(NO_CAP);
  const auto click = [&](Field f) {
    handle_pointer({Gesture::ClickHeader, static_cast<std::size_t>(f)}, app, {10});
    return app.orders[app.tab];
  };
  EXPECT_EQ(click(Field::Last), (Order{Field::Last, true}));
  EXPECT_EQ(click(Field::Last), (Order{Field::Last, false}));  // the same header again: reversed
  EXPECT_EQ(click(Field::Sym), (Order{Field::Sym, false}));
  EXPECT_EQ(click(Field::Name), (Order{Field::Sym, false}));  // names do not order
  app.orders[0].reset();
  EXPECT_EQ(click(Field::Vol), (Order{Field::Vol, false}));  // the tab's own column: reversed
  app.search_mode = true;  // the mouse works while typing
  EXPECT_EQ(click(Field::Hodc), (Order{Field::Hodc, true}));
}

}  // namespace
}  // namespace tickvane::core
