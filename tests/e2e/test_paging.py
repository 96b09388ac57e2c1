"""Paging and scrolling reach the last row, and no row is skipped between pages, at several sizes."""
import json
import re
import unittest

from peerkit import WsPeer
from tvpty import Session

PAGE_DOWN, PAGE_UP = "\x1b[6~", "\x1b[5~"
POSITION = re.compile(r"\?:help  (\d+)/(\d+)")


def snapshot(count):
    """`count` symbols R000, R001, ... whose volumes fall in that order, so the
    volume tab lists them so."""
    rows = [{"sym": "R%03d" % i, "last": 10.0, "chg": 1.0, "vol": 1000000 - i, "hod": 11.0,
             "hodc": 0, "dvol": 1000.0, "tc": 1, "vpm": 1} for i in range(count)]
    return json.dumps({"type": "snapshot", "symbols": rows})


def first_row(rows):
    """The screen line of the first data row: under the summary box (6 lines), the table box's
    border, the tab bar, the spacer and the column headers; below 20 lines under the one-line
    header, the border, the tab bar and the column headers."""
    return 10 if rows >= 20 else 4


def page_of(rows):
    """Rows one page shows: all lines but the header, the table box's borders, its tab bar,
    spacer, column headers and footer."""
    return rows - 12 if rows >= 20 else rows - 6


def shown(session, page):
    """Indexes of the rows in the table, top to bottom."""
    top = first_row(session.screen.lines)
    lines = session.lines()[top:top + page]
    return [int(m.group(1)) for m in (re.match(r"│ R(\d+)", l) for l in lines) if m]


class PagingTest(unittest.TestCase):
    # From 20 lines up the six-line header; below, the one-line header of a short pane.
    SIZES = ((120, 40), (100, 25), (80, 20), (80, 19), (80, 15), (80, 12), (80, 8))
    COUNTS = (50, 120)

    def sessions(self):
        """For each size and row count: the session, the row count, the page."""
        for cols, rows in self.SIZES:
            for count in self.COUNTS:
                self.case = "%d rows at %dx%d" % (count, cols, rows)
                yield self.session(count, cols, rows), count, page_of(rows)

    def session(self, count, cols, rows):
        peer = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": snapshot(count)}]))
        self.addCleanup(peer.stop)
        s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port, "--max-rows", "500"],
                    cols, rows)
        self.addCleanup(s.close)
        self.at_position(s, 1, count)
        return s

    def at_position(self, s, position, count):
        """Waits for the footer to read position/count; the footer is drawn after the
        rows, so the rows above it then belong to the same frame."""
        s.wait_for(lambda t: (m := POSITION.search(t.footer())) and
                   (int(m.group(1)), int(m.group(2))) == (position, count),
                   what="position %d/%d, %s" % (position, count, self.case))

    def pages(self, s, key, count, page):
        """Presses `key` until the top row stops moving; the rows of each page shown."""
        seen = [shown(s, page)]
        while True:
            top = seen[-1][0]
            want = max(0, top - page) if key == PAGE_UP else min(top + page, count - page)
            if want == top:
                return seen
            s.send(key)
            self.at_position(s, want + 1, count)
            seen.append(shown(s, page))

    def test_page_down_and_up_show_every_row_once_in_turn(self):
        for s, count, page in self.sessions():
            down = self.pages(s, PAGE_DOWN, count, page)
            for rows_shown in down:
                self.assertEqual(rows_shown, list(range(rows_shown[0], rows_shown[0] + page)),
                                 self.case)
            # Each page starts right after the one before, but the last, which ends
            # on the last row.
            for before, after in zip(down, down[1:-1]):
                self.assertEqual(after[0], before[-1] + 1, (self.case, down))
            self.assertEqual(down[-1][-1], count - 1, self.case)
            self.assertLessEqual(down[-1][0], down[-2][-1] + 1, self.case)
            s.send(PAGE_DOWN)  # at the end PageDown changes nothing
            s.send("\x1b[A")  # Up: one row back, which shows the key was read
            self.at_position(s, count - page, count)

            up = self.pages(s, PAGE_UP, count, page)
            for before, after in zip(up, up[1:-1]):
                self.assertEqual(after[-1], before[0] - 1, (self.case, up))
            self.assertEqual(up[-1][0], 0, self.case)
            s.send("q")
            self.assertEqual(s.wait_exit(), 0)

    def test_j_reaches_the_last_row_and_stops_there(self):
        for s, count, page in self.sessions():
            s.send("j" * (count - page + 5))  # five more than it takes
            self.at_position(s, count - page + 1, count)
            self.assertEqual(shown(s, page), list(range(count - page, count)), self.case)
            # Had the extra j moved past the last row, k would not come back to here.
            s.send("jjk")
            self.at_position(s, count - page, count)
            self.assertEqual(shown(s, page), list(range(count - page - 1, count - 1)), self.case)
            s.send("q")
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
