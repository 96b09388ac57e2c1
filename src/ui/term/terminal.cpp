#include "ui/term/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "ui/term/io.hpp"

namespace tickvane::term {
namespace {

// Alternate screen, then press/release, button-motion, any-motion, extended and SGR mouse reports.
constexpr std::string_view ENTER_BYTES =
    "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
// Leave the alternate screen, mouse reporting off in reverse order, cursor visible.
constexpr std::string_view LEAVE_BYTES =
    "\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h";
// The longest the terminal may hold the way out: a stalled one loses the bytes.
constexpr int GIVE_BACK_LIMIT_MS = 200;
// The longest a polite ending waits for whoever was told of it (see notify_before_ending).
constexpr int ENDING_NOTICE_LIMIT_MS = 500;
// The signals that ask the program to end, as q does, rather than report a fault or a limit.
constexpr std::array POLITE_ENDINGS{SIGTERM, SIGHUP, SIGINT};

// Every signal whose default action ends the process, besides the real-time ones.
constexpr std::array FATAL_SIGNALS{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                                   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE,
                                   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                   SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
// Raised by the processor at an instruction, which runs again when the handler returns.
constexpr std::array FAULTS{SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// What the signal handlers need, set up before they are installed. The run
// time's threads block the signals sent to the process, so the handlers run
// on the thread that owns the terminal.
struct SignalState {
  std::atomic<bool> armed{false};  // the terminal is ours to give back
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  std::atomic<int> wake_fd{-1};
  std::atomic<bool> resized{false};
  std::atomic<bool> stop_asked{false};
  std::atomic<unsigned> continues{0};
  std::atomic<int> ending_ask_fd{-1};   // told of a polite ending
  std::atomic<int> ending_done_fd{-1};  // readable once that has been seen to
  std::array<struct sigaction, NSIG> old{};
  std::array<bool, NSIG> handled{};
  bool tstp_ignored = false;  // the caller chose no job control
};
SignalState g_state;
bool g_in_use = false;  // one entered Terminal at a time

// Async-signal-safe: tcsetattr and bounded writes only.
void give_back_now() noexcept {
  ::tcsetattr(g_state.in_fd, TCSANOW, &g_state.saved);
  write_within(g_state.out_fd, LEAVE_BYTES, GIVE_BACK_LIMIT_MS);
}

bool is_fault(int sig) { return std::find(FAULTS.begin(), FAULTS.end(), sig) != FAULTS.end(); }

// Async-signal-safe: a write and a bounded poll. Once only: a second such signal ends at once.
void tell_of_ending(int sig) noexcept {
  if (std::find(POLITE_ENDINGS.begin(), POLITE_ENDINGS.end(), sig) == POLITE_ENDINGS.end()) return;
  const int ask = g_state.ending_ask_fd.exchange(-1);
  const int done = g_state.ending_done_fd.exchange(-1);
  if (ask < 0 || done < 0) return;
  const std::uint64_t one = 1;
  if (::write(ask, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) return;
  pollfd p{done, POLLIN, 0};
  [[maybe_unused]] const int ready = ::poll(&p, 1, ENDING_NOTICE_LIMIT_MS);
}

extern "C" void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_state.armed.exchange(false)) give_back_now();
  tell_of_ending(sig);
  // The action from before (the default, unless a tool such as a sanitizer
  // set its own) then ends the process as this signal would: a fault comes
  // back as its instruction runs again, anything else is sent again and
  // arrives once this handler returns.
  ::sigaction(sig, &g_state.old[static_cast<std::size_t>(sig)], nullptr);
  errno = saved_errno;
  if (!(is_fault(sig) && info->si_code > 0)) ::raise(sig);
}

void poke() noexcept {
  const int fd = g_state.wake_fd.load();
  if (fd >= 0) {
    [[maybe_unused]] const auto n = ::write(fd, "s", 1);  // a full pipe is readable already
  }
}

extern "C" void on_job_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGWINCH) g_state.resized = true;
  if (sig == SIGTSTP) g_state.stop_asked = true;
  if (sig == SIGCONT) ++g_state.continues;
  poke();
  errno = saved_errno;
}

Error errno_error(const char* what, int err) { return Error(what, Error(errno_text(err))); }

// Installs `action` for sig unless the caller chose to ignore it (nohup).
void handle(int sig, const struct sigaction& action) {
  const auto i = static_cast<std::size_t>(sig);
  ::sigaction(sig, nullptr, &g_state.old[i]);
  g_state.handled[i] = g_state.old[i].sa_handler != SIG_IGN;
  if (g_state.handled[i]) ::sigaction(sig, &action, nullptr);
}

void install_handlers() {
  struct sigaction fatal {};
  fatal.sa_sigaction = on_fatal_signal;
  sigfillset(&fatal.sa_mask);  // one at a time, and no stop while giving the terminal back
  fatal.sa_flags = SA_SIGINFO;
  for (int sig : FATAL_SIGNALS) handle(sig, fatal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, fatal);

  struct sigaction job {};
  job.sa_handler = on_job_signal;
  sigemptyset(&job.sa_mask);
  job.sa_flags = SA_RESTART;
  for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) handle(sig, job);
  g_state.tstp_ignored = !g_state.handled[SIGTSTP];
}

