#include "ui/term/pacing.hpp"

#include <algorithm>

namespace tickvane::term {

bool Pacer::may_write(Clock::time_point now) {
  if (!in_flight()) return true;
  if (now < deadline()) return false;
  // Frames go out at the normal rate from here; the request stays counted,
  // so that its late answer is known for what it is.
  asking_ = false;
  return true;
}

void Pacer::asked(Clock::time_point now) {
  awaiting_ = true;
  asked_at_ = now;
}

void Pacer::answered(Clock::time_point now) {
  if (!awaiting_) return;  // one we did not ask for, or from before a reset
  awaiting_ = false;
  asking_ = true;
  // The round trip of a frame times the link as it is now.
  bound_ = std::clamp<Clock::duration>(2 * (now - asked_at_), FIRST_BOUND, LONGEST_BOUND);
}

}  // namespace tickvane::term
