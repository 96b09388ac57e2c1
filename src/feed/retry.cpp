/*
 * Turns a failed attempt into the wait before the next one. needs_backoff picks the failures that
 * count towards a streak, next_pause draws a random wait from that streak and the error, and
 * retry_after_seconds reads the wait a server asked for. The only state that changes is the
 * caller's random generator.
 */
#include "feed/retry.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tickvane::feed {

namespace {

using std::chrono::milliseconds;

double uniform(double low, double high, std::mt19937_64& random) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

}  // namespace

bool needs_backoff(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::key_refused:
    case ErrorKind::certificate:
    case ErrorKind::client_certificate:
    case ErrorKind::tls_refused:
    case ErrorKind::handshake_too_large: return true;
    default: return false;
  }
}

milliseconds next_pause(const Error& last, unsigned streak, const RetryPolicy& policy,
                        std::mt19937_64& random) {
  // Streak and server-asked wait play no part here; the defaults give 250 to 750 ms.
  if (last.kind == ErrorKind::lost_on_waking) {
    const double mean = static_cast<double>(policy.after_wake.count());
    return milliseconds(static_cast<std::int64_t>(
        uniform(mean * (1 - policy.wake_spread), mean * (1 + policy.wake_spread), random)));
  }
  const double longest = static_cast<double>(milliseconds(policy.longest).count());
  // The usual pause, doubled for each failure in the streak after the first.
  double mean = static_cast<double>(policy.pause.count());
  // With the defaults, streak 4 gives 5 s doubled three times, 40 s; streak 7 reaches 320 s and is
  // cut to 300 s.
  for (unsigned i = 1; i < streak && mean < longest; ++i) mean *= 2;
  mean = std::min(mean, longest);
  // The cap bounds the mean, not the draw: a 300 s mean can give 360 s.
  double pause = uniform(mean * (1 - policy.spread), mean * (1 + policy.spread), random);
  if (last.retry_after) {
    const double asked =
        std::min(static_cast<double>(milliseconds(*last.retry_after).count()), longest);
    // Spread is only added, so 60 s asked gives 60 to 72 s, never less.
    pause = std::max(pause, asked) + uniform(0, asked * policy.asked_spread, random);
  }
  return milliseconds(static_cast<std::int64_t>(pause));
}

std::optional<std::chrono::seconds> retry_after_seconds(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Also keeps out a minus sign, which from_chars would accept.
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // On overflow from_chars leaves `seconds` at 0, which would ask for no wait.
  if (ec == std::errc::result_out_of_range) seconds = std::numeric_limits<std::int32_t>::max();
  return std::chrono::seconds(std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace tickvane::feed
