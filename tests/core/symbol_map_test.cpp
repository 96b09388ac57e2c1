#include "core/symbol_map.hpp"
#include "core/sym_key.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tickvane::core {
namespace {

SymbolRow row(std::string sym, double last) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  return r;
}

std::vector<std::string> order(const SymbolMap& map) {
  std::vector<std::string> out;
  for (const SymbolRow& r : map) out.push_back(r.sym);
  return out;
}

TEST(SymbolMap, ReplacingARecordKeepsItsPlace) {
  SymbolMap map;
  map.insert_or_assign(row("B", 1), {});
  map.insert_or_assign(row("A", 2), {});
  SymbolRow again = row("B", 3);
  again.name = "Bee";
  map.insert_or_assign(std::move(again), {});

  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(order(map), (std::vector<std::string>{"B", "A"}));
  ASSERT_TRUE(map.contains("B"));
  EXPECT_EQ(map.find("B")->last, 3);
  EXPECT_EQ(map.find("B")->name, "Bee");
  EXPECT_EQ(map.find("C"), nullptr);
  EXPECT_EQ(SymbolMap{}.find("A"), nullptr);
}

// Symbols that share their first eight bytes, differ only in length or hold
// zero bytes must all stay apart through many doublings of the index.
TEST(SymbolMap, FindsEverySymbolAfterGrowing) {
  std::vector<std::string> syms = {"", std::string(1, '\0'), std::string(2, '\0'), "ABCDEFGH",
                                   "ABCDEFGHI", "ABCDEFGHJ"};
  for (int i = 0; i < 5000; ++i) syms.push_back("S" + std::to_string(i));
  SymbolMap map;
  for (std::size_t i = 0; i < syms.size(); ++i) map.insert_or_assign(row(syms[i], double(i)), {});

  ASSERT_EQ(map.size(), syms.size());
  EXPECT_EQ(order(map), syms);
  for (std::size_t i = 0; i < syms.size(); ++i) {
    const SymbolRow* found = map.find(syms[i]);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->sym, syms[i]);
    EXPECT_EQ(found->last, double(i));
  }
  EXPECT_FALSE(map.contains("S5000"));
}

TEST(SymbolMap, ClearEmptiesButKeepsStorage) {
  SymbolMap map;
  for (int i = 0; i < 300; ++i) map.insert_or_assign(row("S" + std::to_string(i), 1), {});
  const std::size_t capacity = map.capacity();
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.contains("S1"));
  EXPECT_EQ(map.capacity(), capacity);

  map.insert_or_assign(row("S1", 2), {});
  EXPECT_EQ(order(map), (std::vector<std::string>{"S1"}));
  EXPECT_EQ(map.find("S1")->last, 2);
}

TEST(SymbolMap, EqualityIgnoresOrderButNotRecords) {
  SymbolMap ab, ba;
  ab.insert_or_assign(row("A", 1), {});
  ab.insert_or_assign(row("B", 2), {});
  ba.insert_or_assign(row("B", 2), {});
  ba.insert_or_assign(row("A", 1), {});
  EXPECT_EQ(ab, ba);

  ba.insert_or_assign(row("A", 5), {});
  EXPECT_NE(ab, ba);
  SymbolMap a;
  a.insert_or_assign(row("A", 1), {});
  EXPECT_NE(ab, a);
}

SymbolRow in_sector(std::string sym, std::optional<std::string> sector, std::optional<double> chg) {
  SymbolRow r = row(std::move(sym), 1);
  r.sector = std::move(sector);
  r.chg = chg;
  r.dvol = 7;
  r.hodc = 3;
  return r;
}

// The Stats and the walks' columns beside each record must say what the
// record says, whatever replaced it, and sector ids must name the records'
// sector texts.
void expect_stats_follow_records(const SymbolMap& map) {
  ASSERT_EQ(map.stats().size(), map.size());
  ASSERT_EQ(map.listed_by().size(), map.size());
  for (std::size_t t = 0; t < ALL_TABS.size(); ++t) {
    if (ALL_TABS[t].kind == TabKind::Symbols) {
      ASSERT_EQ(map.order_keys(t).size(), map.size());
    }
  }
  for (std::size_t t = 0; t < ALL_TABS.size(); ++t) {
    if (ALL_TABS[t].kind != TabKind::Symbols) continue;
    const auto listed = std::count_if(map.begin(), map.end(),
                                      [&](const SymbolRow& r) { return lists(ALL_TABS[t], r); });
    EXPECT_EQ(map.listed_count(t), static_cast<std::size_t>(listed)) << ALL_TABS[t].label;
  }
  std::size_t i = 0;
  for (const SymbolRow& r : map) {
    const SymbolMap::Stats& s = map.stats()[i];
    EXPECT_EQ(&map[i], &r);
    EXPECT_EQ(s.last, r.last) << r.sym;
    EXPECT_EQ(s.has_chg, r.chg.has_value()) << r.sym;
    if (r.chg) {
      EXPECT_EQ(s.chg, *r.chg) << r.sym;
    }
    EXPECT_EQ(s.dvol, r.dvol) << r.sym;
    EXPECT_EQ(s.hodc, r.hodc) << r.sym;
    EXPECT_EQ(s.sym_head, sym_head(r.sym)) << r.sym;
    const bool mapped = r.name && !is_ascii(*r.name);
    EXPECT_EQ(map.upper_name(i), mapped ? to_upper_full(*r.name) : "") << r.sym;
    if (r.sector) {
      ASSERT_LT(s.sector, map.sector_id_bound()) << r.sym;
      EXPECT_EQ(map.sector_name(s.sector), *r.sector) << r.sym;
    } else {
      EXPECT_EQ(s.sector, SymbolMap::Stats::NO_SECTOR) << r.sym;
    }
    for (std::size_t t = 0; t < ALL_TABS.size(); ++t) {
      if (ALL_TABS[t].kind != TabKind::Symbols) continue;
      EXPECT_EQ((map.listed_by()[i] >> t) & 1u, lists(ALL_TABS[t], r) ? 1u : 0u)
          << r.sym << " on " << ALL_TABS[t].label;
      EXPECT_EQ(map.order_keys(t)[i], order_key(ALL_TABS[t], r))
          << r.sym << " on " << ALL_TABS[t].label;
    }
    ++i;
  }
}

