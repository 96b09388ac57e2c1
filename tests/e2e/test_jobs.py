"""Job control as a user meets it: the real binary under a real bash, in a private tmux server.

A child that is its own session leader sits in an orphaned process group, where the kernel
discards stops from the keyboard; a shell with job control is the only honest place to test
Ctrl+Z, fg and a start in the background.
"""
import json
import os
import shlex
import subprocess
import tempfile
import termios
import time
import unittest

from peerkit import WsPeer, symbols_message
from tvpty import binary

COLS, ROWS = 120, 30
SYMBOLS = 30
PROMPT = "tvjobs$ "


class Tmux:
    """One bash in one pane of a tmux server of its own, removed in every outcome."""

    def __init__(self):
        self.name = "tvjobs-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.tmp = tempfile.TemporaryDirectory()
        self.run("-f", "/dev/null", "new-session", "-d", "-x", str(COLS), "-y", str(ROWS),
                 "env", "PS1=" + PROMPT, "TERM=xterm-256color", "bash", "--norc", "--noprofile", "-i")

    def run(self, *argv):
        return subprocess.run(["tmux", "-L", self.name] + list(argv), check=True,
                              capture_output=True, text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], capture_output=True)
        socket = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(), self.name)
        if os.path.exists(socket):
            os.unlink(socket)
        self.tmp.cleanup()

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "0").split("\n")[:ROWS]

    def flags(self):
        names = ("alternate_on", "cursor_flag", "mouse_any_flag", "mouse_button_flag",
                 "mouse_standard_flag", "mouse_sgr_flag")
        got = self.run("display-message", "-p", "-t", "0", " ".join("#{%s}" % n for n in names))
        return dict(zip(names, got.split()))

    def tty(self):
        return self.run("display-message", "-p", "-t", "0", "#{pane_tty}").strip()

    def shell_pid(self):
        return int(self.run("display-message", "-p", "-t", "0", "#{pane_pid}"))

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def line(self, text):
        self.keys("-l", text)
        self.keys("Enter")

    def wait_for(self, predicate, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; screen:\n%s\nflags %s"
                             % (what, "\n".join(self.screen()), self.flags()))

    def path(self, name):
        return os.path.join(self.tmp.name, name)


