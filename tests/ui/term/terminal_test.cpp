#include "ui/term/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>

#include "ui/term/io.hpp"

namespace tickvane::term {
namespace {

using namespace std::chrono_literals;

const std::string ENTER = "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
const std::string LEAVE = "\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h";

// A pseudo-terminal: the program side is `slave`, the "screen and keyboard" side is `master`.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty failed";
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  termios modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  void type(const std::string& bytes) const { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  // What the program wrote, read until it holds `want` or the time is up.
  std::string read_until(const std::string& want, std::chrono::milliseconds limit = 10s) const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      poll(&p, 1, 50);
      char chunk[1024];
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// A terminal over a fresh pseudo-terminal, already switched to raw mode.
class EnteredTerminal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(term.enter()); }
  Pty pty;
  Terminal term{pty.slave, pty.slave};
};

TEST(Terminal, EnterAndRestoreWriteTheSequencesInOrder) {
  Pty pty;
  const termios before = pty.modes();
  Terminal term(pty.slave, pty.slave);
  ASSERT_TRUE(term.enter());
  EXPECT_EQ(pty.read_until(ENTER), ENTER);

  const termios raw = pty.modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag, before.c_oflag) << "output processing is left alone";

  ASSERT_TRUE(term.restore());
  EXPECT_EQ(pty.read_until(LEAVE), LEAVE);
  EXPECT_TRUE(same_modes(pty.modes(), before));

  ASSERT_TRUE(term.restore());  // a second restore does nothing
  EXPECT_EQ(pty.read_until("\x1b", 300ms), "");
}

