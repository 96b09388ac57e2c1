"""The real binary against the market simulator: live rows, disconnection, the reconnect pause."""
import re
import socket
import time
import unittest

from pyte.graphics import FG_BG_256

from peerkit import Simulator
from tvpty import Session

WHITE = FG_BG_256[15]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def table_rows(session):
    return [l for l in session.lines()[10:38] if l.strip("│ ")]


class LiveTest(unittest.TestCase):
    def setUp(self):
        self.port = free_port()
        self.sim = Simulator(self.port)
        self.addCleanup(lambda: self.sim.stop())
        self.s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % self.port])
        self.addCleanup(self.s.close)

    def test_rows_arrive_and_change(self):
        s = self.s
        s.wait_text("● Connected  │  200 symbols")
        s.wait_for(lambda t: len(table_rows(t)) == 28, what="a full table")
        first = table_rows(s)
        s.wait_for(lambda t: table_rows(t) != first, what="rows to change")
        self.assertRegex(s.lines()[38], r"\?:help  1/50 ")
        s.send("8")  # "8:All" lists symbols in byte order
        def symbols(t):
            return [re.match(r"│ (\S+)", l).group(1) for l in table_rows(t)]
        # A tab switch redraws most of the screen, which can arrive in several reads:
        # wait for a whole frame rather than judge one caught half-written.
        def sorted_tab_8(t):
            syms = symbols(t)
            return t.cell(76, 7).bg == WHITE and len(syms) == 28 and syms == sorted(syms)
        s.wait_for(sorted_tab_8, what="tab 8 in byte order of symbols")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_reconnects_five_seconds_after_the_feed_goes_away(self):
        s = self.s
        s.wait_text("● Connected")
        self.sim.stop()
        s.wait_text("● Disconnected", timeout=10)
        lost = time.monotonic()
        self.assertIn("200 symbols", s.text())  # the data stays on screen
        self.sim = Simulator(self.port)
        s.wait_text("● Connected", timeout=15)
        pause = time.monotonic() - lost
        self.assertGreater(pause, 3.8)  # the pause is drawn from 4-6 s
        self.assertLess(pause, 6.5 + 0.2)  # plus at most two frames of drawing
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
