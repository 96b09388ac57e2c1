"""The view a person shapes, with the real binary in a pty against a real WebSocket server: the
order by any column (keys and header clicks), the filter by value (typed, and --filter), one
symbol's whole record in a box, and the watch list (--watch, w)."""
import json
import re
import unittest

from peerkit import WsPeer, tab_selected
from tvpty import Session

COLS, ROWS = 120, 40
HEADER_ROW = 9  # summary (6 lines), box border, tab bar, spacer
FIRST_ROW = HEADER_ROW + 1
COUNT = 20
POSITION = re.compile(r"(\d+)/(\d+) *│$")
LEFT = 0


def record(i):
    """V00 ... V19: by volume in that order; last price and relative volume in other orders."""
    return {"sym": "V%02d" % i, "last": 1.0 + (i * 3) % COUNT, "chg": 1.0, "vol": 100000 - i,
            "rvol": 0.5 + (i * 7) % COUNT, "gap": 0.5, "hod": 30.0, "hodc": 1, "dvol": 10000.0,
            "mcap": 1e9 * (i + 1), "sector": "Tech", "tc": 10, "vpm": 10}


RECORDS = [record(i) for i in range(COUNT)]


def by(field, descending):
    return [r["sym"] for r in sorted(RECORDS, key=lambda r: r[field], reverse=descending)]


def sgr(button, x, y, release=False):
    """An SGR mouse report for the 0-based cell (x, y)."""
    return "\x1b[<%d;%d;%d%s" % (button, x + 1, y + 1, "m" if release else "M")


def where(test):
    """The symbols of the records that pass, by volume."""
    return [r["sym"] for r in sorted(RECORDS, key=lambda r: r["vol"], reverse=True) if test(r)]


class Viewing(unittest.TestCase):
    """The program against a peer that sent RECORDS; the helpers of the tests below."""
    args = []

    def setUp(self):
        self.peer = WsPeer()
        self.addCleanup(self.peer.stop)
        self.s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % self.peer.port] + self.args,
                         COLS, ROWS)
        self.addCleanup(self.s.close)
        self.peer.wait("handshake")
        self.peer.run(op="send_text", data=json.dumps({"type": "snapshot", "symbols": RECORDS}))
        self.wait_rows(self.first_rows(), "the snapshot by volume")

    def first_rows(self):
        return by("vol", True)

    def rows(self):
        return [l[2:8].strip() for l in self.s.lines()[FIRST_ROW:FIRST_ROW + COUNT]]

    def footer_reads(self, count):
        m = POSITION.search(self.s.footer())
        return m is not None and int(m.group(2)) == count

    def wait_rows(self, want, what):
        """Waits for the whole frame: the footer, drawn last, and the rows in this order."""
        self.s.wait_for(lambda t: self.footer_reads(len(want)) and self.rows()[:len(want)] == want,
                        what=what)

    def marked(self):
        """The header cells drawn reversed, as text."""
        return "".join(self.s.cell(x, HEADER_ROW).data for x in range(COLS)
                       if self.s.cell(x, HEADER_ROW).reverse).strip()

    def header_x(self, word):
        return self.s.lines()[HEADER_ROW].index(" " + word) + 1

    def click(self, x, y):
        self.s.send(sgr(LEFT, x, y) + sgr(LEFT, x, y, release=True))

    def quit(self):
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)

    def box_line(self, label):
        """The line of the symbol's box that starts with this label, or None."""
        for line in self.s.lines():
            at = line.find("│ " + label + " ")
            if at >= 0 and line.count("│") >= 3:  # the table's border and the box's two
                return line[at + 2:line.index("│", at + 1)].rstrip()
        return None