TEST(Terminal, DestructorRestores) {
  Pty pty;
  const termios before = pty.modes();
  {
    Terminal term(pty.slave, pty.slave);
    ASSERT_TRUE(term.enter());
  }
  EXPECT_EQ(pty.read_until(LEAVE), ENTER + LEAVE);
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

TEST(Terminal, FailsCleanlyWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Terminal term(fds[0], fds[1]);
  const Status entered = term.enter();
  ASSERT_FALSE(entered);
  EXPECT_EQ(entered.error().message, "Switching the terminal to raw mode failed");
  EXPECT_FALSE(term.size());
  EXPECT_TRUE(term.restore());
  close(fds[0]);
  close(fds[1]);
}

TEST(Terminal, OnlyOneEnteredAtATime) {
  Pty a, b;
  Terminal first(a.slave, a.slave), second(b.slave, b.slave);
  ASSERT_TRUE(first.enter());
  EXPECT_FALSE(second.enter());
  ASSERT_TRUE(first.restore());
  EXPECT_TRUE(second.enter());
}

TEST(Terminal, SizeFollowsTheTerminal) {
  Pty pty;
  Terminal term(pty.slave, pty.slave);
  ASSERT_TRUE(term.size());
  EXPECT_EQ(*term.size(), (Rect{0, 0, 100, 30}));
  winsize ws{};
  ws.ws_col = 0;
  ws.ws_row = 0;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  EXPECT_FALSE(term.size()) << "a 0x0 terminal has no usable size";
}

TEST_F(EnteredTerminal, KeysAndMouseArriveAsEvents) {
  pty.type("q\x03\x1b[<0;3;4M\x1b[A");
  std::vector<Event> got;
  for (int i = 0; i < 4; ++i) {
    auto e = term.next_event(5000ms);
    ASSERT_TRUE(e);
    ASSERT_TRUE(*e) << "event " << i;
    got.push_back(**e);
  }
  EXPECT_EQ(got[0], Event{char_key('q')});
  EXPECT_EQ(got[1], Event{char_key('c', MOD_CONTROL)});  // raw mode: Ctrl+C is a key
  EXPECT_EQ(got[2], Event{(MouseEvent{MouseKind::Down, MouseButton::Left, 2, 3, MOD_NONE})});
  EXPECT_EQ(got[3], Event{code_key(KeyCode::Up)});
}

TEST_F(EnteredTerminal, NothingWithinTheTimeoutIsNoEvent) {
  const auto start = std::chrono::steady_clock::now();
  auto e = term.next_event(30ms);
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST_F(EnteredTerminal, AWakeupEndsTheWaitWithNoEventAndInputComesFirst) {
  auto wake = Wakeup::create();
  ASSERT_TRUE(wake);
  (*wake)->notify();
  pty.type("x");
  auto e = term.next_event(60s, wake->get());
  ASSERT_TRUE(e);
  ASSERT_TRUE(*e) << "typed input goes before a pending wake-up";
  EXPECT_EQ(**e, Event{char_key('x')});

  // The wake-up ends every wait that watches it until its owner clears it.
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    e = term.next_event(Terminal::NEVER, wake->get());
    ASSERT_TRUE(e);
    EXPECT_FALSE(*e);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the wake-up ended the wait";
  }

  // Cleared, or not watched: the wait runs to its timeout.
  (*wake)->clear();
  for (bool watched : {true, false}) {
    const auto from = std::chrono::steady_clock::now();
    e = term.next_event(30ms, watched ? wake->get() : nullptr);
    ASSERT_TRUE(e);
    EXPECT_FALSE(*e);
    EXPECT_GE(std::chrono::steady_clock::now() - from, 30ms) << (watched ? "cleared" : "unwatched");
    (*wake)->notify();
  }
}

TEST_F(EnteredTerminal, AFrameAsksForAnAnswerWhoseArrivalLetsTheNextOneOut) {
  std::string frame = "frame one";
  ASSERT_TRUE(term.write_frame(frame));
  EXPECT_EQ(pty.read_until("\x1b[5n"), ENTER + "frame one\x1b[5n");
  EXPECT_FALSE(term.may_write());

  // A key meanwhile is an event as ever; the answer ends the wait with none.
  pty.type("j\x1b[0n");
  auto e = term.next_event(60s);
  ASSERT_TRUE(e && *e);
  EXPECT_EQ(**e, Event{char_key('j')});
  EXPECT_FALSE(term.may_write());
  const auto from = std::chrono::steady_clock::now();
  e = term.next_event(60s);
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
  EXPECT_LT(std::chrono::steady_clock::now() - from, 30s) << "the answer ended the wait";
  EXPECT_TRUE(term.may_write());

  std::string nothing;
  ASSERT_TRUE(term.write_frame(nothing));  // no frame: no request either
  EXPECT_TRUE(term.may_write());
}

TEST_F(EnteredTerminal, TheBackgroundAnswerComesBackAndKeysTypedMeanwhileWait) {
  pty.type("j\x1b]11;rgb:ffff/ffff/ffff\x1b\\k\x1b[?62c");
  const auto answer = term.ask_background(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (Rgb{255, 255, 255}));
  EXPECT_EQ(pty.read_until("\x1b[c"), ENTER + "\x1b]11;?\x1b\\\x1b[c") << "the question, then a request";
  for (char key : {'j', 'k'}) {
    auto e = term.next_event(1s);
    ASSERT_TRUE(e && *e);
    EXPECT_EQ(**e, Event{char_key(key)});
  }
}

TEST_F(EnteredTerminal, ATerminalThatAnswersOnlyTheRequestEndsTheWaitAtOnce) {
  pty.type("\x1b[?1;2c");
  const auto from = std::chrono::steady_clock::now();
  const auto answer = term.ask_background(30s);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  EXPECT_LT(std::chrono::steady_clock::now() - from, 10s) << "not the bound";
}

TEST_F(EnteredTerminal, ATerminalThatAnswersNothingIsWaitedForUpToTheBound) {
  const auto from = std::chrono::steady_clock::now();
  const auto answer = term.ask_background(80ms);
  const auto waited = std::chrono::steady_clock::now() - from;
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  EXPECT_GE(waited, 80ms);
  // A late answer is dropped whole, never a key.
  pty.type("\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?1;2cq");
  auto e = term.next_event(5s);
  ASSERT_TRUE(e && *e);
  EXPECT_EQ(**e, Event{char_key('q')});
}

TEST_F(EnteredTerminal, LoneEscIsTheEscKeyAfterAPause) {
  pty.type("\x1b");
  std::optional<Event> got;
  // The Esc key shows up only after the escape timeout; poll for it.
  for (int i = 0; i < 100 && !got; ++i) {
    auto e = term.next_event(100ms);
    ASSERT_TRUE(e);
    got = *e;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Event{code_key(KeyCode::Esc)});
}

TEST_F(EnteredTerminal, ResizeSignalBecomesAResizeEvent) {
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 40;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  kill(getpid(), SIGWINCH);  // this process does not own the pty, so send it ourselves
  auto e = term.next_event(5000ms);
  ASSERT_TRUE(e);
  ASSERT_TRUE(*e);
  EXPECT_EQ(**e, Event{(ResizeEvent{120, 40})});
}

TEST_F(EnteredTerminal, ClosedTerminalIsAnError) {
  close(pty.master);
  pty.master = -1;
  auto e = term.next_event(5000ms);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message.rfind("Reading the terminal failed", 0), 0u) << e.error().describe();
}

