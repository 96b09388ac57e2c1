"""The option list of the program's --help, the reference the installed files are checked against."""
import os
import re
import subprocess
from dataclasses import dataclass
from typing import Optional

# CLI11 lists one option a line: "  -h,--help", "  --url URL=default  help text".
_HELP_LINE = re.compile(r"^\s+(?:(-\w),)?(--[\w-]+)(?: ([A-Z_]+))?(?:=(\S+))?")


@dataclass(frozen=True)
class Option:
    long: str
    short: Optional[str] = None
    value: Optional[str] = None
    default: Optional[str] = None


def program():
    return os.environ["TICKVANE_BIN"]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


def help_options(binary=None):
    out = run(binary or program(), "--help")
    if out.returncode != 0:
        raise AssertionError(f"--help exited with {out.returncode}: {out.stderr}")
    options = []
    for line in out.stdout.splitlines():
        m = _HELP_LINE.match(line)
        if m:
            options.append(Option(long=m[2], short=m[1], value=m[3], default=m[4]))
    if len(options) < 2:
        raise AssertionError("no options found in --help:\n" + out.stdout)
    return options
