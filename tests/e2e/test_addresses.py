"""Reaching the feed server through a name with several addresses, with the real binary.

The name lives in a private /etc/hosts (the program runs in a mount namespace of its own).
Its addresses are link-local ones routed into a network namespace of the test's own: silent
ones (a blackhole route there), refusing ones (an address there where nobody listens: a TCP
reset, an ICMP port unreachable) and the live one the peer listens on; or the loopback
addresses of both families. Needs root, iproute2 and unshare: without them these tests fail,
they do not pass. The times measured are printed at the end.
"""
import json
import os
import sys
import time
import unittest

from peerkit import HostsFile, Netns, QuicPeer, ServerCert, WsPeer, b64, symbols_message
from tvpty import Session, binary

NAME = "feedhost"
REACH_BOUND = 3.0   # seconds from the start of an attempt to the live address's handshake
PAUSE_MAX = 6.0     # the longest pause after a lost connection
LOSSES = 2
SNAPSHOT = symbols_message(60, "A")
FIGURES = []


def tearDownModule():
    sys.stderr.write("\nmeasured:\n")
    for what, figures in FIGURES:
        sys.stderr.write("  %-44s %s\n" % (what, ", ".join("%.2f s" % f for f in figures)))


class AddressTest(unittest.TestCase):
    def namespace(self):
        ns = Netns()
        self.addCleanup(ns.remove)
        return ns

    def session(self, addresses, program, args):
        """The program, started now, seeing `addresses` (in order) for NAME; and the start."""
        hosts = HostsFile([(a, NAME) for a in addresses])
        self.addCleanup(hosts.close)
        start = time.monotonic()
        command, argv = hosts.command(program, args)
        s = Session(argv, program=command)
        self.addCleanup(s.close)
        return s, start

    def test_websocket_upgrade_comes_within_seconds_past_silent_and_refusing_addresses(self):
        cases = [
            ("ws: three silent, then live", ["silent", "silent", "silent"], LOSSES),
            ("ws: refusing, then live", ["local"], 0),
        ]
        for name, before, losses in cases:
            with self.subTest(name):
                ns = self.namespace()
                addresses = [ns.address(kind) for kind in before]
                live = ns.address("local")
                peer = WsPeer("--host", live, prefix=ns.prefix)
                self.addCleanup(peer.stop)
                s, start = self.session(addresses + [live], binary(),
                                        ["--url", "ws://%s:%d/api/ws/scanner" % (NAME, peer.port)])
                waits = [peer.wait("handshake", 1, timeout=30)[0][1]["t"] - start]
                # After each loss: the pause, then the same race again.
                for i in range(losses):
                    peer.run(op="drop")
                    lost = peer.wait("closed", i + 1)[i][1]["t"]
                    waits.append(peer.wait("handshake", i + 2, timeout=30)[i + 1][1]["t"] - lost)
                peer.run(op="send_text", data=SNAPSHOT)
                s.wait_text("● Connected  │  60 symbols", timeout=10)
                FIGURES.append((name + " (start, after losses)", waits))
                self.assertLess(waits[0], REACH_BOUND)
                for wait in waits[1:]:
                    self.assertLess(wait, PAUSE_MAX + REACH_BOUND)

    def quic_reaches(self, name, addresses, peer):
        s, start = self.session(addresses, os.environ["TICKVANE_TESTCA_BIN"],
                                ["--protocol", "quic", "--quic-url", "quic://%s:%d" % (NAME, peer.port),
                                 "--api-key", "k"])
        (authenticated, _), = peer.wait("auth", 1, timeout=30)
        peer.command("msg", 1, b64(SNAPSHOT))
        s.wait_text("● Connected  │  60 symbols", timeout=10)
        FIGURES.append((name, [authenticated - start]))
        self.assertLess(authenticated - start, REACH_BOUND)

    def test_quic_connects_past_refusing_and_silent_addresses(self):
        for name, kind in [("quic: refusing, then live", "local"),
                           ("quic: silent, then live", "silent")]:
            with self.subTest(name):
                ns = self.namespace()
                first = ns.address(kind)
                live = ns.address("local")
                certs = ServerCert(live, names=[NAME])
                self.addCleanup(certs.cleanup)
                peer = QuicPeer(certs, host=live, prefix=ns.prefix)
                self.addCleanup(peer.stop)
                self.quic_reaches(name, [first, live], peer)

    def test_quic_connects_to_names_that_list_ipv6_loopback_first(self):
        # A server on ::1 is reached over IPv6; one on 127.0.0.1 after ::1 refuses.
        certs = ServerCert(names=[NAME])
        self.addCleanup(certs.cleanup)
        for listen in ["::1", "127.0.0.1"]:
            name = "quic: ::1 first, server on " + listen
            with self.subTest(name):
                peer = QuicPeer(certs, host=listen)
                self.addCleanup(peer.stop)
                self.quic_reaches(name, ["::1", "127.0.0.1"], peer)


if __name__ == "__main__":
    unittest.main()