void remove_handlers() {
  for (std::size_t sig = 1; sig < g_state.handled.size(); ++sig) {
    if (g_state.handled[sig]) ::sigaction(static_cast<int>(sig), &g_state.old[sig], nullptr);
    g_state.handled[sig] = false;
  }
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
    return errno_error("Setting up the terminal signals failed", errno);
  }
  g_state.in_fd = in_fd_;
  g_state.out_fd = out_fd_;
  g_state.saved = saved_;
  g_state.wake_fd = wake_[1];
  g_state.resized = false;
  g_state.stop_asked = false;
  g_in_use = true;
  entered_ = true;
  install_handlers();
  return take();
}

Status Terminal::wait_foreground() {
  for (;;) {
    const pid_t owner = ::tcgetpgrp(in_fd_);
    if (owner < 0 || owner == ::getpgrp()) return ok_status();
    // What a read from the background does: stop until the shell brings
    // this job to the foreground (or continues it in the background again).
    const unsigned before = g_state.continues;
    ::kill(0, SIGTTOU);
    if (g_state.continues == before) {
      return Error("Switching the terminal to raw mode failed: another job has the terminal");
    }
  }
}

Status Terminal::take() {
  if (Status s = wait_foreground(); !s) return s;
  continues_seen_ = g_state.continues;
  pacer_.reset();  // the shell, or another terminal, may be the one we meet now
  g_state.armed = true;  // before the first change, so that a signal undoes it
  const termios raw = raw_mode(saved_);
  if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) {
    return errno_error("Switching the terminal to raw mode failed", errno);
  }
  taken_ = true;
  return write_all(out_fd_, ENTER_BYTES);
}

Status Terminal::give_back() {
  Status result = ok_status();
  if (::tcsetattr(in_fd_, TCSANOW, &saved_) != 0) {
    result = errno_error("Switching raw mode off failed", errno);
  }
  if (!write_within(out_fd_, LEAVE_BYTES, GIVE_BACK_LIMIT_MS) && result) {
    result = Error("Writing to the terminal failed", Error("it is not taking output"));
  }
  // Disarmed only now: a signal during the steps above still gives it back.
  g_state.armed = false;
  taken_ = false;
  return result;
}

void Terminal::notify_before_ending(int ask_fd, int done_fd) {
  g_state.ending_done_fd = done_fd;
  g_state.ending_ask_fd = ask_fd;
}

Status Terminal::restore() {
  if (!entered_) return ok_status();
  Status result = taken_ ? give_back() : ok_status();
  remove_handlers();
  g_state.ending_ask_fd = -1;
  g_state.ending_done_fd = -1;
  g_state.wake_fd = -1;
  g_in_use = false;
  entered_ = false;
  return result;
}

Status Terminal::suspend() {
  if (!taken_ || g_state.tstp_ignored) return ok_status();
  // Best effort: stopping matters more than the bytes of a stalled terminal.
  static_cast<void>(give_back());
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &stop, &ours);
  // The whole group stops, as for Ctrl+Z in cooked mode; this returns once
  // it is continued. A group whose shell has gone discards the stop.
  ::kill(0, SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
  g_state.stop_asked = false;
  return take();
}

Result<Rect> Terminal::size() const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 && ::ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) {
    return errno_error("Reading the terminal size failed", errno);
  }
  if (ws.ws_col == 0 || ws.ws_row == 0) return Error("Reading the terminal size failed: size is 0");
  return Rect{0, 0, ws.ws_col, ws.ws_row};
}

