// Feed message decoding: our decode + apply against a bare simdjson parse of
// the same bytes and against the same decode written with nlohmann::json.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ws_message.hpp"

// Every allocation of the program is counted, so that the summary can tell
// how many storing an update costs once the market is full. Like the library's
// own, it takes the memory from malloc, so the library's delete still frees it.
namespace {
// Only the difference between two readings is used and no other data is published through the
// counter, so relaxed ordering is enough.
std::atomic<long> g_allocations{0};
}  // namespace

// The library's operator new[] calls this one by default, so arrays are counted too.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
  // asks for one.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

namespace tickvane::core {
namespace {

// ---- a realistic feed: tickers, names, sectors, prices, volumes

constexpr std::array<const char*, 11> SECTORS = {
    "Technology",  "Health Care", "Financials", "Consumer Discretionary", "Industrials",
    "Energy",      "Materials",   "Utilities",  "Real Estate",            "Communication Services",
    "Consumer Staples"};
// The count must match the list: with fewer words the rest would be null pointers, which pick
// could hand to the string append.
constexpr std::array<const char*, 24> NAME_WORDS = {
    "American", "Pacific",  "Global",  "United",   "Northern", "Advanced", "First",   "Digital",
    "Energy",   "Medical",  "Capital", "Semiconductor", "Therapeutics", "Holdings", "Systems",
    "Resources", "Networks", "Biosciences", "Financial", "Industries", "Brands", "Software",
    "Pharmaceuticals", "Logistics"};
constexpr std::array<const char*, 5> NAME_ENDINGS = {"Inc.", "Corp", "Ltd", "Group", "Co."};

// Writes feed messages as JSON text from one seeded engine. The same seed and the same order of
// draws give the same rows, so moving a draw changes the data. Tickers stay unique across all
// messages of one generator.
class FeedGenerator {
 public:
  explicit FeedGenerator(std::uint64_t seed) : rng_(seed) {}

  // The type goes in unescaped, so it must need no JSON escaping. A count of 0 gives an empty
  // array.
  std::string message(const char* type, std::size_t count) {
    std::string out = R"({"type":")";
    out += type;
    out += R"(","symbols":[)";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ',';
      row(out);
    }
    return out + "]}";
  }

