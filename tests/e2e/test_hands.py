"""The keys and the mouse a person reaches for first: the help, moving to the ends, stepping
through the tabs, the wheel and clicks (SGR reports written into the pty), Esc and a key in one
read, and the pause, with the real binary in a pty."""
import base64
import json
import re
import threading
import time
import unittest

from peerkit import TAB_ROW, WsPeer, tab_selected
from tvpty import Session

COLS, ROWS = 120, 40
PAGE = ROWS - 12
FIRST_ROW = 10  # summary (6 lines), box border, tab bar, spacer, column headers
COUNT = 60
POSITION = re.compile(r"(\d+)/(\d+) *│$")
HELP_TITLE = "Help: Esc, q or ? closes it"


def record(i, chg):
    return {"sym": "H%03d" % i, "last": 10.0 + i, "chg": chg, "vol": 100000 - i, "rvol": 1.0,
            "gap": 0.5, "hod": 11.0 + i, "hodc": 1, "dvol": 10000.0, "sector": "Tech", "tc": 10,
            "vpm": 10}


def snapshot():
    """H000 ... H059, by volume in that order; on 2:Gainers by change, H000 first."""
    return json.dumps({"type": "snapshot", "symbols": [record(i, 30.0 - i * 0.25) for i in range(COUNT)]})


def sgr(button, x, y, release=False):
    """An SGR mouse report for the 0-based cell (x, y)."""
    return "\x1b[<%d;%d;%d%s" % (button, x + 1, y + 1, "m" if release else "M")


WHEEL_UP, WHEEL_DOWN, LEFT, MOTION = 64, 65, 0, 35


