"""The screen at common terminal sizes: the selected tab, the search or filter and the keys that
work stay visible from 80 columns on; and equal rows keep one order whatever order the feed sent."""
import json
import random
import re
import unittest

from pyte.graphics import FG_BG_256

from peerkit import WsPeer
from tvpty import Session

WHITE, CYAN = FG_BG_256[15], FG_BG_256[6]
OFFLINE = ["--url", "ws://127.0.0.1:1/api/ws/scanner"]  # nothing listens: no rows, ever
TAB_LINE = 7
ESC, ENTER, BACKSPACE, CTRL_C = "\x1b", "\r", "\x7f", "\x03"

FULL = "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]"
SHORT = "[1:Vol] [2:Gain] [3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"
COMMANDS = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  0/0"
SEARCH_KEYS = "Enter:filter  Esc:clear  0/0"
LONG = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN"

# For each size, keys typed one step after another, and what the tab-bar line, its selected
# caption and the footer read once the step is drawn.
STEPS = {
    (80, 24): [
        ("", SHORT, "[1:Vol]", COMMANDS),
        ("/xyz", SHORT, "[1:Vol]", "Search: xyz_  " + SEARCH_KEYS),
        (ENTER, SHORT, "[1:Vol]",
         "Filter: xyz  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  0/0"),
        ("9", SHORT, "[9:AH]", "Filter: xyz  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  0/0"),
        (ESC, SHORT, "[9:AH]", COMMANDS),
        # In search mode q and Ctrl+C are typed, and the screen says so.
        ("/q" + CTRL_C, SHORT, "[9:AH]", "Search: qc_  " + SEARCH_KEYS),
        (BACKSPACE * 2, SHORT, "[9:AH]", "Search: _  " + SEARCH_KEYS),
        (ESC, SHORT, "[9:AH]", COMMANDS),
        ("7", SHORT, "[7:V/M]", COMMANDS),
        # A search longer than the footer: its front gives way, the end typed last stays.
        ("/" + LONG, SHORT, "[7:V/M]", "Search: …" + LONG[-38:] + "_  " + SEARCH_KEYS),
        (ENTER, SHORT, "[7:V/M]", "Filter: …" + LONG[-35:] + "  /:search  Esc:clear  q:quit  0/0"),
        (ESC, SHORT, "[7:V/M]", COMMANDS),
    ],
    (100, 24): [
        ("", FULL, "[1:Volume]", COMMANDS),
        ("2/xyz", FULL, "[2:Gainers]", "Search: xyz_  " + SEARCH_KEYS),
        (ENTER, FULL, "[2:Gainers]", "Filter: xyz  " + COMMANDS),
        (ESC, FULL, "[2:Gainers]", COMMANDS),
    ],
    # Where the tab bar and the search fit, the screen is as it always was, but for the keys
    # the footer offers while a search is typed.
    (120, 40): [
        ("", FULL, "[1:Volume]", COMMANDS),
        ("/xyz", FULL + "  Search: xyz_", "[1:Volume]", SEARCH_KEYS),
        (ENTER, FULL + "  Filter: xyz", "[1:Volume]", COMMANDS),
        ("9", FULL + "  Filter: xyz", "[9:AH]", COMMANDS),
        (ESC, FULL, "[9:AH]", COMMANDS),
    ],
}


def inside(line):
    return line[1:-1].rstrip()


def selected(session):
    """The caption drawn on a selected background on the tab-bar line."""
    with session.lock:
        row = session.screen.buffer[TAB_LINE]
        return "".join(row[x].data for x in range(session.screen.columns) if row[x].bg in (WHITE, CYAN))


class SizesTest(unittest.TestCase):
    def test_tab_bar_search_and_footer_at_each_size(self):
        for (cols, rows), steps in STEPS.items():
            s = Session(OFFLINE, cols, rows)
            self.addCleanup(s.close)
            for keys, bar, caption, footer in steps:
                with self.subTest(size="%dx%d" % (cols, rows), keys=keys):
                    s.send(keys)
                    # The footer is drawn last: once it and the tab bar read as wanted, the
                    # whole frame is there.
                    s.wait_for(lambda t: inside(t.footer()) == footer and
                               inside(t.lines()[TAB_LINE]) == bar and selected(t) == caption,
                               what="%r then tab bar %r, selected %r, footer %r" %
                               (keys, bar, caption, footer))
            self.assertIsNone(s.proc.poll())
            s.send("q")
            self.assertEqual(s.wait_exit(), 0)


def snapshot(symbols):
    rows = [{"sym": sym, "last": 10.0, "chg": 1.0, "vol": vol, "hod": 11.0, "hodc": 2,
             "dvol": 1000.0, "tc": 1, "vpm": 1} for sym, vol in symbols]
    return json.dumps({"type": "snapshot", "symbols": rows})


class EqualRowsTest(unittest.TestCase):
    def test_equal_rows_in_symbol_order_whatever_the_arrival(self):
        # Thirty symbols of equal volume, in a shuffled order; then the same market reversed,
        # with one more symbol of lower volume, which shows that the second snapshot landed.
        syms = ["S%02d%s" % (i, "abcXYZ"[i % 6]) for i in range(30)]
        random.Random(7).shuffle(syms)
        first = [(sym, 5000) for sym in syms]
        second = list(reversed(first)) + [("LAST", 1)]
        peer = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": snapshot(first)}]))
        self.addCleanup(peer.stop)
        s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port], 120, 40)
        self.addCleanup(s.close)

        def table(t):
            return [m.group(1) for m in (re.match(r"│ (\S+)", l) for l in t.lines()[10:38]) if m]

        want = sorted(syms)[:28]  # byte order, as Python sorts str of ASCII
        s.wait_for(lambda t: "q:quit  1/30" in t.footer() and table(t) == want,
                   what="the first snapshot in symbol order")
        # The header's leaders and breakers tie too (equal dollar volumes and break counts).
        self.assertEqual(inside(s.lines()[3]), "$ Leaders:  S00a $1K  ·  S01b $1K  ·  S02c $1K")
        self.assertEqual(inside(s.lines()[4]),
                         "HOD Breaks:  30 symbols  ·  Top: S00a 2x  S01b 2x  S02c 2x")
        for tab in ("5", "6", "1"):  # Active and HOD tie on every symbol too
            s.send(tab)
            s.wait_for(lambda t: selected(t).startswith("[" + tab) and table(t) == want,
                       what="tab %s in symbol order" % tab)
        peer.run(op="send_text", data=snapshot(second))
        s.wait_for(lambda t: "31 symbols" in t.lines()[1] and "q:quit  1/31" in t.footer(),
                   what="the second snapshot")
        self.assertEqual(table(s), want)
        self.assertEqual(inside(s.lines()[3]), "$ Leaders:  LAST $1K  ·  S00a $1K  ·  S01b $1K")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
