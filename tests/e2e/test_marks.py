"""What moved, marked on the real screen: a changed price and a new high flash for about a
second, the time since the high stays in its column, a symbol that moves into view is marked
for about ten seconds, alerts ring the bell, and once every mark is over an idle program
writes nothing and its loop does not wake."""
import json
import os
import time
import unittest

from pyte.graphics import FG_BG_256

from peerkit import WsPeer, symbols_message, tab_selected
from tvpty import Session

GREEN, RED = FG_BG_256[2], FG_BG_256[1]
SYMBOLS = 40
TOP = "S%04d" % (SYMBOLS - 1)  # the largest volume: first row of tab 1:Volume


def update(last, hodc=1, sym=TOP, vol=1000 + SYMBOLS - 1):
    row = {"sym": sym, "last": last, "chg": 1.0, "vol": vol, "rvol": 1.5,
           "gap": 0.5, "hod": 900.0, "hodc": hodc, "dvol": 10000.0, "sector": "Tech", "tc": 10,
           "vpm": 10}
    return json.dumps({"type": "update", "symbols": [row]})


def main_thread_switches(pid):
    """Times the program's main thread (its draw and input loop) has slept and woken."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        return sum(int(line.split()[1]) for line in f
                   if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))


def to_the_top(i, vol):
    """Symbol S000i (below the rows shown on 1:Volume) with the largest volume: the first row."""
    return update(10.0 + i, sym="S%04d" % i, vol=vol)


class MarksTest(unittest.TestCase):
    def start(self, cols, *options):
        self.peer = WsPeer()
        self.addCleanup(self.peer.stop)
        self.s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % self.peer.port] +
                         list(options), cols, 40)
        self.addCleanup(self.s.close)
        self.peer.wait("handshake")
        self.peer.run(op="send_text", data=symbols_message(SYMBOLS))
        self.s.wait_for(lambda s: "%d symbols" % SYMBOLS in s.text() and "1/%d" % SYMBOLS
                        in s.lines()[38], what="the whole first frame")
        lines = self.s.lines()
        self.header_y = next(y for y, l in enumerate(lines) if " Sym " in l and " Last " in l)
        self.top_y = next(y for y, l in enumerate(lines) if " %s " % TOP in l)

    def column_x(self, word):
        """Where a column's header word starts: a cell of that column on every row."""
        return self.s.lines()[self.header_y].index(" %s " % word) + 1

    def cell_of(self, word):
        return self.s.cell(self.column_x(word), self.top_y)

    def flash_of(self, word):
        """The colour a column's cell on the top row flashes in (reversed), or None."""
        cell = self.cell_of(word)
        return cell.fg if cell.reverse else None

    def text_of(self, word):
        """The top row's text in a column: from its header word up to the next one's."""
        header, line = self.s.lines()[self.header_y], self.s.lines()[self.top_y]
        x = self.column_x(word)
        end = x + len(word)
        while end < len(header) and header[end] == " ":
            end += 1
        return line[x:end - 1].strip()

    def send_and_see(self, message, word, colour, what):
        """Sends the message; returns how long until the column's cell on the top row shows
        the flash in `colour`, then until it shows it no more."""
        sent = time.monotonic()
        self.peer.run(op="send_text", data=message)
        self.s.wait_for(lambda s: self.flash_of(word) == colour, 2.0, what + " flashing")
        lit = time.monotonic() - sent
        self.s.wait_for(lambda s: self.flash_of(word) is None, 3.0, what + " no more")
        return lit, time.monotonic() - sent

    def test_a_changed_price_and_a_new_high_flash_for_about_a_second(self):
        self.start(200)  # wide: HOD@ shows beside HOD#
        self.assertEqual(self.text_of("HOD@"), "-")
        for last, colour in ((777.5, GREEN), (701.25, RED)):
            lit, over = self.send_and_see(update(last), "Last", colour, "Last %.2f" % last)
            self.assertIn("%.2f" % last, self.s.lines()[self.top_y])
            self.assertLess(lit, 0.5)  # within a frame or two of the message
            self.assertGreater(over, 0.9)
            self.assertLess(over, 2.0)
        lit, over = self.send_and_see(update(701.25, hodc=2), "HOD#", GREEN, "HOD# 2")
        self.assertLess(lit, 0.5)
        self.assertLess(over, 2.0)
        self.assertIsNone(self.flash_of("Last"))  # the price did not move
        self.assertIn("Latest: %s" % TOP, self.s.lines()[4])
        # The time since the new high moves on by itself, a second at a time.
        self.s.wait_for(lambda s: self.text_of("HOD@") == "3s", 5.0, "HOD@ at 3s")
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)

    def underlined(self):
        """The symbols drawn underlined in the table."""
        found = []
        for y in range(self.header_y + 1, 38):
            cells = [self.s.cell(x, y) for x in range(2, 9)]
            if cells[0].underscore:
                found.append("".join(c.data for c in cells if c.underscore))
        return found

    def test_a_symbol_moved_into_view_is_marked_for_about_ten_seconds(self):
        self.start(120)
        self.assertNotIn("S0005", self.s.text())  # among the smallest volumes, out of view
        sent = time.monotonic()
        self.peer.run(op="send_text", data=to_the_top(5, 5000))
        self.s.wait_for(lambda s: self.underlined() == ["S0005"], 2.0, "S0005 marked as new")
        self.assertLess(time.monotonic() - sent, 0.5)
        self.assertTrue(self.s.lines()[self.top_y].startswith("│ S0005 "))
        # The mark takes no room: the columns stay where they were.
        self.assertEqual(self.s.lines()[self.top_y].index("15.00"),
                         self.s.lines()[self.top_y + 1].index("%.2f" % (10.0 + SYMBOLS - 1)))
        self.s.wait_for(lambda s: self.underlined() == [], 15.0, "the mark gone")
        self.assertGreater(time.monotonic() - sent, 9.0)
        # A tab switch and back brings rows into view that are not new.
        self.s.send("8")
        self.s.wait_for(lambda s: tab_selected(s, "8:All") and "S0000" in s.lines()[self.top_y],
                        5.0, "tab 8:All")
        self.s.send("1")
        self.s.wait_for(lambda s: tab_selected(s, "1:Volume") and
                        "S0005" in s.lines()[self.top_y], 5.0, "back on 1:Volume")
        time.sleep(0.3)
        self.assertEqual(self.underlined(), [])
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)

    def test_alerts_ring_the_bell_at_most_once_in_five_seconds(self):
        self.start(120, "--alert")
        self.assertIn("alert", self.s.footer())
        bells = lambda: self.s.raw_bytes().count(b"\x07")
        self.assertEqual(bells(), 0)  # the first snapshot fills the page: nothing entered it
        self.peer.run(op="send_text", data=to_the_top(5, 5000))
        self.s.wait_for(lambda s: bells() == 1, 2.0, "the bell")
        time.sleep(1.0)
        self.peer.run(op="send_text", data=to_the_top(6, 6000))
        self.s.wait_for(lambda s: "S0006" in s.lines()[self.top_y], 2.0, "S0006 on top")
        time.sleep(0.5)
        self.assertEqual(bells(), 1)  # a second entry a second later: no second ring
        time.sleep(4.0)
        self.peer.run(op="send_text", data=to_the_top(7, 7000))
        self.s.wait_for(lambda s: bells() == 2, 2.0, "the bell again, five seconds on")
        # `a` turns alerts off: the footer says so no more, and entries ring nothing.
        self.s.send("a")
        self.s.wait_for(lambda s: "alert" not in s.footer(), 2.0, "alerts off")
        time.sleep(5.0)
        self.peer.run(op="send_text", data=to_the_top(8, 8000))
        self.s.wait_for(lambda s: "S0008" in s.lines()[self.top_y], 2.0, "S0008 on top")
        time.sleep(0.5)
        self.assertEqual(bells(), 2)
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)

    def test_once_every_mark_is_over_an_idle_screen_costs_nothing(self):
        self.start(120)  # HOD@ left out: nothing on screen moves with the clock
        self.send_and_see(update(777.5, hodc=2), "Last", GREEN, "Last 777.50")
        time.sleep(0.5)
        pid = self.s.proc.pid
        bytes_before, wakes_before = len(self.s.raw_bytes()), main_thread_switches(pid)
        time.sleep(10.0)
        self.assertEqual(len(self.s.raw_bytes()), bytes_before, "bytes written while idle")
        self.assertEqual(main_thread_switches(pid), wakes_before, "the loop woke while idle")
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
