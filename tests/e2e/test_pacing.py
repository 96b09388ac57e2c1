"""The screen paced to the terminal's link: over a slow link with a large buffer a key still
shows within about a second (at 20 KB/s; three at 5 KB/s, where a whole frame takes more than
the first wait for an answer to cross) and the lag does not grow; a terminal that never answers
the program's status requests still gets frames at the normal rate."""
import os
import statistics
import threading
import time
import unittest

from peerkit import Simulator, free_port, tab_selected
from tvpty import Session

KEYS = [("2", "2:Gainers"), ("1", "1:Volume")]


class SlowLinkSession(Session):
    """The terminal at the far end of a slow link with an unbounded buffer (an ssh channel):
    what the program writes is read at once into the buffer, reaches the screen at
    `link` bytes a second, and a status request is answered only once it has reached the
    screen, as the far terminal would."""

    def __init__(self, *args, link, **kw):
        self.link = link
        self.backlog = bytearray()
        self.backlog_lock = threading.Lock()
        self.pending_keys = []  # (time sent, tab label)
        self.key_lags = []
        self.largest_backlog = 0
        self.caught_up = threading.Event()  # set whenever the far screen has all there was
        self._stopped = threading.Event()
        self._link = threading.Thread(target=self._carry, daemon=True)
        self._link.start()
        super().__init__(*args, **kw)

    def _emulate(self, data):
        with self.backlog_lock:
            self.backlog += data
            self.largest_backlog = max(self.largest_backlog, len(self.backlog))

    def _answer(self, data):
        pass  # the far terminal answers, once the request has crossed the link

    def _carry(self):
        sent_at = time.monotonic()
        while not self._stopped.is_set():
            time.sleep(0.01)
            now = time.monotonic()
            budget = int((now - sent_at) * self.link)
            if budget <= 0:
                continue
            sent_at += budget / self.link
            with self.backlog_lock:
                chunk = bytes(self.backlog[:budget])
                del self.backlog[:budget]
                if chunk and not self.backlog:
                    self.caught_up.set()
            if not chunk:
                sent_at = now  # an idle link saves up no bandwidth
                continue
            with self.lock:
                self.stream.feed(chunk)
            Session._answer(self, chunk)
            self._see_keys(time.monotonic())

    def _see_keys(self, now):
        # In order: the tabs alternate, so once a key's tab has shown, the other one can
        # show again only in a frame drawn after the next key.
        while self.pending_keys and tab_selected(self, self.pending_keys[0][1]):
            sent, _ = self.pending_keys.pop(0)
            self.key_lags.append(now - sent)

    def press(self, key, label):
        self.pending_keys.append((time.monotonic(), label))
        self.send(key)

    def close(self):
        self._stopped.set()
        super().close()


class QuietTerminal(Session):
    """A terminal that never answers a status request."""
    answers_status = False
    chunks = 0

    def _received(self, data):
        self.chunks += 1


class PacingTest(unittest.TestCase):
    def setUp(self):
        self.port = free_port()
        # A busy market; drawn without pacing, its screen takes more than the slow link carries.
        self.sim = Simulator(self.port, symbols=2000, rate=100, extra=("--batch", "100"))
        self.addCleanup(self.sim.stop)

    def url(self):
        return ["--url", "ws://127.0.0.1:%d/api/ws/scanner" % self.port]

    def keys_over_a_slow_link(self, link, presses, p90_bound):
        """A key every 2 s over a link of `link` bytes a second: every key shows, 90 % of them
        within `p90_bound` seconds, and the last third no later than the first. The keys start
        once the link has caught up with what was written before pacing could know it (frames
        go out at the normal rate until the terminal is first heard to answer); unpaced, it
        never does."""
        s = SlowLinkSession(self.url(), link=link)
        self.addCleanup(s.close)
        s.wait_text("2000 symbols", 60)
        s.caught_up.clear()
        self.assertTrue(s.caught_up.wait(30), "the link never caught up: %d bytes behind" % len(s.backlog))
        for i in range(presses):
            s.press(*KEYS[i % 2])
            time.sleep(2.0)
        deadline = time.monotonic() + 30
        while s.pending_keys and time.monotonic() < deadline:
            time.sleep(0.1)
        lags = s.key_lags
        self.assertEqual(len(lags), presses, "keys never shown: %r" % s.pending_keys)
        first, last = lags[:presses // 3], lags[-(presses // 3):]
        report = "%d bytes/s: lags %s; largest backlog %d bytes" % (
            link, " ".join("%.2f" % x for x in lags), s.largest_backlog)
        if os.environ.get("PACING_REPORT"):
            print(report)
        # Unpaced, the far screen falls further behind with every key (seconds, then tens).
        self.assertLessEqual(sorted(lags)[int(0.9 * len(lags))], p90_bound, report)
        self.assertLessEqual(statistics.median(last), statistics.median(first) + 0.5, report)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_over_a_slow_link_a_key_shows_within_about_a_second_and_the_lag_does_not_grow(self):
        self.keys_over_a_slow_link(20_000, 15, 1.5)

    def test_over_a_very_slow_link_pacing_holds_and_a_key_shows_within_seconds(self):
        # The first frame takes longer to cross than a terminal not yet heard from is given
        # to answer; once its answer has come, frames wait for their answers however long
        # the link takes.
        self.keys_over_a_slow_link(5_000, 30, 3.0)

    def test_a_terminal_that_never_answers_gets_frames_at_the_normal_rate(self):
        s = QuietTerminal(self.url())
        self.addCleanup(s.close)
        s.wait_text("2000 symbols", 60)
        time.sleep(1.0)  # well past the bound the first request waited for
        before, t0 = s.chunks, time.monotonic()
        time.sleep(3.0)
        rate = (s.chunks - before) / (time.monotonic() - t0)
        # Frames for a busy market come 16-33 ms apart; held to the bound they would come
        # four times a second at most.
        self.assertGreater(rate, 10, "frames per second")
        self.assertEqual(s.raw_bytes().count(Session.STATUS_REQUEST), 1, "asked only once")
        # And a key is drawn at once.
        lags = []
        for i in range(6):
            key, label = KEYS[i % 2]
            t = time.monotonic()
            s.send(key)
            s.wait_for(lambda x: tab_selected(x, label), 10, label)
            lags.append(time.monotonic() - t)
        self.assertLess(statistics.median(lags), 0.2, " ".join("%.3f" % x for x in lags))
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
