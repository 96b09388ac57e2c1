#include "ui/term/pacing.hpp"

#include <algorithm>

namespace tickvane::term {

bool Pacer::may_write(Clock::time_point now) {
  if (!in_flight()) return true;
  if (now < deadline_) return false;
  // Never heard to answer: frames go out at the normal rate from here; the
  // request stays counted, so that its late answer is known for what it is.
  if (!heard_) asking_ = false;
  return true;
}

Pacer::Clock::duration Pacer::bound() const {
  if (!heard_) return FIRST_BOUND;
  // The link carried last_bytes_ in last_trip_; what is on its way now takes
  // as long at that rate, and a round trip at the least. Twice that, for a
  // link whose rate varies.
  const auto in_flight = static_cast<double>(written_ - read_);
  const auto crossing = std::chrono::duration_cast<Clock::duration>(
      last_trip_ * (in_flight / static_cast<double>(std::max<std::size_t>(last_bytes_, 1))));
  return std::clamp<Clock::duration>(2 * std::max(last_trip_, crossing), FIRST_BOUND, LONGEST_BOUND);
}

void Pacer::wrote(Clock::time_point now, std::size_t bytes, bool asked) {
  written_ += bytes;
  if (asked) {
    awaiting_ = true;
    asked_at_ = now;
    written_at_ask_ = written_;
    wait_ = bound();
  } else if (in_flight() && now >= deadline_) {
    // The frame let out past an overdue answer: the answer is still awaited,
    // for longer, since the link is slower than it was.
    wait_ = std::clamp<Clock::duration>(std::max(2 * wait_, bound()), FIRST_BOUND, LONGEST_BOUND);
  } else {
    return;
  }
  deadline_ = now + wait_;
}

void Pacer::answered(Clock::time_point now) {
  if (!awaiting_) return;  // one we did not ask for, or from before a reset
  awaiting_ = false;
  asking_ = true;
  heard_ = true;
  // The round trip of a frame times the link as it is now.
  last_trip_ = now - asked_at_;
  last_bytes_ = written_at_ask_ - read_;
  read_ = written_at_ask_;
}

}  // namespace tickvane::term
