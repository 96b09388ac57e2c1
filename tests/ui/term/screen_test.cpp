/*
 * Checks that the screen turns drawn buffers into terminal output holding only what changed since
 * the frame before. Each test draws into the buffer from begin_frame, then takes the bytes through
 * render or flush, and either compares them directly or feeds them to a virtual terminal and
 * matches its cells against a separately drawn buffer. Rendering also moves the screen's record of
 * what is shown forward, so the order of these calls decides what the next frame contains.
 */
#include "ui/term/screen.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "vt.hpp"

namespace tickvane::term {
namespace {

using testing::VirtualTerminal;

std::string render(Screen& screen) {
  std::string out;
  screen.render(out);
  return out;
}

// Row 3 gets a background across the full width, so a frame needs at least four rows to show all
// of this.
void draw(Buffer& buf, const char* text) {
  buf.set_string(1, 1, text, 30, Style{colors::Green, std::nullopt, ATTR_BOLD});
  buf.set_style(Rect{0, 3, buf.area().width, 1}, Style{std::nullopt, colors::Stripe, ATTR_NONE});
}

TEST(Screen, FirstFrameHidesTheCursorAndDrawsEverything) {
  Screen screen;
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  const std::string out = render(screen);
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);

  VirtualTerminal vt(12, 5);
  vt.feed(out);
  EXPECT_FALSE(vt.cursor_visible());
  Buffer want(Rect{0, 0, 12, 5});
  draw(want, "hello");
  EXPECT_EQ(first_mismatch(vt, want), "");
}

TEST(Screen, LaterFramesWriteOnlyTheChanges) {
  Screen screen;
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  // The bytes are dropped, yet the screen now counts this frame as shown; the next render is
  // compared with it.
  render(screen);
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  EXPECT_EQ(render(screen), "");
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "help!");
  // "hello" and "help!" first differ at index 3. The text starts at column 1, so that is cell (4,
  // 1), which the one-based cursor move writes as row 2, column 5.
  EXPECT_EQ(render(screen), "\x1b[2;5H\x1b[1;38;5;2mp!");
}

TEST(Screen, EachFrameStartsBlank) {
  Screen screen;
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  render(screen);
  screen.begin_frame(Rect{0, 0, 12, 5});  // nothing drawn: the old text goes
  VirtualTerminal vt(12, 5);
  vt.feed(render(screen));
  EXPECT_EQ(vt.at(1, 1).symbol, " ");
  EXPECT_EQ(vt.at(0, 3).bg, colors::Default);
}

TEST(Screen, NewSizeRepaintsEverything) {
  Screen screen;
  for (Rect size : {Rect{0, 0, 12, 5}, Rect{0, 0, 8, 4}, Rect{0, 0, 15, 6}}) {
    draw(screen.begin_frame(size), "hello");
    VirtualTerminal vt(size.width, size.height);  // a resized terminal keeps nothing we know of
    vt.feed(render(screen));
    Buffer want(size);
    draw(want, "hello");
    EXPECT_EQ(first_mismatch(vt, want), "") << size.width << "x" << size.height;
  }
}

TEST(Screen, InvalidateRepaintsEverythingAndHidesTheCursorAgain) {
  Screen screen;
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  render(screen);
  screen.invalidate();
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  VirtualTerminal vt(12, 5);
  // The stray text lands on cells that draw leaves blank, so the repaint must write blanks too.
  vt.feed("\x1b[?25hgarbage");  // another program had the terminal meanwhile
  const std::string out = render(screen);
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);
  vt.feed(out);
  EXPECT_FALSE(vt.cursor_visible());
  Buffer want(Rect{0, 0, 12, 5});
  draw(want, "hello");
  EXPECT_EQ(first_mismatch(vt, want), "");
}

TEST(Screen, FlushWritesOneFrameAndNothingWhenUnchanged) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  Screen screen;
  Terminal terminal(fds[0], fds[1]);
  // The write end stays open, so only the non-blocking mode lets this loop stop once the pipe is
  // empty.
  auto read_all = [&] {
    std::string got;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(n));
    return got;
  };
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  ASSERT_TRUE(screen.flush(terminal));
  const std::string first = read_all();
  EXPECT_GT(first.size(), 60u);
  EXPECT_TRUE(first.ends_with(Pacer::REQUEST));  // in the frame's own write
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "hello");
  ASSERT_TRUE(screen.flush(terminal));
  EXPECT_EQ(read_all(), "");  // no frame, and so no request either

  close(fds[0]);  // the reader is gone: the write fails with EPIPE (SIGPIPE ignored here)
  signal(SIGPIPE, SIG_IGN);
  // The first request was never answered, yet flush still attempts this write: it does not wait
  // for the pacer.
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "world");
  const Status failed = screen.flush(terminal);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Writing to the terminal failed");
  signal(SIGPIPE, SIG_DFL);
  close(fds[1]);

  // Whatever reached the screen before the failure is unknown: repaint in full.
  draw(screen.begin_frame(Rect{0, 0, 12, 5}), "world");
  // The text equals that of the failed frame, so had that frame been recorded as shown, render
  // would return nothing and this new terminal would stay empty.
  VirtualTerminal vt(12, 5);
  vt.feed(render(screen));
  Buffer want(Rect{0, 0, 12, 5});
  draw(want, "world");
  EXPECT_EQ(first_mismatch(vt, want), "");
}

}  // namespace
}  // namespace tickvane::term
