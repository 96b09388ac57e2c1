"""The real binary as a process: where its output may go, what a failed write of its text
reports, and what its command line shows to other users."""
import base64
import os
import select
import subprocess
import tempfile
import termios
import unittest

from peerkit import QuicPeer, ServerCertMixin, WsPeer
from tvpty import Session, binary

OFFLINE = ["--url", "ws://127.0.0.1:1/api/ws/scanner"]
NOT_A_TERMINAL = b"Error: Drawing the screen failed\n  caused by: standard output is not a terminal\n"


class OutputNotATerminal(unittest.TestCase):
    """With the terminal on standard input but standard output elsewhere, the program ends
    with an error before it touches the terminal: no mode changed, no byte written."""

    def run_with_output(self, stdout):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)
        r = subprocess.run([binary()] + OFFLINE, stdin=slave, stdout=stdout, stderr=subprocess.PIPE,
                           timeout=30)
        self.assertEqual(termios.tcgetattr(slave), before)
        ready, _, _ = select.select([master], [], [], 0.2)
        self.assertEqual(ready, [], "the program wrote to the terminal")
        return r

    def test_output_to_a_file_pipe_or_null_is_an_error(self):
        for kind in ("file", "pipe", "null"):
            with self.subTest(kind=kind), tempfile.TemporaryFile() as f:
                stdout = {"file": f, "pipe": subprocess.PIPE, "null": subprocess.DEVNULL}[kind]
                r = self.run_with_output(stdout)
                self.assertEqual((r.returncode, r.stderr), (1, NOT_A_TERMINAL))
                f.seek(0)
                self.assertEqual(f.read(), b"")
                self.assertIn(r.stdout, (None, b""))

    def test_help_and_version_still_go_to_a_pipe(self):
        for flag in ("--help", "--version"):
            with self.subTest(flag=flag):
                r = subprocess.run([binary(), flag], capture_output=True, timeout=30)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertTrue(r.stdout.startswith(b"Terminal UI" if flag == "--help" else b"tickvane "))


class WriteErrors(unittest.TestCase):
    """As coreutils do: help or version text that cannot be written is a failure."""

    def run_sh(self, redirect, *args):
        # The shell applies the redirection, then becomes the program.
        return subprocess.run(["sh", "-c", 'exec "$0" "$@" ' + redirect, binary(), *args],
                              capture_output=True, timeout=30)

    def test_help_and_version_to_a_full_device_or_closed_output(self):
        for redirect, cause in ((">/dev/full", "No space left on device"),
                                (">&-", "Bad file descriptor")):
            for flag, what in (("--help", "help"), ("-h", "help"), ("--version", "version"),
                               ("-V", "version")):
                with self.subTest(redirect=redirect, flag=flag):
                    r = self.run_sh(redirect, flag)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr.decode(),
                                     "Error: Writing the %s failed\n  caused by: %s\n" % (what, cause))

    def test_usage_error_with_a_full_error_output_still_fails(self):
        self.assertEqual(self.run_sh("2>/dev/full", "--bogus").returncode, 2)


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[:-1]


class KeyHiddenFromOtherUsers(ServerCertMixin, unittest.TestCase):
    """Once the settings are read, /proc/PID/cmdline (and so ps) shows x's where the key was;
    the peer still receives the key exactly."""

    def check_hidden(self, session, args, key):
        shown = cmdline(session.proc.pid)[1:]
        self.assertNotIn(key.encode(), b"\0".join(shown))
        hidden = "x" * len(key.encode())
        want = [a.replace(key, hidden) for a in args]
        self.assertEqual(shown, [a.encode() for a in want])

    def test_websocket_key_both_forms(self):
        key = "s3cret-Key_42"
        for form in (["--api-key", key], ["--api-key=" + key]):
            with self.subTest(form=form):
                peer = WsPeer()
                self.addCleanup(peer.stop)
                args = ["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port] + form
                s = Session(args)
                self.addCleanup(s.close)
                (_, hello), = peer.wait("handshake")
                self.assertEqual(hello["api_key"], key)
                self.check_hidden(s, args, key)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_quic_key_both_forms(self):
        key = 'k"ey\\ 42 ключ'
        for form in (["--api-key", key], ["--api-key=" + key]):
            with self.subTest(form=form):
                peer = QuicPeer(self.certs)
                self.addCleanup(peer.stop)
                args = ["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % peer.port] + form
                s = Session(args, program=os.environ["TICKVANE_TESTCA_BIN"])
                self.addCleanup(s.close)
                (_, got), = peer.wait("key")
                self.assertEqual(base64.b64decode(got[2]).decode(), key)
                self.check_hidden(s, args, key)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
