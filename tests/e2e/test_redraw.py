"""When the screen is drawn: feed changes show without a key, a still market writes nothing,
and a burst of messages is drawn in fewer frames than it has messages."""
import json
import time
import unittest

from peerkit import WsPeer, symbols_message
from tvpty import Session

SYMBOLS = 40
TOP = "S%04d" % (SYMBOLS - 1)  # the largest volume: first row of tab 1:Volume


def update(last):
    row = {"sym": TOP, "last": last, "chg": 1.0, "vol": 1000 + SYMBOLS - 1, "rvol": 1.5,
           "gap": 0.5, "hod": 900.0, "hodc": 1, "dvol": 10000.0, "sector": "Tech", "tc": 10,
           "vpm": 10}
    return json.dumps({"type": "update", "symbols": [row]})


class ChunkSession(Session):
    """Counts output chunks; one frame is one write, which arrives as one chunk or a few."""
    chunks = 0

    def _received(self, data):
        self.chunks += 1


class RedrawTest(unittest.TestCase):
    def setUp(self):
        self.peer = WsPeer()
        self.addCleanup(self.peer.stop)
        self.s = ChunkSession(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % self.peer.port])
        self.addCleanup(self.s.close)
        self.peer.wait("handshake")
        self.peer.run(op="send_text", data=symbols_message(SYMBOLS))
        self.s.wait_for(lambda s: "%d symbols" % SYMBOLS in s.text() and "%d/%d" % (1, SYMBOLS)
                        in s.lines()[38], what="the whole first frame")

    def top_row(self):
        return next(line for line in self.s.lines() if " %s " % TOP in line)

    def quit(self):
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)

    def test_feed_change_shows_without_a_key_and_a_still_market_writes_nothing(self):
        for price in ("777.77", "778.88"):
            self.peer.run(op="send_text", data=update(float(price)))
            self.s.wait_for(lambda s: price in self.top_row(), what="price " + price)
            time.sleep(1.3)  # the change's flash is over (it lasts a second)
            before = len(self.s.raw_bytes())
            time.sleep(3.0)
            self.assertEqual(len(self.s.raw_bytes()), before, "bytes written with nothing new")
        # Messages that change nothing, and pings, draw nothing either.
        before = len(self.s.raw_bytes())
        done = len(self.peer.named("done"))
        for _ in range(5):
            self.peer.run(op="send_text", data=update(778.88))
            self.peer.run(op="send_text", data='{"type":"ping"}')
        self.peer.wait("done", done + 10)
        time.sleep(1.0)
        self.assertEqual(len(self.s.raw_bytes()), before)
        self.quit()

    def test_a_burst_of_messages_costs_fewer_frames_than_messages(self):
        messages = 300
        before = self.s.chunks
        for i in range(messages):
            self.peer.run(op="send_text", data=update(100.0 + i / 100))
        last = "%.2f" % (100.0 + (messages - 1) / 100)
        self.s.wait_for(lambda s: last in self.top_row(), what="the last price " + last)
        time.sleep(0.5)
        self.assertLess(self.s.chunks - before, messages / 2)
        self.quit()


if __name__ == "__main__":
    unittest.main()
