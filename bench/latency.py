#!/usr/bin/python3
"""Whole-program latency and cost: the real binary in a pseudo-terminal against a local feed.

  latency.py [--bin LABEL=PATH]... [--floor PATH] [--symbols 10000] [--updates 150] [--idle 20]
             [--busy 20] [--rate 100] [--paste 3000] [--typed 4000] [--live-screen]
             [--rates 100x50,1000x50,10000x5] [--rate-seconds 10] [--rounds 3]

Each binary in turn (default: $TICKVANE_BIN as "this") connects to a WebSocket feed served from
this process, gets a snapshot of --symbols symbols on the tab 1:Volume at 120x40, and goes
through these phases:

  keys    tabs 2 and 1 pressed in turn; key -> screen, the floor of the client's own path
  idle    nothing sent for --idle seconds: processor time, bytes to the terminal, and how often
          the main thread wakes (its voluntary context switches)
  single  --updates updates of one visible symbol, 50-150 ms apart: feed -> screen
  busy    --rate messages/s of 50 symbols each, 10 of them on visible rows, for --busy seconds:
          feed -> screen, processor time, bytes to the terminal, bytes per changed cell

With --floor, the floor client (bench/floor_client: its own socket read and WebSocket frame
parse, a bare parse of every message, one small write per 16 ms, on one thread, none of the
program's code) goes through the same busy phase right after each binary, and the binary's busy
processor time is also given as a multiple of the floor's: the machine is shared, so that ratio,
not the percentage, is the figure to compare.

With --floor, the last table is the cost per rate: each binary and the floor, both connected to
feeds of their own (frames encoded beforehand, so that the sender keeps up at any rate), are
given each of --rates (messages/s x symbols per message) for --rate-seconds in turn, binary then
floor, --rounds times; the table gives the medians of processor time and of wake-ups (voluntary
context switches of all threads), and their ratios to the floor's.

Then a second run of the program, with --max-rows as large as the market, on the tab 8:All:

  paste   --paste "j" in one write: until the last frame, which shows the row reached
  typed   "/" and --typed characters in one write: until the last frame

How the figures are taken, from outside the program:
- Every output chunk is stamped when the pseudo-terminal's reader gets it, before the emulator
  sees it; the chunks are replayed through a fresh emulator afterwards, so judging the screen
  costs the timing nothing. In the busy phase the live emulator waits until the end (unless
  --live-screen): written in Python, it would otherwise take processor time on the same few
  cores as the client and so disturb the client's own figure.
- feed -> screen: from just before a message is written to the feed's socket until the chunk
  after which the screen shows it. The first visible symbol's price rises with every message,
  so a frame that shows a later message also shows every earlier one.
- paste and typed: from the write of the keys to the chunk after which the screen shows the
  last of them handled (the row reached; the tab 9:AH after the typed text, Enter and 9).
- processor time: the sum over the client's threads of /proc/PID/task/*/schedstat (nanoseconds
  on a processor), as a share of one core over the phase.
- changed cells: characters that differ between the screens before and after each chunk.
- resident memory: VmRSS at the end.
Resident memory is also read (VmRSS) once snapshots of 10,000 and of 100,000 symbols have been
applied and drawn, and given per symbol above 10,000.
The figures depend on the machine and its load; nothing here passes or fails.
"""
import argparse
import asyncio
import base64
import glob
import hashlib
import json
import os
import random
import socket
import statistics
import struct
import sys
import threading
import time

import pyte
import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from peerkit import TAB_ROW, rss_kb  # noqa: E402
from tvpty import Session  # noqa: E402

COLS, ROWS = 120, 40
VISIBLE = 28  # data rows of tab 1:Volume at 120x40
SECTORS = ["Technology", "Healthcare", "Financial Services", "Energy", "Utilities",
           "Consumer Cyclical", "Industrials", "Basic Materials", "Real Estate"]
TRACKED = "S0000"  # the first row of tab 1:Volume


def sym(i):
    return "S%04d" % i


