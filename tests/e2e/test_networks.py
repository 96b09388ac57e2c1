"""The feed on networks as they are, with the real binary.

- A name whose first address connects and then fails (says nothing after TCP, shows an expired
  certificate, never answers the QUIC login) and whose second serves the feed: the client gets
  through the second, and its next attempt starts there.
- Silent IPv6 addresses listed before a live IPv4 one: the families take turns, so the IPv4
  address is the second one tried.
- A resolver that never answers AAAA queries: the client starts on the A answer and waits
  only a moment longer for the other.
- A process stopped for longer than the QUIC idle time-out (the cgroup freezer: as a laptop's
  sleep, no signal): the header shows Disconnected at once on waking, and the feed is back
  within two seconds (no usual pause: the server never failed).
- QUIC where the network has no way to the server (only the loopback device; unreachable,
  prohibit and blackhole routes): the program runs on and says "unreachable"; a name whose
  IPv6 address has no route and whose IPv4 one serves: the feed comes over the IPv4 one.
- A path-MTU black hole (a router whose link towards the client carries 1280 bytes, its ICMP
  dropped): a busy feed still flows, on one connection, over QUIC and over WebSocket.

Names live in a private /etc/hosts (the program runs in a mount namespace of its own); the
IPv6 case runs the program and its peer in a network namespace of the test's own. Needs root,
iproute2 and unshare: without them these tests fail, they do not pass. The times measured are
printed at the end.
"""
import json
import os
import re
import subprocess
import time
import unittest

from peerkit import (Freezer, HostsFile, NarrowPath, PrivateNet, QuicPeer, ServerCert,
                     ServerCertMixin, WsPeer, b64, header_state, report_figures,
                     seconds_until_state, symbols_message)
from tvpty import Session, binary

NAME = "feedhost"
FIRST, SECOND = "127.0.0.2", "127.0.0.3"
THROUGH_SECOND = 45.0  # seconds from start to the feed through the second address
SNAPSHOT = symbols_message(60, "A")
SHOWN = "● Connected  │  60 symbols"
FIGURES = []


def tearDownModule():
    report_figures(FIGURES)


def testca():
    return os.environ["TICKVANE_TESTCA_BIN"]


class NetworkTest(unittest.TestCase):
    def cleanup(self, thing, how):
        self.addCleanup(how)
        return thing

    def cert(self, ip, expired=False):
        certs = ServerCert(ip, names=[NAME], expired=expired)
        return self.cleanup(certs, certs.cleanup)

    def session(self, addresses, program, args, prefix=(), nameserver=None):
        """The program, started now, seeing `addresses` (in order) for NAME; and the start."""
        hosts = HostsFile([(a, NAME) for a in addresses], nameserver)
        self.addCleanup(hosts.close)
        start = time.monotonic()
        command, argv = hosts.command(program, args, prefix)
        s = Session(argv, program=command)
        self.addCleanup(s.close)
        return s, start


