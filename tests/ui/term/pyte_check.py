"""Replays screen-writer output through pyte, an independent VT emulator, and
checks each frame's cells against what the frame should show.

Input file: a series of frames, each
    F <byte count>\n<bytes>\n
    E <cell count>\n
    then one line per cell: x y symbol-hex fg bg bold underlined
with colours as d (default), i:<index> or r:<r>,<g>,<b>; a cell covered by a wide
character has symbol "-".
Prints the first difference and exits 1, or exits 0.
"""
import sys

import pyte
from pyte.graphics import FG_BG_256


def colour(code):
    if code == "d":
        return "default"
    kind, value = code.split(":")
    if kind == "i":
        return FG_BG_256[int(value)]
    return "".join("%02x" % int(v) for v in value.split(","))


def main():
    cols, rows, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    screen = pyte.Screen(cols, rows)
    stream = pyte.ByteStream(screen)
    data = open(path, "rb").read()
    pos = frame = 0
    while pos < len(data):
        eol = data.index(b"\n", pos)
        count = int(data[pos + 2:eol])
        stream.feed(data[eol + 1:eol + 1 + count])
        pos = eol + 2 + count
        eol = data.index(b"\n", pos)
        cells = int(data[pos + 2:eol])
        pos = eol + 1
        for _ in range(cells):
            eol = data.index(b"\n", pos)
            x, y, sym, fg, bg, bold, under = data[pos:eol].decode().split(" ")
            pos = eol + 1
            got = screen.buffer[int(y)][int(x)]
            if sym == "-":  # the wide character to the left decides how it looks
                expected, actual = "", got.data
            else:
                expected = (bytes.fromhex(sym).decode(), colour(fg), colour(bg), bold == "1", under == "1")
                actual = (got.data, got.fg, got.bg, got.bold, got.underscore)
            if expected != actual:
                print("frame %d cell (%s,%s): pyte shows %r, want %r" % (frame, x, y, actual, expected))
                return 1
        if not screen.cursor.hidden:
            print("frame %d: cursor visible" % frame)
            return 1
        frame += 1
    print("%d frames match" % frame)
    return 0


if __name__ == "__main__":
    sys.exit(main())
