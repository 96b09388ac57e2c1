"""The install tree and the Debian package: their files, the package's fields, and
the installed program running from a throwaway root."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from helpkit import program, run

# Relative to the installation prefix; feedsim is a development tool and stays out.
INSTALLED_FILES = [
    "bin/tickvane",
    "share/bash-completion/completions/tickvane",
    "share/doc/tickvane/LICENSE",
    "share/doc/tickvane/README.md",
    "share/doc/tickvane/changelog.gz",
    "share/doc/tickvane/copyright",
    "share/man/man1/tickvane.1.gz",
]


def build_dir():
    return os.environ["TICKVANE_BUILD_DIR"]


def version():
    return os.environ["TICKVANE_VERSION"]


def files_below(root):
    found = []
    for dirpath, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(dirpath, n), root) for n in names]
    return sorted(found)


def checked(*args, **kwargs):
    out = run(*args, **kwargs)
    if out.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited with {out.returncode}:\n{out.stdout}{out.stderr}")
    return out.stdout


class InstallTree(unittest.TestCase):
    def test_install_honours_prefix_and_destdir(self):
        with tempfile.TemporaryDirectory() as destdir:
            env = dict(os.environ, DESTDIR=destdir)
            checked("cmake", "--install", build_dir(), "--prefix", "/opt/tv", env=env)
            self.assertEqual(files_below(destdir), ["opt/tv/" + f for f in INSTALLED_FILES])
            self.assertTrue(os.access(os.path.join(destdir, "opt/tv/bin/tickvane"), os.X_OK))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tickvane-deb-")
        checked("cpack", "-G", "DEB", "-B", cls.work, cwd=build_dir())
        debs = glob.glob(os.path.join(cls.work, "*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}")
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def field(self, name):
        return checked("dpkg-deb", "--field", self.deb, name).strip()

    def test_file_name(self):
        self.assertEqual(os.path.basename(self.deb), f"tickvane_{version()}_amd64.deb")

    def test_contents(self):
        listing = checked("dpkg-deb", "--contents", self.deb).splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            entries[path] = (mode, owner)
        files = sorted(p[len("./usr/"):] for p, (mode, _) in entries.items() if mode[0] == "-")
        self.assertEqual(files, INSTALLED_FILES)
        for path, (mode, owner) in entries.items():
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                want = "-rwxr-xr-x" if path.endswith("/bin/tickvane") else (
                    "drwxr-xr-x" if mode[0] == "d" else "-rw-r--r--")
                self.assertEqual(mode, want)

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tickvane")
        self.assertEqual(self.field("Version"), version())
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertEqual(self.field("Section"), "net")
        self.assertEqual(self.field("Priority"), "optional")
        summary, _, long = self.field("Description").partition("\n")
        self.assertTrue(summary and long.strip(), "needs a short and a long description")

    def test_depends_on_the_shared_libraries_it_links(self):
        depends = self.field("Depends")
        needed = checked("objdump", "-p", program())
        for library, package in [("libssl.so.3", "libssl3"), ("libgnutls.so.30", "libgnutls30"),
                                 ("libsimdjson", "libsimdjson"), ("libicuuc", "libicu"),
                                 ("libutf8proc", "libutf8proc"), ("libngtcp2.so", "libngtcp2"),
                                 ("libboost_url", "libboost-url"), ("libstdc++", "libstdc++6"),
                                 ("libc.so.6", "libc6")]:
            with self.subTest(library=library):
                self.assertIn(library, needed)
                self.assertIn(package, depends)

    def test_has_no_maintainer_scripts(self):
        with tempfile.TemporaryDirectory() as d:
            checked("dpkg-deb", "--control", self.deb, d)
            self.assertEqual(sorted(os.listdir(d)), ["control", "md5sums"])

    def test_lintian_finds_no_errors(self):
        out = run("lintian", "--fail-on", "error", self.deb)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertNotRegex(out.stdout, r"(?m)^E: ")

    def test_lintian_finds_the_program_hardened(self):
        out = run("lintian", "--display-info", self.deb)
        self.assertNotRegex(out.stdout, r"hardening-", out.stdout)

    def test_installed_program_runs(self):
        with tempfile.TemporaryDirectory() as root:
            checked("dpkg", "-x", self.deb, root)
            installed = os.path.join(root, "usr/bin/tickvane")
            out = run(installed, "--version")
            self.assertEqual(out.returncode, 0)
            self.assertRegex(out.stdout, rf"^tickvane {version()} \([0-9a-f]{{8}}\)\n$")
            self.assertEqual(checked(installed, "--help"), checked(program(), "--help"))
            self.assertNotIn(".debug_info", checked("objdump", "-h", installed))


if __name__ == "__main__":
    unittest.main()
