#!/usr/bin/python3
"""Long runs of the real binary in a pseudo-terminal against the market simulator.

  endurance.py soak [--minutes 10]   200 updates/s over 5,000 symbols, a key every second
  endurance.py load [--minutes 5]    500 updates/s of 50 symbols each
  endurance.py quiet [--minutes 5]   a snapshot, then silence from live WebSocket and QUIC
                                     servers: Connected on one connection all along (the
                                     check of test_vanish, held longer; also needs
                                     TICKVANE_TESTCA_BIN, TICKVANE_TESTCA_DIR and PEERS_DIR)
  endurance.py idle [--seconds 20]   a snapshot, then silence: how often the feed threads wake,
                                     over WebSocket (at most 10) and QUIC (at most 80, its
                                     keep-alive); needs what quiet needs
  endurance.py reconnects [--seconds 240]
                                     a 20,000-symbol snapshot, then a dropped connection, again
                                     and again: resident memory at most 96 MiB all along
  endurance.py endless [--seconds 60]
                                     a message of fragments that never ends, each connection:
                                     the most memory ever resident (VmHWM) at most 128 MiB

Both read TICKVANE_BIN and FEEDSIM_BIN from the environment, print one sample line per
interval and a summary, and exit 1 when a soak limit is broken (load only reports).

How the figures are taken, from outside the program:
- key latency: the time from writing a tab key to the pseudo-terminal until the output chunk
  after which the emulated screen shows that tab highlighted. It covers the wake-up from the
  event wait, the key, one whole frame (build and write) and the pty; a key that lands during
  a frame waits for it, so one slow frame shows as a slow key at least sometimes.
- output gaps: the time between the starts of successive output bursts (chunks less than 5 ms
  apart form one burst). Under a live feed each frame changes the screen, so a gap is about
  the 100 ms event wait plus one frame; a frame with nothing to change adds a skipped 100 ms.
- memory and CPU: VmRSS from /proc/PID/status; utime+stime from /proc/PID/stat.
- wake-ups: the voluntary and involuntary context switches of every thread but the main one
  (the run time's workers, which run only the feed), from /proc/PID/task/*/status.
- backlog: the receive queue of the client's TCP socket and the send queue of the simulator's,
  from /proc/net/tcp, and the simulator's own count of updates sent.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerkit import free_port, rss_kb, tab_selected_on  # noqa: E402
from tvpty import Session  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
BURST_SPLIT = 0.005


class TimedSession(Session):
    """Keeps the arrival time of every output chunk and stamps the first chunk after which
    an armed condition on the screen holds."""

    def __init__(self, *args, **kw):
        self.chunks = []
        self._armed = None
        self._hit = None
        super().__init__(*args, **kw)

    keep_raw = False

    def _received(self, data):
        now = time.monotonic()
        self.chunks.append((now, len(data)))
        if self._armed and self._armed(self.screen):
            self._armed, self._hit = None, now

    def press(self, key, shown, timeout=5.0):
        """Seconds from writing `key` until `shown(screen)` holds; None on timeout."""
        with self.lock:
            self._armed, self._hit = shown, None
        start = time.monotonic()
        self.send(key)
        while time.monotonic() - start < timeout:
            with self.lock:
                if self._hit is not None:
                    return self._hit - start
            time.sleep(0.005)
        with self.lock:
            self._armed = None
        return None


def tab_shown(label):
    return lambda screen: tab_selected_on(screen, label)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def tcp_queues(port):
    """(client receive queue, server send queue) in bytes for connections to `port`."""
    rx = tx = 0
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            parts = line.split()
            local, remote, queues = parts[1], parts[2], parts[4]
            txq, rxq = (int(v, 16) for v in queues.split(":"))
            if int(remote.split(":")[1], 16) == port:
                rx += rxq
            if int(local.split(":")[1], 16) == port and parts[3] == "01":
                tx += txq
    return rx, tx


def burst_gaps(chunks, since):
    starts, last = [], None
    for t, _ in chunks:
        if t < since:
            continue
        if last is None or t - last > BURST_SPLIT:
            starts.append(t)
        last = t
    return [b - a for a, b in zip(starts, starts[1:])]


def header_symbols(session):
    m = re.search(r"(\d+) symbols", session.lines()[1])
    return int(m.group(1)) if m else None


def pct(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


class Simulator:
    def __init__(self, log_path, *options):
        self.port = free_port()
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([os.environ["FEEDSIM_BIN"], "--port", str(self.port)]
                                     + list(options), stdout=subprocess.PIPE, stderr=self.log,
                                     text=True)
        if not self.proc.stdout.readline().startswith("listening "):
            raise RuntimeError("feedsim did not start")
        self.log_path = log_path

    def updates_sent(self):
        with open(self.log_path) as f:
            counts = re.findall(r"(\d+) updates so far", f.read())
        return int(counts[-1]) if counts else 0

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()


def run(mode, minutes, sim_options, interval, key_every):
    sim = Simulator("/tmp/tickvane-%s-feedsim.log" % mode, *sim_options)
    s = TimedSession(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % sim.port], 120, 40)
    try:
        s.wait_text("● Connected", 30)
        start = time.monotonic()
        end = start + minutes * 60
        samples, latencies, misses = [], [], 0
        last_cpu, last_t = cpu_seconds(s.proc.pid), start
        next_sample = start + interval
        toggle = False
        while time.monotonic() < end:
            if key_every:
                toggle = not toggle
                key, label = ("2", "2:Gainers") if toggle else ("1", "1:Volume")
                got = s.press(key, tab_shown(label))
                if got is None:
                    misses += 1
                else:
                    latencies.append(got)
            now = time.monotonic()
            if now >= next_sample:
                cpu = cpu_seconds(s.proc.pid)
                rx, tx = tcp_queues(sim.port)
                sample = dict(t=now - start, rss=rss_kb(s.proc.pid),
                              cpu=100 * (cpu - last_cpu) / (now - last_t), rx=rx, tx=tx,
                              sent=sim.updates_sent(), symbols=header_symbols(s))
                samples.append(sample)
                print("t=%5.0fs rss=%6d kB cpu=%5.1f%% rxq=%7d txq=%7d sent=%7d symbols=%s" % (
                    sample["t"], sample["rss"], sample["cpu"], rx, tx, sample["sent"],
                    sample["symbols"]), flush=True)
                last_cpu, last_t = cpu, now
                next_sample += interval
            time.sleep(max(0.0, (key_every or interval / 10) - (time.monotonic() - now)))
        with s.lock:
            chunks = list(s.chunks)
        gaps = burst_gaps(chunks, start)
        return summarize(mode, s, sim, samples, latencies, misses, gaps, start)
    finally:
        s.close()
        sim.stop()


def summarize(mode, s, sim, samples, latencies, misses, gaps, start):
    elapsed = time.monotonic() - start
    first_minute = next(x for x in samples if x["t"] >= 60)
    last = samples[-1]
    growth = 100 * (last["rss"] - first_minute["rss"]) / first_minute["rss"]
    print("\n== %s summary over %.0f s ==" % (mode, elapsed))
    print("rss: after 1 min %d kB, at end %d kB (%+.2f %%), max %d kB" % (
        first_minute["rss"], last["rss"], growth, max(x["rss"] for x in samples)))
    cpu = [x["cpu"] for x in samples]
    print("cpu: mean %.1f %%, max %.1f %%" % (statistics.mean(cpu), max(cpu)))
    print("client rx queue: max %d B, last %d B; simulator tx queue: max %d B, last %d B" % (
        max(x["rx"] for x in samples), last["rx"], max(x["tx"] for x in samples), last["tx"]))
    print("updates sent by simulator: %d (%.1f /s over the run so far)" % (
        last["sent"], last["sent"] / max(1.0, last["t"])))
    if gaps:
        print("output gaps: %d, median %.1f ms, p99 %.1f ms, max %.1f ms, over 150 ms: %d" % (
            len(gaps), 1000 * statistics.median(gaps), 1000 * pct(gaps, 0.99),
            1000 * max(gaps), sum(g > 0.150 for g in gaps)))
    final_symbols = header_symbols(s)
    print("header symbols at end: %s" % final_symbols)
    failures = []
    if latencies:
        print("key latency: %d keys, median %.1f ms, p99 %.1f ms, max %.1f ms, unanswered %d" % (
            len(latencies), 1000 * statistics.median(latencies), 1000 * pct(latencies, 0.99),
            1000 * max(latencies), misses))
        if max(latencies) > 0.050 or misses:
            failures.append("a key took over 50 ms or went unanswered")
    if mode == "soak":
        if abs(growth) > 5:
            failures.append("resident memory moved %.2f %% after the first minute" % growth)
        if final_symbols != 5000:
            failures.append("header shows %s symbols, simulator serves 5000" % final_symbols)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


def quiet(minutes):
    env = dict(os.environ, TICKVANE_QUIET_SECONDS=str(minutes * 60))
    return subprocess.call([sys.executable, "-m", "unittest", "-v", "test_vanish.QuietAliveTest"],
                           cwd=os.path.dirname(os.path.abspath(__file__)), env=env)


def feed_thread_switches(pid):
    """Context switches so far of each thread of `pid` but the main one, by thread id."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        if int(tid) == pid:
            continue
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            counts[tid] = sum(int(line.split()[1]) for line in f
                              if line.startswith(("voluntary_ctxt_switches",
                                                  "nonvoluntary_ctxt_switches")))
    return counts


