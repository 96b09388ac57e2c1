// The one reconnect loop, driven by a scripted attempt.
#include "feed/feed_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "recording_sink.hpp"

namespace tickvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Seen {
  Clock::time_point start;
  bool connected_at_start;
};

// Attempts that open the feed, hand on a message and then end: by an error, or by an
// exception, in turn. None of them may end the loop or leave the feed shown open.
TEST(FeedLoop, EveryEndIsReportedPausesAndTriesAgain) {
  boost::asio::io_context io;
  auto sink = std::make_shared<feed_test::RecordingSink>();
  std::mutex mutex;
  std::vector<Seen> seen;
  FeedAttempt attempt = [&](FeedSink& s) -> boost::asio::awaitable<Error> {
    std::size_t n;
    {
      std::lock_guard hold(mutex);
      seen.push_back({Clock::now(), sink->connected()});
      n = seen.size();
    }
    s.opened();
    s.message("text " + std::to_string(n));
    if (n % 2 == 1) throw std::runtime_error("the transport threw");
    co_return Error("the connection ended");
  };
  const auto pause = 100ms;
  start_feed(io, sink, attempt, pause);
  std::thread runner([&] { io.run_for(1s); });
  runner.join();

  std::lock_guard hold(mutex);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(sink->opened_count(), static_cast<int>(seen.size()));
  const auto texts = sink->messages();
  ASSERT_EQ(texts.size(), seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(texts[i], "text " + std::to_string(i + 1));
    EXPECT_FALSE(seen[i].connected_at_start) << "attempt " << i;
    if (i > 0) {
      EXPECT_GE(seen[i].start - seen[i - 1].start, pause) << "attempt " << i;
    }
  }
  EXPECT_FALSE(sink->connected());
}

}  // namespace
}  // namespace tickvane
