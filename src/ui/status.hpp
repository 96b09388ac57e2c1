#pragma once
// The feed's state in words, for the header: what the dot and the word cannot say. Built
// from the App's connection state and a time handed in, so that any second can be drawn.
#include <cstddef>
#include <optional>
#include <string>

#include "core/connection.hpp"

namespace tickvane::ui {

using core::FeedClock;

using core::NO_DATA_AFTER;

// head, then " (detail)" when there is one, then tail, then " · " and the age when there
// is one: "key refused" "HTTP 401" " · retry in 40 s", "connecting…", "no data for 2 min",
// "connection lost" "" " · retry in 5 s" "data 70 s old".
struct StatusWords {
  std::string head;
  std::string detail;
  std::string tail;
  std::string age;  // how old the figures on screen are, while the feed is down after data

  bool empty() const { return head.empty(); }
  bool operator==(const StatusWords&) const = default;
  std::string text() const;
  // The text in at most `cells` cells: the detail gives way first, ending in "…", then
  // the age, then the tail, all whole; last the head is shortened with "…".
  std::string fitted(std::size_t cells) const;
};

// Why the feed is not open, without the clock's part: "connection refused",
// "key refused (HTTP 401)", "connecting…"; nothing while it is open.
StatusWords feed_reason(const core::Connection& connection);
// A failure in words: the head, and the detail the words call for. A refused key when
// none was given says how to give one.
StatusWords failure_words(ErrorKind kind, const std::string& detail, bool key_given);

// Nothing while the feed is open and data flows.
StatusWords feed_status(const core::Connection& connection, FeedClock::time_point now);

// When feed_status next changes with the clock alone (a countdown's next second, the
// data's next age); nullopt when it cannot change until the feed reports again.
std::optional<FeedClock::time_point> feed_status_changes(const core::Connection& connection,
                                                         FeedClock::time_point now);

}  // namespace tickvane::ui
