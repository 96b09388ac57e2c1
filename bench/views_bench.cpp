// Cost of finding one frame's rows: App::row_refs over 10,000 symbols.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/tabs.hpp"
#include "core/text.hpp"

namespace tickvane::core {
namespace {

constexpr int SYMBOLS = 10'000;

std::string random_word(std::mt19937& rng, int min_len, int max_len, bool capital_only) {
  std::uniform_int_distribution<int> len(min_len, max_len), letter(0, 25);
  std::string w;
  for (int i = 0, n = len(rng); i < n; ++i)
    w.push_back(static_cast<char>((capital_only || i == 0 ? 'A' : 'a') + letter(rng)));
  return w;
}

// A market like the feed's: unique 1-5 letter symbols, most with names of a few
// words (some non-ASCII), changes and gaps around 0, heavy-tailed volumes.
App make_market(const std::string& query) {
  static const char* const SUFFIXES[] = {"Inc", "Corp",  "Holdings",
                                         "Ltd", "Group", "Soci\xC3\xA9t\xC3\xA9"};
  static const char* const SECTORS[] = {"Technology", "Healthcare", "Energy", "Financials",
                                        "Utilities"};
  std::mt19937 rng(2024);
  std::normal_distribution<double> pct(0, 4);
  std::lognormal_distribution<double> volume(12, 2);
  std::uniform_int_distribution<int> percent(0, 99);
  App app(50);
  app.search_query = query;
  while (app.symbol_map.size() < SYMBOLS) {
    SymbolRow r;
    r.sym = random_word(rng, 1, 5, true);
    if (percent(rng) < 90)
      r.name = random_word(rng, 3, 9, false) + " " + random_word(rng, 3, 9, false) + " " +
               SUFFIXES[percent(rng) % 6];
    r.last = percent(rng) < 2 ? 0.0 : 0.5 + percent(rng) * 3.1;
    if (percent(rng) < 95) r.chg = pct(rng);
    r.vol = static_cast<std::int64_t>(volume(rng));
    if (percent(rng) < 80) r.gap = pct(rng);
    r.hod = r.last * 1.02;
    r.hodc = percent(rng) < 70 ? 0 : static_cast<std::uint32_t>(percent(rng) % 20);
    r.dvol = r.last * static_cast<double>(r.vol);
    r.sector = SECTORS[percent(rng) % 5];
    r.tc = r.vol / 100;
    r.vpm = r.vol / 390;
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
  return app;
}

// args: tab index, with search text (1) or without (0).
void BM_row_refs(benchmark::State& state) {
  App app = make_market(state.range(1) ? "corp" : "");
  app.tab = static_cast<std::size_t>(state.range(0));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto got = app.row_refs();
    rows = got.size();
    benchmark::DoNotOptimize(got);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetLabel(std::string(TABS[app.tab].label) + (state.range(1) ? " search \"corp\"" : ""));
}
BENCHMARK(BM_row_refs)
    ->ArgsProduct({{0, 7}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The walk alone: counting the rows of a tab, as every key that moves down does.
void BM_total_rows(benchmark::State& state) {
  App app = make_market(state.range(1) ? "corp" : "");
  app.tab = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(app.total_rows());
}
BENCHMARK(BM_total_rows)
    ->ArgsProduct({{0, 7}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The same rows the plain way: copy every kept record, stable-sort all, cut.
// Kept as the yardstick row_refs is measured against (tabs 0 and 7 only).
void BM_copy_all_then_stable_sort(benchmark::State& state) {
  App app = make_market(state.range(1) ? "corp" : "");
  app.tab = static_cast<std::size_t>(state.range(0));
  const std::string query = to_upper_full(app.search_query);
  const TabDef& def = TABS[app.tab];
  for (auto _ : state) {
    std::vector<SymbolRow> kept;
    for (const SymbolRow& r : app.symbol_map)
      if (def.filter(r) && r.last > 0 && matches_search(query, r.sym, r.name)) kept.push_back(r);
    if (def.sort_field == Field::Sym)
      std::stable_sort(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.sym < b.sym; });
    else
      std::stable_sort(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.vol > b.vol; });
    if (kept.size() > app.max_rows) kept.resize(app.max_rows);
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_copy_all_then_stable_sort)
    ->ArgsProduct({{0, 7}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Name search over all symbols: matches_search against upper-casing every name.
void BM_name_search(benchmark::State& state) {
  const App app = make_market("");
  const bool via_copy = state.range(0) != 0;
  for (auto _ : state) {
    int hits = 0;
    for (const SymbolRow& r : app.symbol_map) {
      if (via_copy)
        hits += r.name && to_upper_full(*r.name).find("CORP") != std::string::npos;
      else
        hits += matches_search("CORP", "", r.name);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(via_copy ? "to_upper_full copy per name" : "matches_search");
}
BENCHMARK(BM_name_search)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tickvane::core

BENCHMARK_MAIN();
