"""Words a person can act on, through the real binary against real peers.

- No network at all (a namespace of the test's own with no route out), a name server that does
  not answer and a name that does not exist each read differently.
- `r` on a feed that is open but has shown no data for 30 s ends it and connects again at once;
  before that it does nothing.

Needs root and iproute2 for the namespace; without them these tests fail, they do not pass.
"""
import json
import time
import unittest

from peerkit import HostsFile, PrivateNet, QuicPeer, ServerCertMixin, WsPeer, symbols_message
from tvpty import binary
from test_status import countdown, reason, status, wait_status, ws_url
import test_trust
from test_trust import quic_args, testca_bin

SNAPSHOT = symbols_message(12, "W")


class WordsTest(test_trust.WordsTest):
    def session(self, args, program=None, prefix=()):
        # Run through `prefix` (a command that enters a network namespace, say).
        if prefix:
            args = list(prefix[1:]) + [program or binary()] + list(args)
            program = prefix[0]
        return super().session(args, program=program)

    def wait_reason(self, s, want, timeout=30):
        return wait_status(s, lambda t: reason(t) == want and countdown(t) is not None, timeout,
                           "the status " + repr(want))


class NetworkWordsTest(WordsTest):
    def test_no_network_a_silent_name_server_and_an_unknown_name_read_apart(self):
        net = PrivateNet()  # loopback and a link of its own: no route to anything beyond
        self.addCleanup(net.remove)
        silent_dns = HostsFile([], nameserver="127.0.0.1")  # nothing answers there
        self.addCleanup(silent_dns.close)
        program, argv = silent_dns.command(binary(), ["--url", "ws://feed.example/api/ws/scanner"])
        cases = [
            ("no network, a name", dict(args=["--url", "ws://feed.example/api/ws/scanner"],
                                        prefix=net.prefix), "no network (no route to any address)"),
            ("no network, an address", dict(args=["--url", "ws://192.0.2.1/api/ws/scanner"],
                                            prefix=net.prefix),
             "no network (no route to any address)"),
            ("a name server that does not answer", dict(args=argv, program=program),
             "name lookup failed (no answer from DNS)"),
            ("an unknown name", dict(args=["--url", "ws://no-such-host.invalid/api/ws/scanner"]),
             "name not found"),
        ]
        for name, how, want in cases:
            with self.subTest(name):
                s = self.session(**how)
                self.wait_reason(s, want)
                self.assertIn("● Disconnected", s.lines()[1])
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)


class QuietFeedTest(ServerCertMixin, WordsTest):
    def test_r_ends_a_connected_feed_that_shows_no_data_and_connects_again(self):
        # Each connection: a snapshot, then nothing at all, with TCP (or QUIC) kept alive.
        ws = self.peer(WsPeer("--hold", "--on-connect",
                              json.dumps([{"op": "send_text", "data": SNAPSHOT}])))
        quic = self.peer(QuicPeer(self.certs))
        sessions = {
            "ws": (self.session(["--url", ws_url(ws.port)]), lambda: len(ws.named("handshake"))),
            "quic": (self.session(quic_args(quic), program=testca_bin()),
                     lambda: len(quic.named("conn"))),
        }
        for s, _ in sessions.values():
            s.wait_text("● Connected")
        opened = time.monotonic()
        # Before 30 s without data, r leaves an open feed alone.
        for name, (s, connections) in sessions.items():
            s.send("r")
        time.sleep(2)
        for name, (s, connections) in sessions.items():
            self.assertEqual(connections(), 1, name + ": r cut a feed that was not quiet")
        for name, (s, connections) in sessions.items():
            with self.subTest(name):
                wait_status(s, lambda t: t.startswith("no data for"), 45, "the quiet feed")
                self.assertGreaterEqual(time.monotonic() - opened, 29)
                self.assertIn("● Connected", s.lines()[1])
                s.send("r")
                pressed = time.monotonic()
                s.wait_for(lambda t: connections() == 2, 5, "a new connection")
                self.assertLess(time.monotonic() - pressed, 3, "r waited for a pause")
                s.wait_for(lambda t: "● Connected" in t.lines()[1] and status(t) == "", 10,
                           "the feed open again, data flowing")


if __name__ == "__main__":
    unittest.main()
