"""Tests of the limits the built program keeps against other clients on the same machine: slow
clients do not starve the window's requests, oversized headers are refused, another user's
connection is closed unanswered (also a client that sent and closed, with the program running as
root), requests by the localhost name are refused, bodies are refused from their headers before
they are read, floods of dripped bodies, idle connections and another user's connections leave
the window answered, a data folder another user planted is refused, and a very large CSV upload
is capped while a long ledger still imports. The measured figures are printed. The other-user
cases run a client as `nobody` and are skipped when not run as root.

Usage: python3 tests/e2e/limits_test.py BUILD_DIR
"""
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program import Headless  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")

SLOW_CLIENTS = 50
SLOW_SECONDS = 20
SLOW_LINE_EVERY = 2.0
# Answers to the window's requests must arrive; this bound only catches a starved server (the
# measured figures are printed and are far below it).
ANSWER_BOUND_SECONDS = 5.0


# The system's Python: one under root's home cannot be run by nobody.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
FLOOD_SECONDS = 6
WINDOW_TARGET_SECONDS = 1.0


def as_nobody(script, **kwargs):
    """Starts `script` in the system's Python as the user nobody."""
    return subprocess.Popen(["runuser", "-u", "nobody", "--", SYSTEM_PYTHON, "-c", script],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def multipart(field, filename, content):
    boundary = "korvel-limits-test-boundary"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; "
            f"filename=\"{filename}\"\r\nContent-Type: text/csv\r\n\r\n").encode()
    body += content + f"\r\n--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


