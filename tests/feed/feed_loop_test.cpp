// The one reconnect loop, driven by a scripted attempt.
#include "feed/feed_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace tickvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Seen {
  Clock::time_point start;
  bool connected_at_start;
};

// Attempts that open the feed, hand on a message and then end: by an error, or by an
// exception, in turn. None of them may end the loop or leave the flag set.
TEST(FeedLoop, EveryEndClearsTheFlagPausesAndTriesAgain) {
  boost::asio::io_context io;
  auto app = make_shared_app(0);
  std::mutex mutex;
  std::vector<Seen> seen;
  int messages = 0;
  FeedAttempt attempt = [&](const AppHandle& a, const MessageSink& sink)
      -> boost::asio::awaitable<Error> {
    std::size_t n;
    {
      std::lock_guard hold(mutex);
      seen.push_back({Clock::now(), a->with_lock([](App& s) { return s.connected; })});
      n = seen.size();
    }
    set_connected(a, true);
    sink(a, "text");
    if (n % 2 == 1) throw std::runtime_error("the transport threw");
    co_return Error("the connection ended");
  };
  MessageSink sink = [&](const AppHandle&, std::string_view text) {
    std::lock_guard hold(mutex);
    messages += text == "text";
  };
  const auto pause = 100ms;
  start_feed(io, app, attempt, pause, sink);
  std::thread runner([&] { io.run_for(1s); });
  runner.join();

  std::lock_guard hold(mutex);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(messages, static_cast<int>(seen.size()));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].connected_at_start) << "attempt " << i;
    if (i > 0) {
      EXPECT_GE(seen[i].start - seen[i - 1].start, pause) << "attempt " << i;
    }
  }
  EXPECT_FALSE(app->with_lock([](App& s) { return s.connected; }));
}

}  // namespace
}  // namespace tickvane