 private:
  double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
  bool chance(double p) { return uniform(0, 1) < p; }
  template <class T>
  const T& pick(const T* items, std::size_t n) {
    // Both bounds are inclusive, hence n - 1; n must be at least 1, or the subtraction wraps
    // round.
    return items[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)];
  }

  std::string ticker() {
    // Draws again until the set takes the ticker as new. The length is drawn first, so a fifth of
    // the tries have one letter and soon repeat, there being only 26 of those.
    for (;;) {
      const int len = std::uniform_int_distribution<>(1, 5)(rng_);
      std::string t;
      for (int i = 0; i < len; ++i) t += char('A' + std::uniform_int_distribution<>(0, 25)(rng_));
      if (used_.insert(t).second) return t;
    }
  }

  // Optional members: mostly present, sometimes missing, sometimes null.
  template <class F>
  void optional_member(std::string& out, const char* name, F value) {
    // One draw decides all three cases: below 0.06 the member is left out (6%), from there to 0.10
    // it is null (4%), and otherwise value() writes it (90%).
    const double p = uniform(0, 1);
    if (p < 0.06) return;
    // The comma can always lead, because row() opens each object with "sym".
    out += ",\"";
    out += name;
    out += "\":";
    if (p < 0.10) {
      out += "null";
    } else {
      value();
    }
  }

  void number(std::string& out, const char* name, double v, int decimals) {
    // The largest value printed here is dvol, at most about 900 * 2e8 = 1.8e11, so name and number
    // fit easily; snprintf would cut a longer text, not overrun.
    char buf[64];
    std::snprintf(buf, sizeof buf, ",\"%s\":%.*f", name, decimals, v);
    out += buf;
  }
  void integer(std::string& out, const char* name, long long v) {
    out += ",\"";
    out += name;
    out += "\":" + std::to_string(v);
  }

  void row(std::string& out) {
    // Uniform in the logarithm, so each doubling is equally likely: a price from 0.5 to 1 comes up
    // as often as one from 450 to 900. Volumes are drawn the same way.
    const double last = std::exp(uniform(std::log(0.5), std::log(900.0)));
    const long long vol = static_cast<long long>(std::exp(uniform(std::log(1e4), std::log(2e8))));
    out += R"({"sym":")" + ticker() + '"';
    optional_member(out, "name", [&] {
      out += '"';
      out += pick(NAME_WORDS.data(), NAME_WORDS.size());
      out += ' ';
      out += pick(NAME_WORDS.data(), NAME_WORDS.size());
      out += ' ';
      out += pick(NAME_ENDINGS.data(), NAME_ENDINGS.size());
      out += '"';
    });
    number(out, "last", last, 2);
    optional_member(out, "chg", [&] { number_value(out, uniform(-30, 60), 2); });
    integer(out, "vol", vol);
    optional_member(out, "rvol", [&] { number_value(out, uniform(0.1, 12), 2); });
    // Written without a decimal point, because nl_integer refuses a number that was parsed as
    // floating point.
    optional_member(out, "float", [&] { out += std::to_string(rng_() % 5'000'000'000ull); });
    optional_member(out, "gap", [&] { number_value(out, uniform(-15, 25), 2); });
    // The factor is at least 1, so the high is never below the last price.
    number(out, "hod", last * uniform(1.0, 1.08), 2);
    integer(out, "hodc", static_cast<long long>(rng_() % 40));
    number(out, "dvol", last * static_cast<double>(vol), 2);
    optional_member(out, "mcap", [&] { number_value(out, uniform(5e6, 3e12), 0); });
    optional_member(out, "sector", [&] {
      out += '"';
      out += pick(SECTORS.data(), SECTORS.size());
      out += '"';
    });
    integer(out, "tc", static_cast<long long>(rng_() % 900'000));
    integer(out, "vpm", vol / 390);
    out += '}';
  }

  // Writes the bare value: optional_member has already written the comma, the name and the colon.
  static void number_value(std::string& out, double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    out += buf;
  }

  std::mt19937_64 rng_;
  std::set<std::string> used_;
};

struct Feed {
  std::string snapshot;
  std::string update;
};

// Built once, on the first call, which register_all makes before any timing starts. The references
// handed out stay valid while the benchmarks run.
const Feed& feed() {
  static const Feed f = [] {
    constexpr std::uint64_t SEED = 20261215;
    Feed out;
    out.snapshot = FeedGenerator(SEED).message("snapshot", 10'000);
    // The same seed again: the update names the first 50 symbols of the snapshot.
    out.update = FeedGenerator(SEED).message("update", 50);
    return out;
  }();
  return f;
}

// The update again with every volume one higher, so that each of its records changes.
std::string with_volumes_raised(std::string_view text) {
  // The opening quote is part of the key, so "dvol" and "rvol" do not match.
  constexpr std::string_view KEY = "\"vol\":";
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t key = text.find(KEY, at);
    if (key == std::string_view::npos) return out.append(text.substr(at));
    const std::size_t digits = key + KEY.size();
    const std::size_t end = text.find_first_not_of("0123456789", digits);
    // Copies up to and including the key, then writes the raised number in place of the old
    // digits: "vol":99 becomes "vol":100, and a longer number does no harm.
    out.append(text.substr(at, digits - at));
    out += std::to_string(std::stoll(std::string(text.substr(digits, end - digits))) + 1);
    at = end;
  }
}

// Allocations per update once the market is full and the thread has decoded
// updates before: two updates of the same 50 symbols in turn, each changing them all.
double allocations_per_update() {
  auto app = make_shared_app(100);
  // With the snapshot in first, the updates meet symbols that are already stored.
  apply_ws_message(app, feed().snapshot);
  const std::string changed = with_volumes_raised(feed().update);
  constexpr int WARM = 10, COUNTED = 100;
  long before = 0;
  for (int i = 0; i < WARM + COUNTED; ++i) {
    // Read just before message 10, so exactly the 100 messages after the warm-up are counted.
    if (i == WARM) before = g_allocations.load();
    // Even turns send the plain update, odd ones the raised one. Turn 0 repeats the snapshot's
    // values, but it falls in the warm-up. Both arms are const strings, so no copy is made that
    // would add to the count.
    apply_ws_message(app, i % 2 ? changed : feed().update);
  }
  return static_cast<double>(g_allocations.load() - before) / COUNTED;
}

// ---- the same decode with nlohmann::json (whose objects drop repeated
// names silently, so it does a little less checking than ours)

using json = nlohmann::json;

bool nl_text(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  // Assigns from a reference to the stored string, which avoids a temporary copy.
  out = v.get_ref<const std::string&>();
  return true;
}
bool nl_number(const json& v, double& out) {
  // True for integers as well, so a price written as 12 is accepted.
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}
bool nl_integer(const json& v, std::int64_t& out) {
  // The parser keeps non-negative integers as unsigned. One above INT64_MAX, such as
  // 9223372036854775808, would turn negative in the conversion, so it is refused first.
  if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
    return false;
  }
  out = v.get<std::int64_t>();
  return true;
}
bool nl_count(const json& v, std::uint32_t& out) {
  if (!v.is_number_integer()) return false;
  // Each stored form is compared in its own type: 4294967295 passes, 4294967296 is refused, and -1
  // falls to the signed test.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > UINT32_MAX
                             : (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > UINT32_MAX)) {
    return false;
  }
  out = static_cast<std::uint32_t>(v.get<std::int64_t>());
  return true;
}
template <class T, class F>
bool nl_optional(const json& v, std::optional<T>& out, F read) {
  // Null leaves the optional empty and counts as success. Otherwise emplace() makes the value
  // first and read fills it in place.
  return v.is_null() || read(v, out.emplace());
}

bool nl_symbol_row(const json& v, SymbolRow& r) {
  if (!v.is_object()) return false;
  // One bit for each required member, eight in all, adding up to 255. A row without "vol" ends at
  // 251 and is refused; optional members set no bit.
  unsigned seen = 0;
  for (const auto& [key, value] : v.items()) {
    bool ok = true;
    // The assignment binds tighter than the comma, so the bit is set even when the read fails; the
    // test of ok below still refuses the row. An unknown name leaves ok true and is skipped.
    if (key == "sym") ok = nl_text(value, r.sym), seen |= 1;
    else if (key == "name") ok = nl_optional(value, r.name, nl_text);
    else if (key == "last") ok = nl_number(value, r.last), seen |= 2;
    else if (key == "chg") ok = nl_optional(value, r.chg, nl_number);
    else if (key == "vol") ok = nl_integer(value, r.vol), seen |= 4;
    else if (key == "rvol") ok = nl_optional(value, r.rvol, nl_number);
    else if (key == "float") ok = nl_optional(value, r.float_shares, nl_integer);
    else if (key == "gap") ok = nl_optional(value, r.gap, nl_number);
    else if (key == "hod") ok = nl_number(value, r.hod), seen |= 8;
    else if (key == "hodc") ok = nl_count(value, r.hodc), seen |= 16;
    else if (key == "dvol") ok = nl_number(value, r.dvol), seen |= 32;
    else if (key == "mcap") ok = nl_optional(value, r.mcap, nl_number);
    else if (key == "sector") ok = nl_optional(value, r.sector, nl_text);
    else if (key == "tc") ok = nl_integer(value, r.tc), seen |= 64;
    else if (key == "vpm") ok = nl_integer(value, r.vpm), seen |= 128;
    if (!ok) return false;
  }
  return seen == 255;
}

std::optional<std::vector<SymbolRow>> nl_decode_symbols(std::string_view text) {
  // With exceptions off, malformed text comes back as a discarded value, tested on the next line.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto type = doc.find("type");
  const auto symbols = doc.find("symbols");
  if (type == doc.end() || !type->is_string() || symbols == doc.end() || !symbols->is_array()) {
    return std::nullopt;
  }
  if (*type != "snapshot" && *type != "update") return std::nullopt;
  std::vector<SymbolRow> rows;
  rows.reserve(symbols->size());
  for (const json& item : *symbols) {
    // Each row is filled in place inside the vector. One bad row refuses the whole message.
    if (!nl_symbol_row(item, rows.emplace_back())) return std::nullopt;
  }
  return rows;
}

// ---- benchmarks

void set_bytes(benchmark::State& state, const std::string& text) {
  // Called after the timed loop, once iterations() holds the full count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeApply(benchmark::State& state, const std::string& text) {
  auto app = make_shared_app(100);
  apply_ws_message(app, feed().snapshot);  // steady state: the map is full
  for (auto _ : state) apply_ws_message(app, text);
  // The timed loop looks at no result, so the size of the map afterwards shows whether the
  // snapshot was stored.
  if (app->with_lock([](App& a) { return a.symbol_map.size(); }) < 10'000) {
    state.SkipWithError("the message did not apply");
  }
  set_bytes(state, text);
}

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    // The message is destroyed within the iteration, so freeing it is part of the time.
    auto message = decode_ws_message(feed().snapshot);
    if (!message) state.SkipWithError("rejected");
    benchmark::DoNotOptimize(message);
  }
  set_bytes(state, feed().snapshot);
}

