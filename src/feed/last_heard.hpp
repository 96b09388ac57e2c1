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
// The steady clock's time, which stops while the machine sleeps.
std::chrono::nanoseconds awake_clock();

class LastHeard {
 public:
  using Clock = std::function<std::chrono::nanoseconds()>;

  explicit LastHeard(std::chrono::nanoseconds bound, Clock clock = boot_clock,
                     Clock awake = awake_clock)
      : bound_(bound), clock_(std::move(clock)), awake_(std::move(awake)), at_(clock_()),
        awake_at_(awake_()) {}

  void heard() {
    at_ = clock_();
    awake_at_ = awake_();
  }
  bool silent_too_long() const { return clock_() - at_ > bound_; }
  // Whether the machine has slept a while since we last heard from the server.
  bool slept() const { return (clock_() - at_) - (awake_() - awake_at_) > SLEEP_NOTICED; }

  // Less than this between the clocks is their drift, or a sleep too short to matter.
  static constexpr std::chrono::seconds SLEEP_NOTICED{1};

 private:
  std::chrono::nanoseconds bound_;
  Clock clock_;
  Clock awake_;
  std::chrono::nanoseconds at_;
  std::chrono::nanoseconds awake_at_;
};

}  // namespace tickvane::feed
