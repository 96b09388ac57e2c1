#include "ui/term/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "ui/term/io.hpp"

namespace tickvane::term {
namespace {

// Alternate screen, then press/release, button-motion, any-motion, extended and SGR mouse reports.
constexpr std::string_view kEnterBytes =
    "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
// Leave the alternate screen, mouse reporting off in reverse order, cursor visible.
constexpr std::string_view kLeaveBytes =
    "\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h";

constexpr std::array<int, 3> kFatalSignals{SIGTERM, SIGHUP, SIGINT};

// What the signal handlers need, set up before they are installed.
struct SignalState {
  volatile std::sig_atomic_t armed = 0;  // the terminal is ours to give back
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  volatile std::sig_atomic_t wake_fd = -1;
  std::array<struct sigaction, kFatalSignals.size()> old_fatal{};
  std::array<bool, kFatalSignals.size()> handled{};
  struct sigaction old_winch {};
};
SignalState g_state;
bool g_in_use = false;  // one entered Terminal at a time

extern "C" void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  if (g_state.armed) {
    // Async-signal-safe only: tcsetattr and write. Doing this again after a
    // restore that was under way is harmless.
    ::tcsetattr(g_state.in_fd, TCSANOW, &g_state.saved);
    const char* p = kLeaveBytes.data();
    std::size_t left = kLeaveBytes.size();
    while (left > 0) {
      const ssize_t n = ::write(g_state.out_fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  errno = saved_errno;
  // SA_RESETHAND put the default action back: the process ends by this
  // signal, with the status a shell shows as 128 + the signal number.
  ::raise(sig);
}

extern "C" void on_winch(int) {
  const int saved_errno = errno;
  const int fd = g_state.wake_fd;
  if (fd >= 0) {
    [[maybe_unused]] const auto n = ::write(fd, "w", 1);  // a full pipe already says "resized"
  }
  errno = saved_errno;
}

Error errno_error(const char* what, int err) { return Error(what, Error(errno_text(err))); }

void install_handlers() {
  struct sigaction fatal {};
  fatal.sa_handler = on_fatal_signal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    ::sigaction(kFatalSignals[i], nullptr, &g_state.old_fatal[i]);
    // A signal the caller chose to ignore (nohup) stays ignored.
    g_state.handled[i] = g_state.old_fatal[i].sa_handler != SIG_IGN;
    if (g_state.handled[i]) ::sigaction(kFatalSignals[i], &fatal, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = on_winch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &g_state.old_winch);
}

void remove_handlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (g_state.handled[i]) ::sigaction(kFatalSignals[i], &g_state.old_fatal[i], nullptr);
  }
  ::sigaction(SIGWINCH, &g_state.old_winch, nullptr);
}

termios raw_mode(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // Output processing stays as it was: the screen writer sends no newlines,
  // and anything else printed keeps its usual line endings.
  return t;
}

}  // namespace

Terminal::Terminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

Terminal::~Terminal() {
  static_cast<void>(restore());  // a destructor has no one to report to
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

Status Terminal::enter() {
  if (entered_) return ok_status();
  if (g_in_use) return Error("Switching the terminal to raw mode failed: it is already in use");
  if (::tcgetattr(in_fd_, &saved_) != 0) {
    return errno_error("Switching the terminal to raw mode failed", errno);
  }
  if (wake_[0] < 0 && ::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
    return errno_error("Setting up the resize signal failed", errno);
  }
  g_state.in_fd = in_fd_;
  g_state.out_fd = out_fd_;
  g_state.saved = saved_;
  g_state.wake_fd = wake_[1];
  g_state.armed = 1;
  g_in_use = true;
  entered_ = true;
  install_handlers();

  const termios raw = raw_mode(saved_);
  if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) {
    return errno_error("Switching the terminal to raw mode failed", errno);
  }
  return write_all(out_fd_, kEnterBytes);
}

Status Terminal::restore() {
  if (!entered_) return ok_status();
  Status result = ok_status();
  if (::tcsetattr(in_fd_, TCSANOW, &saved_) != 0) {
    result = errno_error("Switching raw mode off failed", errno);
  }
  if (auto written = write_all(out_fd_, kLeaveBytes); !written && result) result = written;
  // Disarmed only now: a signal during the steps above still restores.
  g_state.armed = 0;
  remove_handlers();
  g_state.wake_fd = -1;
  g_in_use = false;
  entered_ = false;
  return result;
}

Result<Rect> Terminal::size() const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 && ::ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) {
    return errno_error("Reading the terminal size failed", errno);
  }
  if (ws.ws_col == 0 || ws.ws_row == 0) return Error("Reading the terminal size failed: size is 0");
  return Rect{0, 0, ws.ws_col, ws.ws_row};
}

ResizeEvent Terminal::take_resize() {
  char drain[64];
  while (::read(wake_[0], drain, sizeof drain) > 0) {
  }
  const auto s = size();
  return s ? ResizeEvent{s->width, s->height} : ResizeEvent{};
}

Status Terminal::read_input() {
  char chunk[4096];
  const ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
  if (n > 0) {
    decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    last_input_ = std::chrono::steady_clock::now();
    return ok_status();
  }
  if (n == 0) return Error("Reading the terminal failed: end of input");
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return ok_status();
  return errno_error("Reading the terminal failed", errno);
}

Result<std::optional<Event>> Terminal::next_event(std::chrono::milliseconds timeout,
                                                  Wakeup* wake) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  auto escape_due = [&] { return decoder_.pending() && Clock::now() >= last_input_ + kEscTimeout; };
  while (true) {
    if (auto event = decoder_.next()) return std::optional<Event>(std::move(*event));
    if (escape_due()) {
      if (auto event = decoder_.expire()) return std::optional<Event>(std::move(*event));
    }
    auto until = deadline;
    if (decoder_.pending()) until = std::min(until, last_input_ + kEscTimeout);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(until - Clock::now(), Clock::duration::zero()));

    // Input first, then a resize, then the caller's wake-up; a descriptor
    // that is not there (-1) is skipped by poll.
    std::array<pollfd, 3> fds{pollfd{in_fd_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0},
                              pollfd{wake ? wake->fd() : -1, POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno_error("Waiting for terminal input failed", errno);
    }
    if (fds[0].revents != 0) {
      if (auto status = read_input(); !status) return status.error();
      continue;
    }
    if (fds[1].revents != 0) return std::optional<Event>(take_resize());
    if (fds[2].revents != 0) {
      wake->clear();
      return std::optional<Event>();
    }
    if (Clock::now() >= deadline && !escape_due()) return std::optional<Event>();
  }
}

}  // namespace tickvane::term
