// The one reconnect loop, driven by a scripted attempt.
#include "feed/feed_loop.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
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
  FeedAttempt attempt = [&](FeedSink& s) -> boost::asio::awaitable<Error> {
    std::size_t n;
    {
      std::lock_guard hold(mutex);
      seen.push_back({Clock::now(), sink->connected()});
      n = seen.size();
    }
    s.opened();
    s.message("text " + std::to_string(n));
    if (n % 2 == 1) throw std::runtime_error("a socket fell over");
    co_return Error{ErrorKind::ended, "the connection ended"};
  };
  const auto pause = 100ms;
  start_feed(io, sink, attempt, RetryPolicy{pause});
  std::thread runner([&] { io.run_for(1s); });
  runner.join();

  std::lock_guard hold(mutex);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(sink->opened_count(), static_cast<int>(seen.size()));
  const auto texts = sink->messages();
  ASSERT_EQ(texts.size(), seen.size());
  const auto ends = sink->ends();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(texts[i], "text " + std::to_string(i + 1));
    // An exception is told in its own words.
    if (i < ends.size() && i % 2 == 0) {
      EXPECT_EQ(ends[i].why.kind, ErrorKind::protocol) << "attempt " << i;
      EXPECT_EQ(ends[i].why.message, "a socket fell over") << "attempt " << i;
    }
    EXPECT_FALSE(seen[i].connected_at_start) << "attempt " << i;
    if (i > 0) {
      EXPECT_GE(seen[i].start - seen[i - 1].start, pause * 8 / 10) << "attempt " << i;
    }
  }
  EXPECT_FALSE(sink->connected());
}

// A hung feed (open, then nothing, for ever) is ended by the trigger and the next attempt
// starts at once, not after a pause; the trigger between attempts still cuts the pause.
TEST(FeedLoop, TheTriggerEndsAnOpenAttemptAndTheNextStartsAtOnce) {
  boost::asio::io_context io;
  auto sink = std::make_shared<feed_test::RecordingSink>();
  std::vector<Clock::time_point> starts;
  int unwound = 0;
  FeedAttempt hung = [&](FeedSink& s) -> boost::asio::awaitable<Error> {
    starts.push_back(Clock::now());
    struct Unwound {
      int& count;
      ~Unwound() { ++count; }
    } unwinding{unwound};
    s.opened();
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                    Clock::time_point::max());
    co_await never.async_wait(boost::asio::use_awaitable);
    co_return Error{ErrorKind::ended, "never"};
  };
  auto trigger = start_feed(io, sink, hung, RetryPolicy{std::chrono::hours(1)});
  std::thread runner([&] { io.run_for(3s); });
  const auto asked = Clock::now();
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(200ms);
    trigger->retry_now();
  }
  runner.join();
  ASSERT_EQ(starts.size(), 4u) << "one attempt, then one more for each pull";
  EXPECT_LT(starts.back() - asked, 1s) << "the next attempt waited for a pause";
  EXPECT_EQ(unwound, 3) << "each ended attempt was unwound, its connection released";
  EXPECT_EQ(sink->opened_count(), 4);
  ASSERT_EQ(sink->ends().size(), 3u);
  EXPECT_EQ(sink->ends()[0].why.kind, ErrorKind::ended);
}

// The pauses the loop asks for, with a pause that only records them: no test sleeps minutes.
// Attempts end as scripted; the sink hears every end with the time the next one starts.
struct ScriptedLoop {
  explicit ScriptedLoop(std::vector<Error> script) : ends(std::move(script)) {}

  std::vector<Error> ends;
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<feed_test::RecordingSink::End> told;

  void run() {
    boost::asio::io_context io;
    std::size_t next = 0;
    FeedAttempt attempt = [&](FeedSink&) -> boost::asio::awaitable<Error> {
      co_return ends.at(next++);
    };
    FeedPause record = [&](std::chrono::milliseconds pause) -> boost::asio::awaitable<void> {
      pauses.push_back(pause);
      if (pauses.size() == ends.size()) io.stop();
      co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                 boost::asio::use_awaitable);
    };
    auto sink = std::make_shared<feed_test::RecordingSink>();
    start_feed(io, sink, attempt, RetryPolicy{}, record);
    io.run_for(10s);
    told = sink->ends();
  }
};

