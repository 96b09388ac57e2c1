"""Colours on the terminals people use, with the real binary in a pty: a light background
answered to the program's question and read back by pyte with xterm's palette, a terminal that
never answers, NO_COLOR, and the 8 colours of the Linux console.

The dark frames in dark_frames/ are the bytes the program sent before it had schemes (main at
d917a19), recorded with `python3 test_colours.py record` against that build, and recorded again
where what the screen says changed on purpose (the feed's endpoint, whole sector names, counts
drawn as old while the feed is not open, the help's words for `r`); on a dark 256-colour
terminal they must not change by a byte."""
import json
import os
import re
import sys
import time
import unittest

from pyte.graphics import FG_BG_256

from peerkit import WsPeer, tab_selected
from tvpty import Session

HERE = os.path.dirname(os.path.abspath(__file__))
FRAMES = os.path.join(HERE, "dark_frames")
COLS, ROWS = 120, 40
SGR = re.compile(rb"\x1b\[([0-9;:]*)m")
VERSION = re.compile(rb"v0\.9\.81 \([0-9a-f]{8}\)")
COUNTDOWN = re.compile(rb"retry in \d+ s")
# The peer's port and the border after it, whose length the port's digits decide.
ENDPOINT = re.compile(rb"127\.0\.0\.1:\d+((?:\x1b\[[0-9;]*m)*) (?:\xe2\x94\x80)+")
REPAINT = b"\x1b[?25l"  # a frame drawn in whole after Ctrl+L starts by hiding the cursor again
HELP_TITLE = "Help: Esc, q or ? closes it"

# xterm's palette: pyte names the eight basic colours, and keeps the others as hex.
BASIC = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def record(sym, chg, rvol, hodc, sector, name, i):
    r = {"sym": sym, "last": 10.0 + i * 3.5, "vol": 900000 - i * 50000, "hod": 12.0 + i * 3.5,
         "hodc": hodc, "dvol": 2.5e6 - i * 1e5, "tc": 10, "vpm": 1000 + i}
    if chg is not None:
        r["chg"], r["gap"] = chg, -chg / 2
    if rvol is not None:
        r["rvol"] = rvol
    if sector:
        r["sector"] = sector
    if name:
        r["name"] = name
    return r


# Every kind of cell: rises, falls, no change and none, surges, breaks and none, names and none.
SYMBOLS = [record(*row, i) for i, row in enumerate([
    ("AAPL", 3.2, 2.5, 4, "Technology", "Apple"), ("BAC", -1.4, 1.1, 0, "Financials", "Bank"),
    ("CVX", 0.0, None, 2, "Energy", None), ("DIS", None, 0.8, 0, None, "Disney"),
    ("EBAY", 12.5, 6.0, 7, "Consumer Discretionary", "eBay"), ("FDX", -7.25, 2.0, 1, "Industrials", None),
    ("GE", 0.4, 1.99, 0, "Industrials", "General"), ("HPQ", -0.05, None, 3, "Technology", "HP"),
    ("IBM", 1.1, 3.3, 0, "Technology", None), ("JPM", -2.2, 0.5, 5, "Financials", "JPMorgan"),
    ("KO", 0.9, 1.0, 0, "Consumer Staples", "Coca-Cola"), ("LOW", -3.3, 2.2, 2, None, None)])]
LOSERS = sum(1 for r in SYMBOLS if r.get("chg", 0) < 0)
AFTER_HOURS = [{"sym": s, "name": n, "last": l, "prev": p, "chg": c, "vol": 5000, "dvol": 90000.0}
               for s, n, l, p, c in [("AMD", "Advanced", 101.0, 100.0, 1.0), ("NKE", None, 90.0, 95.0, -5.26),
                                     ("T", "AT&T", 17.0, 17.0, 0.0)]]