def record(i, rng, last=None):
    """Symbol i; volumes fall with i, so tab 1:Volume lists S0000, S0001, ... and no update
    below moves a row."""
    price = last if last is not None else 10.0 + i % 500
    return {"sym": sym(i), "name": "Company %d Holdings" % i, "last": price,
            "chg": round(rng.gauss(0, 3), 2), "vol": 50_000_000 - 1000 * i,
            "rvol": round(rng.random() * 4, 2), "gap": round(rng.gauss(0, 2), 2),
            "hod": 11.0 + i % 500, "hodc": i % 7, "dvol": price * (50_000_000 - 1000 * i),
            "sector": SECTORS[i % len(SECTORS)], "tc": 10 * i, "vpm": 1000 + i}


class Feed:
    """A WebSocket feed on a loopback port: a snapshot on connect, then what send() is given."""

    def __init__(self, snapshot):
        self.snapshot = snapshot
        self.ws = None
        self.ready = threading.Event()
        self.loop = asyncio.new_event_loop()
        started = threading.Event()
        threading.Thread(target=self._run, args=(started,), daemon=True).start()
        started.wait()

    def _run(self, started):
        asyncio.set_event_loop(self.loop)
        server = self.loop.run_until_complete(websockets.serve(
            self._handler, "127.0.0.1", 0, compression=None, ping_interval=None, max_size=None))
        self.port = server.sockets[0].getsockname()[1]
        started.set()
        self.loop.run_forever()

    async def _handler(self, ws):
        await ws.send(self.snapshot)
        self.ws = ws
        self.ready.set()
        await ws.wait_closed()

    def send(self, text):
        """Sends one message; returns the time taken just before it went to the socket."""
        async def go():
            t = time.monotonic()
            await self.ws.send(text)
            return t
        return asyncio.run_coroutine_threadsafe(go(), self.loop).result()

    def url(self):
        return "ws://127.0.0.1:%d/api/ws/scanner" % self.port


def ws_frame(text):
    """An unmasked text frame, as a server sends it."""
    data = text.encode()
    if len(data) < 126:
        head = struct.pack("!BB", 0x81, len(data))
    elif len(data) < 1 << 16:
        head = struct.pack("!BBH", 0x81, 126, len(data))
    else:
        head = struct.pack("!BBQ", 0x81, 127, len(data))
    return head + data


class RawFeed:
    """A WebSocket feed on a loopback port that sends frames encoded beforehand, all that are
    due at each millisecond in one write, so that it keeps up with 10,000 messages/s; what the
    client sends is read and dropped."""
    GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

    def __init__(self, snapshot):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.snapshot = ws_frame(snapshot)
        self.conn = None
        self.ready = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        conn, _ = self.listener.accept()
        request = b""
        while b"\r\n\r\n" not in request:
            request += conn.recv(4096)
        key = next(line.split(b":", 1)[1].strip() for line in request.split(b"\r\n")
                   if line.lower().startswith(b"sec-websocket-key:"))
        accept = base64.b64encode(hashlib.sha1(key + self.GUID.encode()).digest())
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                     b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        conn.sendall(self.snapshot)
        self.conn = conn
        self.ready.set()
        try:
            while conn.recv(65536):
                pass
        except OSError:
            pass

    def url(self):
        return "ws://127.0.0.1:%d/api/ws/scanner" % self.port

    def stream(self, frames, rate, seconds):
        """Sends the frames over and over at `rate` a second for `seconds`."""
        t0 = time.monotonic()
        sent = 0
        total = int(rate * seconds)
        while sent < total:
            due = min(total, int((time.monotonic() - t0) * rate) + 1)
            if due > sent:
                self.conn.sendall(b"".join(frames[i % len(frames)] for i in range(sent, due)))
                sent = due
            time.sleep(max(0.0, t0 + sent / rate - time.monotonic()))

    def close(self):
        for s in (self.conn, self.listener):
            if s is not None:
                s.close()


class MutedSession(Session):
    """A session whose screen is not emulated once the client has started: the emulator, in
    Python, would take processor time beside the client it measures."""
    muted = False

    def _emulate(self, data):
        if not self.muted:
            super()._emulate(data)


