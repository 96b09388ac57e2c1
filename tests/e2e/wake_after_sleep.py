"""The WebSocket feed on waking from sleep, with the real binary.

After a machine's sleep the kernel's TCP timers have not counted the time asleep, so TCP
keepalive would notice a dead connection only seconds after waking. The kernel does tell a
program of the wake: it cancels the wall-clock timers that asked to hear of a clock change,
and setting the wall clock to its own time cancels them in the same way. These tests do
that, which touches the whole machine's clock (by microseconds): run them with
`make test-wake`, not in `make test`.

The server here is a peer stopped by the cgroup freezer: its kernel still answers TCP, so
keepalive never gives the connection up, but no word comes from it. Needs root; without it
the tests fail, they do not pass. The times measured are printed at the end.
"""
import json
import time
import unittest

from peerkit import (Freezer, WsPeer, header_state, report_figures, seconds_until_state,
                     symbols_message)
from tvpty import Session, binary

SILENCE_BOUND = 10.0  # the client's keepalive bound: longer without a word ends a connection
ASLEEP = 12.0
TRUTH = 2.0       # seconds from waking to the header showing Disconnected
DATA_BACK = 2.0   # seconds from waking to the data of a new connection on screen (no pause)
FIGURES = []


def tearDownModule():
    report_figures(FIGURES)


def set_clock_to_itself():
    """What the kernel does to wall-clock timers on a resume: a clock change, here of nothing."""
    time.clock_settime_ns(time.CLOCK_REALTIME, time.clock_gettime_ns(time.CLOCK_REALTIME))
    return time.monotonic()


def send_snapshot(peer, count, prefix):
    peer.run(op="send_text", data=symbols_message(count, prefix))


class WakeTest(unittest.TestCase):
    def start(self):
        """A peer and the program connected to it, showing 60 symbols."""
        peer = WsPeer()
        self.addCleanup(peer.stop)
        s = Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port], program=binary())
        self.addCleanup(s.close)
        peer.wait("handshake", 1, timeout=30)
        send_snapshot(peer, 60, "A")
        s.wait_text("● Connected  │  60 symbols", timeout=30)
        return peer, s

    def freezer(self, pid):
        f = Freezer(pid)
        self.addCleanup(f.remove)
        return f

    def says_lost(self, s):
        """The header gives the reason: the connection was lost (not that nothing answered)."""
        s.wait_for(lambda s: "connection lost" in s.lines()[1], 10, "the reason in the header")

    def data_back(self, peer, s, woke, connections):
        peer.wait("handshake", connections, timeout=30)
        send_snapshot(peer, 70, "B")
        s.wait_text("● Connected  │  70 symbols", timeout=30)
        return time.monotonic() - woke

    def test_waking_after_a_long_silence_ends_the_connection(self):
        for run in range(2):
            with self.subTest(run=run):
                peer, s = self.start()
                server, client = self.freezer(peer.proc.pid), self.freezer(s.proc.pid)
                server.freeze()
                client.freeze()
                time.sleep(ASLEEP)
                set_clock_to_itself()
                woke = client.thaw()
                disconnected = seconds_until_state(s, "Disconnected", woke, timeout=30)
                self.says_lost(s)
                server.thaw()
                back = self.data_back(peer, s, woke, 2)
                FIGURES.append(("asleep %.0f s: Disconnected, data back" % ASLEEP,
                                [disconnected, back]))
                self.assertLess(disconnected, TRUTH)
                self.assertLess(back, DATA_BACK)

    def test_a_wake_soon_after_word_from_the_server_changes_nothing(self):
        peer, s = self.start()
        set_clock_to_itself()
        # Long enough for the wake to have been looked at; the same connection goes on.
        time.sleep(1.5)
        self.assertEqual(header_state(s), "Connected")
        send_snapshot(peer, 70, "B")
        s.wait_text("● Connected  │  70 symbols", timeout=10)
        self.assertEqual(len(peer.named("handshake")), 1)
        # The watch is armed again: a later wake, after the server has been silent for
        # longer than the bound, still ends the connection (the program was never stopped).
        server = self.freezer(peer.proc.pid)
        server.freeze()
        time.sleep(SILENCE_BOUND + 1.0)
        self.assertEqual(header_state(s), "Connected")
        woke = set_clock_to_itself()
        disconnected = seconds_until_state(s, "Disconnected", woke, timeout=30)
        self.says_lost(s)
        FIGURES.append(("second wake, server silent %.0f s: Disconnected" % (SILENCE_BOUND + 1),
                        [disconnected]))
        self.assertLess(disconnected, TRUTH)


if __name__ == "__main__":
    unittest.main()