class Terminal(Session):
    """Keeps the time each chunk of output arrived."""

    def __init__(self, *args, **kw):
        self.chunks = []  # (arrival, bytes)
        super().__init__(*args, **kw)

    def _received(self, data):
        self.chunks.append((self.arrived, data))


class Light(Terminal):
    """A terminal with a white background, which says so when asked."""
    background = "ffff/ffff/ffff"


class Quiet(Terminal):
    """A terminal that answers nothing at all."""
    answers_status = False


def sgr_parameters(raw):
    out = []
    for params in SGR.findall(raw):
        out += [int(p) for p in re.split(rb"[;:]", params) if p]
    return out


def rgb_of(name, default):
    if name == "default":
        return default
    if name in BASIC:
        return tuple(int(FG_BG_256[BASIC.index(name)][i:i + 2], 16) for i in (0, 2, 4))
    return tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a) + 0.05, luminance(b) + 0.05))
    return lb / la


def glyphs(session):
    """(x, y, char) of every cell that shows something."""
    with session.lock:
        buffer = session.screen.buffer
        return [(x, y, buffer[y][x]) for y in range(ROWS) for x in range(COLS)
                if buffer[y][x].data.strip()]


def fg_bg(char, fg_default, bg_default):
    fg, bg = rgb_of(char.fg, fg_default), rgb_of(char.bg, bg_default)
    return (bg, fg) if char.reverse else (fg, bg)


class Market:
    """A WebSocket peer that sends one snapshot and one after-hours list, then nothing."""

    def __init__(self, test):
        self.peer = WsPeer()
        test.addCleanup(self.peer.stop)
        self.args = ["--url", "ws://127.0.0.1:%d/api/ws/scanner" % self.peer.port]

    def open(self, session):
        self.peer.wait("handshake")
        self.peer.run(op="send_text", data=json.dumps({"type": "snapshot", "symbols": SYMBOLS}))
        self.peer.run(op="send_text", data=json.dumps({"type": "afterhours", "symbols": AFTER_HOURS}))


def settle(session, predicate, what):
    """Waits for the screen to show `what` and then for the program to write nothing more
    for a while: the frame is whole."""
    session.wait_for(predicate, what=what)
    before, since = len(session.raw_bytes()), time.monotonic()
    while time.monotonic() - since < 0.3:
        time.sleep(0.05)
        now = len(session.raw_bytes())
        if now != before:
            before, since = now, time.monotonic()
    session.wait_for(predicate, what=what)


def footer_has(text):
    return lambda s: text in s.footer() and s.lines()[ROWS - 1].endswith("┘")


# The screens a person passes through, each with the keys that lead there and what shows
# that it is drawn. The feed going down comes last, after the static ones.
SCENES = [
    ("table", "", lambda s: footer_has("1/%d" % len(SYMBOLS))(s) and "Connected" in s.lines()[1]),
    ("losers", "3", lambda s: tab_selected(s, "3:Losers") and footer_has("1/%d" % LOSERS)(s)),
    ("after_hours", "9", lambda s: tab_selected(s, "9:AH") and footer_has("1/%d" % len(AFTER_HOURS))(s)),
    ("help", "?", lambda s: HELP_TITLE in s.text() and footer_has("1/")(s)),
    ("volume", "\x1b1", lambda s: HELP_TITLE not in s.text() and tab_selected(s, "1:Volume")
     and footer_has("1/%d" % len(SYMBOLS))(s)),
    # A word and a condition that cannot be read, which the line shows as such.
    ("search", "/A price<3", lambda s: "Search: A price<3_" in s.text() and footer_has("/")(s)),
    ("filter", "\r", lambda s: "Filter: A price<3" in s.text() and "not understood: price<3" in s.text()
     and footer_has("/")(s)),
    # A symbol typed whole opens its record in a box over the table.
    ("record", "/AAPL\r", lambda s: "Esc:close" in s.text() and " AAPL " in s.text()
     and s.lines()[ROWS - 1].endswith("┘")),
    ("paused", "\x1b\x1b ", lambda s: "Esc:close" not in s.text() and "Filter:" not in s.text()
     and footer_has("paused")(s)),
]