class StampedSession(Session):
    """Keeps every output chunk with the time it was read."""

    def __init__(self, *args, **kw):
        self.chunks = []
        self.held = None  # output kept from the live emulator while a phase is judged by replay
        super().__init__(*args, **kw)

    def _received(self, data):
        self.chunks.append((self.arrived, data))

    def _emulate(self, data):
        if self.held is None:
            super()._emulate(data)
        else:
            self.held.append(data)

    def hold_screen(self):
        """Keeps the live emulator idle: in Python it takes more processor time than the
        client it watches, from the same few cores."""
        with self.lock:
            self.held = []

    def release_screen(self):
        with self.lock:
            for data in self.held:
                self.stream.feed(data)
            self.held = None

    def mark(self):
        with self.lock:
            return len(self.chunks)


def cpu_ns(pid):
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def all_wakes(pid):
    """Voluntary context switches of all threads: how often the process went to sleep."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(path) as f:
                total += next(int(line.split()[1]) for line in f
                              if line.startswith("voluntary_ctxt_switches:"))
        except (OSError, StopIteration):
            pass  # a thread that ended meanwhile
    return total


def busy_phase(feed, pid, args, rng, price):
    """--rate messages/s of 50 symbols, 10 of them on visible rows (the tracked one among them),
    for --busy seconds. Returns the (send time, tracked price) pairs and the phase's figures."""
    sent = []
    cpu0, t0, wakes0 = cpu_ns(pid), time.monotonic(), all_wakes(pid)
    period = 1.0 / args.rate
    next_send = t0
    while next_send < t0 + args.busy:
        price = round(price + 0.01, 2)
        shown = [0] + rng.sample(range(1, VISIBLE), 9)
        hidden = rng.sample(range(VISIBLE + 10, args.symbols), 40)
        rows = [record(i, rng, price if i == 0 else round(10 + rng.random() * 400, 2))
                for i in shown + hidden]
        sent.append((feed.send(json.dumps({"type": "update", "symbols": rows})), price))
        next_send += period
        time.sleep(max(0.0, next_send - time.monotonic()))
    cpu1, t1, wakes1 = cpu_ns(pid), time.monotonic(), all_wakes(pid)
    return sent, {"busy_cpu": 100 * (cpu1 - cpu0) / 1e9 / (t1 - t0), "busy_seconds": t1 - t0,
                  "busy_wakes": (wakes1 - wakes0) / (t1 - t0)}


def measure_floor(floor, args, snapshot):
    """The floor client through the busy phase."""
    feed = Feed(snapshot)
    s = Session([feed.url()], COLS, ROWS, program=floor, first_frame=False)
    try:
        if not feed.ready.wait(60):
            raise RuntimeError("the floor client did not connect")
        time.sleep(1.0)  # the snapshot parsed
        _, figures = busy_phase(feed, s.proc.pid, args, random.Random(7), 100.0)
    finally:
        s.close()
    return {"floor_" + k: v for k, v in figures.items()}


def parse_rates(text):
    """"100x50,1000x50" -> [(100, 50), (1000, 50)]."""
    pairs = []
    for item in text.split(","):
        rate, size = item.split("x")
        pairs.append((int(rate), int(size)))
    return pairs


