"""What the header says about the feed, through the real binary against real peers.

Each kind of failure has its own words and a countdown to the next attempt; an attempt
under way reads "connecting…"; a feed that stays open without data says how long it has
been quiet; rows of a feed that is down are drawn in DarkGray; `r` starts the next attempt
at once; a refused key backs off. The live header has no status at all.
"""
import json
import os
import re
import socket
import tempfile
import time
import unittest

from pyte.graphics import FG_BG_256

from peerkit import QuicPeer, ServerCert, ServerCertMixin, WsPeer, b64, free_port, gaps, symbols_message
from tvpty import Session

DARK_GRAY = FG_BG_256[8]
# The status, then the endpoint where it fits, then the version.
BORDER_STATUS = re.compile(r"^└─ (.*?)(?: ─ (?:ws|wss|quic) \S+)? ─+ v\d")
COUNTDOWN = re.compile(r" · retry in (\d+) s$")
SNAPSHOT = symbols_message(12, "Q")
FIRST_ROW = 10  # the screen line of the table's first data row
FEED_PING = json.dumps({"type": "ping"})


def status(session):
    """The status the header shows: after the counts on line 1, or on the bottom border."""
    lines = session.lines()
    pieces = lines[1].strip("│ ").split("  │  ")
    if len(pieces) > 3:
        return pieces[3].strip()
    found = BORDER_STATUS.match(lines[5])
    return found.group(1) if found else ""


def reason(text):
    """The status less its countdown."""
    return COUNTDOWN.sub("", text)


def countdown(text):
    found = COUNTDOWN.search(text)
    return int(found.group(1)) if found else None


def wait_status(session, predicate, timeout, what):
    session.wait_for(lambda s: predicate(status(s)), timeout, what)
    return status(session)


def ws_url(port, scheme="ws", host="127.0.0.1"):
    return "%s://%s:%d/api/ws/scanner" % (scheme, host, port)


def refusing_peer(status_line, headers=None, body=""):
    return WsPeer("--hold", "--answer", status_line, json.dumps(headers or {}), "--body", body)


def against(test, peer, *args):
    """The program against `peer` over WebSocket; both end with the test."""
    test.addCleanup(peer.stop)
    s = Session(["--url", ws_url(peer.port)] + list(args))
    test.addCleanup(s.close)
    return s


class FailureWordsTest(ServerCertMixin, unittest.TestCase):
    """A table of servers -> the words on screen; different causes read differently."""

    def run_case(self, args, want, program=None, timeout=20):
        s = Session(args, program=program)
        self.addCleanup(s.close)
        text = wait_status(s, lambda t: reason(t).startswith(want) and countdown(t) is not None,
                           timeout, "the status " + repr(want))
        self.assertIn("● Disconnected", s.lines()[1])
        return s, text

    def test_each_cause_has_its_own_words_and_a_countdown(self):
        closed_port = free_port()
        plain = WsPeer()
        self.addCleanup(plain.stop)
        tls = WsPeer("--tls", self.certs.cert, self.certs.key)
        self.addCleanup(tls.stop)
        quic = QuicPeer(self.certs)
        self.addCleanup(quic.stop)
        quic.command("reply", b64('{"status":"denied","message":"unknown key"}'))
        quic.wait("done")
        peers = {code: refusing_peer(line, headers, body) for code, line, headers, body in (
            ("401", "401 Unauthorized", None, ""), ("403", "403 Forbidden", None, ""),
            ("401 said", "401 Unauthorized", {"Content-Type": "text/plain"},
             "invalid key\x1b[2J\r\n(second line)"),
            ("429", "429 Too Many Requests", {"Retry-After": "30"}, ""),
            ("503", "503 Service Unavailable", None, ""),
            ("404", "404 Not Found", None, ""))}
        for p in peers.values():
            self.addCleanup(p.stop)
        quic_args = ["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % quic.port,
                     "--api-key", "k"]
        key = ["--api-key", "k"]
        cases = [
            ("401 without a key", ["--url", ws_url(peers["401"].port)],
             "no API key given: use --api-key or --api-key-file", None),
            ("401", ["--url", ws_url(peers["401"].port)] + key, "key refused (HTTP 401)", None),
            ("403", ["--url", ws_url(peers["403"].port)] + key, "key refused (HTTP 403)", None),
            ("401, what the server said", ["--url", ws_url(peers["401 said"].port)] + key,
             "key refused (HTTP 401: invalid key [2J)", None),
            ("429", ["--url", ws_url(peers["429"].port)], "rate limited (HTTP 429)", None),
            ("503", ["--url", ws_url(peers["503"].port)], "service unavailable (HTTP 503)", None),
            ("404", ["--url", ws_url(peers["404"].port)], "refused (HTTP 404 Not Found)", None),
            ("refused port", ["--url", ws_url(closed_port)], "connection refused", None),
            ("unknown name", ["--url", "ws://no-such-host.invalid/api/ws/scanner"],
             "name not found", None),
            ("untrusted, by address", ["--url", ws_url(tls.port, "wss")],
             "certificate not trusted (unable to get local issuer certificate)", None),
            ("untrusted, by name", ["--url", ws_url(tls.port, "wss", "localhost")],
             "certificate not trusted (", None),
            ("wss to a ws port", ["--url", ws_url(plain.port, "wss")],
             "the server does not speak TLS (try ws://)", None),
            ("quic login refused", quic_args, "key refused (unknown key)",
             os.environ["TICKVANE_TESTCA_BIN"]),
        ]
        reasons = {}
        for name, args, want, program in cases:
            with self.subTest(name):
                s, text = self.run_case(args, want, program)
                reasons[name] = reason(text)
                left = countdown(text)
                if name == "429":
                    self.assertGreaterEqual(left, 29, "the server's 30 s")
                    self.assertLessEqual(left, 36, "30 s plus at most a fifth")
                else:
                    self.assertLessEqual(left, 6)
                # The countdown falls, a second at a time.
                later = wait_status(s, lambda t: countdown(t) is not None and countdown(t) < left,
                                    5, "the countdown to fall")
                self.assertEqual(reason(later), reasons[name])
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)
        # The two untrusted cases are one cause; every other pair reads differently.
        self.assertEqual(reasons["untrusted, by name"], reasons["untrusted, by address"])
        self.assertEqual(len(set(reasons.values())), len(reasons) - 1, reasons)

    def test_a_wait_of_zero_is_not_a_tight_loop(self):
        peer = refusing_peer("503 Service Unavailable", {"Retry-After": "0"})
        self.addCleanup(peer.stop)
        s, text = self.run_case(["--url", ws_url(peer.port)], "service unavailable (HTTP 503)")
        self.assertGreaterEqual(countdown(text), 3)
        time.sleep(3)
        self.assertEqual(len(peer.named("handshake")), 1, "asked again within the pause")

    def test_a_silent_server_reads_connecting_then_no_answer(self):
        peer = WsPeer("--mute")
        s = against(self, peer)
        peer.wait("accepted")
        time.sleep(1.0)
        self.assertEqual(status(s), "connecting…")
        self.assertIn("● Disconnected", s.lines()[1])
        text = wait_status(s, lambda t: t.startswith("no answer (timed out) · retry in"), 45,
                           "the attempt's bound to run out")
        self.assertLessEqual(countdown(text), 6)


