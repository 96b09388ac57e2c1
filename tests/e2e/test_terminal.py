"""Where the program meets the rest of the terminal: repaint on demand, replies the terminal
sends, a terminal that stops reading, the signals that end the program, and pasted keys."""
import os
import resource
import signal
import threading
import time
import unittest

from peerkit import WsPeer, symbols_message, tab_selected
from tvpty import Session

ENTER = b"\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h"
LEAVE = b"\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h"
COLS, ROWS = 120, 40


class QuietSession(Session):
    """No core file from the signals that keep one."""

    def _take_tty(self):
        super()._take_tty()
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def writes(pid):
    """Write calls the program has made so far, all threads (the feed is quiet meanwhile)."""
    with open("/proc/%d/io" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("syscw:"))


class TerminalTest(unittest.TestCase):
    symbols = 60

    def start(self, cls=Session, symbols=None):
        symbols = symbols or self.symbols
        peer = WsPeer()
        self.addCleanup(peer.stop)
        s = cls(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port, "--max-rows",
                 str(symbols)], COLS, ROWS)
        self.addCleanup(s.close)
        peer.wait("handshake")
        peer.run(op="send_text", data=symbols_message(symbols))
        self.wait_position(s, 1, symbols)
        return s

    def wait_position(self, s, position, count, what=""):
        """The footer, drawn last, reads position/count: the frame above it is whole."""
        want = "%d/%d" % (position, count)
        s.wait_for(lambda t: t.footer().rstrip(" │").endswith(want), what=want + " " + what)

    def settled(self, s, quiet=0.3, timeout=10.0):
        """Waits until nothing has been written for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        size = len(s.raw_bytes())
        while time.monotonic() < deadline:
            time.sleep(quiet)
            now = len(s.raw_bytes())
            if now == size:
                return
            size = now
        raise AssertionError("the program kept writing")

    def test_ctrl_l_repaints_the_whole_screen_in_either_mode(self):
        s = self.start()
        self.settled(s)
        clean = s.lines()
        for mode_keys, undo in (("", ""), ("/", "\x1b")):
            s.send(mode_keys)
            if mode_keys:
                s.wait_text("Search: _")
                self.settled(s)
                clean_here = s.lines()
            else:
                clean_here = clean
            # Something else writes over the screen, as a background job or `wall` does.
            os.write(s.slave, b"\x1b[5;10Hsomeone else's text\r\n\x1b[20;3Hmore")
            s.wait_text("someone else's text")
            s.send("\x0c")
            s.wait_for(lambda t: t.lines() == clean_here, what="the screen repainted")
            s.send(undo)
        s.send("\x1b")
        self.settled(s)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_terminal_replies_act_on_nothing(self):
        s = self.start()
        self.settled(s)
        before = s.lines()
        # Terminal replies, and two function keys of the Linux console that are bound to nothing.
        replies = ("\x1b]11;rgb:0000/0000/0000\x1b\\", "\x1bP1$r0m\x1b\\", "\x1b]10;rgb:ffff/ffff/ffff\x07",
                   "\x1b_Gi=31;OK\x1b\\", "\x1b^pm\x1b\\", "\x1bXsos\x1b\\", "\x1b[[B", "\x1b[[E",
                   "\x1b[?62;22c", "\x1b[>1;95;0c")
        for reply in replies:
            s.send(reply)
        s.send("2")  # a key after them all still acts
        s.wait_for(lambda t: tab_selected(t, "2:Gainers"), what="tab 2")
        s.send("1")
        s.wait_for(lambda t: tab_selected(t, "1:Volume"), what="tab 1")
        self.settled(s)
        self.assertEqual(s.lines(), before, "no reply changed the screen")

        s.send("/")
        s.wait_text("Search: _")
        for reply in replies:
            s.send(reply)
        s.send("S0")
        s.wait_text("Search: S0_")
        self.settled(s)
        self.assertIn("Search: S0_", s.text(), "nothing of the replies was typed")
        s.send("\x1b")
        s.wait_for(lambda t: "Search:" not in t.text(), what="search mode left")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_fatal_signals_give_the_terminal_back_and_end_the_program_by_that_signal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1,
                    signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGABRT, signal.SIGXCPU,
                    signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGRTMIN):
            with self.subTest(signal=sig.name):
                s = self.start(QuietSession, symbols=5)
                s.proc.send_signal(sig)
                self.assertEqual(s.wait_exit(), -sig, "ended by the signal itself (status %d)" % (128 + sig))
                raw = s.raw_bytes()
                self.assertTrue(raw.startswith(ENTER))
                self.assertTrue(raw.endswith(LEAVE), raw[-80:])
                self.assertEqual(s.tty_now()[:4], s.tty_before[:4], "the terminal's modes as before")

    def test_a_terminal_that_stops_reading_does_not_hold_the_end(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                s = self.start(StallingSession, symbols=200)
                s.stop_reading()
                # Full repaints, one per key, until the terminal's buffer is full and the
                # program's write blocks.
                main = "/proc/%d/task/%d/syscall" % (s.proc.pid, s.proc.pid)

                def blocked_in_write():
                    with open(main) as f:
                        return f.read().split()[0] == "1"  # write(2)
                deadline = time.monotonic() + 20
                while not blocked_in_write() and time.monotonic() < deadline:
                    s.send("\x0c")
                    time.sleep(0.02)
                self.assertTrue(blocked_in_write(), "the program never blocked on its output")
                start = time.monotonic()
                s.proc.send_signal(sig)
                try:
                    status = s.proc.wait(5)
                except Exception:
                    self.fail("still running 5 s after %s" % sig.name)
                took = time.monotonic() - start
                self.assertEqual(status, -sig)
                self.assertLess(took, 1.0)

    def test_a_paste_is_one_frame_per_batch_and_every_key_acts(self):
        count = 1500
        s = self.start(symbols=count)
        self.settled(s)
        pid = s.proc.pid
        before = writes(pid)
        s.send("j" * 1000)
        self.wait_position(s, 1001, count, "after 1000 j")
        self.settled(s)
        frames = writes(pid) - before
        self.assertGreaterEqual(frames, 1)
        self.assertLessEqual(frames, 5, "frames for one paste of 1000 keys")

        # Keys in one paste act in order: a search narrowed, kept by Enter, then a j that is
        # a command again (typed, it would leave no row to match).
        before = writes(pid)
        s.send("jjj/S001\x7f2\rj")
        self.wait_position(s, 1, 10, "search S002 kept, j on 10 rows")
        self.settled(s)
        self.assertLessEqual(writes(pid) - before, 5)
        self.assertNotIn("Search: S002", s.text())

        # Quit quits at once; the keys after it are not read as anything.
        s.send("q" + "j" * 50)
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.raw_bytes().endswith(LEAVE))


class StallingSession(QuietSession):
    """The pseudo-terminal's reader stops on request, as a frozen ssh link does."""

    def __init__(self, *args, **kw):
        self.stalled = threading.Event()
        super().__init__(*args, **kw)

    def stop_reading(self):
        self.stalled.set()

    def _reading(self):
        return not self.stalled.is_set()


if __name__ == "__main__":
    unittest.main()
