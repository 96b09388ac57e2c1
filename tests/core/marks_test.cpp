#include "core/arrivals.hpp"
#include "core/marks.hpp"
#include "core/symbol_map.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickvane::core {
namespace {

using namespace std::chrono_literals;
using Time = FeedClock::time_point;

const Time T0 = Time(1000s);

SymbolRow row(std::string sym, double last, std::uint32_t hodc = 0, std::int64_t vol = 0) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  r.hodc = hodc;
  r.vol = vol;
  return r;
}

// What one update notes, in the order the feed sends them for one symbol.
TEST(RecordMarks, AChangeOfLastOrARiseOfHighsIsNotedAtItsTime) {
  struct Step {
    SymbolRow update;
    Time at;
    std::optional<Time> moved;  // expected after the step
    Move move;
    std::optional<Time> broke;
  };
  const std::vector<Step> steps = {
      {row("A", 10, 2), T0, std::nullopt, Move::up, std::nullopt},  // first seen: nothing moved
      {row("A", 11, 2), T0 + 1s, T0 + 1s, Move::up, std::nullopt},
      {row("A", 10.5, 3), T0 + 2s, T0 + 2s, Move::down, T0 + 2s},
      {row("A", 10.5, 3, 99), T0 + 3s, T0 + 2s, Move::down, T0 + 2s},  // volume alone: no mark
      {row("A", 10.5, 2), T0 + 4s, T0 + 2s, Move::down, T0 + 2s},  // a count that falls is no high
      {row("A", 10.6, 0), T0 + 5s, T0 + 5s, Move::up, std::nullopt},  // a new day: the break is gone
  };
  SymbolMap map;
  for (const Step& step : steps) {
    map.insert_or_assign(SymbolRow(step.update), step.at);
    const RecordMarks& marks = map.marks(map.position_of(*map.find("A")));
    EXPECT_EQ(marks.last_moved(), step.moved);
    if (step.moved) {
      EXPECT_EQ(marks.last_move(), step.move);
    }
    EXPECT_EQ(marks.hod_broke(), step.broke);
  }
  // Rows of one batch are noted at the batch's time.
  std::vector<SymbolRow> batch = {row("A", 12, 1), row("B", 1)};
  map.insert_or_assign_all(batch, T0 + 6s);
  EXPECT_EQ(map.marks(map.position_of(*map.find("A"))).hod_broke(), T0 + 6s);
  map.clear();
  map.insert_or_assign(row("A", 13, 2), T0 + 7s);
  EXPECT_EQ(map.marks(0), RecordMarks{});
}

TEST(RecordMarks, MarksShowForTheirSpanAndSayWhenTheyEnd) {
  EXPECT_FALSE(lit(std::nullopt, FLASH_FOR, T0));
  EXPECT_TRUE(lit(T0, FLASH_FOR, T0));
  EXPECT_TRUE(lit(T0, FLASH_FOR, T0 + 999ms));
  EXPECT_FALSE(lit(T0, FLASH_FOR, T0 + 1s));
  EXPECT_EQ(sooner(std::nullopt, T0, FLASH_FOR, T0 + 500ms), T0 + 1s);
  EXPECT_EQ(sooner(T0 + 300ms, T0, FLASH_FOR, T0 + 200ms), T0 + 300ms);
  EXPECT_EQ(sooner(T0 + 3s, T0, FLASH_FOR, T0 + 200ms), T0 + 1s);
  EXPECT_EQ(sooner(std::nullopt, T0, FLASH_FOR, T0 + 1s), std::nullopt);  // over: nothing to wait for
}

std::vector<std::string> latest(const SymbolMap& map) {
  std::vector<std::string> out;
  const auto& podium = map.latest_breakers();
  for (std::size_t i = 0; i < podium.size(); ++i) out.push_back(map[podium.value(i)].sym);
  return out;
}

