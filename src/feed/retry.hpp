#pragma once
// How long the feed waits before its next attempt. Pauses are spread at random so that
// clients that lost the service together do not all come back in step. Where trying again
// cannot help by itself (a refused key, an untrusted certificate, a TLS the server will not
// talk with, a client certificate it asks for, a handshake over the limit) the pause doubles with
// each such failure in a row; a server that is busy may ask for a longer wait, within reason.
#include <chrono>
#include <optional>
#include <random>
#include <string_view>

#include "feed/feed_error.hpp"

namespace tickvane::feed {

struct RetryPolicy {
  // The mean pause after a failed or lost connection.
  std::chrono::milliseconds pause{5000};
  // Each pause is drawn uniformly from its mean × [1 - spread, 1 + spread].
  double spread = 0.2;
  // The longest mean pause, whether doubled or asked for by the server.
  std::chrono::seconds longest{300};
  // A wait the server asked for gets a random 0 to this share of it on top.
  double asked_spread = 0.2;
  // After a connection found dead on waking the server never failed: the next attempt
  // comes at once, spread over this mean × [1 - wake_spread, 1 + wake_spread].
  std::chrono::milliseconds after_wake{500};
  double wake_spread = 0.5;
};

// Failures that the same attempt will meet again until a person acts.
bool needs_backoff(ErrorKind kind);

// The pause before the next attempt after `last` ended the previous one. `streak` counts
// the failures in a row, this one included, that need back-off (0 when `last` does not).
std::chrono::milliseconds next_pause(const Error& last, unsigned streak,
                                     const RetryPolicy& policy, std::mt19937_64& random);

// A Retry-After value of whole seconds (1*DIGIT); nullopt for anything else, a date
// included. Values past any sensible cap come back as the largest count.
std::optional<std::chrono::seconds> retry_after_seconds(std::string_view value);

}  // namespace tickvane::feed
