"""Tests of the Debian package: built by scripts/package from a build directory, listed,
unpacked into a scratch root, checked with Debian's validators, and started from there; and,
when running as root with apt, installed for real and removed again.

Usage: python3 tests/packaging/package_test.py BUILD_DIR
"""
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from program import Headless  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
APP_ID = "io.github.korvel.Korvel"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)

# Files the package must hold, by their path in the installed system.
EXPECTED_FILES = [
    "/usr/bin/korvel",
    "/usr/lib/korvel/korvel_window.so",
    "/usr/share/korvel/static/index.html",
    "/usr/share/korvel/static/lock.html",
    "/usr/share/korvel/static/app.js",
    "/usr/share/korvel/static/style.css",
    "/usr/share/korvel/static/favicon.ico",
    "/usr/share/korvel/static/js/main.js",
    # Filled from npm by scripts/vendor, never committed: the package must carry them.
    "/usr/share/korvel/static/vendor/chart.umd.min.js",
    "/usr/share/korvel/static/fonts/inter-latin-400-normal.woff2",
    "/usr/share/korvel/static/fonts/jetbrains-mono-latin-400-normal.woff2",
    f"/usr/share/applications/{APP_ID}.desktop",
    f"/usr/share/applications/{APP_ID}.Terminal.desktop",
    f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
    "/usr/share/man/man1/korvel.1.gz",
    f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
] + [f"/usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES]

# Shared libraries dpkg-shlibdeps must have found (Debian 13 adds "t64" to some names).
EXPECTED_DEPENDS = [r"libc6", r"libstdc\+\+6", r"libsqlite3-0", r"libcurl4(t64)?",
                    r"libssl3(t64)?", r"libwebkit2gtk-4\.1-0", r"libgtk-3-0(t64)?",
                    r"ca-certificates"]


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


def readme_section(title):
    text = read(os.path.join(ROOT, "README.md"))
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    assert match, f"README has no section {title!r}"
    return match.group(1)


def serve_and_check(test, bin_dir, static_dir, version):
    """Starts `bin_dir`/korvel headless on a scratch data directory and checks that it serves
    the front end from `static_dir` and the dashboard."""
    data = tempfile.mkdtemp(prefix="korvel-package-data-")
    try:
        program = Headless(bin_dir, os.path.join(data, "Korvel"))
        try:
            status, body = program.request("GET", "/")
            test.assertEqual(status, 200)
            with open(os.path.join(static_dir, "index.html"), "rb") as f:
                test.assertEqual(body, f.read())
            for path in ("/api/summary", "/vendor/chart.umd.min.js",
                         "/fonts/inter-latin-400-normal.woff2"):
                with test.subTest(path=path):
                    test.assertEqual(program.request("GET", path)[0], 200)
            status, body = program.request("GET", "/api/version")
            test.assertEqual(
                (status, json.loads(body)), (200, {"version": version, "variant": "standard"})
            )
        finally:
            test.assertEqual(program.stop(), 0)
    finally:
        shutil.rmtree(data, ignore_errors=True)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        made = subprocess.run([os.path.join(ROOT, "scripts", "package"), BUILD],
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise RuntimeError(f"scripts/package failed:\n{made.stderr}")
        cls.deb = made.stdout.strip().splitlines()[-1]
        cls.root = tempfile.mkdtemp(prefix="korvel-package-root-")
        run("dpkg-deb", "-x", cls.deb, cls.root)
        cls.listing = run("dpkg-deb", "-c", cls.deb).splitlines()
        cls.version = run("dpkg-deb", "-f", cls.deb, "Version").strip()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, installed):
        return os.path.join(self.root, installed.lstrip("/"))

    def test_file_name_and_control_fields(self):
        self.assertEqual(os.path.basename(self.deb), f"korvel_{self.version}_amd64.deb")
        fields = run("dpkg-deb", "-f", self.deb, "Package", "Architecture", "Depends")
        self.assertIn("Package: korvel\n", fields)
        self.assertIn("Architecture: amd64\n", fields)
        depends = re.search(r"^Depends: (.*)$", fields, re.M).group(1)
        names = {d.strip().split()[0] for d in re.split(r"[,|]", depends)}
        for pattern in EXPECTED_DEPENDS:
            with self.subTest(dependency=pattern):
                self.assertTrue(any(re.fullmatch(pattern, n) for n in names), depends)

    def test_contents(self):
        entries = {}
        for line in self.listing:
            mode, owner, _size, _date, _time, name = line.split(None, 5)
            name = name.split(" -> ")[0].lstrip(".")
            if name != "/":
                entries[name] = (mode, owner)
        for installed in EXPECTED_FILES:
            with self.subTest(file=installed):
                self.assertIn(installed, entries)
        self.assertTrue(entries["/usr/bin/korvel"][0].startswith("-rwxr-xr-x"))
        for name, (mode, owner) in entries.items():
            with self.subTest(entry=name):
                self.assertTrue(name.startswith("/usr/"), name)
                self.assertEqual(owner, "root/root")
                self.assertNotIn(".keep", name)
                self.assertFalse(mode[8] == "w", f"{name} is writable by anyone")
        # Stripped: the release build's debugging information does not ship.
        self.assertIn("stripped", run("file", "-L", self.path("/usr/bin/korvel")))
        self.assertNotIn("not stripped", run("file", "-L", self.path("/usr/bin/korvel")))

    def test_icons_are_rendered_at_every_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = self.path(f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
                self.assertEqual(png_size(icon), (size, size))

    def test_desktop_entries_and_metainfo_pass_the_validators(self):
        for name in (f"{APP_ID}.desktop", f"{APP_ID}.Terminal.desktop"):
            with self.subTest(entry=name):
                entry = self.path(f"/usr/share/applications/{name}")
                result = subprocess.run(["desktop-file-validate", entry], capture_output=True,
                                        text=True)
                self.assertEqual((result.returncode, result.stdout), (0, ""))
                text = read(entry)
                self.assertIn(f"\nIcon={APP_ID}\n", text)
                self.assertRegex(text, r"\nExec=(env KORVEL_APP_VARIANT=terminal )?korvel\n")
                self.assertEqual("KORVEL_APP_VARIANT=terminal" in text, "Terminal" in name)
        metainfo = self.path(f"/usr/share/metainfo/{APP_ID}.metainfo.xml")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_manual_page(self):
        with gzip.open(self.path("/usr/share/man/man1/korvel.1.gz"), "rt") as f:
            page = f.read()
        result = subprocess.run(["groff", "-man", "-ww", "-z"], input=page, capture_output=True,
                                text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        text = page.replace("\\-", "-")
        # The README's command line and environment are what the page must cover.
        options = re.findall(r"--[a-z]+", readme_section("Command line"))
        variables = re.findall(r"`(KORVEL_[A-Z0-9_]+)`", readme_section("Environment"))
        self.assertGreater(len(variables), 4)
        for name in sorted(set(options + variables)):
            with self.subTest(name=name):
                self.assertTrue(name in text, f"the manual page does not name {name}")

    def test_one_version_everywhere(self):
        self.assertRegex(self.version, r"^\d+\.\d+\.\d+$")
        program = run(self.path("/usr/bin/korvel"), "--version")
        self.assertEqual(program, f"korvel {self.version}\n")
        with gzip.open(self.path("/usr/share/man/man1/korvel.1.gz"), "rt") as f:
            self.assertIn(f'"Korvel {self.version}"', f.read())
        metainfo = read(self.path(f"/usr/share/metainfo/{APP_ID}.metainfo.xml"))
        self.assertIn(f'<release version="{self.version}"', metainfo)

    def test_unpacked_program_finds_its_front_end(self):
        # The scratch root is not /usr: the program must find its files relative to itself.
        serve_and_check(self, self.path("/usr/bin"), self.path("/usr/share/korvel/static"),
                        self.version)

    def test_install_and_remove_with_apt(self):
        if os.geteuid() != 0 or not shutil.which("apt-get"):
            self.skipTest("installing for real needs root and apt-get")
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "korvel"],
                                   capture_output=True, text=True).stdout
        if "ok installed" in installed:
            self.skipTest("korvel is installed on this machine already; leaving it alone")
        apt = ["apt-get", "-y", "-qq", "-o", "DPkg::Lock::Timeout=600"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        run(*apt, "install", os.path.abspath(self.deb), env=env)
        try:
            self.assertEqual(run("/usr/bin/korvel", "--version"), f"korvel {self.version}\n")
            serve_and_check(self, "/usr/bin", "/usr/share/korvel/static", self.version)
        finally:
            # Purged rather than removed, so the machine keeps no trace of the package.
            run(*apt, "purge", "korvel", env=env)
        for gone in ("/usr/bin/korvel", "/usr/share/korvel", "/usr/lib/korvel"):
            with self.subTest(path=gone):
                self.assertFalse(os.path.exists(gone))


if __name__ == "__main__":
    unittest.main(verbosity=2)
