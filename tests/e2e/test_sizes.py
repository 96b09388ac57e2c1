"""The screen at common terminal sizes: the selected tab, the search or filter and the keys that
work stay visible from 80 columns on, and the selected tab down to 40; every value is shown whole
or not at all, and a short pane still shows rows; and equal rows keep one order whatever order the
feed sent."""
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
COMMANDS = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  0/0"
# At 80 columns the page keys' hint gives way first.
COMMANDS_80 = "1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  ?:help  0/0"
SEARCH_KEYS = "Enter:filter  Esc:clear  0/0"
LONG = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN"

# For each size, keys typed one step after another, and what the tab-bar line, its selected
# caption and the footer read once the step is drawn.
STEPS = {
    (80, 24): [
        ("", SHORT, "[1:Vol]", COMMANDS_80),
        ("/xyz", SHORT, "[1:Vol]", "Search: xyz_  " + SEARCH_KEYS),
        (ENTER, SHORT, "[1:Vol]",
         "Filter: xyz  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  ?:help  0/0"),
        ("9", SHORT, "[9:AH]", "Filter: xyz  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  ?:help  0/0"),
        (ESC, SHORT, "[9:AH]", COMMANDS_80),
        # In search mode q and Ctrl+C are typed, and the screen says so.
        ("/q" + CTRL_C, SHORT, "[9:AH]", "Search: qc_  " + SEARCH_KEYS),
        (BACKSPACE * 2, SHORT, "[9:AH]", "Search: _  " + SEARCH_KEYS),
        (ESC, SHORT, "[9:AH]", COMMANDS_80),
        ("7", SHORT, "[7:V/M]", COMMANDS_80),
        # A search longer than the footer: its front gives way, the end typed last stays.
        ("/" + LONG, SHORT, "[7:V/M]", "Search: …" + LONG[-38:] + "_  " + SEARCH_KEYS),
        (ENTER, SHORT, "[7:V/M]", "Filter: …" + LONG[-35:] + "  /:search  Esc:clear  q:quit  0/0"),
        (ESC, SHORT, "[7:V/M]", COMMANDS_80),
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


# On a bar too narrow for every short caption, the selected one and the neighbours that fit whole.
NARROW_BARS = {
    40: {"1": "[1:Vol] [2:Gain] [3:Lose] [4:Gaps]",
         "8": "[5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]",
         "9": "[5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
    50: {"1": "[1:Vol] [2:Gain] [3:Lose] [4:Gaps] [5:Act]",
         "8": "[4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]",
         "9": "[4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
    60: {"1": "[1:Vol] [2:Gain] [3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M]",
         "8": "[2:Gain] [3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All]",
         "9": "[3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
}
CAPTIONS = {"1": "[1:Vol]", "8": "[8:All]", "9": "[9:AH]"}


class NarrowTabBarTest(unittest.TestCase):
    def test_selected_tab_stays_on_the_bar(self):
        for cols, bars in NARROW_BARS.items():
            s = Session(OFFLINE, cols, 24)
            self.addCleanup(s.close)
            for key in ("8", "9", "1"):
                with self.subTest(cols=cols, tab=key):
                    s.send(key)
                    # The footer's position is drawn last: with it, the whole frame is there.
                    s.wait_for(lambda t: inside(t.footer()).endswith("  0/0") and
                               inside(t.lines()[TAB_LINE]) == bars[key] and
                               selected(t) == CAPTIONS[key],
                               what="tab %s at %d columns: %r" % (key, cols, bars[key]))
            s.send("q")
            self.assertEqual(s.wait_exit(), 0)


def whole_market():
    """Long tickers (units, classes, warrants), a price of six digits, billions of dollars,
    millions of volume, company names and sectors."""
    rows = [
        {"sym": "HSMER.U", "name": "Harbor Semiconductor Merger Units", "sector": "Technology",
         "last": 712345.67, "chg": 2.5, "vol": 90000000, "hod": 719469.12, "hodc": 7,
         "dvol": 58300000000.0, "tc": 10, "vpm": 2600000},
        {"sym": "SIYHK.A", "name": "Summit Industries Class A", "sector": "Industrials",
         "last": 3.94, "chg": -4.4, "vol": 80000000, "hod": 3.97, "hodc": 5,
         "dvol": 122300000.0, "tc": 9, "vpm": 1100000},
        {"sym": "ABCD.WS", "name": "Apex Biosciences Warrants", "sector": "Health Care",
         "last": 1.02, "chg": 63.4, "vol": 70000000, "hod": 1.03, "hodc": 4,
         "dvol": 31600000.0, "tc": 8, "vpm": 914000},
    ]
    for i in range(30):
        rows.append({"sym": "S%02d" % i, "name": "Cedar Software %d Inc." % i,
                     "sector": "Technology", "last": 10.0 + i, "chg": 1.0, "vol": 5000000 - i,
                     "hod": 11.0 + i, "hodc": 2, "dvol": 5000000.0, "tc": 1, "vpm": 1000})
    return rows


def whole_values(row):
    """The texts a row of the symbol table may show for this record."""
    def price(v):
        return "%.2f" % v

    def amount(v, prefix=""):
        if v >= 1e9:
            return "%s%.1fB" % (prefix, v / 1e9)
        if v >= 1e6:
            return "%s%.1fM" % (prefix, v / 1e6)
        return "%s%.0fK" % (prefix, v / 1e3)
    chg = ("+%.1f%%" % row["chg"]) if row["chg"] >= 0 else "%.1f%%" % row["chg"]
    return {row["sym"], price(row["last"]), chg, amount(row["vol"]), "-", price(row["hod"]),
            str(row["hodc"]), amount(row["dvol"], "$"), amount(row["vpm"])}


class WholeValuesTest(unittest.TestCase):
    SIZES = ((200, 60), (120, 40), (100, 24), (80, 24), (76, 24), (60, 24), (80, 12), (80, 8))

    def test_every_value_whole_names_where_there_is_room(self):
        market = whole_market()
        by_sym = {r["sym"]: r for r in market}
        peer = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": json.dumps(
            {"type": "snapshot", "symbols": market})}]))
        self.addCleanup(peer.stop)
        for cols, rows in self.SIZES:
            with self.subTest(size="%dx%d" % (cols, rows)):
                s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port], cols, rows)
                self.addCleanup(s.close)
                s.wait_for(lambda t: inside(t.footer()).endswith("  1/33"), what="the snapshot's rows")
                lines = s.lines()
                top = 10 if rows >= 20 else 4
                header = lines[top - 1]
                table = [inside(l) for l in lines[top:rows - 2] if inside(l)]
                # Short panes still show rows: 80x12 at least 6, 80x8 at least 2.
                self.assertGreaterEqual(len(table), min(33, rows - 6 if rows < 20 else rows - 12))
                self.assertEqual([l.split()[0] for l in table[:3]],
                                 ["HSMER.U", "SIYHK.A", "ABCD.WS"][:len(table)])
                for line in table:
                    record = by_sym[line.split()[0]]
                    values = whole_values(record)
                    words = set(record["name"].split()) | set(record["sector"].split())
                    for token in line.split():
                        self.assertTrue(token in values or token in words or
                                        (token.endswith("…") and any(
                                            w.startswith(token[:-1]) for w in words)),
                                        "%r in %r at %dx%d" % (token, line, cols, rows))
                if cols >= 120:
                    self.assertIn(" Sector ", header)
                    self.assertIn(" Name", header)
                    self.assertIn(" Harbor Semi", table[0])
                if cols == 200:
                    self.assertIn("Harbor Semiconductor Merger Units", table[0])
                if cols <= 80:
                    self.assertNotIn("Name", header)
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
        s.wait_for(lambda t: "?:help  1/30" in t.footer() and table(t) == want,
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
        s.wait_for(lambda t: "31 symbols" in t.lines()[1] and "?:help  1/31" in t.footer(),
                   what="the second snapshot")
        self.assertEqual(table(s), want)
        self.assertEqual(inside(s.lines()[3]), "$ Leaders:  LAST $1K  ·  S00a $1K  ·  S01b $1K")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
