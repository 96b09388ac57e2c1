#pragma once
// Paces frames to the terminal's link: at most one frame in flight between the
// program and the terminal. After a frame the terminal is asked for a
// device-status report, which it answers only once it has read everything
// before the request; the next frame waits for that answer, so whatever
// changes meanwhile goes out merged into one frame instead of piling up in a
// slow link's buffer.
#include <chrono>
#include <string_view>

namespace tickvane::term {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Device-status request; terminals of the xterm family, tmux, screen and
  // the Linux console answer it with ESC [ 0 n.
  static constexpr std::string_view REQUEST = "\x1b[5n";
  // How long a terminal not yet heard to answer gets before it counts as one
  // that never does; frames then go out at once and it is asked no more.
  static constexpr std::chrono::milliseconds FIRST_BOUND{250};
  // A terminal that has answered gets twice its last round trip, within these.
  static constexpr std::chrono::milliseconds LONGEST_BOUND{2000};

  // True when a frame may be written now: none is in flight, or its answer is
  // overdue (the terminal then counts as one that does not answer).
  bool may_write(Clock::time_point now);
  // When the frame in flight stops holding the next one back if no answer
  // comes; meaningful while may_write() is false.
  Clock::time_point deadline() const { return asked_at_ + bound_; }
  // True while a frame waits for its answer.
  bool in_flight() const { return asking_ && awaiting_; }

  // Whether the request is to follow the frame about to be written.
  bool asks() const { return asking_; }
  // A frame followed by the request was written at `now`.
  void asked(Clock::time_point now);
  // An answer arrived at `now`. One that comes after the bound is the reason
  // to think the terminal answers after all: asking starts again.
  void answered(Clock::time_point now);

  // The terminal may be another one (it was given back and taken again):
  // ask it afresh.
  void reset() { *this = Pacer{}; }

 private:
  bool asking_ = true;  // the terminal answers, as far as we know
  bool awaiting_ = false;  // a request was written and not answered yet
  Clock::time_point asked_at_{};
  Clock::duration bound_ = FIRST_BOUND;
};

}  // namespace tickvane::term
