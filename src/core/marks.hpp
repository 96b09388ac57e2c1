#pragma once
// What moved lately, and when, as the client saw it: a record's last change of
// price and its latest new high of the day. A mark shows for a while after its
// time and then ends by the clock, so whoever draws it can also say when the
// screen next changes without a new message.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/connection.hpp"
#include "core/records.hpp"

namespace tickvane::core {

// How long a changed price or a new high flashes, and a symbol new to the view is marked.
inline constexpr std::chrono::milliseconds FLASH_FOR{1000};
inline constexpr std::chrono::seconds NEW_FOR{10};

enum class Move : std::uint8_t { up, down };

// Whether a mark set at `since` shows at `now`, for `span` from then.
inline bool lit(std::optional<FeedClock::time_point> since, FeedClock::duration span,
                FeedClock::time_point now) {
  return since && now >= *since && now < *since + span;
}

// The earlier of two times, either of which may be none.
inline std::optional<FeedClock::time_point> earlier(std::optional<FeedClock::time_point> a,
                                                    std::optional<FeedClock::time_point> b) {
  if (!a || !b) return a ? a : b;
  return std::min(*a, *b);
}

// The earlier of `soonest` and the end of a mark set at `since` for `span`, when
// that end is still to come at `now`.
inline std::optional<FeedClock::time_point> sooner(std::optional<FeedClock::time_point> soonest,
                                                   std::optional<FeedClock::time_point> since,
                                                   FeedClock::duration span,
                                                   FeedClock::time_point now) {
  if (!since || *since + span <= now) return soonest;
  return earlier(soonest, *since + span);
}

// Kept beside each record: when its price last changed and which way, and when
// its count of new highs last rose. A record stored for the first time has
// neither: the client did not see it move.
class RecordMarks {
 public:
  std::optional<FeedClock::time_point> last_moved() const { return at(last_moved_); }
  Move last_move() const { return move_; }
  std::optional<FeedClock::time_point> hod_broke() const { return at(hod_broke_); }

  // Notes what `next` changes of `before`, the record it replaces, at `now`. A
  // count of highs back at 0 is a new day: the break seen before is forgotten.
  void note(const SymbolRow& before, const SymbolRow& next, FeedClock::time_point now) {
    if (next.last != before.last) {
      last_moved_ = stamp(now);
      move_ = next.last > before.last ? Move::up : Move::down;
    }
    if (next.hodc > before.hodc)
      hod_broke_ = stamp(now);
    else if (next.hodc == 0)
      hod_broke_ = NONE;
  }

  bool operator==(const RecordMarks&) const = default;

 private:
  // Times as counts of the clock, NONE for none: three words beside each record.
  static constexpr FeedClock::rep NONE = std::numeric_limits<FeedClock::rep>::min();
  static FeedClock::rep stamp(FeedClock::time_point t) { return t.time_since_epoch().count(); }
  static std::optional<FeedClock::time_point> at(FeedClock::rep r) {
    if (r == NONE) return std::nullopt;
    return FeedClock::time_point(FeedClock::duration(r));
  }

  FeedClock::rep last_moved_ = NONE;
  FeedClock::rep hod_broke_ = NONE;
  Move move_ = Move::up;
};

// Which of a record's cells a frame at `now` marks: its Last flashing in the
// direction of the change, its count of highs flashing for a new one, its
// symbol as new to the view (which the list shown decides, not the record).
struct ShownMarks {
  std::optional<Move> last;
  bool high = false;
  bool fresh = false;

  bool operator==(const ShownMarks&) const = default;
};

// The record's own marks at `now`.
inline ShownMarks shown_marks(const RecordMarks& marks, FeedClock::time_point now) {
  ShownMarks out;
  if (lit(marks.last_moved(), FLASH_FOR, now)) out.last = marks.last_move();
  out.high = lit(marks.hod_broke(), FLASH_FOR, now);
  return out;
}

// When shown_marks of these marks next changes after `now` with the clock alone.
inline std::optional<FeedClock::time_point> marks_change(const RecordMarks& marks,
                                                         FeedClock::time_point now) {
  return sooner(sooner(std::nullopt, marks.last_moved(), FLASH_FOR, now), marks.hod_broke(),
                FLASH_FOR, now);
}

}  // namespace tickvane::core