def idle(seconds):
    from test_vanish import SNAPSHOT, quic_args, ws_args  # the same peers and sessions
    from peerkit import QuicPeer, ServerCert, WsPeer, b64
    limits = {"ws": 10, "quic": 80}
    ws = WsPeer("--on-connect", json.dumps([{"op": "send_text", "data": SNAPSHOT}]))
    certs = ServerCert()
    quic = QuicPeer(certs)
    sessions = {"ws": Session(ws_args("127.0.0.1", ws.port)),
                "quic": Session(quic_args("127.0.0.1", quic.port),
                                program=os.environ["TICKVANE_TESTCA_BIN"])}
    try:
        quic.wait("auth", 1, timeout=30)
        quic.command("msg", 1, b64(SNAPSHOT))
        for s in sessions.values():
            s.wait_text("60 symbols", timeout=30)
        time.sleep(1.0)  # the snapshot's frame and its echoes
        before = {k: feed_thread_switches(s.proc.pid) for k, s in sessions.items()}
        time.sleep(seconds)
        failures = []
        for kind, s in sessions.items():
            after = feed_thread_switches(s.proc.pid)
            woke = sum(after[t] - before[kind].get(t, 0) for t in after)
            print("%-4s feed threads (%d) woke %d times in %.0f s (limit %d)" % (
                kind, len(after), woke, seconds, limits[kind]), flush=True)
            if woke > limits[kind]:
                failures.append(kind)
        if len(ws.named("handshake")) != 1 or len(quic.named("conn")) != 1:
            failures.append("a connection was lost")
        for f in failures:
            print("FAIL: " + f)
        return 1 if failures else 0
    finally:
        for s in sessions.values():
            s.close()
        ws.stop()
        quic.stop()
        certs.cleanup()


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