def rate_messages(rate, size, symbols, rng):
    """Frames of `size` symbols, a fifth of them on visible rows, enough for two seconds."""
    frames = []
    for _ in range(max(50, min(4000, 2 * rate))):
        shown = rng.sample(range(VISIBLE), max(1, size // 5))
        hidden = rng.sample(range(VISIBLE + 10, symbols), size - len(shown))
        rows = [record(i, rng, round(10 + rng.random() * 400, 2)) for i in shown + hidden]
        frames.append(ws_frame(json.dumps({"type": "update", "symbols": rows})))
    return frames


def measure_rates(binaries, floor_bin, args):
    """Processor time and wake-ups per rate, each binary beside the floor; medians of rounds."""
    rng = random.Random(11)
    snapshot = json.dumps({"type": "snapshot",
                           "symbols": [record(i, rng) for i in range(args.symbols)]})
    rates = parse_rates(args.rates)
    frames = {pair: rate_messages(*pair, args.symbols, rng) for pair in rates}
    clients = {}
    try:
        for label, path in binaries + [("floor", floor_bin)]:
            feed = RawFeed(snapshot)
            floor = label == "floor"
            argv = [feed.url()] if floor else ["--url", feed.url()]
            s = MutedSession(argv, COLS, ROWS, program=path, first_frame=not floor)
            clients[label] = (feed, s)
            if not floor:
                s.wait_text("%d symbols" % args.symbols, 60)
            elif not feed.ready.wait(60):
                raise RuntimeError("the floor client did not connect")
            s.muted = True
        time.sleep(2.0)  # every snapshot parsed
        figures = {(label, pair): [] for label in clients for pair in rates}
        for _ in range(args.rounds):
            for pair in rates:
                for label, (feed, s) in clients.items():
                    pid = s.proc.pid
                    cpu0, t0, wakes0 = cpu_ns(pid), time.monotonic(), all_wakes(pid)
                    feed.stream(frames[pair], pair[0], args.rate_seconds)
                    time.sleep(0.05)  # the last frames read
                    cpu1, t1, wakes1 = cpu_ns(pid), time.monotonic(), all_wakes(pid)
                    figures[(label, pair)].append((100 * (cpu1 - cpu0) / 1e9 / (t1 - t0),
                                                   (wakes1 - wakes0) / (t1 - t0)))
                    time.sleep(0.5)
    finally:
        for feed, s in clients.values():
            s.close()
            feed.close()
    return rates, figures


def report_rates(rates, figures, labels, args):
    print("\nCost per rate, %d symbols, %.0f s each, medians of %d interleaved rounds "
          "(CPU %% of a core; wake-ups/s; ratio to the floor):" % (
              args.symbols, args.rate_seconds, args.rounds))
    print("  %-14s %-10s %9s %9s %8s %9s %9s %8s" % (
        "messages/s", "binary", "CPU", "floor", "ratio", "wakes", "floor", "ratio"))
    for pair in rates:
        floor_cpu = statistics.median(c for c, _ in figures[("floor", pair)])
        floor_wakes = statistics.median(w for _, w in figures[("floor", pair)])
        for label in labels:
            cpu = statistics.median(c for c, _ in figures[(label, pair)])
            wakes = statistics.median(w for _, w in figures[(label, pair)])
            print("  %-14s %-10s %8.2f%% %8.2f%% %7.2fx %9.0f %9.0f %7.2fx" % (
                "%d x %d" % pair, label, cpu, floor_cpu, cpu / max(1e-9, floor_cpu),
                wakes, floor_wakes, wakes / max(1e-9, floor_wakes)))


def measure_memory(binary, counts=(10_000, 100_000)):
    """Resident memory once a snapshot of each count of symbols has been applied, with the
    table shown and the feed quiet."""
    resident = {}
    for n in counts:
        rng = random.Random(3)
        feed = Feed(json.dumps({"type": "snapshot", "symbols": [record(i, rng) for i in range(n)]}))
        s = MutedSession(["--url", feed.url()], COLS, ROWS, program=binary)
        try:
            s.wait_text("%d symbols" % n, 120)
            time.sleep(3.0)  # drawn, and the feed back at rest
            resident[n] = rss_kb(s.proc.pid)
        finally:
            s.close()
    return resident


def report_memory(memory):
    (low, high) = sorted(next(iter(memory.values())))
    print("\nResident memory after a snapshot (KB per symbol above %d: goal at most 0.8):" % low)
    print("  %-10s %12s %12s %14s" % ("binary", "%d" % low, "%d" % high, "KB per symbol"))
    for label, resident in memory.items():
        print("  %-10s %9.1f MB %9.1f MB %14.2f" % (label, resident[low] / 1024, resident[high] / 1024,
                                                  (resident[high] - resident[low]) / (high - low)))


def main_wakes(pid):
    """Voluntary context switches of the main thread: how often it went to sleep."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))


def row_text(screen, y):
    line = screen.buffer[y]
    return "".join(line[x].data for x in range(screen.columns))


def tracked_price(screen, y):
    fields = row_text(screen, y).split()
    if len(fields) > 2 and fields[1] == TRACKED:
        try:
            return float(fields[2])
        except ValueError:
            return None
    return None


def tab_shown(screen, label):
    row = row_text(screen, TAB_ROW)
    x = row.find("[" + label + "]")
    return x >= 0 and screen.buffer[TAB_ROW][x + 1].bg != "default"


class Replay:
    """The recorded output fed through a fresh emulator, chunk by chunk, with questions asked of
    the screen after each chunk."""

    def __init__(self, chunks):
        self.chunks = chunks
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.pos = 0

    def until(self, end, visit=None):
        while self.pos < end:
            t, data = self.chunks[self.pos]
            before = list(self.screen.display) if visit else None
            self.stream.feed(data)
            if visit:
                visit(t, data, before)
            self.pos += 1


def first_shown(pending, t, shown):
    """Resolves the pending (send time, wanted) pairs that `shown(wanted)` says are on screen."""
    done = []
    for item in pending:
        if item[0] <= t and shown(item[1]):
            done.append((item, t - item[0]))
    for item, _ in done:
        pending.remove(item)
    return [lat for _, lat in done]


def measure(label, binary, args):
    rng = random.Random(7)
    snapshot = json.dumps({"type": "snapshot",
                           "symbols": [record(i, rng) for i in range(args.symbols)]})
    feed = Feed(snapshot)
    s = StampedSession(["--url", feed.url()], COLS, ROWS, program=binary)
    try:
        s.wait_text("%d symbols" % args.symbols, 60)
        s.wait_for(lambda x: any(TRACKED in line for line in x.lines()), 20, TRACKED)
        tracked_y = next(y for y, line in enumerate(s.lines()) if (" %s " % TRACKED) in line)
        time.sleep(1.0)
        pid = s.proc.pid
        result = {}

        # Keys: the floor of the whole path, from the pty to the screen.
        keys_from = s.mark()
        presses = []
        for k in range(args.keys):
            key, tab = ("2", "2:Gainers") if k % 2 == 0 else ("1", "1:Volume")
            t = time.monotonic()
            s.send(key)
            presses.append((t, tab))
            s.wait_for(lambda x: tab_shown(x.screen, tab), 10, tab)
            time.sleep(0.05)
        time.sleep(0.5)

        # Idle: the market is still.
        idle_from = s.mark()
        cpu0, t0, wakes0 = cpu_ns(pid), time.monotonic(), main_wakes(pid)
        time.sleep(args.idle)
        cpu1, t1, wakes1 = cpu_ns(pid), time.monotonic(), main_wakes(pid)
        idle_to = s.mark()
        result["idle_cpu"] = 100 * (cpu1 - cpu0) / 1e9 / (t1 - t0)
        result["idle_wakes"] = (wakes1 - wakes0) / (t1 - t0)
        result["idle_bytes"] = sum(len(d) for _, d in s.chunks[idle_from:idle_to]) / (t1 - t0)

        # Single updates of the tracked symbol, its price one cent higher each time.
        price = 100.0
        single = []
        single_from = s.mark()
        for _ in range(args.updates):
            price = round(price + 0.01, 2)
            msg = {"type": "update", "symbols": [record(0, rng, price)]}
            single.append((feed.send(json.dumps(msg)), price))
            time.sleep(rng.uniform(0.050, 0.150))
        time.sleep(0.3)
        single_to = s.mark()

        # Busy: --rate messages/s of 50 symbols, 10 on visible rows (the tracked one among them).
        if not args.live_screen:
            s.hold_screen()
        busy_from = s.mark()
        busy, figures = busy_phase(feed, pid, args, rng, price)
        time.sleep(0.3)
        busy_to = s.mark()
        if not args.live_screen:
            s.release_screen()
        result.update(figures)
        result["rss_kb"] = rss_kb(pid)
        with s.lock:
            chunks = list(s.chunks)
    finally:
        s.close()

    replay = Replay(chunks)
    replay.until(keys_from)
    key_lat, pending = [], list(presses)

    def on_key(t, _data, _before):
        key_lat.extend(first_shown(pending, t, lambda tab: tab_shown(replay.screen, tab)))
    replay.until(idle_from, on_key)
    replay.until(single_from)

    def shown_price(wanted):
        got = tracked_price(replay.screen, tracked_y)
        return got is not None and got >= wanted - 0.001

    single_lat, pending_single = [], list(single)
    replay.until(single_to, lambda t, d, b: single_lat.extend(first_shown(pending_single, t, shown_price)))
    replay.until(busy_from)
    busy_lat, pending_busy = [], list(busy)
    counts = {"bytes": 0, "cells": 0, "chunks": 0}

    def on_busy(t, data, before):
        busy_lat.extend(first_shown(pending_busy, t, shown_price))
        counts["bytes"] += len(data)
        counts["chunks"] += 1
        after = replay.screen.display
        counts["cells"] += sum(a != b for old, new in zip(before, after) for a, b in zip(old, new))
    replay.until(busy_to, on_busy)

    result.update(keys=key_lat, keys_missed=len(pending), single=single_lat,
                  single_missed=len(pending_single), busy=busy_lat, busy_missed=len(pending_busy),
                  busy_bytes=counts["bytes"] / result["busy_seconds"],
                  busy_cells=counts["cells"], busy_chunks=counts["chunks"],
                  busy_per_cell=counts["bytes"] / max(1, counts["cells"]))
    result.update(measure_pastes(binary, args, snapshot))
    if args.floor:
        result.update(measure_floor(args.floor, args, snapshot))
    return result


def until_shown(s, since, shown, quiet=1.0):
    """Seconds from `since` to the first chunk after which `shown(screen)` holds, once the
    program has been quiet for `quiet` seconds; None when it never held."""
    while True:
        count = s.mark()
        time.sleep(quiet)
        if s.mark() == count:
            break
    with s.lock:
        chunks = list(s.chunks)
    replay = Replay(chunks)
    found = []

    def visit(t, _data, _before):
        if not found and t >= since and shown(replay.screen):
            found.append(t - since)
    replay.until(len(chunks), visit)
    return found[0] if found else None


def measure_pastes(binary, args, snapshot):
    """A paste of --paste "j" and one of --typed characters into the search, on the tab 8:All
    of the whole market. The typed paste ends with Enter and 9, which selects the tab 9:AH only
    once every character before it has been handled."""
    feed = Feed(snapshot)
    s = StampedSession(["--url", feed.url(), "--max-rows", str(args.symbols)], COLS, ROWS,
                       program=binary)
    try:
        s.wait_text("%d symbols" % args.symbols, 60)
        s.send("8")
        s.wait_for(lambda x: tab_shown(x.screen, "8:All"), 20, "tab 8:All")
        time.sleep(1.0)
        t = time.monotonic()
        s.send("j" * args.paste)
        reached = "%d/%d" % (args.paste + 1, args.symbols)
        paste = until_shown(s, t, lambda screen: reached in screen.display[ROWS - 2])
        typed_keys = "".join("S%04d" % (i % args.symbols) for i in range(args.typed))[:args.typed]
        t = time.monotonic()
        s.send("/" + typed_keys + "\r9")
        typed = until_shown(s, t, lambda screen: tab_shown(screen, "9:AH"))
    finally:
        s.close()
    return {"paste": paste, "typed": typed}


def pct(values, q):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def ms(values, q=None):
    if not values:
        return "-"
    v = statistics.median(values) if q is None else (max(values) if q == 1 else pct(values, q))
    return "%.1f ms" % (1000 * v)


def seconds(value):
    return "never" if value is None else "%.3f s" % value


def floor(result, text):
    return text if "floor_busy_cpu" in result else "-"


def report(results, args):
    labels = list(results)
    lines = [
        ("key -> screen median", lambda r: ms(r["keys"]), "<= 2 ms"),
        ("key -> screen p90", lambda r: ms(r["keys"], 0.9), ""),
        ("feed -> screen median (single)", lambda r: ms(r["single"]), "<= 5 ms"),
        ("feed -> screen p90 (single)", lambda r: ms(r["single"], 0.9), "<= 20 ms"),
        ("feed -> screen max (single)", lambda r: ms(r["single"], 1), ""),
        ("  updates not shown", lambda r: str(r["single_missed"]), "0"),
        ("idle CPU (%.0f s)" % args.idle, lambda r: "%.3f %%" % r["idle_cpu"], "<= 0.1 %"),
        ("idle main-thread wakes/s", lambda r: "%.2f" % r["idle_wakes"], "<= 0.5"),
        ("idle bytes/s to terminal", lambda r: "%.0f" % r["idle_bytes"], "0"),
        ("busy feed -> screen median", lambda r: ms(r["busy"]), ""),
        ("busy feed -> screen p90", lambda r: ms(r["busy"], 0.9), "<= 40 ms"),
        ("busy feed -> screen max", lambda r: ms(r["busy"], 1), ""),
        ("  messages not shown", lambda r: str(r["busy_missed"]), "0"),
        ("busy CPU", lambda r: "%.2f %%" % r["busy_cpu"], "<= 3 %"),
        ("busy CPU, floor client", lambda r: floor(r, "%.2f %%" % r.get("floor_busy_cpu", 0)), ""),
        ("busy CPU / floor", lambda r: floor(r, "%.2fx" % (r["busy_cpu"] / max(1e-9, r.get(
            "floor_busy_cpu", 0)))), "<= 2x"),
        ("busy wakes/s (all threads)", lambda r: "%.0f" % r["busy_wakes"], ""),
        ("busy wakes/s, floor client", lambda r: floor(r, "%.0f" % r.get("floor_busy_wakes", 0)), ""),
        ("busy bytes/s to terminal", lambda r: "%.0f" % r["busy_bytes"], ""),
        ("busy output chunks/s", lambda r: "%.1f" % (r["busy_chunks"] / r["busy_seconds"]), ""),
        ("busy bytes per changed cell", lambda r: "%.2f" % r["busy_per_cell"], "not above today's"),
        ("resident memory", lambda r: "%.1f MB" % (r["rss_kb"] / 1024), ""),
        ("%d j pasted on 8:All, to the end" % args.paste, lambda r: seconds(r["paste"]), "<= 0.2 s"),
        ("%d characters into the search" % args.typed, lambda r: seconds(r["typed"]), "<= 0.2 s"),
    ]
    width = max(14, *(len(label) + 2 for label in labels))
    print("\nWhole program, %d symbols, %dx%d, tab 1:Volume; %d keys, %d single updates, "
          "%.0f s busy at %.0f messages/s:" % (args.symbols, COLS, ROWS, args.keys, args.updates,
                                               args.busy, args.rate))
    print("  %-34s" % "" + "".join("%*s" % (width, label) for label in labels) + "  goal")
    for name, get, goal in lines:
        print("  %-34s" % name + "".join("%*s" % (width, get(results[label])) for label in labels)
              + ("  " + goal if goal else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", action="append", default=[], metavar="LABEL=PATH",
                        help="a binary to measure (repeatable); default $TICKVANE_BIN")
    parser.add_argument("--floor", metavar="PATH",
                        help="the floor client to measure the busy phase against")
    parser.add_argument("--symbols", type=int, default=10_000)
    parser.add_argument("--keys", type=int, default=20)
    parser.add_argument("--updates", type=int, default=150)
    parser.add_argument("--idle", type=float, default=20.0)
    parser.add_argument("--busy", type=float, default=20.0)
    parser.add_argument("--rate", type=float, default=100.0)
    parser.add_argument("--paste", type=int, default=3000)
    parser.add_argument("--typed", type=int, default=4000)
    parser.add_argument("--rates", default="100x50,1000x50,10000x5",
                        help="messages/s x symbols per message, for the cost per rate (with --floor)")
    parser.add_argument("--rate-seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only-rates", action="store_true",
                        help="measure only the cost per rate")
    parser.add_argument("--live-screen", action="store_true",
                        help="emulate the screen live in the busy phase too, as the reader of "
                             "earlier versions of this benchmark did")
    args = parser.parse_args()
    binaries = [b.split("=", 1) for b in args.bin] or [["this", os.environ["TICKVANE_BIN"]]]
    sys.setswitchinterval(0.0005)  # the reader's stamps should not wait for other threads long
    if not args.only_rates:
        results = {}
        for label, path in binaries:
            print("measuring %s (%s)..." % (label, path), flush=True)
            results[label] = measure(label, path, args)
        report(results, args)
    if not args.only_rates:
        print("measuring resident memory...", flush=True)
        report_memory({label: measure_memory(path) for label, path in binaries})
    if args.floor:
        print("measuring the cost per rate...", flush=True)
        rates, figures = measure_rates(binaries, args.floor, args)
        report_rates(rates, figures, [label for label, _ in binaries], args)


if __name__ == "__main__":
    main()
