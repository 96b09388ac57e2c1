"""The program is hardened as a Debian package is: read back from the binary with readelf."""
import re
import unittest

from helpkit import program, run


def readelf(*options):
    out = run("readelf", "-W", *options, program())
    if out.returncode != 0:
        raise AssertionError(f"readelf {' '.join(options)} exited with {out.returncode}: {out.stderr}")
    return out.stdout


class Hardening(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dynamic = readelf("--dynamic")
        cls.symbols = set(re.findall(r" (\w+)@", readelf("--dyn-syms")))

    def test_position_independent_executable(self):
        self.assertRegex(readelf("--file-header"), r"Type:\s+DYN\b")
        self.assertRegex(self.dynamic, r"\(FLAGS_1\).*\bPIE\b")

    def test_relocations_read_only_and_bound_at_start(self):
        self.assertRegex(readelf("--program-headers"), r"(?m)^\s*GNU_RELRO\b")
        self.assertRegex(self.dynamic, r"\(FLAGS\).*\bBIND_NOW\b")
        self.assertRegex(self.dynamic, r"\(FLAGS_1\).*\bNOW\b")

    def test_stack_protector(self):
        self.assertIn("__stack_chk_fail", self.symbols)

    def test_checked_libc_calls(self):
        fortified = {s for s in self.symbols if re.fullmatch(r"__\w+_chk", s)}
        self.assertTrue(fortified, "no __*_chk function is called: _FORTIFY_SOURCE is off")

    def test_control_flow_protection(self):
        # Debian's C start files carry no IBT note, so the program as a whole claims none;
        # its own functions still begin with the landing instruction.
        out = run("objdump", "-d", "--no-show-raw-insn", "--disassemble=main", program())
        first = re.search(r"<main>:\n\s*\w+:\s*(\w+)", out.stdout)
        self.assertIsNotNone(first, out.stdout[-2000:])
        self.assertEqual(first[1], "endbr64")


if __name__ == "__main__":
    unittest.main()