class Limits(unittest.TestCase):
    def setUp(self):
        self.data_dir = tempfile.mkdtemp(prefix="korvel-limits-")
        self.app = Headless(BUILD, self.data_dir)

    def tearDown(self):
        self.app.stop()
        shutil.rmtree(self.data_dir, ignore_errors=True)

    def host(self):
        return f"127.0.0.1:{self.app.port}"

    def test_slow_clients_leave_the_window_answered(self):
        stop = threading.Event()
        reconnects = [0]

        def slow_client(index):
            # A header line every 2 s, as long as the server keeps the connection.
            while not stop.is_set():
                try:
                    with socket.create_connection(("127.0.0.1", self.app.port), timeout=5) as s:
                        s.sendall(f"GET /api/version HTTP/1.1\r\nHost: {self.host()}\r\n".encode())
                        n = 0
                        while not stop.wait(SLOW_LINE_EVERY):
                            s.sendall(f"X-Slow-{index}: {n}\r\n".encode())
                            n += 1
                except OSError:
                    reconnects[0] += 1

        threads = [threading.Thread(target=slow_client, args=(i,), daemon=True)
                   for i in range(SLOW_CLIENTS)]
        for t in threads:
            t.start()
        latencies, failures = [], []
        deadline = time.monotonic() + SLOW_SECONDS
        time.sleep(1)  # every slow client is connected and holding its worker
        while time.monotonic() < deadline:
            start = time.monotonic()
            try:
                status, _ = self.app.request("GET", "/api/lock/status", timeout=30)
                if status != 200:
                    failures.append(status)
            except OSError as e:
                failures.append(repr(e))
            latencies.append(time.monotonic() - start)
            time.sleep(0.2)
        stop.set()
        for t in threads:
            t.join(timeout=10)
        print(f"\n{SLOW_CLIENTS} slow clients for {SLOW_SECONDS} s: {len(latencies)} requests, "
              f"median {statistics.median(latencies) * 1000:.1f} ms, "
              f"max {max(latencies) * 1000:.1f} ms; slow clients reconnected {reconnects[0]} times",
              flush=True)
        self.assertEqual(failures, [])
        self.assertLess(max(latencies), ANSWER_BOUND_SECONDS)

    def test_sixty_megabytes_of_headers_are_refused(self):
        line = b"X-Pad: " + b"a" * 1000 + b"\r\n"
        sent = 0
        answer = b""
        with socket.create_connection(("127.0.0.1", self.app.port), timeout=10) as s:
            s.sendall(f"GET /api/version HTTP/1.1\r\nHost: {self.host()}\r\n".encode())
            try:
                while sent < 60 << 20:
                    s.sendall(line)
                    sent += len(line)
                s.sendall(b"\r\n")
            except OSError:
                pass
            try:
                answer = s.recv(4096)
            except OSError:
                pass
        print(f"\n60 MB of headers: the server stopped reading after {sent / 1024:.0f} KiB sent; "
              f"answer {answer[:30]!r}", flush=True)
        self.assertFalse(answer.startswith(b"HTTP/1.1 200"))
        self.assertLess(sent, 60 << 20)
        self.assertEqual(self.app.request("GET", "/api/version")[0], 200)

    def test_another_users_connection_is_closed_unanswered(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run a client as another user")
        # The server resets the connection unread, which may reach the client while it is
        # still connecting, sending or reading: each is a close without an answer.
        client = (
            "import socket, sys\n"
            "try:\n"
            f"    s = socket.create_connection(('127.0.0.1', {self.app.port}), timeout=10)\n"
            f"    s.sendall(b'GET /api/export HTTP/1.1\\r\\nHost: {self.host()}\\r\\n\\r\\n')\n"
            "    data = s.recv(4096)\n"
            "except (ConnectionResetError, BrokenPipeError):\n"
            "    data = b''\n"
            "print('ANSWERED' if data else 'CLOSED')\n")
        # The system's Python: one under root's home cannot be run by nobody.
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        out = subprocess.run(["runuser", "-u", "nobody", "--", python, "-c", client],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(out.stdout.strip(), "CLOSED", out.stderr)
        # The owner is still served.
        self.assertEqual(self.app.request("GET", "/api/version")[0], 200)

    def test_requests_by_the_localhost_name_are_refused(self):
        # Another user may listen on [::1] at our port and serve "http://localhost:<port>/";
        # once it lets go, that page's same-origin requests reach us on 127.0.0.1 through the
        # owner's browser, with Host and Origin naming localhost. Nothing of ours answers them.
        squatter = None
        if os.geteuid() == 0 and socket.has_ipv6:
            squatter = as_nobody(
                "import socket, sys, time\n"
                "s = socket.socket(socket.AF_INET6)\n"
                f"s.bind(('::1', {self.app.port}))\n"
                "s.listen(1)\n"
                "print('LISTENING', flush=True)\n"
                "time.sleep(30)\n")
            line = squatter.stdout.readline().strip()
            if line != "LISTENING":
                squatter.kill()
                squatter.wait()
                squatter = None
                print("\nno [::1] here: the squatter could not listen", flush=True)
        try:
            local = f"localhost:{self.app.port}"
            browser = {"Host": local, "Origin": f"http://{local}", "Sec-Fetch-Site": "same-origin"}
            for method, path in [("GET", "/api/export"), ("GET", "/api/accounts"),
                                 ("POST", "/api/reset")]:
                status, body = self.app.request(method, path, b"{}" if method == "POST" else None,
                                                dict(browser, **({"Content-Type": "application/json"}
                                                                 if method == "POST" else {})))
                self.assertEqual(status, 403, (method, path, body))
                self.assertIn(b"127.0.0.1", body)
            self.assertEqual(self.app.request("GET", "/api/version")[0], 200)
        finally:
            if squatter:
                squatter.kill()
                squatter.wait()
                squatter.stdout.close()
                squatter.stderr.close()

    def test_a_client_that_sends_and_closes_is_refused_when_running_as_root(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: the program runs as root and the client as nobody")
        body = json.dumps({"name": "Planted", "category": "cash"})
        request = (f"POST /api/accounts HTTP/1.1\r\nHost: {self.host()}\r\n"
                   f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
                   f"{body}")
        reset = f"POST /api/reset HTTP/1.1\r\nHost: {self.host()}\r\nContent-Length: 0\r\n\r\n"
        status, answer = self.app.request("GET", "/api/accounts")
        accounts_before = json.loads(answer)
        attacker = as_nobody(
            "import socket\n"
            "sent = 0\n"
            "for i in range(400):\n"
            f"    req = {reset!r} if i % 10 == 9 else {request!r}\n"
            "    try:\n"
            f"        s = socket.create_connection(('127.0.0.1', {self.app.port}), timeout=5)\n"
            "        s.sendall(req.encode())\n"
            "        s.close()\n"
            "        sent += 1\n"
            "    except OSError:\n"
            "        pass\n"
            "print(sent)\n")
        out, err = attacker.communicate(timeout=60)
        time.sleep(0.5)  # anything that got in has been served by now
        status, answer = self.app.request("GET", "/api/accounts")
        self.assertEqual(status, 200)
        planted = [a for a in json.loads(answer) if a["name"] == "Planted"]
        print(f"\nas root, {out.strip()} requests sent by nobody and closed at once: "
              f"{len(planted)} accounts made, store reset: {json.loads(answer) != accounts_before}",
              flush=True)
        # Nothing made and nothing wiped: the store is as it was.
        self.assertEqual(json.loads(answer), accounts_before, err)

    def rss_kib(self, field="VmRSS"):
        with open(f"/proc/{self.app.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError(f"no {field} line")

    def test_bodies_are_refused_from_their_headers_before_they_are_read(self):
        before = self.rss_kib()
        size = 120 << 20
        chunk = b"x" * (1 << 20)

        def foreign_post(results):
            # A page of any site posting 120 MB (no-cors): answered 403 from its headers, and the
            # connection closed, so the body cannot be pushed in.
            pushed = 0
            with socket.create_connection(("127.0.0.1", self.app.port), timeout=10) as s:
                s.sendall((f"POST /api/import HTTP/1.1\r\nHost: {self.host()}\r\n"
                           "Origin: https://evil.example\r\nSec-Fetch-Site: cross-site\r\n"
                           f"Content-Type: text/plain\r\nContent-Length: {size}\r\n\r\n")
                          .encode())
                answer = s.recv(200)
                try:
                    while pushed < size:
                        s.sendall(chunk)
                        pushed += len(chunk)
                except OSError:
                    pass
            results.append((answer[:12], pushed))

        results = []
        threads = [threading.Thread(target=foreign_post, args=(results,)) for _ in range(12)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        after = self.rss_kib()
        pushed_most = max(p for _, p in results)
        print(f"\ntwelve 120 MB cross-site posts: answers {sorted(set(a for a, _ in results))}, "
              f"at most {pushed_most / 1e6:.1f} MB pushed before the close; resident memory "
              f"{before / 1024:.1f} -> {after / 1024:.1f} MiB", flush=True)
        self.assertEqual(len(results), 12)
        self.assertEqual({a for a, _ in results}, {b"HTTP/1.1 403"})
        self.assertLess(pushed_most, size)
        self.assertLess(after - before, 64 * 1024)
        # A JSON route takes a small body only, refused from its length alone: the answer comes
        # before the body is sent (sending it would race the server's close of the connection).
        with socket.create_connection(("127.0.0.1", self.app.port), timeout=10) as s:
            s.sendall((f"POST /api/accounts HTTP/1.1\r\nHost: {self.host()}\r\n"
                       f"Content-Type: application/json\r\nContent-Length: {2 << 20}\r\n\r\n")
                      .encode())
            self.assertEqual(s.recv(12), b"HTTP/1.1 413")
        # A text member is limited in length.
        status, answer = self.app.request("POST", "/api/accounts",
                                          json.dumps({"name": "S" * 300, "category": "cash"}),
                                          {"Content-Type": "application/json"})
        self.assertEqual(status, 422, answer)
        # A Range of a thousand overlapping parts gets the file once.
        status, whole = self.app.request("GET", "/app.js")
        ranges = "bytes=" + ",".join(["0-"] * 1000)
        status, answer = self.app.request("GET", "/app.js", headers={"Range": ranges})
        self.assertEqual((status, len(answer)), (200, len(whole)))

    def window_latencies(self, seconds):
        """The window's requests for `seconds`, one every 0.1 s: (latencies, failures)."""
        latencies, failures = [], []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            start = time.monotonic()
            try:
                status, _ = self.app.request("GET", "/api/lock/status", timeout=30)
                if status != 200:
                    failures.append(status)
            except OSError as e:
                failures.append(repr(e))
            latencies.append(time.monotonic() - start)
            time.sleep(0.1)
        return latencies, failures

    def report(self, name, latencies, failures):
        worst = max(latencies)
        print(f"\n{name}: {len(latencies)} window requests, median "
              f"{statistics.median(latencies) * 1000:.1f} ms, max {worst * 1000:.1f} ms"
              f"{'' if worst < WINDOW_TARGET_SECONDS else ' (over the 1 s target)'}", flush=True)
        self.assertEqual(failures, [])
        self.assertLess(worst, ANSWER_BOUND_SECONDS)

    def test_dripped_bodies_leave_the_window_answered(self):
        stop = threading.Event()

        def dripper():
            # A body announced as 1,000 bytes, sent a byte a second, again whenever cut off.
            while not stop.is_set():
                try:
                    with socket.create_connection(("127.0.0.1", self.app.port), timeout=5) as s:
                        s.sendall((f"POST /api/accounts HTTP/1.1\r\nHost: {self.host()}\r\n"
                                   "Content-Type: application/json\r\n"
                                   "Content-Length: 1000\r\n\r\n").encode())
                        while not stop.wait(1.0):
                            s.sendall(b" ")
                except OSError:
                    pass

        threads = [threading.Thread(target=dripper, daemon=True) for _ in range(130)]
        for t in threads:
            t.start()
        time.sleep(1)
        latencies, failures = self.window_latencies(FLOOD_SECONDS)
        stop.set()
        for t in threads:
            t.join(timeout=10)
        self.report("130 clients dripping a body a byte a second", latencies, failures)

    def test_idle_connections_leave_the_window_answered(self):
        stop = threading.Event()
        opened = [0]

        def idle_flood():
            # 500 connections that send nothing, each reopened as soon as it is closed.
            import selectors
            sel = selectors.DefaultSelector()

            def open_one():
                s = socket.socket()
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", self.app.port))
                sel.register(s, selectors.EVENT_READ)
                opened[0] += 1

            for _ in range(500):
                open_one()
            while not stop.is_set():
                for key, _ in sel.select(timeout=0.1):
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    open_one()
            for key in list(sel.get_map().values()):
                key.fileobj.close()

        flood = threading.Thread(target=idle_flood, daemon=True)
        flood.start()
        time.sleep(1)
        latencies, failures = self.window_latencies(FLOOD_SECONDS)
        stop.set()
        flood.join(timeout=10)
        self.report(f"500 idle connections, reopened as closed ({opened[0]} opened)", latencies,
                    failures)

    def test_another_users_connection_flood_leaves_the_window_answered(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the flood as another user")
        flood = as_nobody(
            "import socket, threading, time\n"
            f"end = time.monotonic() + {FLOOD_SECONDS + 2}\n"
            "count = [0]\n"
            "def run():\n"
            "    while time.monotonic() < end:\n"
            "        try:\n"
            f"            s = socket.create_connection(('127.0.0.1', {self.app.port}), timeout=5)\n"
            "            s.close()\n"
            "            count[0] += 1\n"
            "        except OSError:\n"
            "            pass\n"
            "ts = [threading.Thread(target=run) for _ in range(32)]\n"
            "[t.start() for t in ts]\n"
            "[t.join() for t in ts]\n"
            "print(count[0])\n")
        time.sleep(1)
        latencies, failures = self.window_latencies(FLOOD_SECONDS)
        out, _ = flood.communicate(timeout=60)
        self.report(f"another user's connection flood, 32 threads ({out.strip()} connections)",
                    latencies, failures)

    def account(self):
        status, body = self.app.request("POST", "/api/accounts",
                                        json.dumps({"name": "Broker", "category": "investment"}),
                                        {"Content-Type": "application/json"})
        self.assertEqual(status, 200, body)
        return json.loads(body)["id"]

    def test_a_huge_table_is_refused_and_the_dashboard_still_loads(self):
        account = self.account()
        rows = ["Ticker,Name,Quantity,Average Price"]
        rows += [f"TK{i:07d},Company {i:07d},{i % 50 + 1},{i % 9973 + 1.25:.2f}"
                 for i in range(1_730_000)]
        content = "\n".join(rows).encode()
        body, headers = multipart("file", "table.csv", content)
        start = time.monotonic()
        status, answer = self.app.request("POST", f"/api/accounts/{account}/holdings/import",
                                          body, headers, timeout=600)
        took = time.monotonic() - start
        print(f"\n{len(content) / 1e6:.0f} MB holdings table of 1,730,000 rows: {status} "
              f"in {took:.1f} s", flush=True)
        self.assertEqual(status, 400, answer[:200])
        status, _ = self.app.request("GET", "/api/summary", timeout=120)
        self.assertEqual(status, 200)

    def test_a_million_row_ledger_netting_to_ten_thousand_holdings_imports(self):
        account = self.account()
        rng = random.Random(20240305)
        rows = ["Date,Action,Ticker,Name,Quantity,Price"]
        for i in range(1_000_000):
            ticker = i % 10_000 if i < 10_000 else rng.randrange(10_000)
            rows.append(f"20{15 + rng.randrange(10)}-{1 + rng.randrange(12):02d}-"
                        f"{1 + rng.randrange(28):02d},Buy,TK{ticker:05d},"
                        f"\"Company {ticker}, plc\",{1 + rng.randrange(100)},"
                        f"{(100 + rng.randrange(100000)) / 100:.2f}")
        content = "\r\n".join(rows).encode()
        body, headers = multipart("file", "ledger.csv", content)
        start = time.monotonic()
        status, answer = self.app.request("POST", f"/api/accounts/{account}/holdings/import",
                                          body, headers, timeout=600)
        took = time.monotonic() - start
        print(f"\n{len(content) / 1e6:.0f} MB ledger of 1,000,000 rows: {status} in {took:.1f} s",
              flush=True)
        self.assertEqual(status, 200, answer[:300])
        self.assertEqual(json.loads(answer)["imported"], 10_000)


class DataFolder(unittest.TestCase):
    """The program refuses to start on a data folder it cannot trust, and says why."""

    def start(self, data_dir):
        program = os.path.join(BUILD, "korvel")
        from program import closed_env
        return subprocess.run([program, "--headless", "--port", "0"], env=closed_env(data_dir),
                              capture_output=True, text=True, timeout=20)

    def test_a_folder_we_cannot_trust_is_refused(self):
        root = tempfile.mkdtemp(prefix="korvel-folder-")
        self.addCleanup(shutil.rmtree, root, True)
        cases = []

        def open_to_all(d):
            os.chmod(d, 0o777)

        def linked_database(d):
            with open(os.path.join(root, "elsewhere.db"), "w"):
                pass
            os.symlink(os.path.join(root, "elsewhere.db"), os.path.join(d, "finance.db"))

        cases += [("a folder others can write to", open_to_all, "can be written by other users"),
                  ("finance.db a symbolic link", linked_database, "is a symbolic link")]
        if os.geteuid() == 0:
            def planted(d):
                # Another user made the folder and an empty database in a parent open to all.
                os.chmod(root, 0o777)
                os.rmdir(d)
                out = subprocess.run(["runuser", "-u", "nobody", "--", "sh", "-c",
                                      f"umask 022; mkdir '{d}' && : > '{d}/finance.db'"],
                                     capture_output=True, text=True, timeout=20)
                self.assertEqual(out.returncode, 0, out.stderr)
            cases.append(("a folder another user planted", planted, "belongs to another user"))
        else:
            print("\nskipped (needs root): a folder another user planted", flush=True)
        for name, plant, says in cases:
            with self.subTest(name):
                data = os.path.join(root, name.replace(" ", "-"))
                os.mkdir(data, 0o700)
                plant(data)
                run = self.start(data)
                self.assertNotEqual(run.returncode, 0, run.stdout)
                self.assertIn("cannot start", run.stderr)
                self.assertIn(says, run.stderr)
                self.assertIn(data, run.stderr)
        # A folder of ours with an older, looser database is tightened and used.
        data = os.path.join(root, "ours")
        os.mkdir(data, 0o755)
        with open(os.path.join(data, "finance.db"), "w"):
            pass
        os.chmod(os.path.join(data, "finance.db"), 0o644)
        app = Headless(BUILD, data)
        try:
            self.assertEqual(app.request("GET", "/api/version")[0], 200)
            self.assertEqual(os.stat(os.path.join(data, "finance.db")).st_mode & 0o777, 0o600)
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
