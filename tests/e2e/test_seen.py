"""What the screen says while the feed is not open, in every pane, through the real binary.

- A short screen's one header line gives the reason and the countdown before the counts, and
  the table's bottom border names the transport and the address (`--protocol qiuc` is
  WebSocket, and reads as ws).
- Once a real server goes away after data, the header says how old the data is, the age grows,
  and the header's figures are drawn in DarkGray like the rows.
- An empty table says why in its first row: the feed it waits for, or the search that matches
  nothing.
"""
import json
import re
import unittest

from peerkit import WsPeer, free_port, symbols_message
from test_status import DARK_GRAY, FIRST_ROW, against, status, wait_status, ws_url
from tvpty import Session

SNAPSHOT = symbols_message(12, "Q")
AGE = re.compile(r" · data (\d+) s old$")


def age(text):
    found = AGE.search(text)
    return int(found.group(1)) if found else None


class ShortScreenTest(unittest.TestCase):
    def test_the_reason_comes_before_the_counts_and_the_endpoint_is_named(self):
        port = free_port()  # nothing listens
        s = Session(["--url", ws_url(port), "--protocol", "qiuc"], cols=60, rows=12)
        self.addCleanup(s.close)
        header = re.compile(r"● Disconnected  │  connection refused · retry in \d s")
        endpoint = "└─ ws 127.0.0.1:%d ─" % port

        def whole(t, header):
            lines = t.lines()
            # The bottom border is drawn last: the frame is whole once it shows.
            return (lines[-1].startswith(endpoint) and header.fullmatch(lines[0].rstrip()) and
                    lines[4].strip("│ ") == "waiting for the feed: connection refused")
        s.wait_for(lambda t: whole(t, header), 20, "the reason, the empty table's why, the endpoint")
        self.assertNotIn("symbols", s.lines()[0], "the counts gave way to the reason")
        s.resize(120, 12)
        wide = re.compile(header.pattern + r"  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0")
        s.wait_for(lambda t: whole(t, wide), 10, "the counts after it where there is room")


class DownAfterDataTest(unittest.TestCase):
    def test_the_age_of_the_data_grows_and_the_figures_go_grey(self):
        peer = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": SNAPSHOT}]))
        s = against(self, peer)
        s.wait_text("● Connected  │  12 symbols")
        line1 = s.lines()[1]
        up = line1.index("▲ 12")
        self.assertNotEqual(s.cell(up, 1).fg, DARK_GRAY, "live, the rise in its colour")
        self.assertNotIn("data", status(s))
        peer.stop()  # the server goes away; the next attempts are refused
        first = wait_status(s, lambda t: age(t) is not None, 20, "the data's age")
        self.assertTrue(first.startswith("connection "), first)
        wait_status(s, lambda t: age(t) is not None and age(t) > age(first), 3, "the age to grow")
        endpoint = "ws 127.0.0.1:%d" % peer.port
        s.wait_for(lambda t: endpoint in t.lines()[5], 5, "the endpoint on the border")
        lines = s.lines()
        up = lines[1].index("▲ 12")
        self.assertEqual({s.cell(x, 1).fg for x in range(up, up + 4)}, {DARK_GRAY}, "the counts")
        sector = lines[2].index("Tech +1.0%")
        self.assertEqual({s.cell(x, 2).fg for x in range(sector, sector + 10)}, {DARK_GRAY},
                         "the sector's change")
        leader = lines[3].index("Q00")
        self.assertEqual({s.cell(x, 3).fg for x in range(leader, leader + 5)}, {DARK_GRAY},
                         "a leader")
        self.assertEqual(s.cell(2, FIRST_ROW).fg, DARK_GRAY, "the rows, as before")
        self.assertNotEqual(s.cell(1, 1).fg, DARK_GRAY, "the dot keeps its colour")


class EmptyTableTest(unittest.TestCase):
    def test_a_search_that_matches_nothing_says_so(self):
        peer = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": SNAPSHOT}]))
        s = against(self, peer)
        s.wait_text("● Connected  │  12 symbols")
        s.send("/zzzz\r")
        s.wait_for(lambda t: t.footer().rstrip(" │").endswith("0/0") and
                   t.lines()[FIRST_ROW].strip("│ ") == "no symbol matches 'zzzz'", 10,
                   "the empty table's reason")
        self.assertEqual(s.lines()[FIRST_ROW + 1].strip("│ "), "")


if __name__ == "__main__":
    unittest.main()
