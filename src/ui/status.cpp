#include "ui/status.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "ui/term/buffer.hpp"

namespace tickvane::ui {

namespace {

using core::Connection;
using core::FeedPhase;
using std::chrono::seconds;

// What the detail of a failure's words is: the feed's own, a fixed text, or nothing.
enum class Shown { detail, fixed, nothing };

struct Words {
  ErrorKind kind;
  std::string_view head;
  Shown shown;
  std::string_view fixed = {};
};

// Each kind of failure in words a person can act on; the detail, when shown, says which.
constexpr Words WORDS[] = {
    {ErrorKind::key_refused, "key refused", Shown::detail},
    {ErrorKind::refused, "refused", Shown::detail},
    {ErrorKind::rate_limited, "rate limited", Shown::detail},
    {ErrorKind::unavailable, "service unavailable", Shown::detail},
    {ErrorKind::not_tls, "the server does not speak TLS", Shown::fixed, "try ws://"},
    {ErrorKind::certificate, "certificate not trusted", Shown::detail},
    {ErrorKind::client_certificate, "client certificate required", Shown::nothing},
    {ErrorKind::tls_refused, "TLS refused", Shown::detail},
    {ErrorKind::handshake_too_large, "handshake too large", Shown::detail},
    {ErrorKind::connection_refused, "connection refused", Shown::nothing},
    {ErrorKind::name_not_found, "name not found", Shown::nothing},
    {ErrorKind::lookup_failed, "name lookup failed", Shown::fixed, "no answer from DNS"},
    {ErrorKind::no_network, "no network", Shown::fixed, "no route to any address"},
    {ErrorKind::unreachable, "unreachable", Shown::detail},
    {ErrorKind::timeout, "no answer", Shown::fixed, "timed out"},
    {ErrorKind::protocol, "protocol error", Shown::detail},
    {ErrorKind::ended, "connection lost", Shown::nothing},
    {ErrorKind::lost_on_waking, "connection lost", Shown::nothing},
    {ErrorKind::other, "failed", Shown::detail},
};

// A refusal of credentials when none were given is the missing key's, not a wrong one's.
constexpr Words NO_KEY = {ErrorKind::key_refused,
                          "no API key given: use --api-key or --api-key-file", Shown::nothing};

const Words& words_for(ErrorKind kind, bool key_given) {
  if (kind == ErrorKind::key_refused && !key_given) return NO_KEY;
  for (const Words& w : WORDS)
    if (w.kind == kind) return w;
  return WORDS[std::size(WORDS) - 1];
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

std::string age_text(FeedClock::duration age) {
  const Age a = age_of(std::max(age, FeedClock::duration::zero()));
  return std::to_string(a.count) + " " + std::string(a.name);
}

// When the age of data come at `since` next reads otherwise.
FeedClock::time_point next_age(FeedClock::time_point since, FeedClock::time_point now) {
  const Age a = age_of(now - since);
  return since + a.unit * (a.count + 1);
}

// How old the figures are while the feed is down; nothing before the first data.
std::string age_words(const Connection& c, FeedClock::time_point now) {
  if (!c.data_seen) return {};
  return "data " + age_text(now - *c.data_seen) + " old";
}

std::optional<FeedClock::time_point> earliest(std::optional<FeedClock::time_point> a,
                                              std::optional<FeedClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::string StatusWords::text() const {
  std::string out = detail.empty() ? head + tail : head + " (" + detail + ")" + tail;
  if (!age.empty()) out += " · " + age;
  return out;
}

std::string StatusWords::fitted(std::size_t cells) const {
  const std::string whole = text();
  if (term::display_width(whole) <= cells) return whole;
  if (!detail.empty()) {
    const StatusWords brief{head, "", tail, age};
    const std::size_t frame = term::display_width(brief.text()) + 3;  // " (" and ")"
    if (frame + 1 < cells)
      return StatusWords{head, term::shortened(detail, cells - frame), tail, age}.text();
    return brief.fitted(cells);
  }
  if (!age.empty()) return StatusWords{head, "", tail, ""}.fitted(cells);
  // A countdown cut short would read wrong: it goes whole, then the reason is shortened.
  return term::shortened(head, cells);
}

StatusWords failure_words(ErrorKind kind, const std::string& detail, bool key_given) {
  const Words& w = words_for(kind, key_given);
  switch (w.shown) {
    case Shown::detail: return {std::string(w.head), detail, "", ""};
    case Shown::fixed: return {std::string(w.head), std::string(w.fixed), "", ""};
    case Shown::nothing: break;
  }
  return {std::string(w.head), "", "", ""};
}

StatusWords feed_reason(const Connection& c) {
  switch (c.phase) {
    case FeedPhase::connecting:
      return {"connecting…", "", "", ""};
    case FeedPhase::waiting:
      return failure_words(c.reason, c.detail, c.key_given);
    case FeedPhase::open:
      break;
  }
  return {};
}

StatusWords feed_status(const Connection& c, FeedClock::time_point now) {
  if (c.phase != FeedPhase::open) {
    StatusWords out = feed_reason(c);
    if (c.phase == FeedPhase::waiting && c.next_attempt)
      out.tail = " · retry in " + std::to_string(seconds_left(*c.next_attempt, now)) + " s";
    out.age = age_words(c, now);
    return out;
  }
  if (now - c.last_data < NO_DATA_AFTER) return {};
  return {"no data for " + age_text(now - c.last_data), "", "", ""};
}

std::optional<FeedClock::time_point> feed_status_changes(const Connection& c,
                                                         FeedClock::time_point now) {
  if (c.phase != FeedPhase::open) {
    std::optional<FeedClock::time_point> countdown;
    if (c.phase == FeedPhase::waiting && c.next_attempt) {
      const std::int64_t left = seconds_left(*c.next_attempt, now);
      if (left > 0) countdown = *c.next_attempt - seconds(left - 1);
    }
    if (!c.data_seen) return countdown;
    return earliest(countdown, next_age(*c.data_seen, std::max(now, *c.data_seen)));
  }
  if (now - c.last_data < NO_DATA_AFTER) return c.last_data + NO_DATA_AFTER;
  return next_age(c.last_data, now);
}

}  // namespace tickvane::ui
