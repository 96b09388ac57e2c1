"""Hostile and friendly peers for the end-to-end suites, and the measures taken on the client.

The peers are the scripted servers of tests/feed/peers (WebSocket) and tests/peers (QUIC);
this module only starts them, reads their events and times what the client does.
"""
import base64
import json
import os
import queue
import random
import shutil
import socket
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WS_PEER = os.path.join(HERE, "..", "feed", "peers", "ws_peer.py")
TAB_ROW = 7


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _Process:
    """A child whose stdout lines are events, kept in arrival order with the time they came."""

    def __init__(self, argv, parse, cwd=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, cwd=cwd, bufsize=1)
        self.events = []
        self._cond = threading.Condition()
        self._parse = parse
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            event = self._parse(line.rstrip("\n"))
            with self._cond:
                self.events.append((time.monotonic(), event))
                self._cond.notify_all()

    def named(self, name):
        with self._cond:
            return [(t, e) for t, e in self.events if self.name_of(e) == name]

    def wait(self, name, count=1, timeout=20.0):
        """The first `count` events called `name`; fails after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = [(t, e) for t, e in self.events if self.name_of(e) == name]
                if len(found) >= count:
                    return found[:count]
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError("peer: %d of %d %r events after %.0f s: %r" % (
                        len(found), count, name, timeout, self.events[-5:]))
                self._cond.wait(min(left, 0.2))

    def write(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.proc.stdout.close()


class WsPeer(_Process):
    """tests/feed/peers/ws_peer.py; events are its JSON objects, stamped "t" (monotonic).
    `prefix` runs it under another command (e.g. inside a network namespace)."""

    def __init__(self, *options, port=0, prefix=()):
        super().__init__(list(prefix) + ["/usr/bin/python3", WS_PEER, "--port", str(port)] +
                         list(options), json.loads)
        self.port = self.wait("listening")[0][1]["port"]

    @staticmethod
    def name_of(event):
        return event["event"]

    def times(self, name):
        return [e["t"] for _, e in self.named(name)]

    def run(self, **command):
        self.write(json.dumps(command))


class QuicPeer(_Process):
    """tests/peers/quic_peer.mjs; events are its word lists."""

    def __init__(self, certs, port=0, host="127.0.0.1", prefix=()):
        peers = os.environ["PEERS_DIR"]
        super().__init__(list(prefix) + [
            "node", os.path.join(peers, "quic_peer.mjs"), "--cert", certs.cert, "--key", certs.key,
            "--host", host, "--port", str(port)], str.split, cwd=peers)
        self.port = int(self.wait("listening")[0][1][1])

    @staticmethod
    def name_of(event):
        return event[0] if event else ""

    def command(self, *words):
        self.write(" ".join(str(w) for w in words))

    def conn_times(self):
        """Peer-side monotonic seconds of each new connection (node's performance.now)."""
        return [float(e[2]) / 1000 for _, e in self.named("conn")]


def b64(text):
    return base64.b64encode(text.encode() if isinstance(text, str) else text).decode()


class ServerCert:
    """A key and a certificate for 127.0.0.1 (and `ip`, and the DNS `names`), signed by the test
    CA the test build trusts."""

    def __init__(self, ip="127.0.0.1", names=()):
        self._dir = tempfile.TemporaryDirectory()
        ca = os.environ["TICKVANE_TESTCA_DIR"]
        self.key = os.path.join(self._dir.name, "key.pem")
        self.cert = os.path.join(self._dir.name, "cert.pem")
        csr = os.path.join(self._dir.name, "req.csr")
        ext = os.path.join(self._dir.name, "ext.cnf")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,IP:%s%s\nextendedKeyUsage=serverAuth\n" % (
                ip, "".join(",DNS:" + n for n in names)))
        run = lambda *argv: subprocess.run(argv, check=True, capture_output=True)
        run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", self.key, "-out", csr, "-subj", "/CN=127.0.0.1")
        run("openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(ca, "ca.pem"), "-CAkey",
            os.path.join(ca, "ca.key"), "-CAcreateserial", "-CAserial",
            os.path.join(self._dir.name, "ca.srl"), "-days", "2", "-out", self.cert,
            "-extfile", ext)

    def cleanup(self):
        self._dir.cleanup()


def header_state(session):
    """The connection state the header shows: "Connected" or "Disconnected"."""
    line = session.lines()[1]
    return "Disconnected" if "● Disconnected" in line else "Connected" if "● Connected" in line else ""


def seconds_until_state(session, state, since, timeout):
    """Seconds from the monotonic time `since` until the header shows `state`."""
    session.wait_for(lambda s: header_state(s) == state, timeout, "the header to show " + state)
    return time.monotonic() - since


