"""The bash completion, sourced into a plain bash and asked for completions."""
import os
import unittest

from helpkit import help_options, run

COMPLETE = r'''
source "$1"; shift
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
_tickvane
printf '%s\n' "${COMPREPLY[@]}"
'''


def complete(*words):
    """What bash offers for the last of words (the word under the cursor)."""
    out = run("bash", "--norc", "--noprofile", "-c", COMPLETE, "bash",
              os.environ["TICKVANE_COMPLETION"], "tickvane", *words)
    if out.returncode != 0:
        raise AssertionError(out.stderr)
    return [w for w in out.stdout.split("\n") if w]


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.options = [o.long for o in help_options()]

    def test_registers_for_the_program(self):
        out = run("bash", "--norc", "--noprofile", "-c", 'source "$1" && complete -p tickvane',
                  "bash", os.environ["TICKVANE_COMPLETION"])
        self.assertEqual(out.stdout.strip(), "complete -F _tickvane tickvane")

    def test_offers_every_option_of_help(self):
        self.assertEqual(sorted(complete("")), sorted(self.options))
        self.assertEqual(sorted(complete("-")), sorted(self.options))

    def test_completes_option_names(self):
        cases = [
            (("--p",), ["--protocol"]),
            (("--q",), ["--quic-url"]),
            (("--max",), ["--max-rows"]),
            (("--x",), []),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(*words), expected)

    def test_completes_values(self):
        # bash splits "--protocol=q" into "--protocol" "=" "q".
        cases = [
            (("--protocol", ""), ["ws", "quic"]),
            (("--protocol", "q"), ["quic"]),
            (("--protocol", "=", ""), ["ws", "quic"]),
            (("--protocol", "="), ["ws", "quic"]),
            (("--protocol", "=", "w"), ["ws"]),
            (("--url", ""), ["wss://", "ws://"]),
            (("--url", "=", "wss"), ["wss://"]),
            (("--quic-url", ""), ["quic://"]),
            (("--max-rows", ""), []),
            (("--api-key", ""), []),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(*words), expected)

    def test_does_not_offer_an_option_already_given(self):
        for words in [("--url", "ws://h/x", "--"),
                      ("--protocol", "=", "quic", "--"),
                      ("--max-rows", "5", "--api-key", "k", "--")]:
            with self.subTest(words=words):
                given = {w for w in words[:-1] if w.startswith("--")}
                self.assertEqual(sorted(complete(*words)), sorted(set(self.options) - given))


if __name__ == "__main__":
    unittest.main()