class HalfBrokenFirstAddressTest(NetworkTest):
    def ws_peer(self, *options, port=0):
        peer = WsPeer(*options, port=port)
        return self.cleanup(peer, peer.stop)

    def through_second_ws(self, name, first_options, second_options, scheme, program, reached_first):
        first = self.ws_peer("--host", FIRST, *first_options)
        second = self.ws_peer("--host", SECOND, *second_options, port=first.port)
        s, start = self.session([FIRST, SECOND], program,
                                ["--url", "%s://%s:%d/feed" % (scheme, NAME, first.port)])
        reached = second.wait("handshake", 1, timeout=THROUGH_SECOND + 5)[0][1]["t"] - start
        second.run(op="send_text", data=SNAPSHOT)
        s.wait_text(SHOWN, timeout=10)
        FIGURES.append((name + ": through the second", [reached]))
        self.assertLess(reached, THROUGH_SECOND)
        # The next attempt starts with the address that served: the first sees no other.
        self.assertEqual(len(first.named(reached_first)), 1)
        second.run(op="drop")
        second.wait("handshake", 2, timeout=20)
        self.assertEqual(len(first.named(reached_first)), 1)

    def test_websocket_silent_after_tcp(self):
        self.through_second_ws("ws, silent after TCP", ["--mute"], [], "ws", binary(), "accepted")

    def test_websocket_expired_certificate(self):
        bad, good = self.cert(FIRST, expired=True), self.cert(SECOND)
        self.through_second_ws("wss, expired certificate", ["--tls", bad.cert, bad.key],
                               ["--tls", good.cert, good.key], "wss", testca(), "tls_hello")

    def test_quic_login_never_answered(self):
        first = QuicPeer(self.cert(FIRST), host=FIRST)
        self.addCleanup(first.stop)
        first.command("delay", 10 ** 9)
        first.wait("done", 1)
        second = QuicPeer(self.cert(SECOND), port=first.port, host=SECOND)
        self.addCleanup(second.stop)
        s, start = self.session([FIRST, SECOND], testca(),
                                ["--protocol", "quic", "--quic-url", "quic://%s:%d" % (NAME, first.port),
                                 "--api-key", "k"])
        (authenticated, _), = second.wait("auth", 1, timeout=THROUGH_SECOND + 5)
        second.command("msg", 1, b64(SNAPSHOT))
        s.wait_text(SHOWN, timeout=10)
        FIGURES.append(("quic, login never answered: through the second", [authenticated - start]))
        self.assertLess(authenticated - start, THROUGH_SECOND)
        self.assertEqual(len(first.named("auth")), 1)
        # The next attempt starts with the address that served.
        second.command("close")
        second.wait("auth", 2, timeout=20)
        self.assertEqual(len(first.named("conn")), 1)


class FamiliesTakeTurnsTest(NetworkTest):
    # Trying the addresses in the resolver's order reaches the IPv4 one after every IPv6
    # one has had its 250 ms: 0.75 s for three, 2 s for eight. Taking turns reaches it second.
    BOUND = 1.5

    def test_silent_ipv6_addresses_before_a_live_ipv4_one(self):
        for silent, ipv4_first in [(3, False), (3, True), (8, False)]:
            name = "%d silent IPv6, live IPv4 listed %s" % (silent, "first" if ipv4_first else "last")
            with self.subTest(name):
                net = PrivateNet()
                self.addCleanup(net.remove)
                peer = WsPeer("--host", "127.0.0.1", prefix=net.prefix)
                self.addCleanup(peer.stop)
                v6 = [net.silent6(n) for n in range(1, silent + 1)]
                addresses = ["127.0.0.1"] + v6 if ipv4_first else v6 + ["127.0.0.1"]
                s, start = self.session(addresses, binary(),
                                        ["--url", "ws://%s:%d/feed" % (NAME, peer.port)],
                                        prefix=net.prefix)
                reached = peer.wait("handshake", 1, timeout=30)[0][1]["t"] - start
                peer.run(op="send_text", data=SNAPSHOT)
                s.wait_text(SHOWN, timeout=10)
                FIGURES.append((name + ": start to upgrade", [reached]))
                self.assertLess(reached, self.BOUND)


class ResolverTest(NetworkTest):
    DNS_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dns_peer.py")
    # A resolver that drops AAAA queries holds a lookup of both families for its own retry
    # time-out (5 s and more); only the 50 ms the other family gets is allowed, and some load.
    EXTRA = 1.0

    def dns(self, net, *options):
        proc = subprocess.Popen(net.prefix + ["/usr/bin/python3", self.DNS_PEER, "--name", NAME,
                                              "--a", "127.0.0.1"] + list(options),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (proc.stdin.close(), proc.wait(5), proc.stdout.close()))
        self.assertEqual(proc.stdout.readline().strip(), "listening")

    def reach(self, drop_aaaa):
        net = PrivateNet()
        self.addCleanup(net.remove)
        self.dns(net, *(["--drop-aaaa"] if drop_aaaa else []))
        peer = WsPeer("--host", "127.0.0.1", prefix=net.prefix)
        self.addCleanup(peer.stop)
        s, start = self.session([], binary(), ["--url", "ws://%s:%d/feed" % (NAME, peer.port)],
                                prefix=net.prefix, nameserver="127.0.0.1")
        reached = peer.wait("handshake", 1, timeout=30)[0][1]["t"] - start
        peer.run(op="send_text", data=SNAPSHOT)
        s.wait_text(SHOWN, timeout=10)
        return reached

    def test_a_resolver_that_drops_aaaa_costs_a_moment(self):
        good, dropping = self.reach(False), self.reach(True)
        FIGURES.append(("start to upgrade: resolver answers both, drops AAAA", [good, dropping]))
        self.assertLess(dropping - good, self.EXTRA)


