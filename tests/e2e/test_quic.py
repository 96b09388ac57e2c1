"""The real binary (trusting only the test CA) over QUIC against the scripted QUIC peer."""
import base64
import json
import os
import signal
import time
import unittest

from peerkit import QuicPeer, ServerCertMixin, b64, report_figures, symbols_message
from tvpty import Session

KEY = "k-42"
FIGURES = []


def quic_session(port, key=KEY):
    return Session(["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % port,
                    "--api-key", key], program=os.environ["TICKVANE_TESTCA_BIN"])


class QuicEndToEndTest(ServerCertMixin, unittest.TestCase):
    def start_peer(self, port=0):
        peer = QuicPeer(self.certs, port)
        self.addCleanup(peer.stop)
        return peer

    def test_rows_arrive_and_connected_shows_only_once_authenticated(self):
        peer = self.start_peer()
        peer.command("delay", 2000)  # the reply comes two seconds after the request
        peer.wait("done")
        s = quic_session(peer.port)
        self.addCleanup(s.close)
        (asked, auth), = peer.wait("auth")
        self.assertEqual(base64.b64decode(auth[2]),
                         b'{"action":"auth","api_key":"' + KEY.encode() + b'"}\n')
        # Connected and authenticating: the flag stays false until the reply is in.
        while time.monotonic() < asked + 1.5:
            self.assertIn("● Disconnected", s.lines()[1])
            time.sleep(0.05)
        s.wait_text("● Connected", timeout=10)
        self.assertGreater(time.monotonic() - asked, 1.9)
        peer.command("msg", 1, b64(symbols_message(40, "Q")))
        s.wait_text("● Connected  │  40 symbols")
        s.wait_for(lambda t: any(l.startswith("│ Q00") for l in t.lines()[10:38]),
                   what="QUIC rows in the table")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_restarted_peer_is_found_again_five_seconds_later(self):
        peer = self.start_peer()
        s = quic_session(peer.port)
        self.addCleanup(s.close)
        s.wait_text("● Connected")
        peer.command("msg", 1, b64(symbols_message(25, "R")))
        s.wait_text("25 symbols")
        port = peer.port
        peer.command("quit")
        s.wait_text("● Disconnected", timeout=10)
        lost = time.monotonic()
        self.assertIn("25 symbols", s.lines()[1])  # the data stays while the feed is away
        peer = self.start_peer(port)
        (seen, _), = peer.wait("conn", timeout=15)
        self.assertGreater(seen - lost, 3.8)  # the pause is drawn from 4-6 s
        self.assertLess(seen - lost, 7.0)
        s.wait_text("● Connected", timeout=10)
        peer.command("msg", 1, b64(symbols_message(30, "R")))
        s.wait_text("● Connected  │  30 symbols")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_whole_market_arrives_and_an_oversized_message_is_skipped(self):
        peer = self.start_peer()
        s = quic_session(peer.port)
        self.addCleanup(s.close)
        s.wait_text("● Connected")
        # Named rows, so the snapshot is as large as a real market's (2.3 MB).
        rows = json.loads(symbols_message(10000, "M"))["symbols"]
        for row in rows:
            row["name"] = "%s Consolidated Industrial Holdings Inc. Class A Common" % row["sym"]
        market = json.dumps({"type": "snapshot", "symbols": rows})
        self.assertGreater(len(market), 2300000)
        peer.command("msg", 1, b64(market))
        s.wait_text("● Connected  │  10000 symbols", timeout=30)
        # Over the 32 MiB bound: dropped after its length, and the connection goes on.
        peer.command("msg", 1, b64(b"x" * (33 * 1024 * 1024)))
        rows = json.loads(symbols_message(5, "N"))["symbols"]
        peer.command("msg", 1, b64(json.dumps({"type": "update", "symbols": rows})))
        s.wait_text("● Connected  │  10005 symbols", timeout=60)
        self.assertEqual(len(peer.named("conn")), 1)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_every_way_out_tells_the_peer_at_once(self):
        # Without a word the peer would hold the connection until its idle time-out.
        for way in ("q", signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(way=getattr(way, "name", way)):
                peer = self.start_peer()
                s = quic_session(peer.port)
                self.addCleanup(s.close)
                s.wait_text("● Connected")
                ended = time.monotonic()
                if way == "q":
                    s.send("q")
                else:
                    s.proc.send_signal(way)
                self.assertEqual(s.wait_exit(), 0 if way == "q" else -way)
                (closed, _), = peer.wait("closed", 1, timeout=10)
                name = getattr(way, "name", way)
                FIGURES.append(("quic, %s: end to the peer's close" % name, [closed - ended]))
                self.assertLess(closed - ended, 1.0)


def tearDownModule():
    report_figures(FIGURES)


if __name__ == "__main__":
    unittest.main()
