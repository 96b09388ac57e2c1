// Cost of one frame: building it (the tab's rows, the header statistics and
// every cell) and the bytes the terminal receives for it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "core/app.hpp"
#include "core/tabs.hpp"
#include "ui/frame.hpp"
#include "ui/term/screen.hpp"

namespace tickvane::ui {
namespace {

using core::AhRow;
using core::App;
using core::AppHandle;
using core::SymbolRow;
using core::make_shared_app;

constexpr term::Rect TERMINAL{0, 0, 120, 40};
constexpr std::size_t VOLUME_TAB = 0, ALL_TAB = 7;

// A market of n symbols with the spread of values a live feed shows.
void fill_market(App& app, int n) {
  static constexpr std::array<const char*, 11> SECTORS{
      "Technology", "Healthcare", "Financial Services", "Energy", "Utilities",
      "Consumer Cyclical", "Consumer Defensive", "Industrials", "Basic Materials",
      "Real Estate", "Communication Services"};
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> change(0, 3);
  std::lognormal_distribution<double> volume(13, 1.5);
  for (int i = 0; i < n; ++i) {
    SymbolRow r;
    for (int k = i, len = 0; len < 4; ++len, k /= 26) r.sym.insert(r.sym.begin(), char('A' + k % 26));
    r.name = "Company " + r.sym + " Holdings Corporation";
    r.last = unit(rng) < 0.02 ? 0 : 0.5 + unit(rng) * 500;
    if (unit(rng) < 0.95) r.chg = change(rng);
    r.vol = static_cast<std::int64_t>(volume(rng));
    if (unit(rng) < 0.9) r.rvol = unit(rng) * 5;
    if (unit(rng) < 0.8) r.gap = change(rng);
    r.hod = r.last * (1 + unit(rng) / 10);
    r.hodc = unit(rng) < 0.7 ? 0 : static_cast<std::uint32_t>(1 + unit(rng) * 20);
    r.dvol = r.last * static_cast<double>(r.vol);
    if (unit(rng) < 0.9) r.sector = SECTORS[static_cast<std::size_t>(unit(rng) * SECTORS.size())];
    r.tc = static_cast<std::int64_t>(unit(rng) * 50'000);
    r.vpm = r.vol / 390;
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
}

// The twenty after-hours gainers a feed sends.
void fill_after_hours(App& app) {
  for (int i = 0; i < 20; ++i) {
    AhRow r;
    r.sym = "AH" + std::to_string(i);
    r.name = "After Hours " + std::to_string(i) + " Inc";
    r.last = 10 + i;
    r.prev = 9 + i;
    r.chg = 20 - i;
    r.vol = 100'000 * (i + 1);
    r.dvol = r.last * static_cast<double>(r.vol);
    app.ah_rows.push_back(std::move(r));
  }
}

// The time every frame shows: the feed opened then, so the header is the live one.
constexpr core::FeedClock::time_point SHOWN_AT{};

AppHandle market(int symbols, std::size_t tab) {
  AppHandle handle = make_shared_app(50);  // the default row cap
  handle->with_lock([&](App& app) {
    fill_market(app, symbols);
    fill_after_hours(app);
    app.tab = tab;
    app.connection.opened(SHOWN_AT);
  });
  return handle;
}

// The frame the App shows, drawn as the program draws it: the model taken under the lock.
void render_frame(const AppHandle& handle, term::Buffer& frame, core::FeedClock::time_point at) {
  draw_frame(handle->read([&](const App& a) { return frame_model(a, frame.area(), at); }), frame);
}

struct Medians {
  double wall_ms = 0, cpu_ms = 0;
};
std::map<std::string, Medians> g_medians;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Times every frame on its own so that the summary can give medians: wall
// time, and the thread's processor time, which other programs on a busy
// machine disturb less.
void frame_build(benchmark::State& state, const std::string& label, int symbols, std::size_t tab) {
  const AppHandle handle = market(symbols, tab);
  term::Screen screen;
  std::vector<double> wall, cpu;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    term::Buffer& frame = screen.begin_frame(TERMINAL);
    render_frame(handle, frame, SHOWN_AT);
    benchmark::DoNotOptimize(frame.cells().data());
    cpu.push_back(thread_cpu_ms() - cpu_start);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const Medians m{median(wall), median(cpu)};
  g_medians[label] = m;
  state.counters["median_ms"] = m.wall_ms;
  state.counters["median_cpu_ms"] = m.cpu_ms;
}

struct Bytes {
  std::size_t bytes = 0, cells = 0;  // written, and cells that differ from the frame before
};

// Draws the next frame of `handle` on `screen` and counts what it costs;
// `shown` holds the frame the terminal showed before (none at first).
Bytes next_frame(term::Screen& screen, const AppHandle& handle, term::Buffer& shown) {
  term::Buffer& frame = screen.begin_frame(TERMINAL);
  render_frame(handle, frame, SHOWN_AT);
  Bytes b;
  if (shown.area() == frame.area()) {
    for (std::size_t i = 0; i < frame.cells().size(); ++i)
      b.cells += frame.cells()[i] != shown.cells()[i];
  }
  shown = frame;
  std::string out;
  screen.render(out);
  b.bytes = out.size();
  return b;
}

// Visible rows of the current symbol tab (the window starts at scroll 0).
std::vector<std::string> visible_syms(const AppHandle& handle, std::size_t n) {
  return handle->with_lock([&](App& app) {
    std::vector<std::string> syms;
    for (const core::SymbolRow* r : app.row_refs()) {
      if (syms.size() == n) break;
      syms.push_back(r->sym);
    }
    return syms;
  });
}

// Stores a changed copy of the record of sym, as a feed update would.
template <class Edit>
void change(App& app, const std::string& sym, Edit edit) {
  SymbolRow row = *app.symbol_map.find(sym);
  edit(row);
  app.symbol_map.insert_or_assign(std::move(row), {});
}

void print_bytes() {
  // Ordered by symbol, so that changed values leave every row in place.
  const AppHandle handle = market(10'000, ALL_TAB);
  term::Screen screen;
  term::Buffer shown;
  auto report = [&](const char* what, std::size_t goal) {
    const Bytes b = next_frame(screen, handle, shown);
    std::printf("  %-42s %6zu bytes  %4zu cells changed  goal <= %zu\n", what, b.bytes, b.cells,
                goal);
  };
  std::printf("Bytes written at 120x40, 10,000 symbols, tab 8:All:\n");
  report("first full frame", 10'240);
  report("unchanged frame", 0);
  const auto rows = visible_syms(handle, 10);
  handle->with_lock([&](App& app) { change(app, rows[0], [](SymbolRow& r) { r.last += 0.01; }); });
  report("one changed cell (a price's last digit)", 40);
  // A typical tick moves a volume's text by a digit; a larger jump rewrites it.
  for (const auto& [step, what] : {std::pair{100'000, "ten changed volume cells (+100K)"},
                                   {1'000'000, "ten changed volume cells (+1M)"}}) {
    handle->with_lock([&, step = step](App& app) {
      for (const auto& sym : rows) change(app, sym, [&](SymbolRow& r) { r.vol += step; });
    });
    report(what, 200);
  }
}

}  // namespace
}  // namespace tickvane::ui

int main(int argc, char** argv) {
  using tickvane::ui::frame_build;
  struct Case {
    const char* label;
    int symbols;
    std::size_t tab;
  };
  // Every tab at 10,000 symbols, then a smaller market.
  std::vector<std::string> labels;
  for (const auto& def : tickvane::core::TABS) labels.push_back("10,000 symbols, " + std::string(def.label));
  labels.push_back("10,000 symbols, 9:AH");
  std::vector<Case> cases;
  for (std::size_t tab = 0; tab < labels.size(); ++tab) cases.push_back({labels[tab].c_str(), 10'000, tab});
  cases.push_back({"1,000 symbols, 1:Volume", 1'000, tickvane::ui::VOLUME_TAB});
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark((std::string("frame_build/") + c.label).c_str(),
                                 [c](benchmark::State& s) { frame_build(s, c.label, c.symbols, c.tab); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nFrame build at 120x40 (rows of the tab, header statistics, cells), median per"
              " frame, wall / thread processor time:\n");
  for (const Case& c : cases) {
    const auto it = tickvane::ui::g_medians.find(c.label);
    if (it == tickvane::ui::g_medians.end()) continue;
    std::printf("  %-28s %.3f ms / %.3f ms%s\n", c.label, it->second.wall_ms, it->second.cpu_ms,
                c.symbols == 10'000 ? "  goal <= 0.300 ms" : "");
  }
  tickvane::ui::print_bytes();
}