// A child process with the terminal entered on the pty; it runs `body` after.
template <class Body>
pid_t child_with_terminal(const Pty& pty, Body body) {
  const pid_t child = fork();
  if (child != 0) return child;
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);  // a core for the signals that keep one: no file left behind
  Terminal term(pty.slave, pty.slave);
  if (!term.enter()) _exit(3);
  body(term);
  _exit(0);
}

// Waits until the child has switched raw mode on and written the start-up bytes.
void wait_entered(const Pty& pty) {
  EXPECT_EQ(pty.read_until(ENTER).rfind(ENTER, 0), 0u);
  for (int i = 0; i < 200 && (pty.modes().c_lflag & ICANON); ++i) usleep(10'000);
  ASSERT_FALSE(pty.modes().c_lflag & ICANON);
}

class SignalRestores : public ::testing::TestWithParam<int> {};

// A sanitizer keeps its own handler for the faults: it reports them and ends
// the process its own way, after the terminal is given back all the same.
bool tool_handles(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return (now.sa_flags & SA_SIGINFO) ? now.sa_sigaction != nullptr : now.sa_handler != SIG_DFL;
}

TEST_P(SignalRestores, TerminalIsGivenBackAndTheSignalEndsTheProcess) {
  Pty pty;
  const termios before = pty.modes();
  const bool by_tool = tool_handles(GetParam());
  const pid_t child = child_with_terminal(pty, [](Terminal&) {
    while (true) pause();
  });
  ASSERT_GE(child, 0);
  wait_entered(pty);

  kill(child, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (!by_tool) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
  }
  EXPECT_EQ(pty.read_until(LEAVE).rfind(LEAVE, 0), 0u);
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

// Every signal whose default action ends the process, some with a core.
INSTANTIATE_TEST_SUITE_P(Signals, SignalRestores,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
                                           SIGSYS, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                                           SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);
                           return name ? std::string(name) : "RT" + std::to_string(info.param);
                         });

// SIGTERM, SIGHUP and SIGINT tell the one registered of the ending, after the terminal is
// given back, and wait for the answer, half a second at most; other signals end at once.
TEST(SignalRestores, APoliteEndingIsToldAndWaitsForTheAnswerWithinItsBound) {
  struct Case {
    int sig;
    bool told;
    bool answered;
  } cases[] = {{SIGTERM, true, true}, {SIGHUP, true, false}, {SIGINT, true, true},
               {SIGQUIT, false, false}, {SIGUSR1, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.sig));
    Pty pty;
    const int ask = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(ask, 0);
    ASSERT_GE(done, 0);
    const pid_t child = child_with_terminal(pty, [&](Terminal& term) {
      term.notify_before_ending(ask, done);
      while (true) pause();
    });
    ASSERT_GE(child, 0);
    wait_entered(pty);
    kill(child, c.sig);
    pollfd asked{ask, POLLIN, 0};
    EXPECT_EQ(poll(&asked, 1, 2000), c.told ? 1 : 0);
    if (c.told) {
      // Told only once the terminal is back.
      EXPECT_EQ(pty.read_until(LEAVE).rfind(LEAVE, 0), 0u);
    }
    const auto told_at = std::chrono::steady_clock::now();
    if (c.answered) {
      const std::uint64_t one = 1;
      ASSERT_EQ(write(done, &one, sizeof one), 8);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto waited = std::chrono::steady_clock::now() - told_at;
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_LT(waited, 2s);
    if (c.told && !c.answered) {
      EXPECT_GE(waited, 200ms) << "did not wait for the answer";
    }
    close(ask);
    close(done);
  }
}