TEST(FeedLoop, PausesAreSpreadAndEachEndIsToldWithTheNextAttemptsTime) {
  ScriptedLoop loop(std::vector<Error>(30, Error{ErrorKind::connection_refused, ""}));
  const auto before = Clock::now();
  loop.run();
  ASSERT_EQ(loop.pauses.size(), 30u);
  ASSERT_EQ(loop.told.size(), 30u);
  std::set<std::chrono::milliseconds> distinct;
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_GE(loop.pauses[i], 4000ms) << i;
    EXPECT_LE(loop.pauses[i], 6000ms) << i;
    distinct.insert(loop.pauses[i]);
    EXPECT_EQ(loop.told[i].why.kind, ErrorKind::connection_refused);
    ASSERT_TRUE(loop.told[i].next_attempt) << i;
    EXPECT_GE(*loop.told[i].next_attempt, before + loop.pauses[i]) << i;
    EXPECT_LE(*loop.told[i].next_attempt, Clock::now() + loop.pauses[i]) << i;
  }
  EXPECT_GT(distinct.size(), 20u) << "pauses in step";
}

// Refusals in a row double the pause up to the cap; any other end starts it over.
TEST(FeedLoop, RefusalsInARowBackOffAndAnotherOutcomeEndsTheBackOff) {
  const Error key{ErrorKind::key_refused, "HTTP 401"};
  const Error cert{ErrorKind::certificate, "self-signed certificate"};
  ScriptedLoop loop({key, key, cert, key, key, key, key, key, key, key,
                     Error{ErrorKind::ended, ""}, key, key});
  loop.run();
  const double means[] = {5, 10, 20, 40, 80, 160, 300, 300, 300, 300, 5, 5, 10};
  ASSERT_EQ(loop.pauses.size(), std::size(means));
  for (std::size_t i = 0; i < std::size(means); ++i) {
    EXPECT_GE(loop.pauses[i].count(), means[i] * 800) << i;
    EXPECT_LE(loop.pauses[i].count(), means[i] * 1200) << i;
  }
}

// A retry pulled during the pause cuts it short and ends the back-off.
TEST(FeedLoop, RetryNowEndsThePauseAndTheBackOff) {
  boost::asio::io_context io;
  std::vector<Clock::time_point> starts;
  std::shared_ptr<RetryTrigger> trigger;
  FeedAttempt attempt = [&](FeedSink&) -> boost::asio::awaitable<Error> {
    starts.push_back(Clock::now());
    co_return Error{ErrorKind::key_refused, "HTTP 401"};
  };
  std::vector<std::chrono::milliseconds> pauses;
  FeedPause record = [&](std::chrono::milliseconds pause) -> boost::asio::awaitable<void> {
    pauses.push_back(pause);
    if (pauses.size() == 4) io.stop();
    // The third pause is cut short by a person; the others pass at once.
    if (pauses.size() == 3) {
      trigger->retry_now();
      co_await timer_pause(1h);
    }
  };
  auto sink = std::make_shared<feed_test::RecordingSink>();
  trigger = start_feed(io, sink, attempt, RetryPolicy{}, record);
  io.run_for(20s);
  ASSERT_EQ(starts.size(), 4u) << "the hour-long pause was not cut short";
  ASSERT_EQ(pauses.size(), 4u);
  EXPECT_GE(pauses[2], 16000ms) << "the third refusal in a row: four times the pause";
  EXPECT_LE(pauses[3], 6000ms) << "after the retry the back-off starts over";
  trigger->retry_now();  // outside a pause it does nothing, and does not fail
}

// Asked to end, the loop cancels the attempt under way (or its pause), which lets go of
// what it held, says it is done and tries no more.
TEST(FeedLoop, AnEndingCancelsTheAttemptOrThePauseAndStopsTheLoop) {
  for (const bool during_pause : {false, true}) {
    SCOPED_TRACE(during_pause ? "during a pause" : "during an attempt");
    boost::asio::io_context io;
    auto ending = std::make_shared<FeedEnding>(io.get_executor());
    ASSERT_GE(ending->ask_fd(), 0);
    int attempts = 0;
    bool let_go = false;
    struct LetGo {
      bool& flag;
      ~LetGo() { flag = true; }
    };
    FeedAttempt attempt = [&](FeedSink& s) -> boost::asio::awaitable<Error> {
      ++attempts;
      if (during_pause) co_return Error{ErrorKind::connection_refused, ""};
      LetGo held{let_go};
      s.opened();
      co_await timer_pause(1h);
      co_return Error{ErrorKind::ended, "not cancelled"};
    };
    auto sink = std::make_shared<feed_test::RecordingSink>();
    start_feed(io, sink, attempt, RetryPolicy{}, timer_pause, ending);
    io.run_for(100ms);
    ASSERT_EQ(attempts, 1);
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(ending->ask_fd(), &one, sizeof one), 8);
    io.run_for(2s);
    EXPECT_TRUE(io.stopped()) << "the loop still runs";
    pollfd done{ending->done_fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&done, 1, 0), 1) << "not told that the feed has ended";
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(let_go, !during_pause);
  }
}