TEST(SymbolMap, TheLatestBreakersComeLatestFirst) {
  SymbolMap map;
  for (const char* sym : {"A", "B", "C", "D", "E"}) map.insert_or_assign(row(sym, 1), T0);
  EXPECT_TRUE(latest(map).empty());
  int second = 1;
  for (const char* sym : {"A", "B", "C", "D"})
    map.insert_or_assign(row(sym, 1, 1), T0 + std::chrono::seconds(second++));
  EXPECT_EQ(latest(map), (std::vector<std::string>{"D", "C", "B"}));
  map.insert_or_assign(row("A", 1, 2), T0 + 10s);
  EXPECT_EQ(latest(map), (std::vector<std::string>{"A", "D", "C"}));
  // One that leaves lets in the next latest, which only a walk finds.
  map.insert_or_assign(row("D", 1, 0), T0 + 11s);
  EXPECT_EQ(latest(map), (std::vector<std::string>{"A", "C", "B"}));
  // Breaks of one batch: by symbol.
  std::vector<SymbolRow> batch = {row("E", 1, 1), row("D", 1, 1)};
  map.insert_or_assign_all(batch, T0 + 12s);
  EXPECT_EQ(latest(map), (std::vector<std::string>{"D", "E", "A"}));
  map.clear();
  EXPECT_TRUE(latest(map).empty());
}

std::vector<std::string> arrived(Arrivals& a, const ListKey& key, std::vector<std::string_view> syms) {
  return a.look(key, syms);
}

TEST(Arrivals, OnlyASymbolNewToTheSameListArrives) {
  Arrivals a;
  const ListKey list{0, "", 0, 28, false, false, 1, std::nullopt};
  using V = std::vector<std::string>;
  EXPECT_EQ(arrived(a, list, {"A", "B"}), V{});  // the first look brings them into view
  EXPECT_EQ(arrived(a, list, {"C", "B", "A"}), V{"C"});
  EXPECT_EQ(arrived(a, list, {"A", "B"}), V{});  // leaving is no arrival
  EXPECT_EQ(arrived(a, list, {"C", "A", "B"}), V{"C"});  // coming back is
  // Another tab, search, page, size, pause, help, a refilled market or another order: what
  // then shows is not marked.
  auto other = [&](auto change) {
    ListKey key = list;
    change(key);
    return key;
  };
  for (const ListKey& key :
       {other([](ListKey& k) { k.tab = 1; }), other([](ListKey& k) { k.query = "X"; }),
        other([](ListKey& k) { k.first = 29; }), other([](ListKey& k) { k.places = 20; }),
        other([](ListKey& k) { k.paused = true; }), other([](ListKey& k) { k.help_open = true; }),
        other([](ListKey& k) { k.refills = 2; }),
        other([](ListKey& k) { k.order = Order{Field::Last, true}; })}) {
    EXPECT_EQ(arrived(a, list, {"A"}), V{});
    EXPECT_EQ(arrived(a, key, {"A", "D", "E"}), V{});
    EXPECT_EQ(arrived(a, key, {"A", "D", "E", "F"}), V{"F"});
  }
}

TEST(ViewArrivals, ANewSymbolIsMarkedForItsSpanUntilTheListChanges) {
  ViewArrivals v;
  const ListKey list{0, "", 0, 28, false, false, 1, std::nullopt};
  std::vector<std::string_view> before = {"A", "B"}, after = {"A", "B", "C"};
  v.look(list, before, T0);
  v.look(list, after, T0 + 1s);
  EXPECT_EQ(v.since("A", T0 + 1s), std::nullopt);
  EXPECT_EQ(v.since("C", T0 + 1s), T0 + 1s);
  EXPECT_EQ(v.since("C", T0 + 10s), T0 + 1s);
  EXPECT_EQ(v.since("C", T0 + 11s), std::nullopt);
  v.look(list, after, T0 + 2s);
  EXPECT_EQ(v.since("C", T0 + 2s), T0 + 1s);  // looking again keeps the mark
  ListKey paged = list;
  paged.first = 28;
  v.look(paged, after, T0 + 3s);
  EXPECT_EQ(v.since("C", T0 + 3s), std::nullopt);
}

TEST(BellRule, RingsAtMostOnceInItsGap) {
  BellRule bell;
  struct Ask {
    Time at;
    bool rings;
  };
  for (const Ask& ask : {Ask{T0, true}, {T0 + 1s, false}, {T0 + 4999ms, false}, {T0 + 5s, true},
                         {T0 + 6s, false}, {T0 + 20s, true}})
    EXPECT_EQ(bell.ring(ask.at), ask.rings) << (ask.at - T0).count();
}

}  // namespace
}  // namespace tickvane::core
