#include "ui/term/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>

namespace tickvane::term {
namespace {

using namespace std::chrono_literals;

const std::string kEnter = "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
const std::string kLeave = "\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h";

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
  EXPECT_EQ(pty.read_until(kEnter), kEnter);

  const termios raw = pty.modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag, before.c_oflag) << "output processing is left alone";

  ASSERT_TRUE(term.restore());
  EXPECT_EQ(pty.read_until(kLeave), kLeave);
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
  EXPECT_EQ(pty.read_until(kLeave), kEnter + kLeave);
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

  const auto start = std::chrono::steady_clock::now();
  e = term.next_event(60s, wake->get());
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the wake-up ended the wait";

  // Taken by the wait that it ended, or not watched: the wait runs to its timeout.
  for (bool watched : {true, false}) {
    const auto from = std::chrono::steady_clock::now();
    e = term.next_event(30ms, watched ? wake->get() : nullptr);
    ASSERT_TRUE(e);
    EXPECT_FALSE(*e);
    EXPECT_GE(std::chrono::steady_clock::now() - from, 30ms) << (watched ? "taken" : "unwatched");
    (*wake)->notify();
  }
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

class SignalRestores : public ::testing::TestWithParam<int> {};

TEST_P(SignalRestores, TerminalIsGivenBackAndTheSignalEndsTheProcess) {
  Pty pty;
  const termios before = pty.modes();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Terminal term(pty.slave, pty.slave);
    if (!term.enter()) _exit(3);
    while (true) pause();
  }
  EXPECT_EQ(pty.read_until(kEnter), kEnter);
  // The child has switched raw mode on before it wrote; wait for that to be visible.
  for (int i = 0; i < 200 && (pty.modes().c_lflag & ICANON); ++i) usleep(10'000);
  ASSERT_FALSE(pty.modes().c_lflag & ICANON);

  kill(child, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_EQ(pty.read_until(kLeave), kLeave);
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalRestores, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace tickvane::term
