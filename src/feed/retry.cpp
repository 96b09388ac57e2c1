/*
 * Settles how long to wait between attempts: a wait named by the server wins, and without one the
 * pause is drawn at random around the policy's mean.
 */
#include "feed/retry.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tickvane::feed {

std::chrono::milliseconds next_pause(const FeedError& last, const RetryPolicy& policy,
                                     std::mt19937_64& random) {
  // A named wait gets no random spread, only the cut: with the default policy, 600 s becomes 300
  // s.
  if (last.retry_after)
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min(*last.retry_after, policy.longest_asked));
  const double mean = static_cast<double>(policy.pause.count());
  std::uniform_real_distribution<double> draw(mean * (1 - policy.spread), mean * (1 + policy.spread));
  return std::chrono::milliseconds(static_cast<std::int64_t>(draw(random)));
}

std::optional<std::chrono::seconds> retry_after_seconds(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // all_of holds for an empty range, so emptiness is tested apart. The digit test also keeps out a
  // minus sign, which from_chars would accept.
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // On overflow from_chars leaves `seconds` at 0, which would read as no wait at all.
  if (ec == std::errc::result_out_of_range) seconds = std::numeric_limits<std::int32_t>::max();
  return std::chrono::seconds(std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace tickvane::feed