class JobsTest(unittest.TestCase):
    def setUp(self):
        self.peer = WsPeer("--on-connect", json.dumps([{"op": "send_text",
                                                        "data": symbols_message(SYMBOLS)}]))
        self.addCleanup(self.peer.stop)
        self.tmux = Tmux()
        self.addCleanup(self.tmux.close)
        self.tmux.wait_for(lambda: PROMPT.strip() in "\n".join(self.tmux.screen()), "the prompt")
        self.tmux.line("set -b")  # job state changes are reported at once, not at the next prompt
        self.command = "%s --url ws://127.0.0.1:%d/api/ws/scanner" % (shlex.quote(binary()), self.peer.port)
        self.modes_before = self.stty("before")

    def stty(self, name):
        """The terminal's modes as the shell sees them, by `stty -g` run in the shell."""
        path = self.tmux.path(name)
        self.tmux.line("stty -g > %s; echo saved-%s" % (path, name))
        self.tmux.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "stty " + name)
        with open(path) as f:
            return f.read().strip()

    def program_pid(self):
        with open("/proc/%d/task/%d/children" % ((self.tmux.shell_pid(),) * 2)) as f:
            children = [int(p) for p in f.read().split()]
        self.assertEqual(len(children), 1, children)
        return children[0]

    def full_screen(self):
        """The whole frame is on screen: the footer's count and the box's last corner."""
        lines = self.tmux.screen()
        return (self.tmux.flags()["alternate_on"] == "1" and lines[ROWS - 1].endswith("┘")
                and "%d symbols" % SYMBOLS in lines[0] + lines[1] + lines[2]
                and ("1/%d" % SYMBOLS) in lines[ROWS - 2])

    def wait_full_screen(self, what):
        self.tmux.wait_for(self.full_screen, "the whole screen " + what)

    def wait_search_ended(self, what):
        """The whole screen with no search on it. An empty search shows the whole count too,
        so a whole screen alone may come before the Esc is handled (it waits out the lone-Esc
        time), and a stop sent then would find it still waiting."""
        self.tmux.wait_for(lambda: self.full_screen() and
                           not any("Search:" in line for line in self.tmux.screen()),
                           "the whole screen, the search ended, " + what)

    def expect_raw_and_keys_working(self, what):
        fd = os.open(self.tmux.tty(), os.O_RDWR | os.O_NOCTTY)
        try:
            lflag = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
        self.assertFalse(lflag & (termios.ICANON | termios.ECHO), what + ": raw mode")
        # Keys act without Enter and echo nothing of their own: a search, then Esc.
        self.tmux.keys("/", "S", "0", "0", "1")
        self.tmux.wait_for(lambda: "Search: S001_" in "\n".join(self.tmux.screen())
                           and self.tmux.screen()[ROWS - 1].endswith("┘"), what + ": a search typed")
        self.assertNotIn("/S001", "\n".join(self.tmux.screen()), what + ": no echo")
        self.tmux.keys("Escape")
        self.wait_search_ended(what)

    def stopped_at_prompt(self):
        """The shell's last words are a stop report and a fresh prompt: a "Stopped" left on the
        normal screen by an earlier stop does not count."""
        lines = [line for line in self.tmux.screen() if line.strip()]
        return (len(lines) >= 2 and lines[-1].rstrip() == PROMPT.rstrip()
                and "Stopped" in lines[-2])

    def expect_shell_back(self, what):
        """Stopped: the shell's prompt on the normal screen, mouse reporting off, cursor shown,
        and the modes exactly as before the program started."""
        self.tmux.wait_for(self.stopped_at_prompt, what + ": the shell reports the job stopped")
        flags = self.tmux.flags()
        self.assertEqual(flags, {"alternate_on": "0", "cursor_flag": "1", "mouse_any_flag": "0",
                                 "mouse_button_flag": "0", "mouse_standard_flag": "0",
                                 "mouse_sgr_flag": "0"}, what)
        self.assertEqual(self.stty("stopped-%d" % time.monotonic_ns()), self.modes_before, what)

    def quit_and_check(self):
        self.tmux.keys("q")
        self.tmux.wait_for(lambda: self.tmux.flags()["alternate_on"] == "0", "the program to quit")
        self.tmux.line("echo status=$?")
        self.tmux.wait_for(lambda: any("status=0" in l for l in self.tmux.screen()), "exit status 0")
        self.assertEqual(self.stty("after"), self.modes_before)
        self.assertEqual(self.tmux.flags()["mouse_any_flag"], "0")

    def test_ctrl_z_then_fg_and_a_stop_from_outside(self):
        self.tmux.line(self.command)
        self.wait_full_screen("at start")
        shown = self.tmux.screen()

        self.tmux.keys("C-z")
        self.expect_shell_back("Ctrl+Z")
        self.tmux.line("fg")
        self.wait_full_screen("after fg")
        self.assertEqual(self.tmux.screen(), shown, "the whole screen is drawn again")
        self.expect_raw_and_keys_working("after Ctrl+Z and fg")

        # In search mode too Ctrl+Z suspends rather than typing a z.
        self.tmux.keys("/")
        self.tmux.wait_for(lambda: "Search:" in "\n".join(self.tmux.screen()), "search mode")
        self.tmux.keys("C-z")
        self.expect_shell_back("Ctrl+Z in search mode")
        self.tmux.line("fg")
        self.tmux.wait_for(lambda: self.tmux.flags()["alternate_on"] == "1", "fg in search mode")
        self.tmux.keys("Escape")
        self.wait_search_ended("after Esc")

        # A SIGTSTP from elsewhere does what Ctrl+Z does.
        pid = self.program_pid()
        os.kill(pid, 20)  # SIGTSTP
        self.expect_shell_back("SIGTSTP")
        self.tmux.line("fg")
        self.wait_full_screen("after SIGTSTP and fg")
        self.assertEqual(self.tmux.screen(), shown)

        # SIGSTOP cannot be seen: the shell takes the terminal back in its own modes and
        # writes over the screen; SIGCONT (by fg) must undo both.
        os.kill(pid, 19)  # SIGSTOP
        self.tmux.wait_for(lambda: any("Stopped" in line for line in self.tmux.screen()),
                           "the shell reports the job stopped")
        self.tmux.line("fg")
        self.wait_full_screen("after SIGSTOP and fg")
        self.assertEqual(self.tmux.screen(), shown, "stale text over the screen is repainted")
        self.expect_raw_and_keys_working("after SIGSTOP and fg")
        self.quit_and_check()

    def test_started_in_the_background_it_waits_for_fg(self):
        self.tmux.line(self.command + " &")
        self.tmux.wait_for(lambda: any("Stopped" in line for line in self.tmux.screen()),
                           "the background job to stop")
        flags = self.tmux.flags()
        self.assertEqual(flags["alternate_on"], "0", "the background job left the screen alone")
        self.assertEqual(flags["mouse_any_flag"], "0")
        self.assertEqual(self.stty("in-background"), self.modes_before)
        # Continued in the background, it stops again rather than take the terminal.
        self.tmux.line("bg")
        self.tmux.wait_for(lambda: sum("Stopped" in line for line in self.tmux.screen()) >= 2,
                           "the job to stop again")
        self.assertEqual(self.tmux.flags()["alternate_on"], "0")
        self.tmux.line("fg")
        self.wait_full_screen("after fg")
        self.expect_raw_and_keys_working("after fg")
        self.quit_and_check()


if __name__ == "__main__":
    unittest.main()
