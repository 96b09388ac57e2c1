// Drives the program's own update and frame paths over a busy market, for
// scripts/run-benchmarks to count the instructions of each under callgrind:
// a snapshot of 10,000 symbols, then N rounds of one update of 50 symbols (10
// of them on the visible rows of 1:Volume) and one frame at 120x40. Each
// update is also given to a bare DOM parse, the least any client spends on it.
//
//   op_counts N [quiet]   quiet: each update sends 50 hidden records again as they
//                         are, so the frame shows nothing new and is left unbuilt
//
// The frame's hold of the lock is ui's take_frame, counted on its own.
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/ws_message.hpp"
#include "ui/frame.hpp"
#include "ui/term/screen.hpp"

namespace {

using namespace tickvane;

constexpr int SYMBOLS = 10'000;
constexpr int VISIBLE = 28;  // data rows of 1:Volume at 120x40

// Symbol i; volumes fall with i, so 1:Volume lists symbol 0 first and no update moves a row.
std::string record(int i, double last, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  char sym[16];
  std::snprintf(sym, sizeof sym, "S%04d", i);
  const long vol = 50'000'000L - 1000L * i;
  return std::string(R"({"sym":")") + sym + R"(","name":"Company )" + std::to_string(i) +
         R"( Holdings","last":)" + std::to_string(last) + R"(,"chg":)" +
         std::to_string(unit(rng) * 6 - 3) + R"(,"vol":)" + std::to_string(vol) +
         R"(,"rvol":1.5,"gap":0.5,"hod":)" + std::to_string(last * 1.1) + R"(,"hodc":)" +
         std::to_string(i % 7) + R"(,"dvol":)" + std::to_string(last * static_cast<double>(vol)) +
         R"(,"sector":"Technology","tc":)" + std::to_string(10 * i) + R"(,"vpm":)" +
         std::to_string(1000 + i) + "}";
}

std::string message(const char* type, const std::string& rows) {
  return std::string(R"({"type":")") + type + R"(","symbols":[)" + rows + "]}";
}

// 50 records of the snapshot, none on the visible rows, sent again unchanged.
std::string quiet_update(const std::vector<std::string>& snapshot, std::mt19937& rng) {
  std::uniform_int_distribution<int> hidden(VISIBLE + 10, SYMBOLS - 1);
  std::string rows;
  for (int k = 0; k < 50; ++k) rows += (k ? "," : "") + snapshot[hidden(rng)];
  return message("update", rows);
}

std::string update(int round, std::mt19937& rng) {
  std::uniform_int_distribution<int> shown(1, VISIBLE - 1), hidden(VISIBLE + 10, SYMBOLS - 1);
  std::string rows = record(0, 100 + round / 100.0, rng);
  for (int k = 0; k < 49; ++k) {
    rows += ',';
    rows += record(k < 9 ? shown(rng) : hidden(rng), 10 + (round * 7 + k) % 400, rng);
  }
  return message("update", rows);
}

}  // namespace

// The time every frame shows: the feed opened then, so the header is the live one.
constexpr core::FeedClock::time_point SHOWN_AT{};

// Not inlined, so that callgrind can count each on its own.
[[gnu::noinline]] void count_update(const core::AppHandle& app, const std::string& text) {
  core::apply_ws_message(app, text);
}

// What any client spends on the message: a DOM parse of it, nothing more.
[[gnu::noinline]] void count_parse(simdjson::dom::parser& parser, const std::string& text) {
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) std::abort();
}

// As the program draws: built only when it shows something new.
[[gnu::noinline]] void count_frame(const core::AppHandle& app, term::Screen& screen,
                                   ui::FrameKeeper& keeper, std::string& out) {
  constexpr term::Rect SIZE{0, 0, 120, 40};
  out.clear();
  if (keeper.draw(app, screen, SIZE, SHOWN_AT).built) screen.render(out);
}

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool quiet = mode == "quiet";
  std::mt19937 rng(7);
  core::AppHandle app = core::make_shared_app(50);
  std::vector<std::string> snapshot;
  std::string rows;
  for (int i = 0; i < SYMBOLS; ++i) {
    snapshot.push_back(record(i, 10 + i % 500, rng));
    rows += (i ? "," : "") + snapshot.back();
  }
  core::apply_ws_message(app, message("snapshot", rows));
  app->with_lock([](core::App& a) { a.connection.opened(SHOWN_AT); });
  term::Screen screen;
  ui::FrameKeeper keeper;
  std::string out;
  std::size_t bytes = 0;
  simdjson::dom::parser parser;
  for (int round = 0; round < rounds; ++round) {
    const std::string text = quiet ? quiet_update(snapshot, rng) : update(round, rng);
    count_parse(parser, text);
    count_update(app, text);
    count_frame(app, screen, keeper, out);
    bytes += out.size();
  }
  std::printf("%d rounds, %zu bytes of frames, %llu frames built, %llu left unbuilt\n", rounds,
              bytes, static_cast<unsigned long long>(keeper.built()),
              static_cast<unsigned long long>(keeper.skipped()));
}
