"""The cross-built korvel.exe under Wine: headless start on a free port, the dashboard, the lock
with a PIN (Windows Hello is unavailable under Wine, a real path), a CSV import and house prices
fetched through WinHTTP from the local market stub.

Korvel serves only connections of its own user's processes, asking Windows whose each one is.
This test's own process is a Linux one Windows knows nothing of, so it is refused (checked
below); its requests go through loopback_relay.exe, a Windows process of the same user.

With --package ZIP it also unpacks the zip of scripts/package-windows and checks that the
program in it starts and serves its front end from the static folder beside it.

Usage: python3 tests/e2e/windows_test.py BUILD_WINDOWS_DIR [--package ZIP]
"""
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build-windows"))
PACKAGE = None
if "--package" in sys.argv:
    at = sys.argv.index("--package")
    PACKAGE = os.path.abspath(sys.argv[at + 1])
    del sys.argv[at:at + 2]
WINE = os.environ.get("KORVEL_WINE", "/usr/lib/wine/wine64")
STUB = os.path.join(ROOT, "tests", "browser", "market_stub.js")
PIN = "2468"


def windows_path(path):
    """A Unix path as Wine's Z: drive shows it to Windows programs."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(**extra):
    env = dict(os.environ)
    env.update({"WINEPREFIX": os.path.join(BUILD, "wine-prefix"), "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml="})
    env.pop("DISPLAY", None)
    env.pop("KORVEL_APP_VARIANT", None)
    env.update(extra)
    return env


def read_line(stream, timeout):
    """One line of `stream`, or None when none comes within `timeout` seconds."""
    box = []
    reader = threading.Thread(target=lambda: box.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    return box[0].strip() if box else None


class MarketStub:
    """tests/browser/market_stub.js in a Node process of its own."""

    def __init__(self):
        script = (f"import {{ startMarketStub }} from {json.dumps(STUB)};"
                  "const s = await startMarketStub(); console.log(s.url);"
                  "process.stdin.on('data', () => {}); process.stdin.on('end', () => {"
                  " console.log(JSON.stringify(s.requests)); process.exit(0); });")
        self.proc = subprocess.Popen(["node", "--input-type=module", "-e", script],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = read_line(self.proc.stdout, 30)
        if not self.url or not self.url.startswith("http://127.0.0.1:"):
            self.proc.kill()
            raise RuntimeError(f"the market stub printed no URL; got {self.url!r}")

    def stop(self):
        """Ends the stub; gives the paths it was asked for."""
        self.proc.stdin.close()
        requests = json.loads(read_line(self.proc.stdout, 30) or "[]")
        self.proc.wait(timeout=30)
        self.proc.stdout.close()
        return requests


class Running:
    """korvel.exe headless under Wine on a free port, and the relay its requests go through."""

    def __init__(self, exe, data, market_url):
        env = wine_env(KORVEL_DATA_DIR=windows_path(data), KORVEL_MARKET_URL=market_url,
                       KORVEL_HPI_URL=market_url)
        # Its log goes to this test's standard error, where a failure can be read.
        self.proc = subprocess.Popen([WINE, exe, "--headless", "--port", "0"], env=env,
                                     stdout=subprocess.PIPE, text=True)
        # A new Wine prefix is made on the first start, which takes a while.
        self.url = read_line(self.proc.stdout, 180)
        if not self.url or not self.url.startswith("http://127.0.0.1:"):
            self.proc.kill()
            raise RuntimeError(f"korvel.exe printed no URL line; got {self.url!r}")
        self.port = int(self.url.rsplit(":", 1)[1].strip("/"))
        self.relay = subprocess.Popen([WINE, os.path.join(BUILD, "loopback_relay.exe"),
                                       str(self.port)], env=wine_env(), stdout=subprocess.PIPE,
                                      text=True)
        line = read_line(self.relay.stdout, 60) or ""
        if not line.startswith("relay "):
            self.relay.kill()
            self.proc.kill()
            raise RuntimeError(f"loopback_relay.exe printed no port; got {line!r}")
        self.relay_port = int(line.split()[1])

    def stop(self):
        """Ends the relay, then Korvel with Ctrl+C; gives Korvel's exit code (None if it hung)."""
        self.relay.kill()
        self.relay.wait()
        self.relay.stdout.close()
        # Wine turns SIGINT into the console's Ctrl+C event, which ends a headless run cleanly.
        self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self.proc.stdout.close()

    def request(self, method, path, body=None, headers=None):
        """One request through the relay, addressed to Korvel's own port as a browser's would be."""
        conn = http.client.HTTPConnection("127.0.0.1", self.relay_port, timeout=60)
        headers = {"Host": f"127.0.0.1:{self.port}", **(headers or {})}
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
                headers["Content-Type"] = "application/json"
            conn.request(method, path, body=body, headers=headers)
            res = conn.getresponse()
            data = res.read()
            kind = res.getheader("Content-Type") or ""
            return res.status, json.loads(data) if kind.startswith("application/json") else data
        finally:
            conn.close()


class KorvelUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stub = MarketStub()
        cls.dir = tempfile.mkdtemp(prefix="korvel-wine-")
        cls.data = os.path.join(cls.dir, "data")
        cls.korvel = Running(os.path.join(BUILD, "korvel.exe"), cls.data, cls.stub.url)
        cls.url, cls.port = cls.korvel.url, cls.korvel.port

    @classmethod
    def tearDownClass(cls):
        code = cls.korvel.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)
        if code != 0:
            raise AssertionError(f"korvel.exe did not end cleanly on Ctrl+C: {code}")

    def request(self, method, path, body=None, headers=None):
        return self.korvel.request(method, path, body, headers)

    def test_1_url_and_dashboard(self):
        self.assertEqual(self.url, f"http://127.0.0.1:{self.port}/")
        status, page = self.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertIn(b"<html", page)
        self.assertEqual(self.request("GET", "/api/version")[0], 200)
        # The data folder and the database are where KORVEL_DATA_DIR says.
        self.assertTrue(os.path.isfile(os.path.join(self.data, "finance.db")))

    def test_0_connection_nobody_vouches_for_is_closed(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionResetError)):
                conn.request("GET", "/api/version")
                conn.getresponse()
        finally:
            conn.close()

    def test_2_lock_and_pin(self):
        self.assertEqual(self.request("POST", "/api/lock/set-pin", {"pin": PIN}),
                         (200, {"ok": True, "message": "PIN set."}))
        self.assertEqual(self.request("POST", "/api/lock/lock"), (200, {"ok": True}))
        self.assertEqual(self.request("GET", "/api/lock/status"),
                         (200, {"locked": True, "native_auth_available": False, "has_pin": True}))
        self.assertEqual(self.request("GET", "/api/accounts")[0], 401)
        # Under Wine the WinRT verifier cannot be activated: the prompt is unavailable.
        self.assertEqual(self.request("POST", "/api/lock/unlock-native"),
                         (200, {"ok": False, "message": "Not available on this system."}))
        self.assertEqual(self.request("POST", "/api/lock/unlock-pin", {"pin": "1357"}),
                         (200, {"ok": False, "message": "Incorrect PIN."}))
        self.assertEqual(self.request("POST", "/api/lock/unlock-pin", {"pin": PIN}),
                         (200, {"ok": True, "message": "Unlocked"}))
        self.assertEqual(self.request("GET", "/api/accounts")[0], 200)
        # The key was generated with BCrypt and written beside the record.
        with open(os.path.join(self.data, "pin_key"), "rb") as f:
            self.assertEqual(len(f.read()), 32)

    def test_3_csv_import(self):
        status, account = self.request("POST", "/api/accounts",
                                       {"name": "Broker", "category": "investment"})
        self.assertEqual(status, 200, account)
        csv = ("Ticker,Name,Quantity,Average Price,Purchase Date\r\n"
               "AAPL,Apple,10,150.5,2023-05-01\r\nMSFT,Microsoft,4,300,2023-06-01\r\n")
        boundary = "korvelwinetestboundary"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; "
                f"filename=\"holdings.csv\"\r\nContent-Type: text/csv\r\n\r\n{csv}"
                f"\r\n--{boundary}--\r\n").encode()
        status, answer = self.request(
            "POST", f"/api/accounts/{account['id']}/holdings/import", body,
            {"Content-Type": f"multipart/form-data; boundary={boundary}"})
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer["imported"], 2, answer)

    def test_4_market_data_through_winhttp(self):
        status, hpi = self.request("GET", "/api/uk-hpi")
        self.assertEqual(status, 200, hpi)
        self.assertIsNotNone(hpi["latest"], hpi)
        # The dashboard values the imported holdings with prices fetched from the stub.
        status, summary = self.request("GET", "/api/summary")
        self.assertEqual(status, 200, summary)
        status, market = self.request("GET", "/api/market/status")
        self.assertEqual(status, 200, market)


@unittest.skipUnless(PACKAGE, "no --package given")
class PackagedKorvel(unittest.TestCase):
    """The zip as a user unpacks it: korvel.exe finds its front end beside itself."""

    def test_unpacked_program_serves_its_front_end(self):
        with tempfile.TemporaryDirectory(prefix="korvel-zip-") as tmp:
            with zipfile.ZipFile(PACKAGE) as z:
                names = z.namelist()
                z.extractall(tmp)
            top = names[0].split("/")[0]
            self.assertTrue(top.startswith("korvel-") and top.endswith("-windows-x64"), top)
            for name in ("korvel.exe", "README.txt", "static/index.html",
                         "static/vendor/chart.umd.min.js"):
                self.assertIn(f"{top}/{name}", names)
            with open(os.path.join(tmp, top, "README.txt"), "rb") as f:
                readme = f.read()
            self.assertIn(b"\r\n", readme)  # read by Notepad, so Windows line ends
            self.assertNotIn(b"@VERSION@", readme)
            korvel = Running(os.path.join(tmp, top, "korvel.exe"), os.path.join(tmp, "data"),
                             "http://127.0.0.1:9")
            try:
                status, page = korvel.request("GET", "/")
                self.assertEqual(status, 200)
                self.assertIn(b"<html", page)
                self.assertEqual(korvel.request("GET", "/vendor/chart.umd.min.js")[0], 200)
            finally:
                self.assertEqual(korvel.stop(), 0)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    requests = KorvelUnderWine.stub.stop() if hasattr(KorvelUnderWine, "stub") else []
    # The house prices came from the stub, so WinHTTP really went out.
    houses = any(p.startswith("/data/ukhpi/") for p in requests)
    prices = any("/chart/AAPL" in p for p in requests)
    print(f"market stub saw {len(requests)} requests; house prices fetched: {houses}; "
          f"share prices fetched: {prices}", file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() and houses and prices else 1)
