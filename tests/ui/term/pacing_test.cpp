#include "ui/term/pacing.hpp"

#include <gtest/gtest.h>

namespace tickvane::term {
namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1000s;

TEST(Pacer, AFrameWaitsForTheAnswerToTheOneBefore) {
  Pacer p;
  EXPECT_TRUE(p.may_write(T0));  // nothing in flight
  ASSERT_TRUE(p.asks());
  p.asked(T0);
  EXPECT_TRUE(p.in_flight());
  EXPECT_FALSE(p.may_write(T0 + 1ms));
  EXPECT_FALSE(p.may_write(T0 + Pacer::FIRST_BOUND - 1ms));
  EXPECT_EQ(p.deadline(), T0 + Pacer::FIRST_BOUND);
  p.answered(T0 + 3ms);
  EXPECT_FALSE(p.in_flight());
  EXPECT_TRUE(p.may_write(T0 + 3ms));
  EXPECT_TRUE(p.asks());  // and the next frame is paced the same way
}

TEST(Pacer, ATerminalThatNeverAnswersFallsBackAfterTheBoundAndIsNotAskedAgain) {
  Pacer p;
  p.asked(T0);
  EXPECT_FALSE(p.may_write(T0 + Pacer::FIRST_BOUND - 1ms));
  EXPECT_TRUE(p.may_write(T0 + Pacer::FIRST_BOUND));
  EXPECT_FALSE(p.asks());
  EXPECT_FALSE(p.in_flight());
  // From here frames go out whenever the loop has one.
  for (auto t = T0 + Pacer::FIRST_BOUND; t < T0 + 2s; t += 16ms) EXPECT_TRUE(p.may_write(t));
}

TEST(Pacer, ALateAnswerResumesPacingWithABoundThatFitsTheLink) {
  Pacer p;
  p.asked(T0);
  ASSERT_TRUE(p.may_write(T0 + Pacer::FIRST_BOUND));  // fell back
  p.answered(T0 + 600ms);  // the terminal answers after all, over a slow link
  ASSERT_TRUE(p.asks());
  const auto t1 = T0 + 700ms;
  p.asked(t1);
  EXPECT_FALSE(p.may_write(t1 + Pacer::FIRST_BOUND));  // the slow link gets longer
  EXPECT_EQ(p.deadline(), t1 + 1200ms);  // twice the round trip seen
  p.answered(t1 + 50ms);  // the link got faster: back to the first bound
  p.asked(t1 + 60ms);
  EXPECT_EQ(p.deadline(), t1 + 60ms + Pacer::FIRST_BOUND);
}

TEST(Pacer, TheBoundStaysWithinItsLimits) {
  Pacer p;
  p.asked(T0);
  ASSERT_TRUE(p.may_write(T0 + 1s));
  p.answered(T0 + 30s);  // far behind: a link that was flooded before pacing took hold
  p.asked(T0 + 31s);
  EXPECT_EQ(p.deadline(), T0 + 31s + Pacer::LONGEST_BOUND);
  EXPECT_TRUE(p.may_write(T0 + 31s + Pacer::LONGEST_BOUND));
}

TEST(Pacer, AnAnswerNotAskedForChangesNothingAndAResetAsksAfresh) {
  Pacer p;
  p.answered(T0);  // e.g. for a request made before the terminal was taken again
  p.asked(T0 + 1ms);
  EXPECT_FALSE(p.may_write(T0 + 2ms));
  EXPECT_EQ(p.deadline(), T0 + 1ms + Pacer::FIRST_BOUND);

  ASSERT_TRUE(p.may_write(T0 + 1s));  // fell back
  p.reset();  // the terminal was given back and taken again: perhaps another one
  EXPECT_TRUE(p.asks());
  EXPECT_TRUE(p.may_write(T0 + 1s));
}

}  // namespace
}  // namespace tickvane::term