TEST(RetryPause, AServersWaitHasAFloorACapAndASpread) {
  std::mt19937_64 random(7);
  const RetryPolicy policy;
  struct Case {
    long asked_s;
    double low_ms, high_ms;  // every pause within, inclusive
  } cases[] = {
      {0, 4000, 6000},                // no tight loop: the usual pause at least
      {2, 4000, 6400},                // floor, plus up to a fifth of what was asked
      {30, 30000, 36000},             // what was asked, plus up to a fifth
      {120, 120000, 144000},
      {301, 300000, 360000},          // the cap, plus up to a fifth of the cap
      {100000, 300000, 360000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked_s);
    const Error busy{ErrorKind::refused, "HTTP 503", std::chrono::seconds(c.asked_s)};
    std::set<std::int64_t> distinct;
    for (int i = 0; i < 200; ++i) {
      const auto pause = next_pause(busy, 0, policy, random).count();
      EXPECT_GE(pause, c.low_ms);
      EXPECT_LE(pause, c.high_ms);
      distinct.insert(pause);
    }
    EXPECT_GT(distinct.size(), 100u) << "a fleet asked to wait comes back in step";
  }
}

// A connection found dead on waking is tried again within a second, spread so that a
// fleet that slept together does not come back in step; the next failure pauses as usual.
TEST(RetryPause, AfterAWakeTheNextAttemptComesAtOnceSpread) {
  std::mt19937_64 random(3);
  const RetryPolicy policy;
  const Error woke{ErrorKind::lost_on_waking, "no word from the server"};
  std::set<std::int64_t> distinct;
  for (int i = 0; i < 200; ++i) {
    const auto pause = next_pause(woke, 0, policy, random);
    EXPECT_GE(pause, 250ms);
    EXPECT_LE(pause, 750ms);
    distinct.insert(pause.count());
  }
  EXPECT_GT(distinct.size(), 100u);
  ScriptedLoop loop({woke, Error{ErrorKind::connection_refused, ""}, woke});
  loop.run();
  ASSERT_EQ(loop.pauses.size(), 3u);
  EXPECT_LE(loop.pauses[0], 1000ms);
  EXPECT_GE(loop.pauses[1], 4000ms) << "a later failure follows the usual rule";
  EXPECT_LE(loop.pauses[2], 1000ms);
}

// The goal of the back-off: a client with a wrong key tries at most 20 times in its first
// hour, even when every draw is the shortest.
TEST(RetryPause, AWrongKeyCostsAtMostTwentyAttemptsAnHour) {
  std::mt19937_64 random(1);
  const Error key{ErrorKind::key_refused, "HTTP 401"};
  // Every draw at the low end of its spread (the worst case for the count), and in the middle.
  for (const double spread : {-0.2, 0.0}) {
    RetryPolicy policy;
    policy.pause = std::chrono::milliseconds(static_cast<long>(5000 * (1 + spread)));
    policy.spread = 0;
    policy.longest = std::chrono::seconds(static_cast<long>(300 * (1 + spread)));
    std::chrono::milliseconds t{0};
    int attempts = 0;
    for (unsigned streak = 1; t < std::chrono::hours(1); ++streak) {
      ++attempts;
      t += next_pause(key, streak, policy, random);
    }
    EXPECT_LE(attempts, 20) << spread;
  }
}

// The failures that a person, not time, mends back off as a refused key does: at most eight
// attempts in the first five minutes, even when every draw is the shortest.
TEST(RetryPause, PermanentFailuresBackOffToAFewAttemptsInFiveMinutes) {
  std::mt19937_64 random(5);
  RetryPolicy policy;
  policy.pause = 4000ms;  // the low end of every draw
  policy.spread = 0;
  for (const ErrorKind kind : {ErrorKind::client_certificate, ErrorKind::tls_refused,
                             ErrorKind::handshake_too_large}) {
    SCOPED_TRACE(failure_name(kind));
    EXPECT_TRUE(needs_backoff(kind));
    std::chrono::milliseconds t{0};
    int attempts = 0;
    for (unsigned streak = 1; t < std::chrono::minutes(5); ++streak) {
      ++attempts;
      t += next_pause(Error{kind, ""}, streak, policy, random);
    }
    EXPECT_LE(attempts, 8);
  }
  for (const ErrorKind kind : {ErrorKind::protocol, ErrorKind::ended, ErrorKind::lost_on_waking,
                             ErrorKind::unreachable, ErrorKind::timeout})
    EXPECT_FALSE(needs_backoff(kind)) << failure_name(kind);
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
