"""Tests of the limits the built program keeps against other clients on the same machine: slow
clients do not starve the window's requests, oversized headers are refused, another user's
connection is closed unanswered, and a very large CSV upload is capped while a long ledger still
imports. The measured figures are printed.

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
        client = (
            "import socket, sys\n"
            f"s = socket.create_connection(('127.0.0.1', {self.app.port}), timeout=10)\n"
            f"s.sendall(b'GET /api/export HTTP/1.1\\r\\nHost: {self.host()}\\r\\n\\r\\n')\n"
            "try:\n"
            "    data = s.recv(4096)\n"
            "except ConnectionResetError:\n"
            "    data = b''\n"
            "print('ANSWERED' if data else 'CLOSED')\n")
        # The system's Python: one under root's home cannot be run by nobody.
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        out = subprocess.run(["runuser", "-u", "nobody", "--", python, "-c", client],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(out.stdout.strip(), "CLOSED", out.stderr)
        # The owner is still served.
        self.assertEqual(self.app.request("GET", "/api/version")[0], 200)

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
