"""Tests of the built program as a user runs it: headless start-up and the real window.

Usage: python3 tests/e2e/program_test.py BUILD_DIR
"""
import base64
import http.client
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from program import closed_env

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "korvel")


class Headless:
    """The program in --headless mode; gives its port once the URL line is printed."""

    def __init__(self, env, args=("--headless", "--port", "0"), program=PROGRAM):
        self.proc = subprocess.Popen([program, *args], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("http://127.0.0.1:"):
            self.proc.kill()
            raise AssertionError(f"no URL line; got {line!r}; stderr: {self.proc.stderr.read()}")
        self.url = line
        self.port = int(line.rsplit(":", 1)[1].strip("/"))

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request(method, path, body=body, headers=headers or {})
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res.status, dict(res.getheaders()), data

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code


class HeadlessTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvel-e2e-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_fresh_start_serves_and_stops_cleanly(self):
        app = Headless(closed_env(self.dir))
        try:
            status, headers, body = app.request("GET", "/")
            self.assertEqual(status, 200)
            self.assertEqual(headers.get("Cache-Control"), "no-store")
            self.assertIn(b"<html", body)

            status, headers, _ = app.request("GET", "/index.html")
            self.assertEqual(status, 200)
            self.assertNotIn("Cache-Control", headers)

            status, _, body = app.request("PATCH", "/api/accounts")
            self.assertEqual((status, body), (405, b'{"detail":"Method Not Allowed"}'))
            status, _, body = app.request("GET", "/api/settings/a/b")
            self.assertEqual((status, body), (404, b'{"detail":"Not Found"}'))
            status, _, _ = app.request("GET", "/%2e%2e/CMakeLists.txt")
            self.assertEqual(status, 404)
        finally:
            self.assertEqual(app.stop(), 0)

        db = sqlite3.connect(os.path.join(self.dir, "finance.db"))
        tables = [r[0] for r in db.execute(
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")]
        self.assertEqual(sorted(tables), sorted([
            "accounts", "cashflows", "valuations", "holdings", "snapshots", "credit_scores",
            "settings", "contributions"]))
        columns = [r[1] for r in db.execute("PRAGMA table_info(holdings)")]
        self.assertEqual(columns[-1], "current_value")

    def test_fixed_port_and_sigint(self):
        probe = Headless(closed_env(self.dir))
        port = probe.port
        probe.stop()
        app = Headless(closed_env(self.dir), ("--headless", "--port", str(port)))
        self.assertEqual(app.port, port)
        app.proc.send_signal(signal.SIGINT)
        self.assertEqual(app.proc.wait(timeout=10), 0)
        app.proc.stdout.close()
        app.proc.stderr.close()

    def test_command_line(self):
        out = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0)
        self.assertTrue(out.stdout.startswith("korvel "))
        out = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0)
        self.assertIn("--headless", out.stdout)
        out = subprocess.run([PROGRAM, "--bogus"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 2)
        self.assertIn("unknown option '--bogus'", out.stderr)

    def locked_request_status(self, app):
        """The status of a data request made after locking: 401 while the gate guards it."""
        self.assertEqual(app.request("POST", "/api/lock/lock")[0], 200)
        return app.request("GET", "/api/accounts")[0]

    def test_data_directory_variable_decides_the_place_and_the_gate(self):
        # Absent: the per-user directory under HOME, with the gate on.
        env = closed_env(self.dir, HOME=self.dir)
        env.pop("KORVEL_DATA_DIR")
        app = Headless(env)
        try:
            self.assertEqual(self.locked_request_status(app), 401)
        finally:
            self.assertEqual(app.stop(), 0)
        self.assertTrue(os.path.exists(
            os.path.join(self.dir, ".local", "share", "Korvel", "finance.db")))

        # Present but empty: beside the program (a copy, with its front end), without the gate.
        beside = os.path.join(self.dir, "program")
        os.mkdir(beside)
        shutil.copy(PROGRAM, beside)
        os.symlink(os.path.join(BUILD, "static"), os.path.join(beside, "static"))
        app = Headless(closed_env("", HOME=self.dir), program=os.path.join(beside, "korvel"))
        try:
            self.assertEqual(self.locked_request_status(app), 200)
        finally:
            self.assertEqual(app.stop(), 0)
        self.assertTrue(os.path.exists(os.path.join(beside, "finance.db")))

    def test_data_directory_that_cannot_be_created_ends_start_up(self):
        blocker = os.path.join(self.dir, "file")
        open(blocker, "w").close()
        out = subprocess.run([PROGRAM, "--headless"], env=closed_env(os.path.join(blocker, "x")),
                             capture_output=True, text=True, timeout=20)
        self.assertEqual(out.returncode, 1)
        self.assertIn("cannot start", out.stderr)


class SecretsTest(unittest.TestCase):
    """The PIN and its signing key never reach the program's output, its answers or its files."""

    PIN = "7q4z9w"
    WRONG_PIN = "3x8k2m"
    KEY = "e2e-known-pin-key-not-for-real-use"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvel-e2e-secrets-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_pin_session(self, env):
        """Sets the PIN, locks, tries a wrong PIN and the right one, provokes a logged failure;
        gives everything the program printed and answered."""
        app = Headless(env)
        seen = []

        def call(method, path, body=None):
            headers = {"Content-Type": "application/json"} if body is not None else {}
            status, hdrs, data = app.request(method, path, body, headers)
            seen.append(f"{status} {hdrs}".encode() + b"\n" + data)
            return status, json.loads(data) if data.startswith((b"{", b"[")) else data

        def pin_body(pin):
            return json.dumps({"pin": pin})

        try:
            self.assertEqual(call("POST", "/api/lock/set-pin", pin_body(f"  {self.PIN} ")),
                             (200, {"ok": True, "message": "PIN set."}))
            self.assertEqual(call("POST", "/api/lock/lock"), (200, {"ok": True}))
            self.assertEqual(call("POST", "/api/lock/set-pin", pin_body(self.WRONG_PIN))[0], 403)
            self.assertEqual(call("POST", "/api/lock/unlock-pin", pin_body(self.WRONG_PIN)),
                             (200, {"ok": False, "message": "Incorrect PIN."}))
            # Refused bodies carrying the PIN must not echo it.
            self.assertEqual(call("POST", "/api/lock/unlock-pin", json.dumps({"pin": 7349}))[0],
                             422)
            self.assertEqual(call("POST", "/api/lock/unlock-pin", '{"pin": "%s' % self.PIN)[0],
                             422)
            self.assertEqual(call("POST", "/api/lock/unlock-pin", pin_body(self.PIN)),
                             (200, {"ok": True, "message": "Unlocked"}))
            for path in ("/api/lock/status", "/api/export", "/api/settings/pin",
                         "/api/onboarding/status"):
                self.assertEqual(call("GET", path)[0], 200)
            # A damaged PIN record is a server error, logged on standard error.
            record = os.path.join(self.dir, "pin.json")
            with open(record) as f:
                saved = f.read()
            with open(record, "w") as f:
                f.write("[]")
            self.assertEqual(call("POST", "/api/lock/unlock-pin", pin_body(self.PIN))[0], 500)
            with open(record, "w") as f:
                f.write(saved)
        finally:
            app.proc.send_signal(signal.SIGTERM)
            out, err = app.proc.communicate(timeout=20)
        self.assertEqual(app.proc.returncode, 0, err)
        self.assertIn("the PIN record is not a JSON object", err)
        return [out.encode(), err.encode()] + seen

    def data_files(self):
        contents = {}
        for root, _, files in os.walk(self.dir):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    contents[name] = f.read()
        return contents

    def assert_absent(self, secret, texts, what):
        for text in texts:
            self.assertNotIn(secret, text, f"{what} found in {text[:200]!r}")

    def test_installation_key(self):
        transcript = self.run_pin_session(closed_env(self.dir, KORVEL_PIN_KEY=self.KEY))
        files = self.data_files()
        self.assertNotIn("pin_key", files)
        for secret, what in ((self.PIN, "the PIN"), (self.WRONG_PIN, "the wrong PIN"),
                             (self.KEY, "the signing key")):
            self.assert_absent(secret.encode(), transcript, what)
            self.assert_absent(secret.encode(), files.values(), what)

    def test_generated_key(self):
        env = closed_env(self.dir)
        env.pop("KORVEL_PIN_KEY", None)
        transcript = self.run_pin_session(env)
        files = self.data_files()
        key = files.pop("pin_key")
        self.assertEqual(len(key), 32)
        for secret, what in ((self.PIN.encode(), "the PIN"), (key, "the key file"),
                             (key.hex().encode(), "the key file in hex"),
                             (base64.b64encode(key), "the key file in base64")):
            self.assert_absent(secret, transcript, what)
            self.assert_absent(secret, files.values(), what)


def listening_ports(pid):
    """TCP ports that process `pid` listens on, from /proc."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = []
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            parts = line.split()
            if parts[3] == "0A" and parts[9] in inodes:  # 0A: LISTEN
                ports.append(int(parts[1].split(":")[1], 16))
    return ports


@unittest.skipUnless(shutil.which("xvfb-run") and shutil.which("xwininfo"), "needs Xvfb")
class WindowTest(unittest.TestCase):
    def run_window(self, variant, title):
        data = tempfile.mkdtemp(prefix="korvel-window-")
        env = closed_env(data)
        if variant:
            env["KORVEL_APP_VARIANT"] = variant
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        script = (f'"{PROGRAM}" & pid=$!; echo $pid > "{data}/pid"; '
                  f'for i in $(seq 1 300); do xwininfo -root -tree > "{data}/tree.tmp" 2>&1; '
                  f'grep -q \'"{title}"\' "{data}/tree.tmp" && break; sleep 0.2; done; '
                  f'mv "{data}/tree.tmp" "{data}/tree"; wait $pid')
        proc = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "bash", "-c",
                                 script], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            # WebKit starts slowly on a busy machine; the script gives up after about a minute.
            deadline = time.time() + 90
            while time.time() < deadline and not os.path.exists(f"{data}/tree"):
                time.sleep(0.2)
            self.assertTrue(os.path.exists(f"{data}/tree"), "the window never appeared")
            with open(f"{data}/tree") as f:
                tree = f.read()
            self.assertIn(f'"{title}"', tree)
            with open(f"{data}/pid") as f:
                pid = int(f.read())
            ports = listening_ports(pid)
            self.assertEqual(len(ports), 1)
            conn = http.client.HTTPConnection("127.0.0.1", ports[0], timeout=10)
            conn.request("GET", "/")
            self.assertEqual(conn.getresponse().status, 200)
            conn.close()
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=20)
            shutil.rmtree(data, ignore_errors=True)

    def test_standard_window(self):
        self.run_window(None, "Korvel")

    def test_terminal_window(self):
        self.run_window("terminal", "Korvel Terminal")


if __name__ == "__main__":
    unittest.main(verbosity=2)
