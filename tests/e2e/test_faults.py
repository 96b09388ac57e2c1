"""The real binary against hostile peers on loopback.

Whatever the peer does, the client must not crash, must answer keys promptly, must show the
connection state truthfully, must try again about 5 seconds after each failure (timed on the
peer's side) and must not grow in memory from one failure to the next. The measured figures
are printed at the end of the run.
"""
import json
import os
import socket
import sys
import threading
import time
import unittest

from peerkit import (QuicPeer, ServerCertMixin, WsPeer, b64, free_port, gaps, header_state,
                     key_latencies, rss_kb, seconds_until_state, symbols_message)
from tvpty import Session

# Failures per case; raise it (e.g. 20) to look for slow leaks.
CYCLES = int(os.environ.get("TICKVANE_FAULT_CYCLES", "4"))
KEY_BOUND = 2.0      # seconds; a generous bound for a loaded CI machine (measured: see output)
RSS_SLACK_KB = 2048  # growth allowed from the second attempt to the last
PAUSE_MIN, PAUSE_MAX = 3.8, 7.0  # the pause is drawn from 4-6 s
FIGURES = []


def note(what, **figures):
    FIGURES.append((what, figures))


def tearDownModule():
    sys.stderr.write("\nmeasured:\n")
    for what, figures in FIGURES:
        sys.stderr.write("  %-34s %s\n" % (what, ", ".join(
            "%s=%s" % (k, ("%.3f" % v) if isinstance(v, float) else v)
            for k, v in figures.items())))


def ws_session(port):
    return Session(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % port])


def quic_session(port):
    return Session(["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % port,
                    "--api-key", "k"], program=os.environ["TICKVANE_TESTCA_BIN"])


def raw_frame(opcode, payload, declared=None):
    """An unmasked server frame; `declared` claims a longer payload than is sent."""
    size = len(payload) if declared is None else declared
    head = bytes([0x80 | opcode])
    head += bytes([size]) if size < 126 else bytes([126]) + size.to_bytes(2, "big")
    return (head + payload).hex()


SNAPSHOT = symbols_message(60, "W")
PING = json.dumps({"type": "ping"})

# What a hostile WebSocket peer does on every connection, right after the handshake.
WS_CASES = [
    ("drops TCP in the middle of a frame",
     [{"op": "send_text", "data": SNAPSHOT},
      {"op": "send_raw", "hex": raw_frame(1, b'{"type":"pi', declared=300)},
      {"op": "drop"}]),
    ("sends a 40 MB message",
     [{"op": "send_text", "data": SNAPSHOT},
      {"op": "send_text", "data": PING, "pad": 40_000_000}]),
    ("sends a text frame of invalid UTF-8",
     [{"op": "send_text", "data": SNAPSHOT},
      {"op": "send_raw", "hex": raw_frame(1, b"\xff\xfe\xc3\x28")}]),
    ("closes right after the handshake",
     [{"op": "send_text", "data": SNAPSHOT}, {"op": "close"}]),
    ("aborts right after the handshake",
     [{"op": "send_text", "data": SNAPSHOT}, {"op": "drop"}]),
]


# How the WebSocket connection ends; the server keeps TCP open afterwards, whatever the client says.
HELD_CASES = [
    ("close frame, TCP held", {"op": "close", "code": 1000}),
    ("invalid UTF-8 text, TCP held", {"op": "send_raw", "hex": raw_frame(1, b"\xff\xfe\xc3\x28")}),
    ("frame over the size limit, TCP held",
     {"op": "send_raw", "hex": "827f" + ((32 << 20) + 1).to_bytes(8, "big").hex()}),
]


