// The feed applying messages on run-time worker threads while the main thread draws
// frames and handles keys, as the program runs: every frame must show one state.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/keys.hpp"
#include "core/ws_message.hpp"
#include "main/runtime.hpp"
#include "ui/frame.hpp"
#include "../ui/screen_util.hpp"

namespace tickvane::program {
namespace {

using core::App;
using core::AppHandle;
using core::apply_ws_message;
using core::handle_key;
using core::make_shared_app;
using ui::testing::render_frame;

std::string symbol_json(std::size_t i, std::size_t generation) {
  return R"({"sym":"S)" + std::to_string(i) + R"(","last":)" + std::to_string(1 + i) +
         R"(,"chg":1.5,"vol":)" + std::to_string(generation) +
         R"(,"hod":2,"hodc":1,"dvol":10,"tc":1,"vpm":1})";
}

// A snapshot of `size` symbols, each one priced and up.
std::string snapshot(std::size_t size, std::size_t generation) {
  std::string text = R"({"type":"snapshot","symbols":[)";
  for (std::size_t i = 0; i < size; ++i) text += (i ? "," : "") + symbol_json(i, generation);
  return text + "]}";
}

struct FrameCounts {
  long header = -1, up = -1, footer = -1;
};

long number_after(const std::string& line, const std::string& label) {
  const auto at = line.find(label);
  return at == std::string::npos ? -1 : std::stol(line.substr(at + label.size()));
}

// The symbol count and rises of the header, and the row count at the end of the footer.
FrameCounts read_frame(const term::Buffer& frame) {
  FrameCounts counts;
  for (std::uint16_t y = 0; y < frame.area().height; ++y) {
    const std::string line = frame.line_text(y);
    if (line.find(" symbols  │") != std::string::npos) {
      counts.header = number_after(line, "onnected  │  ");
      counts.up = number_after(line, "▲ ");
    }
    if (const auto quit = line.find("q:quit  "); quit != std::string::npos) {
      counts.footer = number_after(line.substr(quit), "/");
    }
  }
  return counts;
}

TEST(AppConcurrency, EveryFrameShowsOneState) {
  const std::vector<std::size_t> sizes{0, 1, 37, 120, 250, 3};
  constexpr std::size_t MESSAGES = 300;
  std::vector<std::string> messages;
  for (std::size_t m = 0; m < MESSAGES; ++m) messages.push_back(snapshot(sizes[m % sizes.size()], m));
  messages.push_back(R"({"type":"afterhours","symbols":[]})");

  const AppHandle app = make_shared_app(1000);
  app->with_lock([](App& a) { a.tab = 7; });  // every symbol, no filter: the footer counts them all
  std::atomic<std::size_t> applied{0}, frames{0};
  std::atomic<bool> stop{false};

  std::function<void(std::size_t, std::size_t)> feed;
  std::function<void(bool)> flap;
  Runtime runtime;  // declared after all its handlers use, so its workers stop first
  // One feed: each message after the last, and only once a whole frame was drawn in
  // between, so that the main thread sees every state whatever the machine's speed. The
  // frame that ends first after a message may have begun before it; the next one began
  // after.
  feed = [&](std::size_t next, std::size_t seen) {
    if (stop) return;
    if (frames.load() < seen + 2) {
      boost::asio::post(runtime.context(), [&, next, seen] { feed(next, seen); });
      return;
    }
    apply_ws_message(app, messages[next]);
    applied = next + 1;
    if (next + 1 < messages.size())
      boost::asio::post(runtime.context(), [&, next, now = frames.load()] { feed(next + 1, now); });
  };
  // The connection flag changes meanwhile, on whichever worker runs it.
  flap = [&](bool on) {
    if (stop || applied == messages.size()) return;
    app->with_lock([on](App& a) {
      if (on)
        a.connection.opened(core::FeedClock::now());
      else
        a.connection.ended(Error(ErrorKind::ended, ""), std::nullopt);
    });
    boost::asio::post(runtime.context(), [&, on] { flap(!on); });
  };
  boost::asio::post(runtime.context(), [&] { feed(0, 0); });
  boost::asio::post(runtime.context(), [&] { flap(true); });

  const KeyEvent keys[] = {code_key(KeyCode::Down), code_key(KeyCode::PageDown),
                           char_key(U'j'),          code_key(KeyCode::Up),
                           code_key(KeyCode::PageUp), char_key(U'k')};
  std::set<long> counts_seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (applied < messages.size() && std::chrono::steady_clock::now() < deadline) {
    term::Buffer frame({0, 0, 140, 40});
    render_frame(app, frame, core::FeedClock::now());
    const FrameCounts c = read_frame(frame);
    ASSERT_NE(c.header, -1) << "no header line";
    ASSERT_EQ(c.header, c.footer) << "header and footer drawn from different states";
    ASSERT_EQ(c.header, c.up) << "breadth counted over a different set of symbols";
    ASSERT_TRUE(std::find(sizes.begin(), sizes.end(), std::size_t(c.header)) != sizes.end())
        << "a count no message ever held: " << c.header;
    counts_seen.insert(c.header);
    app->with_lock([&](App& a) { handle_key(keys[frames % std::size(keys)], a, {20}); });
    ++frames;
  }
  stop = true;
  ASSERT_EQ(applied.load(), messages.size()) << "the feed did not finish in time";
  EXPECT_EQ(counts_seen.size(), sizes.size()) << "frames saw too few of the states";
  app->with_lock([](App& a) {
    EXPECT_EQ(a.symbol_map.size(), 3u);
    EXPECT_EQ(a.tab, 7u);
    // Shrinking rows leave scroll where it was; keys never move it past the largest
    // limit any state had (250 rows less a page of 20).
    EXPECT_LE(a.scroll, 230u);
  });
}

}  // namespace
}  // namespace tickvane::program
