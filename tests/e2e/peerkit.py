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
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The start of the names of the namespaces, links and cgroups these suites make, so that runs
# beside each other can tell theirs apart.
NAME_TAG = os.environ.get("TICKVANE_TEST_TAG", "tv")
WS_PEER = os.path.join(HERE, "..", "feed", "peers", "ws_peer.py")
TAB_ROW = 7


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Simulator:
    """The market simulator (tools/feedsim) on a loopback port; `extra` are more of its options."""

    def __init__(self, port, symbols=200, rate=20, extra=()):
        self.proc = subprocess.Popen(
            [os.environ["FEEDSIM_BIN"], "--port", str(port), "--symbols", str(symbols),
             "--rate", str(rate), *extra], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening "):
            self.stop()
            raise RuntimeError("feedsim did not start: %r" % line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.proc.stdout.close()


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

    def __init__(self, certs, port=0, host="127.0.0.1", prefix=(), extra=()):
        peers = os.environ["PEERS_DIR"]
        super().__init__(list(prefix) + [
            "node", os.path.join(peers, "quic_peer.mjs"), "--cert", certs.cert, "--key", certs.key,
            "--host", host, "--port", str(port), *extra], str.split, cwd=peers)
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

    def __init__(self, ip="127.0.0.1", names=(), expired=False):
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
        if expired:
            _sign_expired(csr, ca, ip, names, self.cert)
            return
        run("openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(ca, "ca.pem"), "-CAkey",
            os.path.join(ca, "ca.key"), "-CAcreateserial", "-CAserial",
            os.path.join(self._dir.name, "ca.srl"), "-days", "2", "-out", self.cert,
            "-extfile", ext)

    def cleanup(self):
        self._dir.cleanup()


def _sign_expired(csr_path, ca_dir, ip, names, out_path):
    """The certificate ServerCert makes, but valid from three days ago until yesterday (the
    openssl command of this system cannot date a certificate in the past)."""
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.x509.oid import ExtendedKeyUsageOID

    with open(csr_path, "rb") as f:
        csr = x509.load_pem_x509_csr(f.read())
    with open(os.path.join(ca_dir, "ca.pem"), "rb") as f:
        ca_cert = x509.load_pem_x509_certificate(f.read())
    with open(os.path.join(ca_dir, "ca.key"), "rb") as f:
        ca_key = serialization.load_pem_private_key(f.read(), password=None)
    now = datetime.datetime.now(datetime.timezone.utc)
    alt = [x509.IPAddress(ipaddress.ip_address(a)) for a in {"127.0.0.1", ip}]
    alt += [x509.DNSName(n) for n in names]
    cert = (x509.CertificateBuilder().subject_name(csr.subject).issuer_name(ca_cert.subject)
            .public_key(csr.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=3))
            .not_valid_after(now - datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(out_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


class Freezer:
    """Stops a process, every thread of it, with the cgroup freezer (as a laptop's sleep
    would: no signal, nothing it can see), and lets it go on. Works with cgroup v1's freezer
    hierarchy and with cgroup v2; needs root. remove() undoes everything in any state."""

    _made = 0

    def __init__(self, pid):
        Freezer._made += 1
        name = "%s%d_freeze%d" % (NAME_TAG, os.getpid(), Freezer._made)
        v1 = "/sys/fs/cgroup/freezer"
        if os.path.isdir(v1):
            self._dir, self._root = os.path.join(v1, name), v1
            self._state, self._frozen, self._thawed = "freezer.state", "FROZEN", "THAWED"
        elif os.path.exists("/sys/fs/cgroup/cgroup.freeze") or os.path.exists(
                "/sys/fs/cgroup/cgroup.controllers"):
            self._dir, self._root = os.path.join("/sys/fs/cgroup", name), "/sys/fs/cgroup"
            self._state, self._frozen, self._thawed = "cgroup.freeze", "1", "0"
        else:
            raise AssertionError("no cgroup freezer here (cgroup v1 freezer or cgroup v2)")
        self.pid = pid
        try:
            os.mkdir(self._dir)
            self._write("cgroup.procs", str(pid))
        except OSError as e:
            self.remove()
            raise AssertionError("cannot make the freezer cgroup (needs root): %s" % e)

    def _write(self, leaf, text, directory=None):
        with open(os.path.join(directory or self._dir, leaf), "w") as f:
            f.write(text)

    def _frozen_now(self):
        if self._state == "freezer.state":
            with open(os.path.join(self._dir, self._state)) as f:
                return f.read().strip() == "FROZEN"
        with open(os.path.join(self._dir, "cgroup.events")) as f:
            return "frozen 1" in f.read()

    def freeze(self, timeout=10.0):
        """Returns the monotonic time the whole process was stopped."""
        self._write(self._state, self._frozen)
        deadline = time.monotonic() + timeout
        while not self._frozen_now():
            if time.monotonic() > deadline:
                raise AssertionError("the process did not freeze in %.0f s" % timeout)
            time.sleep(0.01)
        return time.monotonic()

    def thaw(self):
        """Returns the monotonic time the process was let go on."""
        self._write(self._state, self._thawed)
        return time.monotonic()

    def remove(self):
        if not os.path.isdir(self._dir):
            return
        try:
            self._write(self._state, self._thawed)
            self._write("cgroup.procs", str(self.pid), self._root)
        except OSError:
            pass  # the process is gone
        try:
            os.rmdir(self._dir)
        except OSError:
            pass


class PrivateNet:
    """A network namespace of the test's own for the program and its peers, so that it can
    hold addresses and routes the machine's own network never sees: the loopback device, and
    addresses (silent6) that swallow every packet sent to them, or (loopback_only) nothing but
    the loopback device, as a machine that is offline. Removed, and all in it, by remove()."""

    SILENT6 = "fd00:5::"
    _made = 0

    def __init__(self, loopback_only=False):
        PrivateNet._made += 1
        self.name = "%s%d_net%d" % (NAME_TAG, os.getpid(), PrivateNet._made)
        into, out = NAME_TAG + "s0", NAME_TAG + "s1"
        try:
            Netns._ip("netns", "add", self.name)
            self.run_ip("link", "set", "lo", "up")
            if loopback_only:
                return
            # A veth pair with both ends in here: what goes into one end comes out of the
            # other, where no address takes it, and it is dropped without a word. The end
            # it is sent to asks no neighbour first (no ARP or neighbour discovery).
            self.run_ip("link", "add", into, "type", "veth", "peer", "name", out)
            self.run_ip("link", "set", into, "arp", "off")
            self.run_ip("-6", "addr", "add", self.SILENT6 + "ffff/64", "dev", into, "nodad")
            self.run_ip("link", "set", into, "up")
            self.run_ip("link", "set", out, "up")
        except AssertionError:
            self.remove()
            raise

    def run_ip(self, *argv):
        Netns._ip("netns", "exec", self.name, "ip", *argv)

    def silent6(self, n):
        """The n-th IPv6 address (from 1) that swallows every packet sent to it."""
        return "%s%x" % (self.SILENT6, n)

    @property
    def prefix(self):
        return ["ip", "netns", "exec", self.name]

    def remove(self):
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)


def header_state(session):
    """The connection state the header shows: "Connected" or "Disconnected"."""
    line = session.lines()[1]
    return "Disconnected" if "● Disconnected" in line else "Connected" if "● Connected" in line else ""


def seconds_until_state(session, state, since, timeout):
    """Seconds from the monotonic time `since` until the header shows `state`."""
    session.wait_for(lambda s: header_state(s) == state, timeout, "the header to show " + state)
    return time.monotonic() - since


def _free_link_net():
    """A link-local /24 that no address of this machine is in, and a /30 base in it."""
    taken = subprocess.run(["ip", "-o", "-4", "addr"], capture_output=True, text=True).stdout
    while True:
        prefix = "169.254.%d." % random.randrange(1, 255)
        if prefix not in taken:
            return prefix, 4 * random.randrange(0, 63)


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
        self.name = "%s%d_%d" % (NAME_TAG, os.getpid(), Netns._made)
        self.host_if, self.peer_if = self.name + "h", self.name + "p"
        prefix, last = _free_link_net()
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


class NarrowPath:
    """A server one router away, behind a link narrower than either end's own (`mtu` bytes on
    the router's side of the client's link, 1500 everywhere else), with the router's ICMP
    dropped on its way to the server: a path-MTU black hole. Neither end is told; packets
    over `mtu` just vanish, both ways. The client is this namespace; run the server with
    `prefix`, listening on `server_ip`. remove() deletes everything, in any state."""

    _made = 0

    def __init__(self, mtu):
        NarrowPath._made += 1
        name = "%s%d_n%d" % (NAME_TAG, os.getpid(), NarrowPath._made)
        self.router, self.server = name + "R", name + "S"
        self._client_if = name + "a"
        net, _ = _free_link_net()
        self.client_ip, router_a, router_b, self.server_ip = (net + n for n in "1256")
        ip = Netns._ip
        try:
            for ns in (self.router, self.server):
                ip("netns", "add", ns)
                ip("-n", ns, "link", "set", "lo", "up")
            ip("link", "add", self._client_if, "type", "veth", "peer", "name", name + "r",
               "netns", self.router)
            ip("-n", self.router, "link", "add", name + "b", "type", "veth", "peer", "name",
               name + "s", "netns", self.server)
            for ns, dev, addr in ((None, self._client_if, self.client_ip),
                                  (self.router, name + "r", router_a),
                                  (self.router, name + "b", router_b),
                                  (self.server, name + "s", self.server_ip)):
                where = ["-n", ns] if ns else []
                ip(*where, "addr", "add", addr + "/30", "dev", dev)
                ip(*where, "link", "set", dev, "up")
            ip("-n", self.router, "link", "set", name + "r", "mtu", str(mtu))
            ip("route", "add", self.server_ip + "/32", "via", router_a, "dev", self._client_if)
            ip("-n", self.server, "route", "add", "default", "via", router_b)
            self._in_router("sysctl", "-qw", "net.ipv4.ip_forward=1")
            # "Fragmentation needed" never reaches the server, so it never learns the path.
            # ICMP into a class whose queue holds nothing (this kernel has no drop action).
            out = ["dev", name + "b", "parent", "1:"]
            self._in_router("tc", "qdisc", "add", "dev", name + "b", "root", "handle", "1:", "htb",
                            "default", "1", "r2q", "1000")
            for band in ("1:1", "1:2"):
                self._in_router("tc", "class", "add", *out, "classid", band, "htb", "rate", "1gbit")
            self._in_router("tc", "qdisc", "add", "dev", name + "b", "parent", "1:2", "pfifo",
                            "limit", "0")
            self._in_router("tc", "filter", "add", *out, "protocol", "ip", "prio", "1", "u32",
                            "match", "ip", "protocol", "1", "0xff", "flowid", "1:2")
        except AssertionError:
            self.remove()
            raise

    def _in_router(self, *argv):
        done = subprocess.run(["ip", "netns", "exec", self.router] + list(argv),
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("%s failed in the router namespace: %s"
                                 % (" ".join(argv), done.stderr.strip()))

    @property
    def prefix(self):
        """Runs a command in the server's namespace."""
        return ["ip", "netns", "exec", self.server]

    def remove(self):
        for argv in (["netns", "del", self.server], ["netns", "del", self.router],
                     ["link", "del", self._client_if]):
            subprocess.run(["ip"] + argv, capture_output=True)


class HostsFile:
    """A hosts file of (address, name) lines, in order, that a program sees as its /etc/hosts:
    command() runs it in a mount namespace of its own with the file bind-mounted there; and,
    when `nameserver` is given, a resolv.conf that asks only that server."""

    def __init__(self, entries, nameserver=None):
        if shutil.which("unshare") is None:
            raise AssertionError("these tests need 'unshare' (util-linux) for a private "
                                 "/etc/hosts")
        self._file = tempfile.NamedTemporaryFile("w", suffix=".hosts")
        self._file.write("".join("%s %s\n" % entry for entry in entries))
        self._file.flush()
        self._resolv = None
        if nameserver:
            self._resolv = tempfile.NamedTemporaryFile("w", suffix=".resolv")
            self._resolv.write("nameserver %s\n" % nameserver)
            self._resolv.flush()

    def command(self, program, args, prefix=()):
        """(program, args) that run `program` with `args` under this file, after `prefix`
        (a command that runs the rest, e.g. in a network namespace)."""
        mounts = 'mount --bind "$0" /etc/hosts'
        files = [self._file.name]
        if self._resolv:
            mounts += ' && mount --bind "$1" /etc/resolv.conf && shift'
            files.append(self._resolv.name)
        argv = list(prefix) + ["unshare", "--mount", "sh", "-c", mounts + ' && exec "$@"'] + \
            files + [program] + list(args)
        return argv[0], argv[1:]

    def close(self):
        self._file.close()
        if self._resolv:
            self._resolv.close()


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


def tab_selected_on(screen, label):
    """True when the pyte `screen` draws the tab called `label` (e.g. "2:Gainers")
    highlighted: on a colour of its own, or in reverse video where there are no colours."""
    x = screen.display[TAB_ROW].find("[" + label + "]")
    if x < 0:
        return False
    cell = screen.buffer[TAB_ROW][x + 1]
    return cell.bg != "default" or cell.reverse


def tab_selected(session, label):
    """tab_selected_on for a session's screen as it stands."""
    with session.lock:
        return tab_selected_on(session.screen, label)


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


def report_figures(figures):
    """Prints (what, [seconds, ...]) pairs, one a line, for a suite's tearDownModule."""
    sys.stderr.write("\nmeasured:\n")
    for what, seconds in figures:
        sys.stderr.write("  %-52s %s\n" % (what, ", ".join("%.2f s" % f for f in seconds)))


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