class NoRouteTest(NetworkTest):
    """QUIC where the network offers no way to the server: the program goes on, says why, and
    takes a way that works when the name has one."""
    OFFLINE = "192.0.2.1"  # no route to it in a namespace with only the loopback device
    # How each route to OFFLINE fails the UDP connect, in the header's words.
    ROUTES = [
        (None, "no network (no route to any address)"),
        ("unreachable", "unreachable (UDP connect: No route to host)"),
        ("prohibit", "unreachable (UDP connect: Permission denied)"),
        ("blackhole", "unreachable (UDP connect: Invalid argument)"),
    ]

    def test_no_route_is_said_and_retried_without_a_crash(self):
        for route, words in self.ROUTES:
            with self.subTest(route=route or "only loopback"):
                net = PrivateNet(loopback_only=True)
                self.addCleanup(net.remove)
                if route:
                    net.run_ip("route", "add", route, self.OFFLINE + "/32")
                s = Session(net.prefix[1:] + [binary(), "--protocol", "quic", "--quic-url",
                                              "quic://%s:4433" % self.OFFLINE, "--api-key", "k"],
                            program=net.prefix[0])
                self.addCleanup(s.close)
                s.wait_text(words, timeout=10)
                # Still there after the next attempt has met the same failure: the countdown
                # runs out and starts again.
                s.wait_for(lambda s: (self.countdown(s, words) or 9) <= 2, 10, "the pause to end")
                s.wait_for(lambda s: (self.countdown(s, words) or 0) >= 3, 10,
                           "the next attempt to fail alike")
                self.assertIsNone(s.proc.poll())

    @staticmethod
    def countdown(session, words):
        found = re.search(re.escape(words) + r" · retry in (\d+) s", session.text())
        return int(found.group(1)) if found else None

    def test_an_unroutable_ipv6_address_gives_way_to_a_live_ipv4_one(self):
        net = PrivateNet(loopback_only=True)
        self.addCleanup(net.remove)
        peer = QuicPeer(self.cert("127.0.0.1"), prefix=net.prefix)
        self.addCleanup(peer.stop)
        s, start = self.session(["2001:db8::1", "127.0.0.1"], testca(),
                                ["--protocol", "quic", "--quic-url", "quic://%s:%d" % (NAME, peer.port),
                                 "--api-key", "k"], prefix=net.prefix)
        (authenticated, _), = peer.wait("auth", 1, timeout=20)
        peer.command("msg", 1, b64(SNAPSHOT))
        s.wait_text(SHOWN, timeout=10)
        FIGURES.append(("quic, unroutable AAAA, live A: start to login", [authenticated - start]))
        self.assertLess(authenticated - start, 5.0)
        self.assertIsNone(s.proc.poll())


