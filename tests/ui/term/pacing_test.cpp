#include "ui/term/pacing.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace tickvane::term {
namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1000s;

// Writes a frame of `bytes` as the terminal layer does: the request follows it when the
// pacer asks for one. Returns whether it asked.
bool write(Pacer& p, Clock::time_point now, std::size_t bytes) {
  const bool ask = p.asks();
  p.wrote(now, bytes, ask);
  return ask;
}

// The program's loop against a terminal that answers each request `first` after it for the
// first one and `later` after it for the rest (never, when zero), with a frame of `bytes`
// ready every 16 ms, for `span`. Counts the frames written and the requests.
struct Counts {
  int frames = 0, requests = 0, answers = 0;
  int frames_after_first_answer = 0;
};

Counts run(Pacer& p, Clock::duration first, Clock::duration later, std::size_t bytes, Clock::duration span) {
  Counts r;
  std::deque<Clock::time_point> answers_due;
  for (auto t = T0; t < T0 + span; t += 16ms) {
    while (!answers_due.empty() && answers_due.front() <= t) {
      answers_due.pop_front();
      p.answered(t);
      ++r.answers;
    }
    if (!p.may_write(t)) continue;
    ++r.frames;
    if (r.answers > 0) ++r.frames_after_first_answer;
    if (!write(p, t, r.frames == 1 ? 13'400 : bytes)) continue;
    const auto after = r.requests++ == 0 ? first : later;
    if (after > Clock::duration::zero()) answers_due.push_back(t + after);
  }
  return r;
}

TEST(Pacer, AFrameWaitsForTheAnswerToTheOneBefore) {
  Pacer p;
  EXPECT_TRUE(p.may_write(T0));  // nothing in flight
  ASSERT_TRUE(write(p, T0, 1000));
  EXPECT_TRUE(p.in_flight());
  EXPECT_FALSE(p.asks());
  EXPECT_FALSE(p.may_write(T0 + 1ms));
  EXPECT_FALSE(p.may_write(T0 + Pacer::FIRST_BOUND - 1ms));
  EXPECT_EQ(p.deadline(), T0 + Pacer::FIRST_BOUND);
  p.answered(T0 + 3ms);
  EXPECT_FALSE(p.in_flight());
  EXPECT_TRUE(p.may_write(T0 + 3ms));
  EXPECT_TRUE(p.asks());  // and the next frame is paced the same way
}

TEST(Pacer, AMuteTerminalGetsFramesAtTheNormalRateAndIsAskedOnce) {
  Pacer p;
  const Counts r = run(p, 0s, 0s, 2000, 10s);
  EXPECT_EQ(r.requests, 1);
  // Held only by the first bound: every 16 ms tick after it writes.
  EXPECT_GE(r.frames, (10'000 - 250) / 16);
  EXPECT_FALSE(p.asks());
  EXPECT_FALSE(p.in_flight());
}

TEST(Pacer, ASlowTerminalThatAnswersIsWaitedForEveryTime) {
  // The first frame takes 1.3 s to cross, past the first bound, so frames went out at the
  // normal rate meanwhile; from the answer on, each frame waits for its own answer, 3 s
  // after it, however many bytes the link still holds.
  Pacer p;
  const Counts r = run(p, 1300ms, 3s, 2000, 61s);
  EXPECT_EQ(r.answers, 20);  // at 1.3 s, then every 3 s until 58.3 s
  EXPECT_EQ(r.frames_after_first_answer, r.answers);  // one a round trip, no more
  EXPECT_EQ(r.requests, r.answers + 1);  // the last one still on its way
  EXPECT_TRUE(p.in_flight());
}

TEST(Pacer, TheWaitGrowsWithTheRoundTripAndTheBytesInFlight) {
  Pacer p;
  ASSERT_TRUE(write(p, T0, 1000));
  p.answered(T0 + 400ms);  // 1,000 bytes in 0.4 s
  const auto t1 = T0 + 500ms;
  ASSERT_TRUE(write(p, t1, 500));
  EXPECT_EQ(p.deadline(), t1 + 800ms);  // twice the round trip, at the least
  p.answered(t1 + 100ms);  // 500 bytes in 0.1 s: a faster link
  const auto t2 = t1 + 200ms;
  ASSERT_TRUE(write(p, t2, 10'000));
  EXPECT_EQ(p.deadline(), t2 + 4s);  // 10,000 bytes at 5,000 a second, twice
  p.answered(t2 + 1s);
  ASSERT_TRUE(write(p, t2 + 1100ms, 50));
  EXPECT_EQ(p.deadline(), t2 + 1100ms + 2s);  // the round trip just seen, twice
}

TEST(Pacer, AnAnswerLostFromATerminalThatAnswersLetsOneFrameOutAndTheWaitDoubles) {
  Pacer p;
  ASSERT_TRUE(write(p, T0, 1000));
  p.answered(T0 + 200ms);
  const auto t1 = T0 + 300ms;
  ASSERT_TRUE(write(p, t1, 1000));  // its answer never comes
  ASSERT_EQ(p.deadline(), t1 + 400ms);
  EXPECT_FALSE(p.may_write(t1 + 399ms));
  ASSERT_TRUE(p.may_write(t1 + 400ms));
  EXPECT_FALSE(write(p, t1 + 400ms, 1000));  // one request in flight at a time
  EXPECT_TRUE(p.in_flight());
  // The wait goes on, twice as long, and the screen moves at that pace, not the normal one.
  EXPECT_EQ(p.deadline(), t1 + 400ms + 800ms);
  EXPECT_FALSE(p.may_write(t1 + 1000ms));
  ASSERT_TRUE(p.may_write(t1 + 1200ms));
  EXPECT_FALSE(write(p, t1 + 1200ms, 1000));
  EXPECT_EQ(p.deadline(), t1 + 1200ms + 1600ms);
  // An answer comes after all: asking goes on as before.
  p.answered(t1 + 1500ms);
  EXPECT_FALSE(p.in_flight());
  EXPECT_TRUE(p.asks());
}

TEST(Pacer, TheWaitStaysWithinItsLimits) {
  Pacer p;
  ASSERT_TRUE(write(p, T0, 100));
  p.answered(T0 + 1ms);  // a fast link
  ASSERT_TRUE(write(p, T0 + 2ms, 100));
  EXPECT_EQ(p.deadline(), T0 + 2ms + Pacer::FIRST_BOUND);
  p.answered(T0 + 60s);  // far behind: flooded before pacing took hold
  ASSERT_TRUE(write(p, T0 + 61s, 100));
  EXPECT_EQ(p.deadline(), T0 + 61s + Pacer::LONGEST_BOUND);
}

TEST(Pacer, AnAnswerNotAskedForChangesNothingAndAResetAsksAfresh) {
  Pacer p;
  p.answered(T0);  // e.g. for a request made before the terminal was taken again
  ASSERT_TRUE(write(p, T0 + 1ms, 100));
  EXPECT_FALSE(p.may_write(T0 + 2ms));
  EXPECT_EQ(p.deadline(), T0 + 1ms + Pacer::FIRST_BOUND);

  ASSERT_TRUE(p.may_write(T0 + 1s));  // fell back
  EXPECT_FALSE(p.asks());
  p.reset();  // the terminal was given back and taken again: perhaps another one
  EXPECT_TRUE(p.asks());
  EXPECT_TRUE(p.may_write(T0 + 1s));
}

}  // namespace
}  // namespace tickvane::term