TEST(SymbolMap, StatsAndSectorIdsFollowEveryChange) {
  SymbolMap map;
  map.insert_or_assign(in_sector("A", "Energy", 1.5), {});
  map.insert_or_assign(in_sector("B", "Energy", std::nullopt), {});
  map.insert_or_assign(in_sector("C", "Utilities", -2), {});
  map.insert_or_assign(in_sector("D", std::nullopt, 4), {});
  SymbolRow unpriced = in_sector("E", "Energy", 3);
  unpriced.last = 0;  // listed by no tab
  map.insert_or_assign(std::move(unpriced), {});
  expect_stats_follow_records(map);
  EXPECT_EQ(map.listed_by()[4], 0u);
  EXPECT_EQ(map.stats()[0].sector, map.stats()[1].sector) << "one id per text";
  EXPECT_NE(map.stats()[0].sector, map.stats()[2].sector);
  EXPECT_EQ(map.sector_id_bound(), 2u);

  // Utilities loses its last record and its id goes to the next new text;
  // Energy stays while B still holds it.
  map.insert_or_assign(in_sector("C", "Energy", -2), {});
  map.insert_or_assign(in_sector("A", "Technology", 0), {});
  map.insert_or_assign(in_sector("D", "Healthcare", 4), {});
  expect_stats_follow_records(map);
  EXPECT_EQ(map.sector_id_bound(), 3u) << "a freed id is used again";

  // A feed that renames one record's sector over and over keeps the table small.
  for (int i = 0; i < 1000; ++i) map.insert_or_assign(in_sector("D", "S" + std::to_string(i), 4), {});
  expect_stats_follow_records(map);
  EXPECT_LE(map.sector_id_bound(), 4u);

  // A copy (an App is copied whole) owns its sector texts.
  const SymbolMap copy = map;
  map.clear();
  expect_stats_follow_records(copy);
  EXPECT_TRUE(map.stats().empty());
  EXPECT_EQ(map.sector_id_bound(), 0u);
  map.insert_or_assign(in_sector("Z", "Energy", 1), {});
  expect_stats_follow_records(map);
}

SymbolRow named(std::string sym, std::optional<std::string> name) {
  SymbolRow r = row(std::move(sym), 1);
  r.name = std::move(name);
  return r;
}

// The upper-cased name kept beside a record is that of its latest name, one
// by one and in batches, and goes with the record on a clear.
TEST(SymbolMap, UpperCasedNamesFollowEveryRename) {
  const std::string strasse = "Stra\xC3\x9F" "e AG", cafe = "Caf\xC3\xA9 Noir";
  SymbolMap map;
  map.insert_or_assign(named("A", strasse), {});
  map.insert_or_assign(named("B", "Plain Corp"), {});
  map.insert_or_assign(named("C", std::nullopt), {});
  expect_stats_follow_records(map);
  EXPECT_EQ(map.upper_name(0), "STRASSE AG");
  EXPECT_EQ(map.upper_name(1), "") << "ASCII names are matched in place";

  const std::optional<std::string> renames[] = {cafe, "Plain", std::nullopt, strasse, strasse};
  for (const auto& name : renames) {
    map.insert_or_assign(named("A", name), {});
    std::vector<SymbolRow> batch = {named("B", name), named("C", name), named("B", cafe)};
    map.insert_or_assign_all(batch, {});
    expect_stats_follow_records(map);
  }
  EXPECT_EQ(map.upper_name(1), "CAF\xC3\x89 NOIR");

  map.clear();
  map.insert_or_assign(named("Z", "Plain"), {});
  expect_stats_follow_records(map);
}

// A batch stores exactly what storing its rows one by one stores: later rows
// of a symbol win, equal rows change nothing, and the index grows midway.
TEST(SymbolMap, BatchEqualsOneByOne) {
  for (std::size_t already : {0, 5, 40}) {
    SymbolMap one_by_one, batched;
    for (std::size_t i = 0; i < already; ++i) {
      one_by_one.insert_or_assign(row("S" + std::to_string(i), 1), {});
      batched.insert_or_assign(row("S" + std::to_string(i), 1), {});
    }
    std::vector<SymbolRow> rows;
    for (std::size_t i = 0; i < 100; ++i)  // symbols repeat, some rows equal what is stored
      rows.push_back(row("S" + std::to_string(i * 7 % 60), i % 3 == 0 ? 1.0 : double(i)));
    for (SymbolRow r : rows) one_by_one.insert_or_assign(std::move(r), {});
    batched.insert_or_assign_all(rows, {});
    EXPECT_EQ(order(batched), order(one_by_one)) << already;
    EXPECT_TRUE(batched == one_by_one) << already;
    expect_stats_follow_records(batched);
  }
}

}  // namespace
}  // namespace tickvane::core
