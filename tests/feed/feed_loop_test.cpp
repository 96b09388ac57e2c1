// The one reconnect loop, driven by a scripted attempt.
#include "feed/feed_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "recording_sink.hpp"

namespace tickvane::feed {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one attempt finds as it begins, taken before it opens the feed itself, so the flag shows
// what the attempt before it left behind.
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
  FeedAttempt attempt = [&](FeedSink& s) -> boost::asio::awaitable<FeedError> {
    std::size_t n;
    {
      // The lock covers only the bookkeeping and is released before the sink is called or the
      // coroutine ends.
      std::lock_guard hold(mutex);
      seen.push_back({Clock::now(), sink->connected()});
      n = seen.size();
    }
    s.opened();
    s.message("text " + std::to_string(n));
    // Odd attempts throw and even ones return an error, so attempt 1 already tests that an
    // exception leads to another try.
    if (n % 2 == 1) throw std::runtime_error("the transport threw");
    co_return FeedError{Failure::ended, "the connection ended"};
  };
  const auto pause = 100ms;
  start_feed(io, sink, attempt, RetryPolicy{pause});
  // The loop has no end of its own here; the one-second limit is what lets the thread be joined.
  std::thread runner([&] { io.run_for(1s); });
  runner.join();

  std::lock_guard hold(mutex);
  // Pauses of 100 ms, give or take 20 %, leave room for about eight attempts in the second; four
  // is enough to see each kind of end twice, even on a slow machine.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(sink->opened_count(), static_cast<int>(seen.size()));
  const auto texts = sink->messages();
  ASSERT_EQ(texts.size(), seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(texts[i], "text " + std::to_string(i + 1));
    EXPECT_FALSE(seen[i].connected_at_start) << "attempt " << i;
    if (i > 0) {
      EXPECT_GE(seen[i].start - seen[i - 1].start, pause * 8 / 10) << "attempt " << i;
    }
  }
  EXPECT_FALSE(sink->connected());
}

// The pauses the loop asks for, with a pause that only records them: no test sleeps minutes.
TEST(FeedLoop, PausesAreSpreadAndAServersWaitIsHonouredWithinTheCap) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Thirty ends without a requested wait show the spread; the five added below carry one, so pause
  // i always belongs to end i.
  std::vector<FeedError> ends(30, FeedError{Failure::unreachable, "refused"});
  struct Asked {
    seconds wait;
    milliseconds pause;
  } asked[] = {{seconds(120), 120s}, {seconds(7), 7s},   {seconds(0), 0ms},
               {seconds(301), 300s}, {seconds(100000), 300s}};
  for (const auto& a : asked) ends.push_back({Failure::refused, "busy", a.wait});

  boost::asio::io_context io;
  std::size_t next = 0;
  FeedAttempt attempt = [&](FeedSink&) -> boost::asio::awaitable<FeedError> {
    co_return ends.at(next++);
  };
  std::vector<milliseconds> pauses;
  FeedPause record = [&](milliseconds pause) -> boost::asio::awaitable<void> {
    pauses.push_back(pause);
    if (pauses.size() == ends.size()) io.stop();
    // Neither the attempt nor this pause waits for anything else, so without this trip through the
    // queue the loop would run on inside one handler and never notice the stop.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
  };
  start_feed(io, std::make_shared<feed_test::RecordingSink>(), attempt, RetryPolicy{}, record);
  io.run_for(10s);

  ASSERT_EQ(pauses.size(), ends.size());
  std::set<milliseconds> distinct;
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_GE(pauses[i], 4000ms) << i;
    EXPECT_LE(pauses[i], 6000ms) << i;
    distinct.insert(pauses[i]);
  }
  // A few of the thirty may coincide by chance, but a fixed pause would leave just one distinct
  // value.
  EXPECT_GT(distinct.size(), 20u) << "pauses in step";
  // Requested waits are kept exactly, without spread: 7 s gives 7000 ms, 0 gives no pause, and 301
  // s is cut to 300 s.
  for (std::size_t i = 0; i < std::size(asked); ++i)
    EXPECT_EQ(pauses[30 + i], asked[i].pause) << asked[i].wait.count() << " s asked";
}

// Blanks around the number are accepted, trailing text is not, and a number too large is clamped
// to 2147483647 instead of being rejected.
TEST(RetryAfter, OnlyWholeSecondsAreRead) {
  struct Case {
    const char* value;
    std::optional<long> seconds;
  } cases[] = {
      {"120", 120},   {" 7\t", 7},          {"0", 0},         {"", std::nullopt},
      {"12abc", std::nullopt}, {"-5", std::nullopt}, {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"99999999999999999999999", 2147483647},
  };
  for (const auto& c : cases) {
    auto got = retry_after_seconds(c.value);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.value;
    if (got) {
      EXPECT_EQ(got->count(), *c.seconds) << c.value;
    }
  }
}

}  // namespace
}  // namespace tickvane::feed
