#pragma once
// The terminal itself: raw mode, the alternate screen with mouse reporting,
// its size, waiting for input and resizes, job control, and the pace at which
// frames may go out. One Terminal is entered at a time.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "ui/term/background.hpp"
#include "ui/term/buffer.hpp"
#include "ui/term/input.hpp"
#include "ui/term/pacing.hpp"
#include "ui/term/wakeup.hpp"

namespace tickvane::term {

class Terminal {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Terminal(int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);
  ~Terminal();  // restores, ignoring failures
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Switches to raw mode (no echo, no line editing, no signal keys: Ctrl+C
  // is a key), then to the alternate screen with mouse reporting. Started in
  // the background, it first stops until the shell brings it to the
  // foreground, as any read of the terminal would. From here until restore(),
  // every signal that ends the process gives the terminal back first, SIGTSTP
  // suspends (see suspend()) and SIGCONT takes the terminal again.
  Status enter();

  // Gives the terminal back: raw mode off, the alternate screen left, mouse
  // reporting off, the cursor shown. A terminal that stopped reading holds it
  // for a fraction of a second at most. Tries every step and reports the
  // first failure; does nothing when the terminal is not entered.
  Status restore();

  // Ctrl+Z: gives the terminal back as restore() does and stops the process
  // group, as the shell's Ctrl+Z stops other programs. Once continued (and in
  // the foreground), takes the terminal again; the screen's contents are then
  // unknown. A group with no shell to continue it is not stopped.
  Status suspend();

  // From now until restore(): when SIGTERM, SIGHUP or SIGINT ends the process, the terminal
  // is given back, then 8 bytes (an eventfd's 1) are written to `ask_fd` and the end waits,
  // half a second at most, for `done_fd` to turn readable; time for the caller to end what
  // it holds open as it would on its own way out. The descriptors must stay open until then.
  void notify_before_ending(int ask_fd, int done_fd);

  // Asks the entered terminal for its background colour and waits for the
  // answer `bound` at most, less where the terminal shows it gives none (its
  // answer to a request sent after the question comes first). Empty when no
  // answer came in time. Keys typed meanwhile are kept for next_event.
  Result<std::optional<Rgb>> ask_background(std::chrono::milliseconds bound);

  // Columns and rows, as Rect{0, 0, columns, rows}.
  Result<Rect> size() const;

  // Waits until `deadline` for one event: a key, a mouse report, a resize
  // (carrying the new size, or 0x0 when it cannot be read) or a repaint (the
  // terminal was given back and taken again). Empty when nothing came in
  // time, at once when `wake` is given and its descriptor is readable (the
  // caller clears the wake-up), and when the answer that lets the next frame
  // out arrives.
  Result<std::optional<Event>> next_event(Clock::time_point deadline, Wakeup* wake = nullptr);
  // The same with a timeout from now.
  Result<std::optional<Event>> next_event(std::chrono::milliseconds timeout, Wakeup* wake = nullptr) {
    return next_event(Clock::now() + timeout, wake);
  }

  // Whether a frame may be written now: the terminal has read the last one
  // (see Pacer), or does not say so.
  bool may_write() { return pacer_.may_write(Clock::now()); }
  // While may_write() is false: when it turns true if no answer comes first.
  Clock::time_point write_deadline() const { return pacer_.deadline(); }

  // Writes one frame's bytes in one write, followed by the request whose
  // answer paces the next frame; nothing at all for an empty frame.
  Status write_frame(std::string& frame);

  int output_fd() const { return out_fd_; }

  // How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
  static constexpr std::chrono::milliseconds ESC_TIMEOUT{100};
  // A deadline that never comes.
  static constexpr Clock::time_point NEVER = Clock::time_point::max();

 private:
  Status take();
  Status wait_foreground();
  Status give_back();
  Status read_input();
  Result<std::optional<Event>> signal_event();
  bool take_answers();

  int in_fd_;
  int out_fd_;
  int wake_[2] = {-1, -1};  // the signal handlers write a byte to wake_[1]
  bool entered_ = false;    // between enter() and restore()
  bool taken_ = false;      // raw mode and the alternate screen are on
  termios saved_{};
  unsigned continues_seen_ = 0;
  InputDecoder decoder_;
  std::deque<Event> held_;  // decoded while asking the terminal, not yet handed out
  Pacer pacer_;
  Clock::time_point last_input_{};
};

}  // namespace tickvane::term
