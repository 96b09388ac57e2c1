#pragma once
// What the feed has last said about its connection, as one value the header reads.
#include <chrono>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace tickvane::core {

using FeedClock = std::chrono::steady_clock;

// Open for this long without a data message, the feed is called quiet: the header says so,
// and `r` may cut it off and start again.
inline constexpr std::chrono::seconds NO_DATA_AFTER{30};

enum class FeedPhase {
  connecting,  // an attempt is under way
  waiting,     // the last attempt failed or its connection ended; the next is due
  open,        // the feed is open
};

struct Connection {
  FeedPhase phase = FeedPhase::connecting;  // the feed task starts with an attempt
  // Why the last connection failed or ended (waiting only): its kind and short detail.
  ErrorKind reason = ErrorKind::other;
  std::string detail;
  // When the next attempt starts (waiting, once the feed knows).
  std::optional<FeedClock::time_point> next_attempt;
  // When the last data message (snapshot, update, after-hours list) came, or the feed
  // opened if none has since (open only). Pings are not data.
  FeedClock::time_point last_data{};
  // When the last data message came, whatever the connection since: how old the figures on
  // screen are once the feed is down. Empty until the first.
  std::optional<FeedClock::time_point> data_seen;
  // The transport and the address the feed connects to, as shown: "ws scanner.example.com:443".
  std::string endpoint;
  // Whether the feed sends a key at all: a refused login then means a wrong key, else a
  // missing one. Set once, before the feed starts.
  bool key_given = true;

  // Open, and no data for NO_DATA_AFTER or longer.
  bool quiet(FeedClock::time_point now) const {
    return phase == FeedPhase::open && now - last_data >= NO_DATA_AFTER;
  }

  // The feed's reports. `App::connected` is the open feed.
  void connecting() {
    phase = FeedPhase::connecting;
    next_attempt.reset();
  }
  void opened(FeedClock::time_point now) {
    phase = FeedPhase::open;
    last_data = now;
  }
  void data(FeedClock::time_point at) {
    last_data = at;
    data_seen = at;
  }
  void ended(const Error& why, std::optional<FeedClock::time_point> next) {
    phase = FeedPhase::waiting;
    reason = why.kind;
    detail = why.message;
    next_attempt = next;
  }
};

}  // namespace tickvane::core
