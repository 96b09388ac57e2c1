"""Words, trust and keys, through the real binary against real peers.

- No network at all (a namespace of the test's own with no route out), a name server that does
  not answer and a name that does not exist each read differently.
- A key given by --api-key-file reaches the server as the key, over WebSocket and QUIC.
- A private CA given by --ca-file is trusted for wss and for QUIC; without it the same server is
  refused as untrusted. (These run the program built with the public roots, not the test build.)
- `r` on a feed that is open but has shown no data for 30 s ends it and connects again at once;
  before that it does nothing.

Needs root and iproute2 for the namespace; without them these tests fail, they do not pass.
"""
import json
import os
import tempfile
import time
import unittest

from peerkit import HostsFile, PrivateNet, QuicPeer, ServerCertMixin, WsPeer, symbols_message
from tvpty import Session, binary
from test_status import countdown, reason, status, wait_status, ws_url

SNAPSHOT = symbols_message(12, "W")


def testca_bin():
    return os.environ["TICKVANE_TESTCA_BIN"]


def quic_args(peer):
    return ["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % peer.port]


class WordsTest(unittest.TestCase):
    def session(self, args, program=None, prefix=()):
        if prefix:
            args = list(prefix[1:]) + [program or binary()] + list(args)
            program = prefix[0]
        s = Session(args, program=program)
        self.addCleanup(s.close)
        return s

    def peer(self, peer):
        self.addCleanup(peer.stop)
        return peer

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


class KeyFileTest(ServerCertMixin, WordsTest):
    def key_file(self, text):
        f = tempfile.NamedTemporaryFile("w", suffix=".key")
        self.addCleanup(f.close)
        os.chmod(f.name, 0o600)
        f.write(text)
        f.flush()
        return f.name

    def test_the_key_of_a_file_reaches_the_server(self):
        path = self.key_file("s3cret&key \n# a second line is not the key\n")
        ws = self.peer(WsPeer())
        s = self.session(["--url", ws_url(ws.port), "--api-key-file", path])
        self.assertEqual(ws.wait("handshake")[0][1]["api_key"], "s3cret&key")
        s.wait_text("● Connected")
        self.assertNotIn("s3cret", s.text(), "the key is never shown")
        quic = self.peer(QuicPeer(self.certs))
        s = self.session(quic_args(quic) + ["--api-key-file", path], program=testca_bin())
        sent = quic.wait("key")[0][1]
        self.assertEqual(sent[2], "czNjcmV0JmtleQ==", sent)  # base64 of s3cret&key
        s.wait_text("● Connected")


class CaFileTest(ServerCertMixin, WordsTest):
    """The program with the public roots only, against servers whose certificates the test CA
    signed."""

    def ca_file(self):
        return os.path.join(os.environ["TICKVANE_TESTCA_DIR"], "ca.pem")

    def test_a_private_ca_is_trusted_only_when_given(self):
        ws = self.peer(WsPeer("--tls", self.certs.cert, self.certs.key))
        quic = self.peer(QuicPeer(self.certs))
        transports = [("wss", ["--url", ws_url(ws.port, "wss")]), ("quic", quic_args(quic))]
        for name, args in transports:
            with self.subTest(name, ca_file=False):
                s = self.session(args)
                text = wait_status(s, lambda t: reason(t).startswith("certificate not trusted ("),
                                   30, "the refusal")
                self.assertIn("● Disconnected", s.lines()[1], text)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)
            with self.subTest(name, ca_file=True):
                s = self.session(args + ["--ca-file", self.ca_file()])
                s.wait_text("● Connected", timeout=30)
                self.assertEqual(status(s), "")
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
