#pragma once
// What a transport reports about its connection, and nothing about what the messages mean.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "feed/feed_error.hpp"

namespace tickvane::feed {

using FeedClock = std::chrono::steady_clock;

// The largest message either transport takes, in bytes: larger than any feed message by far
// (a whole market's snapshot is a few megabytes), and small enough that a message that never
// ends costs a bounded amount of memory.
inline constexpr std::uint32_t MAX_MESSAGE_BYTES = 32 * 1024 * 1024;

// Called on the feed's strand, one call at a time, in the order things happen.
class FeedSink {
 public:
  virtual ~FeedSink() = default;
  // An attempt to connect begins.
  virtual void connecting() = 0;
  // The feed is open: the handshake (and, over QUIC, authentication) succeeded.
  virtual void opened() = 0;
  // One message text, in order of arrival.
  virtual void message(std::string_view text) = 0;
  // Every message received so far has been handed over, and the transport is
  // about to wait for more: a sink that gathers messages acts on them now.
  virtual void caught_up() {}
  // The connection has ended, or is ending, for the reason given. A transport that learns
  // of the end early says so without `next_attempt`; the loop says so again, with the time
  // its next attempt starts. Comes also when no connection was ever opened.
  virtual void ended(const Error& why, std::optional<FeedClock::time_point> next_attempt) = 0;
};

}  // namespace tickvane::feed