class HandsTest(unittest.TestCase):
    def setUp(self):
        self.peer = WsPeer()
        self.addCleanup(self.peer.stop)
        self.s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % self.peer.port,
                          "--max-rows", "500"], COLS, ROWS)
        self.addCleanup(self.s.close)
        self.peer.wait("handshake")
        self.peer.run(op="send_text", data=snapshot())
        self.at(1)

    def footer(self):
        return self.s.footer()

    def at(self, position, count=COUNT, what=""):
        """Waits for the footer, drawn last, to read position/count."""
        def reads(t):
            m = POSITION.search(t.footer())
            return m and (int(m.group(1)), int(m.group(2))) == (position, count)
        self.s.wait_for(reads, what="position %d/%d %s" % (position, count, what))

    def rows(self):
        return [l[2:7].strip() for l in self.s.lines()[FIRST_ROW:FIRST_ROW + PAGE]]

    def quit(self):
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)

    def test_help_opens_with_question_mark_f1_and_h_and_closes_with_esc_q_and_question_mark(self):
        for opener, closer in (("?", "\x1b"), ("\x1bOP", "q"), ("h", "?"), ("\x1b[11~", "q")):
            with self.subTest(opener=opener, closer=closer):
                self.s.send(opener)
                self.s.wait_for(lambda t: HELP_TITLE in t.text() and "Esc/q/?:close" in t.footer(),
                                what="the help")
                # The keys and what the columns mean fill the first page; End shows the rest.
                self.assertIn("relative volume", self.s.text())
                self.s.send("\x1b[F")
                self.s.wait_for(lambda t: "number of trades" in t.text() and "scroll this help" in t.text()
                                and "relative volume" not in t.text(), what="the end of the help")
                self.s.send(closer)
                self.at(1)
                self.assertNotIn(HELP_TITLE, self.s.text())
                self.assertIn("?:help  1/60", self.footer())
        self.assertIsNone(self.s.proc.poll())  # q closed the help, it did not quit
        self.quit()

    def test_home_end_g_and_g_shifted(self):
        last_page = COUNT - PAGE + 1
        for key, position in (("\x1b[F", last_page), ("\x1b[H", 1), ("G", last_page), ("k", last_page - 1),
                              ("g", 1), ("\x1b[4~", last_page), ("\x1b[1~", 1)):
            self.s.send(key)
            self.at(position, what=repr(key))
            if position == last_page:
                self.assertEqual(self.rows()[-1], "H059")
        self.quit()

    def test_tab_shift_tab_left_and_right_step_through_the_tabs_and_wrap(self):
        self.s.send("jj")
        self.at(3)
        for key, label in (("\t", "2:Gainers"), ("\x1b[C", "3:Losers"), ("\x1b[Z", "2:Gainers"),
                           ("\x1b[D", "1:Volume"), ("\x1b[D", "9:AH"), ("\t", "1:Volume")):
            self.s.send(key)
            self.s.wait_for(lambda t: tab_selected(t, label), what=label + " after " + repr(key))
        self.at(1)  # a tab change starts at the top
        self.quit()

    def test_wheel_scrolls_three_rows_within_the_limits(self):
        self.s.send(sgr(WHEEL_DOWN, 40, FIRST_ROW + 3) * 2)
        self.at(7)
        self.s.send(sgr(WHEEL_UP, 40, FIRST_ROW))
        self.at(4)
        self.s.send(sgr(WHEEL_UP, 40, FIRST_ROW) * 5)
        self.at(1)
        self.s.send(sgr(WHEEL_DOWN, 40, FIRST_ROW) * 30)
        self.at(COUNT - PAGE + 1)
        self.s.send(sgr(WHEEL_DOWN, 40, 2))  # over the summary: nothing
        self.s.send("k")
        self.at(COUNT - PAGE)
        self.quit()

    def test_a_click_on_a_tab_label_selects_it(self):
        line = self.s.lines()[TAB_ROW]
        for label in ("5:Active", "9:AH", "1:Volume"):
            x = line.index("[" + label + "]") + 3
            self.s.send(sgr(LEFT, x, TAB_ROW) + sgr(LEFT, x, TAB_ROW, release=True))
            self.s.wait_for(lambda t: tab_selected(t, label), what=label + " clicked")
        self.quit()

    def test_a_click_on_a_symbol_copies_it_with_osc_52(self):
        self.s.send("jj")
        self.at(3)
        self.s.send(sgr(LEFT, 3, FIRST_ROW + 4) + sgr(LEFT, 3, FIRST_ROW + 4, release=True))
        self.s.wait_for(lambda t: "H006 sent to the clipboard (OSC 52)" in t.footer(),
                        what="H006 sent")
        want = b"\x1b]52;c;" + base64.b64encode(b"H006") + b"\x1b\\"
        self.assertEqual(self.s.raw_bytes().count(want), 1)
        # A click beside the symbol, on the price, copies nothing: it opens the symbol's box.
        self.s.send(sgr(LEFT, 12, FIRST_ROW + 5))
        self.s.wait_for(lambda t: "┌ H007 ─" in t.text() and "Esc/q:close" in t.footer(), what="H007's box")
        self.s.send("\x1b")
        # The notice goes after about two seconds.
        self.s.wait_for(lambda t: "clipboard" not in t.footer(), timeout=20, what="the notice gone")
        self.assertEqual(self.s.raw_bytes().count(b"\x1b]52;"), 1)
        self.quit()

    def test_motion_reports_change_nothing_and_draw_nothing(self):
        time.sleep(0.3)
        self.s.send("j")
        self.at(2)
        before = len(self.s.raw_bytes())
        self.s.send("".join(sgr(MOTION, x % COLS, 15 + x % 10) for x in range(300)))
        self.s.send(sgr(LEFT + 32, 20, 20))  # a drag
        time.sleep(0.5)
        self.assertEqual(len(self.s.raw_bytes()), before)
        self.s.send("j")
        self.at(3)
        self.quit()

    def test_esc_and_a_digit_in_one_write_leave_the_search_and_change_tab(self):
        self.s.send("/h00")
        self.s.wait_for(lambda t: "Search: h00_" in t.text(), what="the search typed")
        self.s.send("\x1b2")
        self.s.wait_for(lambda t: tab_selected(t, "2:Gainers") and "Search:" not in t.text()
                        and "Filter:" not in t.text(), what="tab 2, the search left and cleared")
        self.at(1)
        self.quit()

    def test_space_holds_the_rows_while_an_update_would_reorder_them(self):
        self.s.send("2")
        self.s.wait_for(lambda t: tab_selected(t, "2:Gainers") and self.rows()[0] == "H000",
                        what="2:Gainers")
        self.s.send(" ")
        self.s.wait_for(lambda t: "paused" in t.footer(), what="paused")
        # H005 now gains the most: unpaused it would go to the top.
        self.peer.run(op="send_text",
                      data=json.dumps({"type": "update", "symbols": [record(5, 99.0)]}))
        self.s.wait_for(lambda t: "+99.0%" in t.lines()[FIRST_ROW + 5], what="H005's new change in place")
        self.assertEqual(self.rows()[:6], ["H000", "H001", "H002", "H003", "H004", "H005"])
        self.s.send(" ")
        self.s.wait_for(lambda t: self.rows()[0] == "H005" and "paused" not in t.footer(),
                        what="the order back")
        self.quit()