class ViewTest(Viewing):

    def test_next_column_then_reversed_with_the_header_marked(self):
        self.assertEqual(self.marked(), "Vol▼")
        self.s.send(">")
        self.wait_rows(by("rvol", True), "ordered by RVol, largest first")
        self.assertEqual(self.marked(), "RVol▼")
        self.s.send("i")
        self.wait_rows(by("rvol", False), "ordered by RVol, smallest first")
        self.assertEqual(self.marked(), "RVol▲")
        # The order is tab 1's: tab 2 keeps its own, and 1 pressed again brings back its own.
        self.s.send("2")
        self.s.wait_for(lambda t: tab_selected(t, "2:Gainers") and "Chg%▼" in t.lines()[HEADER_ROW],
                        what="2:Gainers in its own order")
        self.s.send("1")
        self.wait_rows(by("rvol", False), "tab 1 still by RVol")
        self.s.send("1")
        self.wait_rows(by("vol", True), "tab 1 back to its own order")
        self.assertEqual(self.marked(), "Vol▼")
        self.quit()

    def test_a_header_click_orders_by_it_and_a_second_reverses(self):
        self.click(self.header_x("Last"), HEADER_ROW)
        self.wait_rows(by("last", True), "ordered by Last, largest first")
        self.assertEqual(self.marked(), "Last▼")
        self.click(self.header_x("Last"), HEADER_ROW)
        self.wait_rows(by("last", False), "ordered by Last, smallest first")
        self.assertEqual(self.marked(), "Last▲")
        self.s.send("=")
        self.wait_rows(by("vol", True), "back to the tab's own order")
        self.quit()

    def test_a_typed_condition_keeps_the_rows_above_it(self):
        above5 = where(lambda r: r["last"] > 5)
        self.assertLess(len(above5), COUNT)
        self.s.send("/last>5\r")
        self.wait_rows(above5, "only Last above 5")
        self.assertIn("Filter: last>5", self.s.text())
        # On another tab too, and with a condition that cannot be read shown as such.
        self.s.send("8/LAST > 5 price<3 V1\r")
        self.wait_rows([s for s in by("sym", False) if s in above5 and s.startswith("V1")],
                       "8:All: Last above 5 and V1 in the symbol")
        self.assertIn("not understood: price<3", self.s.text())
        self.s.send("\x1b")
        self.wait_rows(by("sym", False), "Esc: every row")
        self.quit()

    def test_a_click_on_a_last_cell_opens_that_symbols_box(self):
        self.click(self.header_x("Last") + 3, FIRST_ROW + 3)  # V03, fourth by volume
        self.s.wait_for(lambda t: "┌ V03 ─" in t.text() and "Esc/q:close" in t.footer(),
                        what="the box of V03")
        self.assertEqual(self.box_line("Market cap"), "Market cap      $4.0B")
        self.assertEqual(self.box_line("Last"), "Last            10.00")
        self.s.send("\x1b")
        self.s.wait_for(lambda t: "┌ V03" not in t.text() and self.footer_reads(COUNT), what="the box closed")
        # Typed whole and Enter: the box of that symbol, whose values follow the feed.
        self.s.send("/v05\r")
        self.s.wait_for(lambda t: "┌ V05 ─" in t.text() and "Esc/q:close" in t.footer(),
                        what="the box of V05")
        self.assertEqual(self.box_line("Market cap"), "Market cap      $6.0B")
        changed = dict(record(5), mcap=7.25e9)
        self.peer.run(op="send_text", data=json.dumps({"type": "update", "symbols": [changed]}))
        self.s.wait_for(lambda t: self.box_line("Market cap") == "Market cap      $7.2B",
                        what="the new market cap")
        # A click beside the box closes it; the search stays.
        self.click(2, 3)
        self.s.wait_for(lambda t: "┌ V05" not in t.text() and "Filter: v05" in t.text()
                        and self.footer_reads(1), what="the box closed by a click beside it")
        self.quit()


class FilterOptionTest(Viewing):
    """--filter: the line every tab starts with, kept as a search is, and cleared by Esc."""
    args = ["--filter", "last>=10 mcap>5B"]

    def first_rows(self):
        return where(lambda r: r["last"] >= 10 and r["mcap"] > 5e9)

    def test_the_line_applies_from_the_start_until_esc(self):
        self.assertIn("Filter: last>=10 mcap>5B", self.s.text())
        self.s.send("3")  # 3:Losers lists none of these: nothing passes
        self.s.wait_for(lambda t: tab_selected(t, "3:Losers") and self.footer_reads(0), what="3:Losers")
        self.s.send("1\x1b")
        self.wait_rows(by("vol", True), "every row once Esc clears it")
        self.assertNotIn("Filter:", self.s.text())
        self.quit()



class WatchOptionTest(Viewing):
    """--watch: exactly those symbols on tab 0, in their order, and w in a box takes one off."""
    args = ["--watch", "v07,V03, NOPE"]

    def test_tab_0_shows_the_list_and_w_takes_one_off(self):
        self.assertTrue(self.s.lines()[7].startswith("│[0:Watch] [1:Volume]"), self.s.lines()[7])
        self.s.send("0")
        self.wait_rows(["V07", "V03", "NOPE"], "the watch list in its order")
        self.assertTrue(tab_selected(self.s, "0:Watch"))
        self.assertEqual(self.s.lines()[FIRST_ROW + 2].split("│")[1].split(),
                         ["NOPE"] + ["-"] * 11)  # a symbol the market lacks: a row of "-"
        self.click(self.header_x("Vol"), FIRST_ROW)  # V07's row, beside its symbol
        self.s.wait_for(lambda t: "┌ V07 ─" in t.text() and "w:watch" in t.footer(), what="V07's box")
        self.assertIn("0:Watch", self.box_line("In tabs"))
        self.s.send("w")
        self.s.wait_for(lambda t: self.box_line("In tabs") is not None
                        and "0:Watch" not in self.box_line("In tabs"), what="V07 off the list")
        self.s.send("\x1b")
        self.wait_rows(["V03", "NOPE"], "the list without V07")
        self.quit()


if __name__ == "__main__":
    unittest.main()
