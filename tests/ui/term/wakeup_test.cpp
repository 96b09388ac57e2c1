#include "ui/term/wakeup.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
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
// leaves the descriptor readable.
TEST(Wakeup, NoChangeGoesUnannouncedUnderRacingNotifies) {
  auto made = Wakeup::create();
  ASSERT_TRUE(made);
  Wakeup& w = **made;
  constexpr int CHANGES = 200'000;
  std::atomic<int> changes{0};
  std::thread feed([&] {
    for (int i = 0; i < CHANGES; ++i) {
      changes.fetch_add(1, std::memory_order_relaxed);
      w.notify();
    }
  });
  int seen = 0, waits = 0;
  while (seen < CHANGES) {
    w.clear();
    seen = changes.load(std::memory_order_relaxed);
    if (seen == CHANGES) break;
    // A lost announcement leaves this wait empty for good.
    ASSERT_TRUE(readable(w, 20'000)) << "saw " << seen << " of " << CHANGES;
    ++waits;
  }
  feed.join();
  EXPECT_GT(waits, 0);
}

}  // namespace
}  // namespace tickvane::term