Result<std::optional<Event>> Terminal::signal_event() {
  if (g_state.stop_asked.exchange(false)) {
    if (Status s = suspend(); !s) return s.error();
    return std::optional<Event>(RepaintEvent{});
  }
  if (g_state.continues != continues_seen_) {
    // Continued after a stop this program did not ask for: whoever had the
    // terminal meanwhile may have changed its modes and screen.
    if (Status s = take(); !s) return s.error();
    return std::optional<Event>(RepaintEvent{});
  }
  if (g_state.resized.exchange(false)) {
    const auto s = size();
    return std::optional<Event>(s ? ResizeEvent{s->width, s->height} : ResizeEvent{});
  }
  return std::optional<Event>();
}

Status Terminal::read_input() {
  char chunk[4096];
  const ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
  if (n > 0) {
    decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    last_input_ = Clock::now();
    return ok_status();
  }
  if (n == 0) return Error("Reading the terminal failed: end of input");
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return ok_status();
  return errno_error("Reading the terminal failed", errno);
}

Status Terminal::write_frame(std::string& frame) {
  if (frame.empty()) return ok_status();
  const bool ask = pacer_.asks();
  if (ask) frame += Pacer::REQUEST;
  Status status = write_all(out_fd_, frame);
  if (status) pacer_.wrote(Clock::now(), frame.size(), ask);
  return status;
}

// Hands the answers the decoder took to the pacer; true when one of them
// let the next frame out.
bool Terminal::take_answers() {
  if (decoder_.take_answers() == 0) return false;
  const bool held = pacer_.in_flight();
  pacer_.answered(Clock::now());  // one request at a time is ever unanswered
  return held && !pacer_.in_flight();
}

Result<std::optional<Rgb>> Terminal::ask_background(std::chrono::milliseconds bound) {
  std::string question(BACKGROUND_QUERY);
  question += ATTRIBUTES_REQUEST;
  if (Status s = write_all(out_fd_, question); !s) return s.error();
  const Clock::time_point deadline = Clock::now() + bound;
  decoder_.take_attributes();  // only answers to this request count
  for (;;) {
    while (std::optional<Event> event = decoder_.next()) held_.push_back(std::move(*event));
    if (std::optional<Rgb> colour = decoder_.take_background()) return colour;
    if (decoder_.take_attributes() > 0) return std::optional<Rgb>();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::optional<Rgb>();
    pollfd fd{in_fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return errno_error("Waiting for terminal input failed", errno);
    if (ready > 0) {
      if (Status s = read_input(); !s) return s.error();
    }
  }
}

Result<std::optional<Event>> Terminal::next_event(Clock::time_point deadline, Wakeup* wake) {
  auto escape_due = [&] { return decoder_.pending() && Clock::now() >= last_input_ + ESC_TIMEOUT; };
  if (!held_.empty()) {
    Event event = std::move(held_.front());
    held_.pop_front();
    return std::optional<Event>(std::move(event));
  }
  while (true) {
    std::optional<Event> decoded = decoder_.next();
    const bool released = take_answers();
    if (decoded) return decoded;
    if (released) return std::optional<Event>();
    if (auto event = signal_event(); !event || *event) return event;
    if (escape_due()) {
      if (auto event = decoder_.expire()) return std::optional<Event>(std::move(*event));
    }
    auto until = deadline;
    if (decoder_.pending()) until = std::min(until, last_input_ + ESC_TIMEOUT);
    int wait_ms = -1;  // no deadline: as long as it takes
    if (until != NEVER) {
      wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
          std::chrono::ceil<std::chrono::milliseconds>(
              std::max(until - Clock::now(), Clock::duration::zero()))
              .count(),
          24 * 3600 * 1000));
    }

    // Input first, then the signals, then the caller's wake-up; a descriptor
    // that is not there (-1) is skipped by poll.
    std::array<pollfd, 3> fds{pollfd{in_fd_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0},
                              pollfd{wake ? wake->fd() : -1, POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno_error("Waiting for terminal input failed", errno);
    }
    if (fds[0].revents != 0) {
      if (auto status = read_input(); !status) return status.error();
      continue;
    }
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      continue;  // the flags the handlers set say what happened
    }
    if (fds[2].revents != 0) return std::optional<Event>();
    if (Clock::now() >= deadline && !escape_due()) return std::optional<Event>();
  }
}

}  // namespace tickvane::term