class LateTerminal(Session):
    """A terminal behind a slow link: it answers each status request 1.5 s after reading it.
    Once the program has heard a late answer, its next frame waits that long for the answer
    to the one before, which stays on screen meanwhile."""
    LATE = 1.5

    def __init__(self, *args, **kw):
        self._timers = []  # before the reader starts
        self.answered = 0
        super().__init__(*args, **kw)

    def _reply(self, answer):
        timer = threading.Timer(self.LATE, self._late_reply, (answer,))
        self._timers.append(timer)
        timer.start()

    def _late_reply(self, answer):
        Session._reply(self, answer)
        # Answers to status requests pace the frames; the one to device attributes does not.
        self.answered += answer.count(b"\x1b[0n")

    def close(self):
        Session.close(self)
        for timer in self._timers:
            timer.cancel()  # none writes to a descriptor number another session may reuse


class LateTerminalTest(unittest.TestCase):
    def test_a_click_copies_the_symbol_on_screen_after_the_market_moved_under_it(self):
        peer = WsPeer()
        self.addCleanup(peer.stop)
        s = LateTerminal(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port, "--max-rows", "500"],
                         COLS, ROWS)
        self.addCleanup(s.close)
        peer.wait("handshake")
        peer.run(op="send_text", data=snapshot())
        s.wait_for(lambda t: POSITION.search(t.footer()) and t.lines()[FIRST_ROW][2:6] == "H000",
                   what="H000 on the first row")
        s.wait_for(lambda t: t.answered > 0, what="a late answer heard")
        # A price on screen changes: its frame has just gone out, and the next one waits
        # 1.5 s for the terminal's answer to it.
        moved = record(3, 30.0 - 3 * 0.25)
        moved["last"] = 77.5
        peer.run(op="send_text", data=json.dumps({"type": "update", "symbols": [moved]}))
        s.wait_for(lambda t: "77.50" in t.lines()[FIRST_ROW + 3], what="the new price")
        shown = time.monotonic()
        # Now H000 falls to the bottom of 1:Volume, under the frame on screen.
        fallen = record(0, 30.0)
        fallen["vol"] = 1
        peer.run(op="send_text", data=json.dumps({"type": "update", "symbols": [fallen]}))
        peer.wait("done", 3)
        time.sleep(0.3)  # the feed applies it at once; the frame on screen stays for the answer
        self.assertEqual(s.lines()[FIRST_ROW][2:6], "H000", "the frame on screen is the old one")
        s.send(sgr(LEFT, 3, FIRST_ROW) + sgr(LEFT, 3, FIRST_ROW, release=True))
        self.assertLess(time.monotonic() - shown, LateTerminal.LATE, "clicked before the answer")
        s.wait_for(lambda t: " sent to the clipboard (OSC 52)" in t.footer(), what="a copy")
        self.assertIn("H000 sent to the clipboard (OSC 52)", s.footer(),
                      "the symbol the person saw there")
        self.assertEqual(s.lines()[FIRST_ROW][2:6], "H001", "the market had moved")
        want = b"\x1b]52;c;" + base64.b64encode(b"H000") + b"\x1b\\"
        self.assertEqual(s.raw_bytes().count(want), 1)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
