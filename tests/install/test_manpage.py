"""The manual page: clean for groff, and its options are those of --help."""
import gzip
import os
import re
import unittest

from helpkit import Option, help_options, run


def page_path():
    return os.environ["TICKVANE_MAN_PAGE"]


def section(text, name):
    m = re.search(rf"^\.Sh {name}\n(.*?)(?=^\.Sh |\Z)", text, re.M | re.S)
    if not m:
        raise AssertionError(f"no {name} section")
    return m[1]


def page_options(text):
    """The options of the OPTIONS list, each with its value name and stated default."""
    options = []
    items = re.split(r"^\.It ", section(text, "OPTIONS"), flags=re.M)[1:]
    for item in items:
        head, _, body = item.partition("\n")
        m = re.fullmatch(r"(?:Fl (\w) , )?Fl Fl ([\w-]+)(?: Ar ([A-Z_]+))?", head.strip())
        if not m:
            raise AssertionError(f"unexpected option item: .It {head}")
        default = re.search(r"The default is\n\.Ql (\S+) \.", body)
        options.append(Option(long="--" + m[2], short=m[1] and "-" + m[1], value=m[3],
                              default=default and default[1]))
    return options


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(page_path(), encoding="utf-8") as f:
            cls.text = f.read()

    def test_groff_reports_nothing(self):
        out = run("groff", "-ww", "-z", "-mandoc", page_path())
        self.assertEqual((out.returncode, out.stderr), (0, ""))

    def test_options_agree_with_help(self):
        self.assertEqual(page_options(self.text), help_options())

    def test_synopsis_lists_every_option_that_takes_a_value(self):
        synopsis = re.findall(r"^\.Op Fl Fl ([\w-]+) Ar ([A-Z_]+)$", section(self.text, "SYNOPSIS"), re.M)
        expected = [(o.long[2:], o.value) for o in help_options() if o.value]
        self.assertEqual(synopsis, expected)

    def test_names_this_version(self):
        self.assertRegex(self.text, rf"(?m)^\.Os tickvane {re.escape(os.environ['TICKVANE_VERSION'])}$")

    def test_installed_page_is_the_compressed_page(self):
        with gzip.open(page_path() + ".gz", "rt", encoding="utf-8") as f:
            self.assertEqual(f.read(), self.text)

    def test_sections_a_reader_looks_for(self):
        for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "SCREEN",
                     "EXIT STATUS", "EXAMPLES"):
            with self.subTest(section=name):
                self.assertTrue(section(self.text, name).strip())

    def test_control_keys_agree_with_the_readme(self):
        with open(os.environ["TICKVANE_README"], encoding="utf-8") as f:
            readme_keys = section_of_markdown(f.read(), "Keys")
        in_readme = set(re.findall(r"`Ctrl\+(\w)`", readme_keys))
        in_page = set(re.findall(r"\bIc Ctrl\+(\w)\b", section(self.text, "KEYS")))
        self.assertEqual(in_page, in_readme)
        self.assertTrue({"C", "Z", "L"} <= in_page, in_page)


def section_of_markdown(text, name):
    m = re.search(rf"^## {name}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not m:
        raise AssertionError(f"no {name} section in the README")
    return m[1]


if __name__ == "__main__":
    unittest.main()
