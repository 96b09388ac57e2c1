#include "ui/term/wakeup.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tickvane::term {
namespace {

bool readable(const Wakeup& w, int timeout_ms = 0) {
  pollfd p{w.fd(), POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

TEST(Wakeup, NotifyMakesItReadableAndClearTakesEveryNotifyBack) {
  auto made = Wakeup::create();
  ASSERT_TRUE(made) << made.error().describe();
  Wakeup& w = **made;
  EXPECT_FALSE(readable(w));
  w.notify();
  w.notify();
  EXPECT_TRUE(readable(w));
  w.clear();
  EXPECT_FALSE(readable(w)) << "one clear takes back all the notifies before it";
  w.notify();
  EXPECT_TRUE(readable(w)) << "a notify after a clear counts again";
  w.clear();
  w.clear();
  EXPECT_FALSE(readable(w));
}

TEST(Wakeup, WhileHeldNotifyWakesNobodyUntilCleared) {
  auto made = Wakeup::create();
  ASSERT_TRUE(made);
  Wakeup& w = **made;
  w.hold();
  w.notify();
  EXPECT_FALSE(readable(w)) << "the holder looks on its own";
  w.clear();
  EXPECT_FALSE(readable(w));
  w.notify();
  EXPECT_TRUE(readable(w)) << "after the look, a notify wakes again";
  w.clear();
}

// A waiter that clears, then looks at the count, then waits, must never miss the
// last increment: whatever a notify announced is either seen after the clear or
// leaves the descriptor readable. Halfway the feed holds until the waiter has
// gone into a wait, so the wait is always tried; pauses between bursts make
// the two race many times over.
TEST(Wakeup, NoChangeGoesUnannouncedUnderRacingNotifies) {
  auto made = Wakeup::create();
  ASSERT_TRUE(made);
  Wakeup& w = **made;
  constexpr int CHANGES = 200'000, BURST = 1'000;
  std::atomic<int> changes{0}, waits{0};
  std::jthread feed([&] {  // joins even when an assertion returns early
    for (int i = 1; i <= CHANGES; ++i) {
      changes.fetch_add(1, std::memory_order_relaxed);
      w.notify();
      if (i == CHANGES / 2)
        while (waits.load() == 0) std::this_thread::yield();
      if (i % BURST == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int seen = 0; seen < CHANGES;) {
    w.clear();
    seen = changes.load(std::memory_order_relaxed);
    if (seen == CHANGES) break;
    waits.fetch_add(1);
    // A lost announcement leaves this wait empty for good.
    ASSERT_TRUE(readable(w, 20'000)) << "saw " << seen << " of " << CHANGES;
  }
  feed.join();
  w.clear();
  EXPECT_FALSE(readable(w)) << "a clear after the last notify leaves nothing to drain";
}

}  // namespace
}  // namespace tickvane::term