class RetryTest(unittest.TestCase):
    def test_r_retries_at_once_and_ends_the_back_off(self):
        peer = refusing_peer("401 Unauthorized")
        s = against(self, peer, "--api-key", "wrong")
        # Without r: the pauses after refusals in a row double (about 5 s, then 10 s).
        peer.wait("handshake", 3, timeout=40)
        first = gaps(peer.times("handshake"))
        self.assertGreater(first[1], first[0] * 1.2, first)
        wait_status(s, lambda t: (countdown(t) or 0) >= 10, 5, "a doubled pause on screen")
        s.send("r")
        pressed = time.monotonic()
        peer.wait("handshake", 4, timeout=5)
        self.assertLess(peer.times("handshake")[3] - pressed, 2.0, "r waits for the pause")
        # After r the next refusal's pause is the usual one again.
        text = wait_status(s, lambda t: reason(t) == "key refused (HTTP 401)" and
                           (countdown(t) or 99) <= 6, 5, "the usual pause after r")
        self.assertIn("retry in", text)

    def test_a_refusing_server_sees_few_attempts(self):
        peer = refusing_peer("403 Forbidden")
        against(self, peer)
        # At 0, ~5, ~15 and ~35 s: each pause about twice the one before, where a steady
        # 4-6 s pause would have made some seven attempts by then.
        peer.wait("handshake", 4, timeout=50)
        pauses = gaps(peer.times("handshake"))[:3]
        self.assertGreater(pauses[0], 4, pauses)
        self.assertGreater(pauses[1], pauses[0] * 1.4, pauses)
        self.assertGreater(pauses[2], pauses[1] * 1.4, pauses)