class Watch:
    """Samples the client's memory at each new attempt and its connection line all along."""

    def __init__(self, session):
        self.s = session
        self.rss = []
        self.lines = set()

    def sample_line(self):
        self.lines.add(self.s.lines()[1].split("│")[1].strip())

    def during(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.sample_line()
            time.sleep(0.03)

    def take_rss(self):
        self.rss.append(rss_kb(self.s.proc.pid))

    def assert_alive(self, test):
        test.assertIsNone(self.s.proc.poll(), "the client exited")


class WebSocketFaultTest(unittest.TestCase):
    def run_case(self, name, script):
        peer = WsPeer("--on-connect", json.dumps(script))
        self.addCleanup(peer.stop)
        s = ws_session(peer.port)
        self.addCleanup(s.close)
        watch = Watch(s)
        worst = 0.0
        for attempt in range(1, CYCLES + 1):
            peer.wait("handshake", attempt, timeout=30)
            (closed_at, _), = peer.wait("closed", attempt, timeout=30)[-1:]
            watch.take_rss()
            # Between the end of a connection and the next attempt the screen says so.
            time.sleep(max(0.0, closed_at + 1.0 - time.monotonic()))
            self.assertIn("● Disconnected", s.lines()[1], "%s, attempt %d" % (name, attempt))
            self.assertIn("60 symbols", s.lines()[1])  # data from the connection stays shown
            worst = max(worst, key_latencies(s, rounds=2)[0])
            watch.assert_alive(self)
        handshakes = peer.times("handshake")
        ends = peer.times("closed")
        pauses = [h - c for c, h in zip(ends, handshakes[1:])]
        for p in pauses:
            self.assertGreater(p, PAUSE_MIN, name)
            self.assertLess(p, PAUSE_MAX, name)
        self.assertLess(worst, KEY_BOUND, name)
        self.assertLess(watch.rss[-1], watch.rss[1] + RSS_SLACK_KB, (name, watch.rss))
        note("ws: " + name, pause_min=min(pauses), pause_max=max(pauses), key_max=worst,
             rss_kb=watch.rss)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_hostile_websocket_peers(self):
        for name, script in WS_CASES:
            with self.subTest(name):
                self.run_case(name, script)


class HeldOpenTest(unittest.TestCase):
    """The WebSocket connection is over (the server's close frame, or a frame the client must
    refuse) but the server keeps TCP open: the screen says Disconnected at once, the client lets
    TCP go after a few seconds, and the next attempt follows the usual pause."""

    def run_case(self, name, ending):
        script = [{"op": "send_text", "data": SNAPSHOT}, {"op": "sleep", "s": 2.0}, ending]
        peer = WsPeer("--hold", "--on-connect", json.dumps(script))
        self.addCleanup(peer.stop)
        s = ws_session(peer.port)
        self.addCleanup(s.close)
        s.wait_for(lambda s: header_state(s) == "Connected" and "60 symbols" in s.lines()[1],
                   20, "the snapshot on a live connection")
        (_, sent), = peer.wait("sent", 3, timeout=20)[-1:]
        ended = sent["t"]
        to_disconnected = seconds_until_state(s, "Disconnected", ended, 10)
        (_, closed), = peer.wait("closed", 1, timeout=30)
        to_connected = seconds_until_state(s, "Connected", ended, 30)
        tcp_let_go = closed["t"] - ended
        note("ws: " + name, to_disconnected=to_disconnected, tcp_let_go=tcp_let_go,
             to_connected_again=to_connected)
        self.assertLess(to_disconnected, 1.0, name)
        self.assertLess(tcp_let_go, 6.0, name)
        self.assertGreater(to_connected - tcp_let_go, PAUSE_MIN, name)
        self.assertLess(to_connected, 15.0, name)
        self.assertIn("60 symbols", s.lines()[1])

    def test_connection_over_but_tcp_held_open(self):
        for name, ending in HELD_CASES:
            with self.subTest(name):
                self.run_case(name, ending)


class BlackHole:
    """A UDP socket that keeps every datagram's arrival and sender, and answers none."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.first_seen = {}
        self.running = True
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        while self.running:
            try:
                _, sender = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            self.first_seen.setdefault(sender, time.monotonic())

    def attempts(self):
        return sorted(self.first_seen.values())

    def close(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


class SilentPeerTest(unittest.TestCase):
    """A WebSocket peer that accepts TCP and never answers, and a QUIC address that swallows
    every packet, side by side: each attempt is bounded, and the screen stays live meanwhile.
    The TCP peer is alive (its kernel answers), so the 10 s bound on what follows a connect
    ends the attempt; nothing at all answers the QUIC packets, so the 10 s idle time-out
    ends that one."""

    def test_silent_peers_are_given_up_within_their_bounds(self):
        mute = WsPeer("--mute")
        self.addCleanup(mute.stop)
        hole = BlackHole()
        self.addCleanup(hole.close)
        ws, quic = ws_session(mute.port), quic_session(hole.port)
        self.addCleanup(ws.close)
        self.addCleanup(quic.close)
        mute.wait("accepted")
        first_ws = mute.times("accepted")[0]
        for s in (ws, quic):
            s.wait_text("● Disconnected")
        watches = [Watch(ws), Watch(quic)]
        for w in watches:
            w.take_rss()
        worst = 0.0
        # While both wait on their silent peers: keys answer, the state stays honest.
        while time.monotonic() < first_ws + 8:
            for w in watches:
                w.during(1.0)
                worst = max(worst, key_latencies(w.s, rounds=1)[0])
        mute.wait("accepted", 2, timeout=20)
        self.assertTrue(hole.attempts(), "no QUIC packets reached the black hole")
        deadline = time.monotonic() + 20
        while len(hole.attempts()) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        for w in watches:
            w.take_rss()
            w.assert_alive(self)
            self.assertEqual(w.lines, {"● Disconnected"})
        ws_cycle = gaps(mute.times("accepted"))[0]
        gave_up = mute.times("gone")[0] - first_ws
        quic_cycle = gaps(hole.attempts())[0]
        for cycle, bound in ((ws_cycle, 10), (quic_cycle, 10)):
            self.assertGreater(cycle, bound + PAUSE_MIN)
            self.assertLess(cycle, bound + PAUSE_MAX)
        self.assertLess(worst, KEY_BOUND)
        note("silent ws + quic peers", ws_gave_up_after=gave_up, ws_cycle=ws_cycle,
             quic_cycle=quic_cycle, key_max=worst,
             rss_kb=[w.rss for w in watches])


class QuicFaultTest(ServerCertMixin, unittest.TestCase):
    def start(self, *setup):
        peer = QuicPeer(self.certs)
        self.addCleanup(peer.stop)
        for command in setup:
            peer.command(*command)
        if setup:
            peer.wait("done", len(setup))
        s = quic_session(peer.port)
        self.addCleanup(s.close)
        return peer, s, Watch(s)

    def test_failed_authentication_is_retried_and_never_shown_as_connected(self):
        peer, s, watch = self.start(("reply", b64('{"status":"denied","detail":"OK? no"}')))
        worst = 0.0
        for attempt in range(1, CYCLES + 1):
            # A refused key backs off: each pause doubles the one before.
            peer.wait("auth", attempt, timeout=20 * 2 ** attempt)
            watch.take_rss()
            watch.during(0.5)
            worst = max(worst, key_latencies(s, rounds=2)[0])
        watch.during(0.5)
        watch.assert_alive(self)
        self.assertEqual(watch.lines, {"● Disconnected"})
        pauses = gaps(peer.conn_times())
        for i, p in enumerate(pauses):
            self.assertGreater(p, PAUSE_MIN * 2 ** i)
            self.assertLess(p, PAUSE_MAX * 2 ** i)
        self.assertLess(worst, KEY_BOUND)
        self.assertLess(watch.rss[-1], watch.rss[1] + RSS_SLACK_KB, watch.rss)
        note("quic: auth refused", pause_min=min(pauses), pause_max=max(pauses), key_max=worst,
             rss_kb=watch.rss)

    def test_reset_streams_are_skipped_and_the_connection_goes_on(self):
        peer, s, watch = self.start()
        s.wait_text("● Connected")
        body = SNAPSHOT.encode()
        # A length that promises the whole snapshot, half of it, then a reset.
        partial = len(body).to_bytes(4, "big") + body[: len(body) // 2]
        for count, data in ((20, partial), (20, b"\x00\x00")):
            peer.command("reset", count, b64(data))
        peer.command("msg", 1, b64(symbols_message(33, "Z")))
        peer.wait("done", 3, timeout=30)
        s.wait_text("● Connected  │  33 symbols")
        worst = key_latencies(s, rounds=3)[0]
        watch.during(1.0)
        watch.assert_alive(self)
        self.assertEqual(len(peer.named("conn")), 1, "the resets cost the connection")
        self.assertEqual(watch.lines, {"● Connected"})
        self.assertLess(worst, KEY_BOUND)
        note("quic: reset streams", key_max=worst)

    def test_connection_closed_under_load_reconnects_each_time(self):
        peer, s, watch = self.start()
        worst = 0.0
        for attempt in range(1, CYCLES + 1):
            s.wait_text("● Connected", timeout=20)
            # Each connection brings 20 new symbols, so the count shows this flood arrived.
            rows = json.loads(symbols_message(20, "F%d" % attempt))["symbols"]
            peer.command("flood", b64(json.dumps({"type": "update", "symbols": rows})))
            s.wait_text("%d symbols" % (20 * attempt))
            worst = max(worst, key_latencies(s, rounds=2)[0])  # keys while streams pour in
            peer.command("close")
            peer.wait("flooded", attempt, timeout=20)
            s.wait_text("● Disconnected", timeout=10)
            watch.take_rss()
            watch.assert_alive(self)
        closing = [float(e[1]) / 1000 for _, e in peer.named("closing")]
        pauses = [c - z for z, c in zip(closing, peer.conn_times()[1:])]
        for p in pauses:
            self.assertGreater(p, PAUSE_MIN)
            self.assertLess(p, PAUSE_MAX)
        self.assertLess(worst, KEY_BOUND)
        self.assertLess(watch.rss[-1], watch.rss[0] + RSS_SLACK_KB, watch.rss)
        streams = [int(e[1]) for _, e in peer.named("flooded")]
        note("quic: closed under load", pause_min=min(pauses), pause_max=max(pauses),
             key_max=worst, streams_per_connection=streams, rss_kb=watch.rss)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
