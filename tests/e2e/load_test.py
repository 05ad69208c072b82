"""Load test of the built program: several keep-alive connections on loopback for a while,
mixing dashboard loads, account writes and history reads.

Passes when no request failed (no 5xx, no other unexpected status, no broken connection), every
acknowledged write is in the store afterwards, and resident memory did not grow beyond
MEMORY_GROWTH_KIB between the end of the warm-up and the end of the run.

Usage: python3 tests/e2e/load_test.py BUILD_DIR [--duration SECONDS] [--connections N]
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program import Headless  # noqa: E402

# Memory may grow while the first requests fill caches and thread arenas (the warm-up), and a
# little with the rows written; more than this after the warm-up is taken as a leak.
MEMORY_GROWTH_KIB = 16 * 1024
WARM_UP_REQUESTS = 25  # per connection
JSON = {"Content-Type": "application/json"}


class Worker(threading.Thread):
    """One connection running the mix until the deadline; records latencies and failures."""

    def __init__(self, app, index, own_account, shared_account, deadline):
        super().__init__(daemon=True)
        self.app = app
        self.index = index
        self.own = own_account
        self.shared = shared_account
        self.deadline = deadline
        self.latencies = []  # (kind, seconds)
        self.failures = []
        self.written = []  # (account id, note) of every acknowledged cash flow
        self.requests = 0
        self.conn = app.connection()

    def call(self, kind, method, path, body=None):
        start = time.perf_counter()
        try:
            self.conn.request(method, path, body=body, headers=JSON if body else {})
            res = self.conn.getresponse()
            data = res.read()
            status = res.status
        except Exception as e:  # a broken connection is a failed request
            self.failures.append(f"{method} {path}: {e!r}")
            self.conn.close()
            self.conn = self.app.connection()
            return None
        finally:
            self.requests += 1
        self.latencies.append((kind, time.perf_counter() - start))
        if status != 200:
            self.failures.append(f"{method} {path}: {status} {data[:200]!r}")
            return None
        return data

    def step(self, n):
        kind = n % 8
        if kind in (0, 3, 6):
            self.call("dashboard", "GET", "/api/summary")
        elif kind in (1, 4, 7):
            account = self.own if kind != 4 else self.shared
            note = f"{self.index}/{n}"
            body = json.dumps({"date": "2024-06-01", "amount": -(n % 97 + 1), "note": note})
            if self.call("write", "POST", f"/api/accounts/{account}/cashflow", body) is not None:
                self.written.append((account, note))
        elif kind == 2:
            self.call("history", "GET", "/api/history?range=" + ("all", "1y", "3m")[n % 3])
        else:
            self.call("history", "GET", f"/api/accounts/{self.own}/history")

    def warm_up(self):
        for n in range(WARM_UP_REQUESTS):
            self.step(n)

    def run(self):
        n = WARM_UP_REQUESTS
        while time.monotonic() < self.deadline:
            self.step(n)
            n += 1
        self.conn.close()


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    k = min(len(sorted_values) - 1, max(0, round(fraction * (len(sorted_values) - 1))))
    return sorted_values[k]


def run(build_dir, duration, connections):
    data_dir = tempfile.mkdtemp(prefix="korvel-load-")
    app = Headless(build_dir, data_dir)
    problems = []
    try:
        def create(name):
            status, body = app.request("POST", "/api/accounts",
                                       json.dumps({"name": name, "category": "bank"}), JSON)
            if status != 200:
                raise RuntimeError(f"cannot create an account: {status} {body!r}")
            return json.loads(body)["id"]

        shared = create("Load shared")
        own = [create(f"Load {i}") for i in range(connections)]
        rss_start = app.rss_kib()

        workers = [Worker(app, i, own[i], shared, 0) for i in range(connections)]
        warm = [threading.Thread(target=w.warm_up) for w in workers]
        for t in warm:
            t.start()
        for t in warm:
            t.join()
        rss_warm = app.rss_kib()

        began = time.monotonic()
        for w in workers:
            w.deadline = began + duration
            w.start()
        rss_peak = rss_warm
        samples = []  # resident memory every tenth of the run, to show whether it levels off
        while any(w.is_alive() for w in workers):
            rss = app.rss_kib()
            rss_peak = max(rss_peak, rss)
            if time.monotonic() - began >= len(samples) * duration / 10:
                samples.append(rss)
            time.sleep(0.5)
        elapsed = time.monotonic() - began
        rss_end = app.rss_kib()

        latencies = sorted(x for w in workers for _, x in w.latencies)
        by_kind = {}
        for w in workers:
            for kind, x in w.latencies:
                by_kind.setdefault(kind, []).append(x)
        failures = [f for w in workers for f in w.failures]
        requests = sum(w.requests for w in workers)

        # Every acknowledged write is in the store, on the account it was sent to.
        stored = {}
        for account in [shared, *own]:
            status, body = app.request("GET", f"/api/accounts/{account}/history")
            if status != 200:
                problems.append(f"history of account {account}: {status}")
                continue
            stored[account] = [row["note"] for row in json.loads(body)["cashflows"]]
        missing = 0
        for w in workers:
            for account, note in w.written:
                if note not in stored.get(account, ()):
                    missing += 1
        writes = sum(len(w.written) for w in workers)
        extra = sum(len(v) for v in stored.values()) - writes

        report = {
            "connections": connections,
            "seconds": round(elapsed, 1),
            "requests": requests,
            "requests_per_second": round(requests / elapsed, 1),
            "failed": len(failures),
            "p50_ms": round(percentile(latencies, 0.50) * 1000, 1),
            "p99_ms": round(percentile(latencies, 0.99) * 1000, 1),
            "max_ms": round(latencies[-1] * 1000, 1) if latencies else None,
            "by_kind": {
                kind: {"requests": len(xs),
                       "p50_ms": round(percentile(sorted(xs), 0.50) * 1000, 1),
                       "p99_ms": round(percentile(sorted(xs), 0.99) * 1000, 1)}
                for kind, xs in sorted(by_kind.items())
            },
            "acknowledged_writes": writes,
            "writes_missing": missing,
            "rss_kib_start": rss_start,
            "rss_kib_after_warm_up": rss_warm,
            "rss_kib_peak": rss_peak,
            "rss_kib_end": rss_end,
            "rss_kib_every_tenth": samples,
        }
        print(json.dumps(report, indent=2))
        for f in failures[:20]:
            problems.append("failed request: " + f)
        if failures:
            problems.append(f"{len(failures)} requests failed")
        if missing:
            problems.append(f"{missing} acknowledged writes are missing from the store")
        if extra and not failures:
            problems.append(f"{extra} cash flows in the store that no request wrote")
        if rss_end - rss_warm > MEMORY_GROWTH_KIB:
            problems.append(f"resident memory grew by {rss_end - rss_warm} KiB after the warm-up")
    finally:
        code = app.stop()
        if code != 0:
            problems.append(f"the program exited with {code}")
        shutil.rmtree(data_dir, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--duration", type=float, default=60.0, help="seconds of load")
    parser.add_argument("--connections", type=int, default=8)
    args = parser.parse_args()
    problems = run(os.path.abspath(args.build_dir), args.duration, args.connections)
    for p in problems:
        print("FAIL:", p, file=sys.stderr)
    print("load test:", "FAILED" if problems else "passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
