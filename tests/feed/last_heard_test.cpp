// The silence rule both transports apply on waking, against a clock the test moves.
#include "feed/last_heard.hpp"

#include <gtest/gtest.h>

namespace tickvane::feed {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(LastHeard, SilentOnlyForLongerThanTheBoundSinceTheLastWord) {
  struct Case {
    const char* what;
    nanoseconds heard_at;  // clock reading at the last word (the start when 0)
    nanoseconds now;
    bool silent;
  };
  const Case cases[] = {
      {"just opened", 0s, 0s, false},
      {"quiet for less than the bound", 0s, 9s, false},
      {"quiet for exactly the bound", 0s, 10s, false},
      {"a nanosecond past the bound", 0s, 10s + 1ns, true},
      {"slept for an hour", 0s, 3600s, true},
      {"heard just before a long sleep ended", 3595s, 3600s, false},
      {"heard, then quiet past the bound", 5s, 15s + 1ns, true},
  };
  for (const auto& c : cases) {
    nanoseconds clock = 1000s;  // boot time is never zero
    LastHeard heard(10s, [&clock] { return clock; });
    if (c.heard_at != 0s) {
      clock = 1000s + c.heard_at;
      heard.heard();
    }
    clock = 1000s + c.now;
    EXPECT_EQ(heard.silent_too_long(), c.silent) << c.what;
  }
}

TEST(LastHeard, EachWordStartsTheSilenceAfresh) {
  nanoseconds clock = 50s;
  LastHeard heard(10s, [&clock] { return clock; });
  for (int i = 0; i < 5; ++i) {
    clock += 8s;
    EXPECT_FALSE(heard.silent_too_long()) << "after word " << i;
    heard.heard();
  }
  clock += 11s;
  EXPECT_TRUE(heard.silent_too_long());
}

// Sleep shows as time the boot clock counted and the steady clock did not.
TEST(LastHeard, ASleepIsTheBootClockRunningAheadOfTheAwakeOne) {
  struct Case {
    const char* what;
    nanoseconds boot_passed, awake_passed;
    bool slept;
  };
  const Case cases[] = {
      {"awake all along", 30s, 30s, false},
      {"stopped, not asleep: both clocks ran", 60s, 60s, false},
      {"clocks a little apart", 30s + 500ms, 30s, false},
      {"asleep for an hour", 3630s, 30s, true},
      {"asleep just past the threshold", 12s + 1ns, 10s, true},
  };
  for (const auto& c : cases) {
    nanoseconds boot = 1000s, awake = 400s;
    LastHeard heard(10s, [&boot] { return boot; }, [&awake] { return awake; });
    boot += c.boot_passed;
    awake += c.awake_passed;
    EXPECT_EQ(heard.slept(), c.slept) << c.what;
    heard.heard();
    EXPECT_FALSE(heard.slept()) << c.what << ": a word starts afresh";
  }
}

}  // namespace
}  // namespace tickvane::feed
