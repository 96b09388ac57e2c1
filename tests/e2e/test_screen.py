"""The first screen, keys, resizes, quitting and signals, with the real binary in a pty."""
import os
import signal
import subprocess
import time
import unittest

from pyte.graphics import FG_BG_256

from peerkit import WsPeer
from tvpty import Session, binary

RED, CYAN = FG_BG_256[1], FG_BG_256[6]  # palette indexes 1 and 6 as pyte names them

START = b"\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h"
QUIT = b"\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
# Nothing listens on port 1 of loopback: the feed fails at once and retries.
OFFLINE = ["--url", "ws://127.0.0.1:1/api/ws/scanner"]
TAB_BAR = "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]"
FOOTER = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  0/0"


class ScreenTest(unittest.TestCase):
    def start(self, args=OFFLINE, cols=120, rows=40):
        s = Session(args, cols, rows)  # returns with the first whole frame on screen
        self.addCleanup(s.close)
        return s

    def assert_restored(self, s):
        raw = s.raw_bytes()
        self.assertTrue(raw.startswith(START), raw[:80])
        self.assertIn(QUIT + b"\x1b[?25h", raw[-64:])
        self.assertEqual(s.tty_now(), s.tty_before)

    def test_first_screen_then_q_restores_the_terminal(self):
        s = self.start()
        lines = s.lines()
        self.assertTrue(lines[0].startswith("┌ vantorlex Scanner ─"))
        self.assertRegex(lines[5], r"─ v0\.9\.81 \([0-9a-f]{8}\) ┘$")
        # Nothing listens on port 1: the first frame comes while the attempt runs or just after.
        self.assertRegex(lines[1].rstrip(" │"), r"^│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0  │  "
                         r"(connecting…|connection refused · retry in [4-6] s)$")
        self.assertEqual(lines[2].rstrip(" │"), "│Sectors:  no data")
        self.assertEqual(lines[7].rstrip(" │"), "│" + TAB_BAR)
        self.assertTrue(lines[9].startswith("│ Sym     Last     Chg%     Vol▼     RVol "))
        self.assertEqual(lines[38].rstrip(" │"), "│" + FOOTER)
        self.assertEqual(s.cell(1, 1).fg, RED)  # the dot: Red while disconnected
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assert_restored(s)

    def test_ctrl_c_is_a_key_that_quits(self):
        s = self.start()
        s.send(b"\x03")
        self.assertEqual(s.wait_exit(), 0)
        self.assert_restored(s)

    def test_tab_keys_and_search_mode(self):
        s = self.start()
        s.send("9")
        s.wait_text(" Sym     Last     Chg%     Prev     Vol      $Vol")
        s.wait_for(lambda t: t.cell(85, 7).bg == CYAN, what="[9:AH] on Cyan")
        s.send("/q")  # in search mode q is typed, not a command
        s.wait_text("[9:AH]  Search: q_")
        s.send(b"\x7f\r")
        s.wait_for(lambda t: "Search:" not in t.text() and "Filter:" not in t.text(), what="search closed")
        self.assertIsNone(s.proc.poll())
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_resize_redraws_at_the_new_size(self):
        s = self.start()
        s.resize(90, 20)
        s.wait_for(lambda t: t.lines()[19].startswith("└") and t.lines()[19].endswith("┘")
                   and t.lines()[18].startswith("│1-9:tabs"), what="frame at 90x20")
        self.assertTrue(s.lines()[5].endswith("┘"))
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_idle_screen_writes_nothing(self):
        peer = WsPeer()
        self.addCleanup(peer.stop)
        s = self.start(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port])
        s.wait_text("● Connected")
        time.sleep(0.5)
        before = len(s.raw_bytes())
        time.sleep(1.0)
        self.assertEqual(len(s.raw_bytes()), before)
        s.send("q")
        s.wait_exit()

    def test_a_countdown_costs_a_small_write_a_second(self):
        s = self.start()
        s.wait_text("retry in")
        before = len(s.raw_bytes())
        time.sleep(3.0)
        written = len(s.raw_bytes()) - before
        self.assertGreater(written, 0, "the countdown stood still")
        self.assertLess(written, 4 * 100, "more than the digits that changed")
        s.send("q")
        s.wait_exit()

    def test_signals_from_outside_restore_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig):
                s = self.start()
                s.proc.send_signal(sig)
                self.assertEqual(s.wait_exit(), -sig)
                self.assert_restored(s)

    def test_empty_values_after_equals_are_taken_as_given(self):
        # An empty URL is taken as the value, and no attempt could use it: a usage error.
        for args, option in ((["--url=", "--api-key="], "--url"), (["--protocol=", "--url="], "--url"),
                             (["--protocol=quic", "--quic-url="], "--quic-url")):
            with self.subTest(args=args):
                done = subprocess.run([binary()] + args, capture_output=True, timeout=10)
                self.assertEqual(done.returncode, 2)
                self.assertIn(option.encode(), done.stderr)
                self.assertEqual(done.stdout, b"", "the terminal is not touched")
        # The empty key is still a key, and the screen goes on.
        s = self.start(OFFLINE + ["--api-key="])
        self.assertIn("● Disconnected", s.lines()[1])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_tiny_terminal_does_not_crash(self):
        s = Session(OFFLINE, 12, 4)
        self.addCleanup(s.close)
        # Below 20 lines the header is one line without a box; the table box follows it.
        s.wait_for(lambda t: t.lines()[1].startswith("┌"), what="box")
        s.resize(3, 2)
        # Room for nothing but the table box's bottom border: the header line stays blank.
        s.wait_for(lambda t: t.lines() == ["   ", "└─┘"], what="the whole frame at 3x2")
        s.resize(120, 40)
        s.wait_for(lambda t: t.footer().startswith("│1-9:tabs") and t.lines()[39].endswith("┘"),
                   what="frame at 120x40")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


class WithoutTerminalTest(unittest.TestCase):
    def test_usage_error_leaves_the_terminal_alone(self):
        r = subprocess.run([binary(), "--bogus"], capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"--bogus", r.stderr)

    def test_empty_value_after_equals(self):
        for args, status, out in ((["--api-key=", "--help"], 0, b"Usage: tickvane"),
                                  (["--max-rows="], 2, b""), (["--max-rows=", "5"], 2, b"")):
            with self.subTest(args=args):
                r = subprocess.run([binary()] + args, capture_output=True, timeout=30)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(out, r.stdout)
                if status == 2:
                    self.assertIn(b"--max-rows", r.stderr)

    def test_no_terminal_is_an_error(self):
        r = subprocess.run([binary()] + OFFLINE, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith(b"Error: "), r.stderr)


if __name__ == "__main__":
    unittest.main()
