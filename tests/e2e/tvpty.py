"""Drives the real tickvane binary in a pseudo-terminal and reads its screen with pyte."""
import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import threading
import time

import pyte


def binary():
    return os.environ["TICKVANE_BIN"]


# What a terminal's environment says of its colours; each session sets its own.
COLOUR_VARIABLES = ("TERM", "NO_COLOR", "COLORTERM", "COLORFGBG")


def session_env(env):
    """The test's environment for the program, with TERM xterm-256color and none of the other
    colour variables unless `env` names them."""
    out = {k: v for k, v in os.environ.items() if k not in COLOUR_VARIABLES}
    out["TERM"] = "xterm-256color"
    out.update(env or {})
    return out


class Session:
    """The program in a pseudo-terminal of cols x rows.

    The program runs with session_env(env). The constructor returns once the first frame is on
    screen in whole (unless first_frame is false, for a program that draws no such frame): a frame
    reaches the terminal in several reads, top line first, so its bottom-right
    corner is the last cell to arrive. A check of a later frame waits for what
    that frame draws lowest (the footer's position, say), never for the first
    sign of it.
    """
    keep_raw = True  # long runs turn this off: the bytes would pile up for hours
    # As real terminals do, a device-status request (ESC [ 5 n) is answered with ESC [ 0 n
    # once everything before it has been read, and a device-attributes request (ESC [ c) with
    # what xterm says of itself.
    answers_status = True
    STATUS_REQUEST = b"\x1b[5n"
    ATTRIBUTES_REQUEST = b"\x1b[c"
    # The background question (OSC 11) is answered when this is a colour ("ffff/ffff/ffff");
    # pyte has no background of its own to tell, and tmux 3.3 answers nothing either.
    background = None
    BACKGROUND_QUERY = b"\x1b]11;?\x1b\\"

    def __init__(self, args, cols=120, rows=40, program=None, first_frame=True, env=None):
        self.master, self.slave = os.openpty()
        self._set_size(cols, rows)
        self.tty_before = termios.tcgetattr(self.slave)
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self._unanswered_tail = b""  # the end of the last chunk, which may hold part of a request
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            [program or binary()] + list(args), stdin=self.slave, stdout=self.slave, stderr=subprocess.PIPE,
            start_new_session=True, preexec_fn=self._take_tty, close_fds=True, env=session_env(env))
        self._reader = threading.Thread(target=self._pump, daemon=True)
        self._reader.start()
        if first_frame and cols >= 2 and rows >= 2:
            try:
                self.wait_for(lambda t: t.cell(cols - 1, rows - 1).data == "┘", what="the first frame")
            except BaseException:
                self.close()  # the caller never gets the session to close
                raise

    def _take_tty(self):
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def _set_size(self, cols, rows):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def _reading(self):
        """False while the terminal is to stop reading the program's output."""
        return True

    def _pump(self):
        while True:
            if not self._reading():
                if self.proc.poll() is not None:
                    return
                time.sleep(0.02)
                continue
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                if self.proc.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.arrived = time.monotonic()  # before the emulator spends any time on it
            with self.lock:
                if self.keep_raw:
                    self.raw += data
                self._emulate(data)
                self._received(data)
            self._answer(data)

    def _emulate(self, data):
        """Called with the lock held: the chunk reaches the emulated screen."""
        self.stream.feed(data)

    def _answers(self):
        """The requests this terminal answers, with their answers."""
        out = []
        if self.answers_status:
            out += [(self.STATUS_REQUEST, b"\x1b[0n"), (self.ATTRIBUTES_REQUEST, b"\x1b[?64;1;22c")]
        if self.background:
            out.append((self.BACKGROUND_QUERY, b"\x1b]11;rgb:" + self.background.encode() + b"\x1b\\"))
        return out

    def _answer(self, data):
        """Answers the requests in the chunk just read (and those split across the chunk
        before and this one), in the order they came."""
        table = self._answers()
        if not table:
            return
        seen = self._unanswered_tail + data
        answers, pos = [], 0
        while True:
            hits = [(seen.find(request, pos), request, answer) for request, answer in table]
            hits = [h for h in hits if h[0] >= 0]
            if not hits:
                break
            at, request, answer = min(hits)
            answers.append(answer)
            pos = at + len(request)
        keep = max(len(request) for request, _ in table) - 1
        self._unanswered_tail = seen[max(pos, len(seen) - keep):]
        if answers:
            self._reply(b"".join(answers))

    def _reply(self, answer):
        """Sends the terminal's answer to the program (called from the reader thread)."""
        try:
            os.write(self.master, answer)
        except OSError:
            pass  # the program is gone

    def _received(self, data):
        """Called with the lock held after each chunk of output reaches the screen; the chunk
        was read at self.arrived (time.monotonic())."""

    def lines(self):
        with self.lock:
            return list(self.screen.display)

    def text(self):
        return "\n".join(self.lines())

    def footer(self):
        """The key-help line: the last line inside the table box."""
        return self.lines()[self.screen.lines - 2]

    def cell(self, x, y):
        with self.lock:
            return self.screen.buffer[y][x]

    def raw_bytes(self):
        with self.lock:
            return bytes(self.raw)

    def wait_for(self, predicate, timeout=20.0, what="condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        if predicate(self):
            return
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, self.text()))

    def wait_text(self, needle, timeout=20.0):
        self.wait_for(lambda s: needle in s.text(), timeout, repr(needle))

    def send(self, data):
        os.write(self.master, data if isinstance(data, bytes) else data.encode())

    def resize(self, cols, rows):
        with self.lock:
            self.screen.resize(rows, cols)
        self._set_size(cols, rows)

    def wait_exit(self, timeout=10.0):
        try:
            return self.proc.wait(timeout)
        finally:
            self._reader.join(2)

    def tty_now(self):
        return termios.tcgetattr(self.slave)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(5)

    def close(self):
        self.kill()
        self._reader.join(2)  # the reader stops on its own once the child is gone
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
