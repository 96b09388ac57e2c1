/*
 * Reads two clocks as plain nanosecond counts, so that LastHeard can subtract one's elapsed time
 * from the other's.
 */
#include "feed/last_heard.hpp"

#include <time.h>

namespace tickvane::feed {

std::chrono::nanoseconds boot_clock() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::chrono::nanoseconds awake_clock() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace tickvane::feed