void BM_BareParse(benchmark::State& state, bool copy) {
  // Kept outside the loop so that its buffers are reused from one iteration to the next.
  simdjson::dom::parser parser;
  const std::string& text = feed().snapshot;
  const simdjson::padded_string padded(text);
  for (auto _ : state) {
    // simdjson needs spare bytes after its input. Given a plain pointer and length it makes its
    // own padded copy, inside the timed loop; the padded string was made once beforehand.
    auto root = copy ? parser.parse(text.data(), text.size()) : parser.parse(padded);
    if (root.error()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  set_bytes(state, text);
}

void BM_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    auto rows = nl_decode_symbols(feed().snapshot);
    if (!rows || rows->size() != 10'000) state.SkipWithError("rejected");
    benchmark::DoNotOptimize(rows);
  }
  set_bytes(state, feed().snapshot);
}

// These names are also the keys print_summary looks up, so registration and summary must share the
// constants.
constexpr const char* DECODE_APPLY = "snapshot 10k: decode + apply";
constexpr const char* DECODE = "snapshot 10k: decode";
constexpr const char* PARSE_COPY = "snapshot 10k: bare DOM parse, unpadded input";
constexpr const char* PARSE_PADDED = "snapshot 10k: bare DOM parse, padded input";
constexpr const char* NLOHMANN = "snapshot 10k: nlohmann::json decode";
constexpr const char* UPDATE = "update 50: decode + apply";

void register_all() {
  // The machine is shared: the fastest of several runs is the steadiest figure.
  auto unit = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
    // Recorder picks out its figures by this name, "min".
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });
  };
  unit(benchmark::RegisterBenchmark(DECODE_APPLY, BM_DecodeApply, feed().snapshot));
  unit(benchmark::RegisterBenchmark(DECODE, BM_Decode));
  unit(benchmark::RegisterBenchmark(PARSE_COPY, BM_BareParse, true));
  unit(benchmark::RegisterBenchmark(PARSE_PADDED, BM_BareParse, false));
  unit(benchmark::RegisterBenchmark(NLOHMANN, BM_Nlohmann));
  unit(benchmark::RegisterBenchmark(UPDATE, BM_DecodeApply, feed().update));
}