class Netns:
    """A network namespace joined to this one by a veth pair with link-local addresses, so a
    peer inside it can be cut off without a FIN (the link goes down) and brought back. Names are
    unique per run; remove() deletes everything and is safe to call in any state."""

    _made = 0

    def __init__(self):
        if shutil.which("ip") is None:
            raise AssertionError("these tests need the 'ip' command of iproute2 (network "
                                 "namespaces): install iproute2")
        Netns._made += 1
        self.name = "tv%d_%d" % (os.getpid(), Netns._made)
        self.host_if, self.peer_if = self.name + "h", self.name + "p"
        taken = subprocess.run(["ip", "-o", "-4", "addr"], capture_output=True, text=True).stdout
        while True:
            base = "169.254.%d.%d" % (random.randrange(1, 255), 4 * random.randrange(0, 63))
            prefix = base.rsplit(".", 1)[0] + "."
            if prefix not in taken:
                break
        last = int(base.rsplit(".", 1)[1])
        self.host_ip, self.peer_ip = prefix + str(last + 1), prefix + str(last + 2)
        self._net = prefix
        self._spare = [n for n in range(1, 255) if not last <= n < last + 4]
        try:
            self._ip("netns", "add", self.name)
            self._ip("link", "add", self.host_if, "type", "veth", "peer", "name", self.peer_if)
            self._ip("link", "set", self.peer_if, "netns", self.name)
            self._ip("addr", "add", self.host_ip + "/30", "dev", self.host_if)
            self._ip("link", "set", self.host_if, "up")
            self._in("addr", "add", self.peer_ip + "/30", "dev", self.peer_if)
            self._in("link", "set", "lo", "up")
            self._in("link", "set", self.peer_if, "up")
        except AssertionError:
            self.remove()
            raise

    @staticmethod
    def _ip(*argv):
        done = subprocess.run(["ip"] + list(argv), capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("'ip %s' failed (network namespaces need root and iproute2): %s"
                                 % (" ".join(argv), done.stderr.strip()))

    def _in(self, *argv):
        self._ip("netns", "exec", self.name, "ip", *argv)

    @property
    def prefix(self):
        """Runs a command inside the namespace."""
        return ["ip", "netns", "exec", self.name]

    def address(self, kind):
        """A new link-local address that this namespace routes into the other one. "local" is
        an address of the other namespace: a peer may listen there, and a port where nobody
        does answers with a TCP reset or an ICMP port unreachable. "silent" is dropped there
        without a word (a blackhole route)."""
        addr = self._net + str(self._spare.pop(0))
        if kind == "local":
            self._in("addr", "add", addr + "/32", "dev", "lo")
        elif kind == "silent":
            self._in("route", "add", "blackhole", addr + "/32")
        else:
            raise ValueError(kind)
        # A route here keeps the resolver from sorting the address last as unreachable.
        self._ip("route", "add", addr + "/32", "via", self.peer_ip, "dev", self.host_if)
        return addr

    def cut(self):
        """Takes the peer's end of the link down; returns the monotonic time it happened."""
        self._in("link", "set", self.peer_if, "down")
        return time.monotonic()

    def restore(self):
        self._in("link", "set", self.peer_if, "up")
        return time.monotonic()

    def remove(self):
        for argv in (["netns", "del", self.name], ["link", "del", self.host_if]):
            subprocess.run(["ip"] + argv, capture_output=True)


class HostsFile:
    """A hosts file of (address, name) lines, in order, that a program sees as its /etc/hosts:
    command() runs it in a mount namespace of its own with the file bind-mounted there."""

    def __init__(self, entries):
        if shutil.which("unshare") is None:
            raise AssertionError("these tests need 'unshare' (util-linux) for a private "
                                 "/etc/hosts")
        self._file = tempfile.NamedTemporaryFile("w", suffix=".hosts")
        self._file.write("".join("%s %s\n" % entry for entry in entries))
        self._file.flush()

    def command(self, program, args):
        """(program, args) that run `program` with `args` under this file."""
        return "unshare", ["--mount", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"',
                           self._file.name, program] + list(args)

    def close(self):
        self._file.close()


def symbols_message(count, prefix="S"):
    """A snapshot of `count` plain symbols, enough to fill the tables."""
    rows = [{"sym": "%s%04d" % (prefix, i), "last": 10.0 + i, "chg": 1.0, "vol": 1000 + i,
             "rvol": 1.5, "gap": 0.5, "hod": 11.0 + i, "hodc": 1, "dvol": 10000.0,
             "sector": "Tech", "tc": 10, "vpm": 10} for i in range(count)]
    return json.dumps({"type": "snapshot", "symbols": rows})


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def tab_selected(session, label):
    """True when the tab called `label` (e.g. "2:Gainers") is drawn highlighted."""
    row = session.lines()[TAB_ROW]
    x = row.find("[" + label + "]")
    return x >= 0 and session.cell(x + 1, TAB_ROW).bg != "default"


def key_latency(session, key, label, timeout=10.0):
    """Seconds from writing `key` to the screen showing tab `label` selected."""
    start = time.monotonic()
    session.send(key)
    session.wait_for(lambda s: tab_selected(s, label), timeout, "tab " + label)
    return time.monotonic() - start


def key_latencies(session, rounds=5):
    """Alternates tabs 2 and 1; the worst and all latencies, in seconds."""
    got = []
    for _ in range(rounds):
        got.append(key_latency(session, "2", "2:Gainers"))
        got.append(key_latency(session, "1", "1:Volume"))
    return max(got), got


def gaps(times):
    return [b - a for a, b in zip(times, times[1:])]


class ServerCertMixin:
    """Gives a test class one server certificate for all its tests."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certs = ServerCert()

    @classmethod
    def tearDownClass(cls):
        cls.certs.cleanup()
        super().tearDownClass()