def walk(test, session, market, visit, feed_down=True):
    """Calls visit(name) on every scene once it is drawn in whole."""
    market.open(session)
    for name, keys, shown in SCENES:
        for key in keys:
            session.send(key)
            time.sleep(0.15)  # Esc and a key apart: each is its own key
        settle(session, shown, name)
        visit(name)
    if feed_down:
        market.peer.stop()
        settle(session, lambda s: "Disconnected" in s.lines()[1] and footer_has("/")(s), "the feed down")
        visit("feed_down")


def walk_dark(test, visit):
    """Calls visit(name, bytes) with the whole frame of every screen but the feed down, on a
    dark 256-colour terminal; returns the session."""
    market = Market(test)
    s = Session(market.args, COLS, ROWS)
    test.addCleanup(s.close)
    walk(test, s, market, lambda name: visit(name, repaint(s)), feed_down=False)
    return s


def repaint(session):
    """The bytes of the whole frame that Ctrl+L asks for, with the version and any countdown
    written the same way whatever the build and the second."""
    start = len(session.raw_bytes())
    session.send("\x0c")

    def frame():
        raw = session.raw_bytes()[start:]
        at = raw.find(REPAINT)
        end = raw.find(Session.STATUS_REQUEST, at)
        return raw[at:end] if at >= 0 and end >= 0 else None
    session.wait_for(lambda s: frame() is not None, what="the repaint")
    return normalised(frame())


def normalised(raw):
    raw = ENDPOINT.sub(rb"127.0.0.1:#\1 " + "─".encode(), raw)
    return COUNTDOWN.sub(b"retry in # s", VERSION.sub(b"v0.9.81 (########)", raw))


def first_frame(session):
    """The first frame's bytes: what follows the question (if asked) up to the first status
    request, which goes out with the frame."""
    session.wait_for(lambda s: Session.STATUS_REQUEST in s.raw_bytes(), what="the first frame")
    raw = session.raw_bytes()
    start = raw.find(b"\x1b[?25l")
    return normalised(raw[start:raw.find(Session.STATUS_REQUEST)])


def frame_path(name):
    return os.path.join(FRAMES, name + ".bin")


class DarkBytesTest(unittest.TestCase):
    def test_a_terminal_that_never_answers_gets_its_first_frame_within_100_ms_and_todays_bytes(self):
        peer = WsPeer("--mute")  # the connection opens and the handshake never ends: "connecting…"
        self.addCleanup(peer.stop)
        s = Quiet(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port], COLS, ROWS)
        self.addCleanup(s.close)
        frame = first_frame(s)
        asked = next(t for t, data in s.chunks if Light.BACKGROUND_QUERY in data)
        drawn = next(t for t, data in s.chunks if Session.STATUS_REQUEST in data)
        self.assertLess(drawn - asked, 0.100, "the first frame waited for the answer")
        with open(frame_path("first"), "rb") as f:
            self.assertEqual(frame, f.read())
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_every_screen_on_a_dark_256_colour_terminal_is_drawn_as_before(self):
        def same_bytes(name, frame):
            with open(frame_path(name), "rb") as f:
                self.assertEqual(frame, f.read(), name)
        s = walk_dark(self, same_bytes)
        self.assertFalse(b"\x1b]11;rgb:" in s.raw_bytes())
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