RECONNECT_SYMBOLS = 20000
RECONNECT_LIMIT_MIB = 96
ENDLESS_LIMIT_MIB = 128


def reconnects(seconds):
    """Snapshot-and-drop cycles: each connection gets a whole market, which the client must
    have applied (a ping it answers comes after it), and is then cut."""
    from peerkit import WsPeer, symbols_message
    snapshot = symbols_message(RECONNECT_SYMBOLS)
    peer = WsPeer()
    s = Session(["--url", "ws://127.0.0.1:%d/feed" % peer.port])
    try:
        start, cycles, samples = time.monotonic(), 0, []
        while time.monotonic() - start < seconds:
            peer.wait("handshake", cycles + 1, timeout=30)
            peer.run(op="send_text", data=snapshot)
            peer.run(op="ping", data="applied")
            peer.wait("pong", cycles + 1, timeout=60)
            samples.append(status_kb(s.proc.pid, "VmRSS") / 1024)
            cycles += 1
            print("%6.0f s  cycle %3d  VmRSS %6.1f MiB" % (
                time.monotonic() - start, cycles, samples[-1]), flush=True)
            peer.run(op="drop")
        hwm = status_kb(s.proc.pid, "VmHWM") / 1024
        print("%d cycles of %d symbols (%.1f MB) in %.0f s: VmRSS first %.1f, last %.1f, most "
              "%.1f MiB (limit %d); VmHWM %.1f MiB" % (
                  cycles, RECONNECT_SYMBOLS, len(snapshot) / 1e6, time.monotonic() - start,
                  samples[0], samples[-1], max(samples), RECONNECT_LIMIT_MIB, hwm))
        if max(samples) > RECONNECT_LIMIT_MIB:
            print("FAIL: resident memory above %d MiB" % RECONNECT_LIMIT_MIB)
            return 1
        return 0
    finally:
        s.close()
        peer.stop()


def endless(seconds):
    """Every connection gets one text message of 1 MiB fragments that never ends; the client
    must give each up at its message limit and stay within bounds however often it does."""
    from peerkit import WsPeer
    script = [{"op": "endless", "size": 1 << 20}]
    peer = WsPeer("--hold", "--on-connect", json.dumps(script))
    s = Session(["--url", "ws://127.0.0.1:%d/feed" % peer.port])
    try:
        start, most = time.monotonic(), 0.0
        while time.monotonic() - start < seconds:
            time.sleep(1.0)
            most = max(most, status_kb(s.proc.pid, "VmRSS") / 1024)
        hwm = status_kb(s.proc.pid, "VmHWM") / 1024
        rss = status_kb(s.proc.pid, "VmRSS") / 1024
        given_up = len(peer.named("closed"))
        print("%.0f s of endless messages: %d connections given up; VmRSS now %.1f, most seen "
              "%.1f MiB; VmHWM %.1f MiB (limit %d)" % (
                  time.monotonic() - start, given_up, rss, most, hwm, ENDLESS_LIMIT_MIB))
        failures = []
        if given_up == 0:
            failures.append("no connection was given up at the message limit")
        if hwm > ENDLESS_LIMIT_MIB:
            failures.append("VmHWM above %d MiB" % ENDLESS_LIMIT_MIB)
        for f in failures:
            print("FAIL: " + f)
        return 1 if failures else 0
    finally:
        s.close()
        peer.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["soak", "load", "quiet", "idle", "reconnects", "endless"])
    parser.add_argument("--minutes", type=float)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    if args.mode == "quiet":
        return quiet(args.minutes or 5)
    if args.mode == "idle":
        return idle(args.seconds)
    if args.mode == "reconnects":
        return reconnects(args.minutes * 60 if args.minutes else 240)
    if args.mode == "endless":
        return endless(args.minutes * 60 if args.minutes else 60)
    if args.mode == "soak":
        return run("soak", args.minutes or 10, ["--rate", "200", "--symbols", "5000"], 10, 1.0)
    return run("load", args.minutes or 5, ["--rate", "500", "--batch", "50"], 5, None)


if __name__ == "__main__":
    sys.exit(main())
