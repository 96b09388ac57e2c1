#pragma once
// How long the feed waits before its next attempt. Pauses are spread at random so that
// clients that lost the service together do not all come back in step; a server that
// is busy may ask for a longer wait, within reason.
#include <chrono>
#include <optional>
#include <random>
#include <string_view>

#include "feed/feed_error.hpp"

namespace tickvane::feed {

struct RetryPolicy {
  // The mean pause after a failed or lost connection.
  std::chrono::milliseconds pause{5000};
  // Each pause is drawn uniformly from pause × [1 - spread, 1 + spread].
  double spread = 0.2;
  // The longest wait a server may ask for; a longer one is cut to this.
  std::chrono::seconds longest_asked{300};
};

// The pause before the next attempt after `last` ended the previous one.
std::chrono::milliseconds next_pause(const FeedError& last, const RetryPolicy& policy,
                                     std::mt19937_64& random);

// A Retry-After value of whole seconds (1*DIGIT); nullopt for anything else, a date
// included. Values past any sensible cap come back as the largest count.
std::optional<std::chrono::seconds> retry_after_seconds(std::string_view value);

}  // namespace tickvane::feed