class LightTest(unittest.TestCase):
    def test_every_glyph_on_a_white_background_stands_out_by_3_to_1(self):
        market = Market(self)
        s = Light(market.args, COLS, ROWS)
        self.addCleanup(s.close)
        seen = []

        def readable(name):
            faint = []
            for x, y, char in glyphs(s):
                fg, bg = fg_bg(char, BLACK, WHITE)
                ratio = contrast(fg, bg)
                if ratio < 3.0:
                    faint.append("%r at %d,%d: %s on %s, %.2f" % (char.data, x, y, char.fg, char.bg, ratio))
            self.assertEqual(faint, [], name)
            seen.append((name, len(glyphs(s))))
        walk(self, s, market, readable)
        self.assertEqual(len(seen), len(SCENES) + 1)
        self.assertTrue(Light.BACKGROUND_QUERY in s.raw_bytes(), "the terminal was asked")
        # The stripe is there, light.
        self.assertTrue(b"48;2;236;236;242" in s.raw_bytes(), "the light stripe")
        s.close()

    def test_theme_dark_keeps_the_dark_scheme_whatever_the_terminal_says(self):
        market = Market(self)
        s = Light(market.args + ["--theme", "dark"], COLS, ROWS)
        self.addCleanup(s.close)
        self.assertFalse(Light.BACKGROUND_QUERY in s.raw_bytes(), "nothing to ask")
        market.open(s)
        settle(s, SCENES[0][2], "the table")
        self.assertIn(b"38;5;15", s.raw_bytes())
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


class FewColoursTest(unittest.TestCase):
    def run_through(self, session_env):
        market = Market(self)
        s = Session(market.args, COLS, ROWS, env=session_env)
        self.addCleanup(s.close)
        return market, s

    def test_no_color_sends_no_colour_rendition_at_all(self):
        market, s = self.run_through({"NO_COLOR": "1"})
        marks = {}

        def meaning(name):
            reversed_cells = {(x, y) for x, y, c in glyphs(s) if c.reverse}
            marks[name] = reversed_cells
        walk(self, s, market, meaning)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        raw = s.raw_bytes()
        colours = [p for p in sgr_parameters(raw) if 30 <= p <= 49 or 90 <= p <= 107]
        self.assertEqual(colours, [])
        self.assertFalse(Light.BACKGROUND_QUERY in raw, "no colours: nothing to ask")
        self.assertIn(2, sgr_parameters(raw), "grey rows and labels dim")
        # The selected tab and the ordering column stand out by reverse video.
        tab_row = 7
        self.assertTrue(any(y == tab_row for _, y in marks["table"]), "selected tab reversed")
        self.assertTrue(any(y == 9 for _, y in marks["table"]), "ordering column reversed")

    def test_linux_console_gets_eight_colours_and_nothing_in_the_background_colour(self):
        market, s = self.run_through({"TERM": "linux"})

        def visible(name):
            # The console's own colours: light grey on black.
            hidden = ["%r at %d,%d" % (c.data, x, y) for x, y, c in glyphs(s)
                      if len({rgb for rgb in fg_bg(c, rgb_of("white", None), BLACK)}) == 1]
            self.assertEqual(hidden, [], name)
        walk(self, s, market, visible)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        params = sgr_parameters(s.raw_bytes())
        self.assertEqual([p for p in params if p in (38, 48) or 90 <= p <= 107], [])
        self.assertTrue(any(30 <= p <= 37 for p in params), "colours all the same")


def record_dark_frames():
    """Writes dark_frames/ from the build that TICKVANE_BIN names."""
    os.makedirs(FRAMES, exist_ok=True)
    peer = WsPeer("--mute")
    try:
        s = Quiet(["--url", "ws://127.0.0.1:%d/api/ws/scanner" % peer.port], COLS, ROWS)
        with open(frame_path("first"), "wb") as f:
            f.write(first_frame(s))
        s.close()
    finally:
        peer.stop()

    class Recorder(unittest.TestCase):
        def runTest(self):
            def keep(name, frame):
                with open(frame_path(name), "wb") as f:
                    f.write(frame)
            walk_dark(self, keep)
    result = unittest.TextTestRunner().run(Recorder())
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    if sys.argv[1:] == ["record"]:
        record_dark_frames()
    else:
        unittest.main()