// Prints the usual table and keeps each benchmark's least CPU time per
// iteration: on a shared machine it moves less than the wall-clock time.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "min" && !run.error_occurred) {
        // Keyed by the registered name without suffixes such as the repetition count. The time is
        // in the benchmark's own unit, here microseconds.
        micros[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> micros;
};

void print_summary(const std::map<std::string, double>& t) {
  auto get = [&](const char* name) {
    const auto it = t.find(name);
    // A benchmark left out by a filter has no entry; NAN then makes its ratios print as nan.
    return it == t.end() ? NAN : it->second;
  };
  std::printf("\nratios of least CPU times; snapshot: %zu bytes, 10000 symbols; update: %zu bytes, 50 symbols\n",
              feed().snapshot.size(), feed().update.size());
  std::printf("decode + apply / bare parse (padded)   = %.2f  (goal <= 1.5)\n",
              get(DECODE_APPLY) / get(PARSE_PADDED));
  std::printf("decode + apply / bare parse (unpadded) = %.2f\n",
              get(DECODE_APPLY) / get(PARSE_COPY));
  std::printf("nlohmann / ours (decode only)          = %.2f  (goal >= 3)\n",
              get(NLOHMANN) / get(DECODE));
  std::printf("nlohmann / ours (decode + apply)       = %.2f\n", get(NLOHMANN) / get(DECODE_APPLY));
  std::printf("update of 50 symbols, decode + apply   = %.2f us\n", get(UPDATE));
  // The counter covers the whole program, so this runs after the benchmarks, not among them.
  std::printf("allocations per update, all 50 changed = %.1f  (the full market's, steady state)\n",
              allocations_per_update());
}

}  // namespace
}  // namespace tickvane::core

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains is refused.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tickvane::core::register_all();
  tickvane::core::Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  tickvane::core::print_summary(recorder.micros);
  return 0;
}
