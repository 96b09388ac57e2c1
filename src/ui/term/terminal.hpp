#pragma once
// The terminal itself: raw mode, the alternate screen with mouse reporting,
// its size, and waiting for input and resizes. One Terminal is entered at a time.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/error.hpp"
#include "ui/term/buffer.hpp"
#include "ui/term/input.hpp"
#include "ui/term/wakeup.hpp"

namespace tickvane::term {

class Terminal {
 public:
  explicit Terminal(int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);
  ~Terminal();  // restores, ignoring failures
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Switches to raw mode (no echo, no line editing, no signal keys: Ctrl+C
  // is a key), then to the alternate screen with mouse reporting. From here
  // until restore(), SIGTERM, SIGHUP and SIGINT give the terminal back before
  // they end the process.
  Status enter();

  // Gives the terminal back: raw mode off, the alternate screen left, mouse
  // reporting off, the cursor shown. Tries every step and reports the first
  // failure; does nothing when the terminal is not entered.
  Status restore();

  // Columns and rows, as Rect{0, 0, columns, rows}.
  Result<Rect> size() const;

  // Waits up to timeout for one event: a key, a mouse report, or a resize
  // (carrying the new size, or 0x0 when it cannot be read). Empty when
  // nothing came in time, or at once when `wake` is given and was notified;
  // that wake-up is then cleared, so what it announced is visible on return.
  Result<std::optional<Event>> next_event(std::chrono::milliseconds timeout,
                                          Wakeup* wake = nullptr);

  int output_fd() const { return out_fd_; }

  // How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
  static constexpr std::chrono::milliseconds kEscTimeout{100};

 private:
  Status read_input();
  ResizeEvent take_resize();

  int in_fd_;
  int out_fd_;
  int wake_[2] = {-1, -1};  // SIGWINCH writes a byte to wake_[1]
  bool entered_ = false;
  termios saved_{};
  InputDecoder decoder_;
  std::chrono::steady_clock::time_point last_input_{};
};

}  // namespace tickvane::term
