"""The connection state shown by the real binary when the server vanishes without a word, when
it is alive but quiet, and when its first address drops every packet.

A vanished server is a peer in a network namespace of the test's own whose link is taken down
(no FIN, no RST) and brought back later. Needs root and iproute2: without them these tests fail,
they do not pass. Each case's time to Disconnected and back to Connected is printed at the end.
"""
import json
import os
import socket
import time
import unittest

from peerkit import (HostsFile, Netns, QuicPeer, ServerCert, WsPeer, b64, header_state,
                     seconds_until_state, symbols_message)
from tvpty import Session, binary

VANISH_BOUND = 20.0   # seconds from the cut to Disconnected, and from the return to Connected
QUIET_SECONDS = float(os.environ.get("TICKVANE_QUIET_SECONDS", "75"))
# The network comes back while the client is in the middle of a new attempt.
OFFLINE_AFTER_DISCONNECT = 8.0
FIGURES = []


def tearDownModule():
    import sys
    sys.stderr.write("\nmeasured:\n")
    for what, figures in FIGURES:
        sys.stderr.write("  %-40s %s\n" % (what, ", ".join(
            "%s=%.1f s" % (k, v) for k, v in figures.items())))


SNAPSHOT = symbols_message(60, "V")


def ws_args(host, port):
    return ["--url", "ws://%s:%d/api/ws/scanner" % (host, port)]


def quic_args(host, port):
    return ["--protocol", "quic", "--quic-url", "quic://%s:%d" % (host, port), "--api-key", "k"]


def assert_events(test, peer, name, count):
    """Exactly `count` events called `name`. The peer's event lines reach this process on a
    thread of their own, possibly after the screen has shown what they led to."""
    peer.wait(name, count, timeout=5)
    test.assertEqual(len(peer.named(name)), count)


class VanishTest(unittest.TestCase):
    def namespace(self):
        ns = Netns()
        self.addCleanup(ns.remove)
        return ns

    def session(self, args, program=None):
        s = Session(args, program=program)
        self.addCleanup(s.close)
        return s

    def cut_and_restore(self, name, ns, s):
        s.wait_text("60 symbols", timeout=30)
        self.assertEqual(header_state(s), "Connected")
        cut = ns.cut()
        to_disconnected = seconds_until_state(s, "Disconnected", cut, 2 * VANISH_BOUND)
        time.sleep(OFFLINE_AFTER_DISCONNECT)
        back = ns.restore()
        to_connected = seconds_until_state(s, "Connected", back, 2 * VANISH_BOUND)
        FIGURES.append((name, {"cut_to_disconnected": to_disconnected,
                               "return_to_connected": to_connected}))
        self.assertLess(to_disconnected, VANISH_BOUND, name)
        self.assertLess(to_connected, VANISH_BOUND, name)
        self.assertIn("60 symbols", s.lines()[1])

    def test_vanished_websocket_server(self):
        ns = self.namespace()
        peer = WsPeer("--host", ns.peer_ip, "--on-connect",
                      json.dumps([{"op": "send_text", "data": SNAPSHOT}]), prefix=ns.prefix)
        self.addCleanup(peer.stop)
        s = self.session(ws_args(ns.peer_ip, peer.port))
        self.cut_and_restore("ws: vanished server", ns, s)
        assert_events(self, peer, "handshake", 2)

    def test_vanished_quic_server(self):
        ns = self.namespace()
        certs = ServerCert(ns.peer_ip)
        self.addCleanup(certs.cleanup)
        peer = QuicPeer(certs, host=ns.peer_ip, prefix=ns.prefix)
        self.addCleanup(peer.stop)
        s = self.session(quic_args(ns.peer_ip, peer.port), program=os.environ["TICKVANE_TESTCA_BIN"])
        peer.wait("auth", 1, timeout=30)
        peer.command("msg", 1, b64(SNAPSHOT))
        self.cut_and_restore("quic: vanished server", ns, s)
        assert_events(self, peer, "conn", 2)


class QuietAliveTest(unittest.TestCase):
    """A snapshot, then silence from a server that is up: both transports stay on one
    connection, shown Connected all along (the five-minute run is in the soak)."""

    def test_quiet_servers_stay_connected(self):
        ws = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": SNAPSHOT}]))
        self.addCleanup(ws.stop)
        certs = ServerCert()
        self.addCleanup(certs.cleanup)
        quic = QuicPeer(certs)
        self.addCleanup(quic.stop)
        sessions = [Session(ws_args("127.0.0.1", ws.port)),
                    Session(quic_args("127.0.0.1", quic.port),
                            program=os.environ["TICKVANE_TESTCA_BIN"])]
        for s in sessions:
            self.addCleanup(s.close)
        quic.wait("auth", 1, timeout=30)
        quic.command("msg", 1, b64(SNAPSHOT))
        for s in sessions:
            s.wait_text("60 symbols", timeout=30)
        start = time.monotonic()
        shown = [set(), set()]
        while time.monotonic() - start < QUIET_SECONDS:
            for seen, s in zip(shown, sessions):
                seen.add(header_state(s))
            time.sleep(0.25)
        FIGURES.append(("ws + quic: quiet but alive", {"quiet": time.monotonic() - start}))
        self.assertEqual(shown, [{"Connected"}, {"Connected"}])
        self.assertEqual(len(ws.named("handshake")), 1)
        self.assertEqual(len(quic.named("conn")), 1)


class BlackHoleAddressTest(unittest.TestCase):
    """A name whose first address silently drops connection attempts (a listener whose queue is
    full) and whose second address serves the feed. The client sees its own hosts file only."""

    def test_an_address_that_drops_packets_leaves_time_for_the_next(self):
        peer = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": SNAPSHOT}]))
        self.addCleanup(peer.stop)
        trap = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        self.addCleanup(trap.close)
        trap.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        trap.bind(("::1", peer.port))
        trap.listen(0)
        filler = socket.create_connection(("::1", peer.port), timeout=5)  # fills the queue
        self.addCleanup(filler.close)
        hosts = HostsFile([("::1", "feedhost"), ("127.0.0.1", "feedhost")])
        self.addCleanup(hosts.close)
        start = time.monotonic()
        program, args = hosts.command(binary(), ws_args("feedhost", peer.port))
        s = Session(args, program=program)
        self.addCleanup(s.close)
        to_connected = seconds_until_state(s, "Connected", start, 60)
        FIGURES.append(("ws: first address drops packets", {"start_to_connected": to_connected}))
        self.assertLess(to_connected, VANISH_BOUND)
        assert_events(self, peer, "handshake", 1)


if __name__ == "__main__":
    unittest.main()
