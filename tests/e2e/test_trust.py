"""Trust and keys, through the real binary against real peers.

- A key given by --api-key-file reaches the server as the key, over WebSocket and QUIC.
- A private CA given by --ca-file is trusted for wss and for QUIC; without it the same server is
  refused as untrusted. (These run the program built with the public roots, not the test build.)
"""
import os
import tempfile
import unittest

from peerkit import QuicPeer, ServerCertMixin, WsPeer
from tvpty import Session
from test_status import reason, status, wait_status, ws_url


def testca_bin():
    return os.environ["TICKVANE_TESTCA_BIN"]


def quic_args(peer):
    return ["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % peer.port]


class WordsTest(unittest.TestCase):
    def session(self, args, program=None):
        s = Session(args, program=program)
        self.addCleanup(s.close)
        return s

    def peer(self, peer):
        self.addCleanup(peer.stop)
        return peer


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


if __name__ == "__main__":
    unittest.main()