// A fault of the program's own: the terminal is given back, then the fault ends it.
TEST(SignalRestoresOnAFault, ARealSegmentationFault) {
  Pty pty;
  const termios before = pty.modes();
  const bool by_tool = tool_handles(SIGSEGV);
  const pid_t child = child_with_terminal(pty, [](Terminal&) {
    // A page that may not be touched: a real fault, not undefined behaviour a checker stops first.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  });
  ASSERT_GE(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (!by_tool) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }
  EXPECT_EQ(pty.read_until(ENTER + LEAVE).rfind(ENTER + LEAVE, 0), 0u);
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

// True while the (single-threaded) process sits in write(2).
bool blocked_in_write(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return f >> number && number == "1";
}

// Output that nobody reads: the pty's buffer is full and the child's frame
// write blocks. A signal still ends it at once.
TEST(SignalRestoresOnAFault, AStalledTerminalDoesNotHoldTheEnd) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    Pty pty;
    const termios before = pty.modes();
    const pid_t child = child_with_terminal(pty, [](Terminal& term) {
      const std::string frame(1 << 16, 'x');
      while (true) static_cast<void>(write_all(term.output_fd(), frame));
    });
    ASSERT_GE(child, 0);
    wait_entered(pty);
    // It fills the buffer and blocks; nothing is read from here on.
    for (int i = 0; i < 2000 && !blocked_in_write(child); ++i) usleep(5'000);
    if (!blocked_in_write(child)) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      ADD_FAILURE() << sigabbrev_np(sig) << ": never blocked on its output";
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    kill(child, sig);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - start < 5s) {
      usleep(5'000);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (!WIFSIGNALED(status)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << sigabbrev_np(sig) << ": still running after 5 s";
      continue;
    }
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_LT(took, 1s) << sigabbrev_np(sig);
    EXPECT_TRUE(same_modes(pty.modes(), before)) << sigabbrev_np(sig) << ": raw mode is off again";
  }
}

// Job control in a process group of its own: the test is its shell, which
// sees it stop and continues it.
class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    before = pty.modes();
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);
      Terminal term(pty.slave, pty.slave);
      if (!term.enter()) _exit(3);
      // Ctrl+Z suspends, q quits, a repaint is reported back as "R".
      while (true) {
        auto e = term.next_event(Terminal::NEVER);
        if (!e) _exit(4);
        if (!*e) continue;
        if (**e == Event{char_key('z', MOD_CONTROL)} && !term.suspend()) _exit(5);
        if (std::holds_alternative<RepaintEvent>(**e)) static_cast<void>(write_all(pty.slave, "R"));
        if (**e == Event{char_key('q')}) _exit(term.restore() ? 0 : 6);
      }
    }
    setpgid(child, child);
    wait_entered(pty);
  }
  void TearDown() override {
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  // Waits for the child to stop; then the terminal must be as it was before.
  void expect_stopped_with_terminal_given_back(const char* how) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child) << how;
    ASSERT_TRUE(WIFSTOPPED(status)) << how << ": status " << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP) << how;
    EXPECT_EQ(pty.read_until(LEAVE), LEAVE) << how;
    EXPECT_TRUE(same_modes(pty.modes(), before)) << how;
  }

  // Continues the child; it takes the terminal again.
  void expect_taken_again(const char* how, const std::string& also = "") {
    kill(child, SIGCONT);
    EXPECT_EQ(pty.read_until(ENTER + also), ENTER + also) << how;
    EXPECT_FALSE(pty.modes().c_lflag & (ICANON | ECHO)) << how;
  }

  Pty pty;
  termios before{};
  pid_t child = -1;
};

TEST_F(JobControl, CtrlZAndSigtstpGiveTheTerminalBackAndContinueTakesIt) {
  pty.type("\x1a");
  expect_stopped_with_terminal_given_back("Ctrl+Z");
  expect_taken_again("after Ctrl+Z");

  kill(child, SIGTSTP);
  expect_stopped_with_terminal_given_back("SIGTSTP");
  expect_taken_again("after SIGTSTP", "R");

  // Stopped by a signal it cannot see: the shell's cooked mode meanwhile is undone on SIGCONT.
  kill(child, SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
  expect_taken_again("after SIGSTOP", "R");

  pty.type("q");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(pty.read_until(LEAVE), LEAVE);
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

}  // namespace
}  // namespace tickvane::term
