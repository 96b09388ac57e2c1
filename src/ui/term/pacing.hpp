#pragma once
// Paces frames to the terminal's link: at most one frame in flight between the
// program and the terminal. After a frame the terminal is asked for a
// device-status report, which it answers only once it has read everything
// before the request; the next frame waits for that answer, so whatever
// changes meanwhile goes out merged into one frame instead of piling up in a
// slow link's buffer.
//
// A terminal that has answered once is one that answers: a late answer means
// a slow link, so the wait grows with the round trips seen and the bytes still
// on their way. Only a terminal never heard to answer gets frames at the
// normal rate.
#include <chrono>
#include <cstddef>
#include <string_view>

namespace tickvane::term {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Device-status request; terminals of the xterm family, tmux, screen and
  // the Linux console answer it with ESC [ 0 n.
  static constexpr std::string_view REQUEST = "\x1b[5n";
  // How long a terminal not yet heard to answer gets before it counts as one
  // that never does; frames then go out at once and it is asked no more until
  // that answer comes after all. The least any wait is.
  static constexpr std::chrono::milliseconds FIRST_BOUND{250};
  // The longest wait for an answer that is overdue: one frame then goes out
  // (the screen moves on even if an answer was lost), and the wait for the
  // answer goes on, doubled, up to this.
  static constexpr std::chrono::milliseconds LONGEST_BOUND{30'000};

  // True when a frame may be written now: none is in flight, or its answer is
  // overdue (one frame then, for a terminal that answers; every frame from
  // then on for one never heard to answer).
  bool may_write(Clock::time_point now);
  // When the frame in flight stops holding the next one back if no answer
  // comes; meaningful while may_write() is false.
  Clock::time_point deadline() const { return deadline_; }
  // True while a frame waits for its answer.
  bool in_flight() const { return asking_ && awaiting_; }

  // Whether the request is to follow the frame about to be written.
  bool asks() const { return asking_ && !awaiting_; }
  // `bytes` were written at `now`, the request among them when `asked`.
  void wrote(Clock::time_point now, std::size_t bytes, bool asked);
  // An answer arrived at `now`. One that comes after the bound is the reason
  // to think the terminal answers after all: asking starts again.
  void answered(Clock::time_point now);

  // The terminal may be another one (it was given back and taken again):
  // ask it afresh.
  void reset() { *this = Pacer{}; }

 private:
  // How long to wait for the answer to a request with everything written so
  // far still to cross, judged by the last round trip.
  Clock::duration bound() const;

  bool heard_ = false;  // an answer came since the terminal was taken
  bool asking_ = true;  // the terminal answers, as far as we know
  bool awaiting_ = false;  // a request was written and not answered yet
  Clock::time_point asked_at_{};
  Clock::time_point deadline_{};
  Clock::duration wait_{};  // how long the last wait was
  // Bytes: all written, those written when the request in flight was, and
  // those the terminal has read for certain (up to the last answered request).
  std::size_t written_ = 0, written_at_ask_ = 0, read_ = 0;
  // The last answered request: its round trip and the bytes it waited for.
  Clock::duration last_trip_{};
  std::size_t last_bytes_ = 0;
};

}  // namespace tickvane::term
