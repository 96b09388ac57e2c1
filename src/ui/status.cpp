#include "ui/status.hpp"

#include <string_view>

#include "ui/term/buffer.hpp"

namespace tickvane::ui {

namespace {

using core::Connection;
using core::FeedPhase;
using std::chrono::seconds;

struct Reason {
  std::string_view words;
  bool with_detail;
};

// A failure in words a person can act on; the detail, when shown, says which.
Reason reason_words(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::key_refused: return {"key refused", true};
    case ErrorKind::refused: return {"refused", true};
    case ErrorKind::certificate: return {"certificate not trusted", true};
    case ErrorKind::client_certificate: return {"client certificate required", false};
    case ErrorKind::tls_refused: return {"TLS refused", true};
    case ErrorKind::handshake_too_large: return {"handshake too large", true};
    case ErrorKind::connection_refused: return {"connection refused", false};
    case ErrorKind::name_not_found: return {"name not found", false};
    case ErrorKind::unreachable: return {"unreachable", true};
    case ErrorKind::timeout: return {"no answer", true};
    case ErrorKind::protocol: return {"protocol error", true};
    case ErrorKind::ended:
    case ErrorKind::lost_on_waking: return {"connection lost", false};
    case ErrorKind::other: break;
  }
  return {"failed", true};
}

// Whole seconds, rounded up: the countdown reads 1 until the attempt starts.
std::int64_t seconds_left(FeedClock::time_point until, FeedClock::time_point now) {
  if (until <= now) return 0;
  return std::chrono::ceil<seconds>(until - now).count();
}

struct Age {
  std::int64_t count;
  seconds unit;
  std::string_view name;
};

// The data's age in the largest unit that has passed: seconds, then minutes, then hours.
Age age_of(FeedClock::duration age) {
  const std::int64_t s = std::chrono::floor<seconds>(age).count();
  if (s < 60) return {s, seconds(1), "s"};
  if (s < 3600) return {s / 60, seconds(60), "min"};
  return {s / 3600, seconds(3600), "h"};
}

std::string cut(std::string_view text, std::size_t cells) {
  if (term::display_width(text) <= cells) return std::string(text);
  if (cells == 0) return {};
  return std::string(term::head_within(text, cells - 1)) + std::string(term::ELLIPSIS);
}

}  // namespace

std::string StatusWords::text() const {
  return detail.empty() ? head + tail : head + " (" + detail + ")" + tail;
}

std::string StatusWords::fitted(std::size_t cells) const {
  const std::string whole = text();
  if (term::display_width(whole) <= cells || detail.empty()) return cut(whole, cells);
  // head + " (" + detail… + ")" + tail
  const std::size_t frame = term::display_width(head) + 3 + term::display_width(tail);
  if (frame + 1 < cells) {
    const std::string shorter = cut(detail, cells - frame);
    return head + " (" + shorter + ")" + tail;
  }
  return cut(head + tail, cells);
}

StatusWords feed_status(const Connection& c, FeedClock::time_point now) {
  switch (c.phase) {
    case FeedPhase::connecting:
      return {"connecting…", "", ""};
    case FeedPhase::waiting: {
      const Reason r = reason_words(c.reason);
      StatusWords out{std::string(r.words), r.with_detail ? c.detail : "", ""};
      if (c.reason == ErrorKind::timeout) out.detail = "timed out";
      if (c.next_attempt)
        out.tail = " · retry in " + std::to_string(seconds_left(*c.next_attempt, now)) + " s";
      return out;
    }
    case FeedPhase::open:
      break;
  }
  if (now - c.last_data < NO_DATA_AFTER) return {};
  const Age age = age_of(now - c.last_data);
  return {"no data for " + std::to_string(age.count) + " " + std::string(age.name), "", ""};
}

std::optional<FeedClock::time_point> feed_status_changes(const Connection& c,
                                                         FeedClock::time_point now) {
  switch (c.phase) {
    case FeedPhase::connecting:
      return std::nullopt;
    case FeedPhase::waiting: {
      if (!c.next_attempt) return std::nullopt;
      const std::int64_t left = seconds_left(*c.next_attempt, now);
      if (left == 0) return std::nullopt;
      return *c.next_attempt - seconds(left - 1);
    }
    case FeedPhase::open:
      break;
  }
  const auto age = now - c.last_data;
  if (age < NO_DATA_AFTER) return c.last_data + NO_DATA_AFTER;
  const Age a = age_of(age);
  return c.last_data + a.unit * (a.count + 1);
}

}  // namespace tickvane::ui
