#include "core/overview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/symbol_map.hpp"

namespace tickvane::core {
namespace {

SymbolRow record(std::string sym, double last, std::optional<double> chg, double dvol,
                 std::uint32_t hodc, std::optional<std::string> sector) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  r.chg = chg;
  r.dvol = dvol;
  r.hodc = hodc;
  r.sector = std::move(sector);
  return r;
}

// The positions of the top three records of those `listed`, by key and then
// symbol, found by sorting them all.
template <class Listed, class KeyOf>
std::vector<std::size_t> top_three(const SymbolMap& map, Listed listed, KeyOf key_of) {
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < map.size(); ++i)
    if (listed(map[i])) all.push_back(i);
  std::sort(all.begin(), all.end(), [&](std::size_t a, std::size_t b) {
    if (key_of(map[a]) != key_of(map[b])) return key_of(map[a]) > key_of(map[b]);
    return map[a].sym < map[b].sym;
  });
  all.resize(std::min<std::size_t>(all.size(), 3));
  return all;
}

template <class Key>
std::vector<std::size_t> positions(const Podium<Key, std::size_t>& podium) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < podium.size(); ++i) out.push_back(podium.value(i));
  return out;
}

// What the map keeps must be what a walk over every record finds.
void expect_overview_is_the_walks(const SymbolMap& map) {
  const Overview& o = map.overview();
  std::uint64_t priced = 0, up = 0, down = 0, breakers = 0;
  std::map<std::string, std::pair<double, std::uint64_t>> sums;  // by sector text
  std::map<std::string, double> magnitude;
  for (const SymbolRow& r : map) {
    priced += r.last > 0;
    up += r.chg && *r.chg > 0;
    down += r.chg && *r.chg < 0;
    breakers += r.hodc != 0;
    if (r.chg && r.sector) {
      sums[*r.sector].first += *r.chg;
      ++sums[*r.sector].second;
      magnitude[*r.sector] += std::abs(*r.chg);
    }
  }
  EXPECT_EQ(o.priced(), priced);
  EXPECT_EQ(o.up(), up);
  EXPECT_EQ(o.down(), down);
  EXPECT_EQ(o.breakers(), breakers);

  std::size_t sectors_seen = 0;
  for (std::uint32_t id = 0; id < o.sectors().size(); ++id) {
    const SectorSum& s = o.sectors()[id];
    if (s.count == 0) {
      EXPECT_EQ(s.sum, 0) << "an empty sector starts afresh";
      continue;
    }
    ++sectors_seen;
    const std::string name(map.sector_name(id));
    ASSERT_TRUE(sums.count(name)) << name;
    EXPECT_EQ(s.count, sums[name].second) << name;
    EXPECT_NEAR(s.sum, sums[name].first, 1e-9 * std::max(1.0, magnitude[name])) << name;
  }
  EXPECT_EQ(sectors_seen, sums.size());

  EXPECT_EQ(positions(o.leaders()),
            top_three(map, [](const SymbolRow& r) { return r.last > 0; },
                      [](const SymbolRow& r) { return r.dvol; }));
  EXPECT_EQ(positions(o.breaking()),
            top_three(map, [](const SymbolRow& r) { return r.hodc != 0; },
                      [](const SymbolRow& r) { return r.hodc; }));
  for (std::size_t i = 0; i < o.leaders().size(); ++i)
    EXPECT_EQ(o.leaders().key(i), map[o.leaders().value(i)].dvol);
  for (std::size_t i = 0; i < o.breaking().size(); ++i)
    EXPECT_EQ(o.breaking().key(i), map[o.breaking().value(i)].hodc);
}

// Leaders that fall back or leave, ties, records that stop counting, sectors
// that change, empty out and come back: each step as one store and as a batch.
TEST(Overview, FollowsEveryKindOfChange) {
  const std::vector<std::vector<SymbolRow>> steps = {
      {record("A", 10, 1.5, 900, 3, "Energy"), record("B", 10, -2, 800, 5, "Energy"),
       record("C", 10, 0, 700, 0, "Utilities"), record("D", 10, 4, 600, 1, std::nullopt),
       record("E", 0, 3, 999, 9, "Energy")},
      {record("A", 10, 1.5, 100, 3, "Energy")},          // the leader falls back
      {record("B", 0, -2, 800, 5, "Energy")},            // a leader stops being priced
      {record("F", 10, 2, 700, 5, "Utilities")},         // ties C on dvol and B on hodc
      {record("C", 10, std::nullopt, 700, 0, "Utilities"), record("F", 10, 2, 700, 0, "Tech")},
      {record("B", 5, -2, 5000, 0, "Energy"), record("E", 1, 3, 999, 0, std::nullopt)},
      {record("A", 10, 1.5, 100, 0, "Tech"), record("F", 10, 2, 700, 0, "Energy")},
  };
  for (bool batched : {false, true}) {
    SymbolMap map;
    for (const auto& step : steps) {
      std::vector<SymbolRow> rows = step;
      if (batched) {
        map.insert_or_assign_all(rows, {});
      } else {
        for (SymbolRow& r : rows) map.insert_or_assign(std::move(r), {});
      }
      expect_overview_is_the_walks(map);
    }
    map.clear();
    expect_overview_is_the_walks(map);
    EXPECT_EQ(map.overview().leaders().size(), 0u);
    map.insert_or_assign(record("Z", 1, 1, 1, 1, "Energy"), {});
    expect_overview_is_the_walks(map);
  }
}

// A huge change that comes and goes must not leave its rounding behind, nor
// may a long day of small ones.
TEST(Overview, SectorSumsStayTheWalks) {
  SymbolMap map;
  map.insert_or_assign(record("A", 1, 0.25, 1, 0, "Energy"), {});
  map.insert_or_assign(record("B", 1, 1e300, 1, 0, "Energy"), {});
  map.insert_or_assign(record("B", 1, 0.5, 1, 0, "Energy"), {});
  EXPECT_EQ(map.overview().sectors()[map.stats()[0].sector].sum, 0.75);

  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> chg(-50, 50);
  std::vector<SymbolRow> rows;
  for (int i = 0; i < 300'000; ++i) {
    const int sym = static_cast<int>(rng() % 200);
    rows.push_back(record("S" + std::to_string(sym), 1, chg(rng), 1, 0, "X" + std::to_string(sym % 3)));
    if (rows.size() == 50) {
      map.insert_or_assign_all(rows, {});
      rows.clear();
    }
  }
  expect_overview_is_the_walks(map);
}

// Random markets: a wrong keep of the podiums or counts shows against the walk.
TEST(Overview, RandomStoresMatchTheWalk) {
  std::mt19937_64 rng(11);
  SymbolMap map;
  for (int round = 0; round < 400; ++round) {
    std::vector<SymbolRow> rows;
    for (int i = 0; i < 8; ++i) {
      const auto n = rng() % 40;
      rows.push_back(record("S" + std::to_string(n), double(rng() % 3), double(rng() % 5) - 2.0,
                            double(rng() % 6), static_cast<std::uint32_t>(rng() % 4),
                            rng() % 4 == 0 ? std::nullopt : std::optional<std::string>("X" + std::to_string(rng() % 3))));
    }
    map.insert_or_assign_all(rows, {});
    expect_overview_is_the_walks(map);
    if (round % 97 == 96) map.clear();
  }
}

}  // namespace
}  // namespace tickvane::core