class PermanentFailureTest(ServerCertMixin, unittest.TestCase):
    """Servers that refuse every attempt alike until someone changes a setting: the pause
    doubles from the second attempt on, as for a refused key. The whole schedule (at most
    eight attempts in the first five minutes) is the pause rule's, checked in the unit tests;
    here the first three attempts show that it applies."""

    def back_off(self, args, words, attempts):
        """The program with `args` shows `words`; `attempts()` waits for the peer's first three
        attempts and gives their times."""
        s = Session(args, program=os.environ["TICKVANE_TESTCA_BIN"])
        self.addCleanup(s.close)
        wait_status(s, lambda t: reason(t).startswith(words), 20, "the words " + repr(words))
        first, second = gaps(attempts())
        # The usual pause is 4 to 6 s; the doubled one 8 to 12 s.
        self.assertGreaterEqual(first, 3.8)
        self.assertGreaterEqual(second, 7.6, "the second pause was not doubled")
        wait_status(s, lambda t: reason(t).startswith(words), 10, "the words again")

    def ws_back_off(self, peer, words):
        self.addCleanup(peer.stop)

        def attempts():
            peer.wait("tls_hello", 3, timeout=40)
            return peer.times("tls_hello")[:3]
        self.back_off(["--url", ws_url(peer.port, "wss")], words, attempts)

    def test_a_server_that_requires_a_client_certificate(self):
        self.ws_back_off(WsPeer("--tls", self.certs.cert, self.certs.key, "--client-ca", testca_pem()),
                         "client certificate required")

    def test_a_quic_server_that_requires_a_client_certificate(self):
        # The peer tells of no connection that failed its handshake: the countdown shows the
        # pause instead, at most 6 s after the first failure, 8 s or more after the second.
        peer = QuicPeer(self.certs, extra=["--client-ca", testca_pem()])
        self.addCleanup(peer.stop)
        s = Session(["--protocol", "quic", "--quic-url", "quic://127.0.0.1:%d" % peer.port,
                     "--api-key", "k"], program=os.environ["TICKVANE_TESTCA_BIN"])
        self.addCleanup(s.close)
        words = "client certificate required"
        first = wait_status(s, lambda t: reason(t) == words, 20, "the words " + repr(words))
        self.assertLessEqual(countdown(first), 6)
        wait_status(s, lambda t: reason(t) == words and countdown(t) >= 8, 20, "a doubled pause")

    def test_a_certificate_chain_over_the_limit(self):
        # The certificate, then the CA's 400 times over: more than 100 KB even as DER.
        with open(self.certs.cert) as f:
            chain = f.read()
        with open(testca_pem()) as f:
            chain += f.read() * 400
        self.assertGreater(len(chain) * 3 // 4, 100 * 1024)
        with tempfile.NamedTemporaryFile("w", suffix=".pem") as big:
            big.write(chain)
            big.flush()
            self.ws_back_off(WsPeer("--tls", big.name, self.certs.key),
                             "handshake too large (TLS handshake: excessive message size")


def testca_pem():
    return os.path.join(os.environ["TICKVANE_TESTCA_DIR"], "ca.pem")


class DataAgeTest(unittest.TestCase):
    def test_a_quiet_feed_says_so_data_ends_it_and_a_dropped_one_greys_its_rows(self):
        # The header counts the age in seconds from 30 s on, then in minutes: only past a
        # minute is its next step further off than the second data must be shown within.
        pings = [{"op": "sleep", "s": 4}, {"op": "send_text", "data": FEED_PING}] * 25
        peer = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": SNAPSHOT}] + pings))
        s = against(self, peer)
        s.wait_text("● Connected  │  12 symbols")
        opened = time.monotonic()
        live = s.lines()[1]
        self.assertEqual(live.rstrip(" │"), "│● Connected  │  12 symbols  │  ▲ 12  ▼ 0  ─ 0",
                         "the live header has no status")
        self.assertNotEqual(s.cell(2, FIRST_ROW).fg, DARK_GRAY)  # a symbol, in its colour
        # Pings keep coming; they are not data.
        text = wait_status(s, lambda t: t.startswith("no data for"), 45, "the quiet feed")
        self.assertGreater(time.monotonic() - opened, 28)
        sent = [e for _, e in peer.named("done") if e["op"] == "send_text"]
        self.assertGreaterEqual(len(sent) - 1, 7, "pings came meanwhile")
        first = int(text.split()[3])
        self.assertGreaterEqual(first, 30)
        later = wait_status(s, lambda t: t.startswith("no data for") and int(t.split()[3]) > first,
                            5, "the age to grow")
        self.assertTrue(later.endswith(" s"))
        wait_status(s, lambda t: t == "no data for 1 min", 40, "a minute without data")
        # The records again as they are: data, though nothing on screen changes with it.
        again = json.loads(SNAPSHOT)
        again["type"] = "update"
        peer.run(op="send_text", data=json.dumps(again))
        wait_status(s, lambda t: t == "", 1.0, "the age gone within a second of the data")
        self.assertIn("● Connected", s.lines()[1])
        # The feed drops: the rows stay, in DarkGray, stripes and all.
        peer.stop()
        s.wait_for(lambda t: "● Disconnected" in t.lines()[1], 20, "the drop")
        s.wait_for(lambda t: t.cell(2, FIRST_ROW).fg == DARK_GRAY, 5, "stale rows")
        self.assertIn("12 symbols", s.lines()[1])
        for y in (FIRST_ROW, FIRST_ROW + 1):
            self.assertIn(" Q00", s.lines()[y])
            self.assertEqual({s.cell(x, y).fg for x in range(1, 119)}, {DARK_GRAY}, y)
        self.assertNotEqual(s.cell(1, FIRST_ROW + 1).bg, "default", "the stripe stays")


if __name__ == "__main__":
    unittest.main()
