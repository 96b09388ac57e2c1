#pragma once
// When a connection last heard from its server, kept on the boot-time clock: it runs on
// while the machine sleeps, where the steady clock (and the kernel's TCP timers) stop. A
// connection silent for longer than its bound is over, however that time passed: the
// server has given it up too, or will before anything we send reaches it.
#include <chrono>
#include <functional>
#include <utility>

namespace tickvane::feed {

// The time since boot, sleep included.
std::chrono::nanoseconds boot_clock();

class LastHeard {
 public:
  using Clock = std::function<std::chrono::nanoseconds()>;

  explicit LastHeard(std::chrono::nanoseconds bound, Clock clock = boot_clock)
      : bound_(bound), clock_(std::move(clock)), at_(clock_()) {}

  void heard() { at_ = clock_(); }
  bool silent_too_long() const { return clock_() - at_ > bound_; }

 private:
  std::chrono::nanoseconds bound_;
  Clock clock_;
  std::chrono::nanoseconds at_;
};

}  // namespace tickvane::feed