class AfterSleepTest(ServerCertMixin, unittest.TestCase):
    # Longer than the QUIC idle time-out (10 s), after which the server has let go.
    ASLEEP = (14.0, 60.0)
    TRUTH = 2.0       # seconds from waking to the header showing Disconnected
    # Seconds from waking to the data of a new connection on screen: the server never
    # failed, so the next attempt comes at once rather than after the usual pause.
    DATA_BACK = 2.0

    def test_quic_after_a_sleep_longer_than_the_idle_timeout(self):
        for asleep in self.ASLEEP:
            with self.subTest(asleep=asleep):
                self.sleep_once("quic, asleep %.0f s" % asleep, asleep)

    def sleep_once(self, name, asleep):
        peer = QuicPeer(self.certs)
        self.addCleanup(peer.stop)
        s = Session(["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % peer.port,
                     "--api-key", "k"], program=testca())
        self.addCleanup(s.close)
        peer.wait("auth", 1, timeout=30)
        peer.command("msg", 1, b64(SNAPSHOT))
        s.wait_text(SHOWN, timeout=10)
        freezer = Freezer(s.proc.pid)
        self.addCleanup(freezer.remove)
        freezer.freeze()
        # While it sleeps the server still sends: packets wait in the socket for it.
        time.sleep(1.0)
        peer.command("msg", 2, b64(symbols_message(60, "A")))
        time.sleep(asleep - 1.0)
        woke = freezer.thaw()
        disconnected = seconds_until_state(s, "Disconnected", woke, timeout=30)
        peer.wait("auth", 2, timeout=30)
        peer.command("msg", 1, b64(symbols_message(70, "B")))
        s.wait_text("● Connected  │  70 symbols", timeout=30)
        back = time.monotonic() - woke
        FIGURES.append((name + ": Disconnected, data back", [disconnected, back]))
        self.assertLess(disconnected, self.TRUTH)
        self.assertLess(back, self.DATA_BACK)
        self.assertEqual(header_state(s), "Connected")


class PathMtuBlackHoleTest(NetworkTest):
    MTU = 1280
    UPDATES = 200   # of 50 new symbols each (about 11.6 KB a message): a busy market
    CARRIED = 20.0  # seconds for all of them to be shown (about 1.2 MB)

    def carry_busy_feed(self, name, s, send, connections):
        """The snapshot, then UPDATES updates sent by `send` (a message's text), all shown on
        the one connection `connections` counts."""
        s.wait_text(SHOWN, timeout=10)
        start = time.monotonic()
        for n in range(self.UPDATES):
            rows = json.loads(symbols_message(50, "U%03d" % n))["symbols"]
            send(json.dumps({"type": "update", "symbols": rows}))
        total = 60 + 50 * self.UPDATES
        s.wait_text("● Connected  │  %d symbols" % total, timeout=self.CARRIED + 10)
        carried = time.monotonic() - start
        FIGURES.append(("%s, MTU %d black hole: %d updates shown" % (name, self.MTU, self.UPDATES),
                        [carried]))
        self.assertLess(carried, self.CARRIED)
        self.assertEqual(connections(), 1)

    def narrow_path(self):
        path = NarrowPath(self.MTU)
        self.addCleanup(path.remove)
        return path

    def test_a_busy_quic_feed_crosses_a_path_that_drops_large_packets(self):
        path = self.narrow_path()
        certs = ServerCert(path.server_ip)
        self.addCleanup(certs.cleanup)
        peer = QuicPeer(certs, host=path.server_ip, prefix=path.prefix)
        self.addCleanup(peer.stop)
        s = Session(["--protocol", "quic", "--quic-url", "quic://%s:%d" % (path.server_ip, peer.port),
                     "--api-key", "k"], program=testca())
        self.addCleanup(s.close)
        peer.wait("auth", 1, timeout=30)
        peer.command("msg", 1, b64(SNAPSHOT))
        self.carry_busy_feed("quic", s, lambda text: peer.command("msg", 1, b64(text)),
                             lambda: len(peer.named("conn")))

    def test_a_busy_websocket_feed_crosses_a_path_that_drops_large_packets(self):
        path = self.narrow_path()
        peer = WsPeer("--host", path.server_ip, prefix=path.prefix)
        self.addCleanup(peer.stop)
        s = Session(["--url", "ws://%s:%d/feed" % (path.server_ip, peer.port)])
        self.addCleanup(s.close)
        peer.wait("handshake", 1, timeout=30)
        peer.run(op="send_text", data=SNAPSHOT)
        self.carry_busy_feed("ws", s, lambda text: peer.run(op="send_text", data=text),
                             lambda: len(peer.named("handshake")))

if __name__ == "__main__":
    unittest.main()
