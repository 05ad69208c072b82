"""End-to-end figures of the built program: start-up time, resident memory across dashboard
loads, and the cold dashboard against a market-data and house-price service answering after
100 ms. Prints one JSON object of figures.

Usage: python3 bench/e2e_bench.py BUILD_DIR [--loads N] [--starts N] [--colds N]

Standard library only. Stores come from the synthetic_store program built beside korvel; the
stub below speaks the chart API and the house-price API wire formats, answering every symbol.
"""
import argparse
import datetime
import hashlib
import http.client
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LATENCY = 0.100  # seconds before every answer of the stub


def price_of(symbol):
    """A price of 1 to 100 per symbol, fixed by its name."""
    digest = int(hashlib.sha1(symbol.encode()).hexdigest(), 16)
    return 1.0 + (digest % 9900) / 100.0


class Stub(BaseHTTPRequestHandler):
    """Chart API: two closes two years apart and a last price for any symbol, one row for a
    date range. House prices: the latest month two months back, an index rising 4 % a year."""

    protocol_version = "HTTP/1.1"
    latency = LATENCY

    def log_message(self, *args):
        pass

    def do_GET(self):
        time.sleep(self.latency)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        today = datetime.datetime.now(datetime.timezone.utc).date()
        if url.path.startswith("/v8/finance/chart/"):
            symbol = urllib.parse.unquote(url.path[len("/v8/finance/chart/"):])
            price = price_of(symbol)
            if "period1" in query:
                # One close at noon on the middle day of the range: the day a price is asked near.
                middle = (int(query["period1"][0]) + int(query["period2"][0])) // 2
                ts, close = [middle + 12 * 3600], [price / 1.1]
            else:
                def stamp(d):
                    return int(datetime.datetime(d.year, d.month, d.day,
                                                 tzinfo=datetime.timezone.utc).timestamp())
                ts = [stamp(today - datetime.timedelta(days=730)),
                      stamp(today - datetime.timedelta(days=3))]
                close = [price / 1.2, price]
            body = {"chart": {"result": [{
                "meta": {"currency": "USD", "regularMarketPrice": price, "gmtoffset": 0},
                "timestamp": ts, "indicators": {"quote": [{"close": close}]}}], "error": None}}
        elif url.path == "/data/ukhpi/region/united-kingdom.json":
            month = (today.replace(day=1) - datetime.timedelta(days=40)).strftime("%Y-%m")
            host = self.headers.get("Host")
            body = {"result": {"items": [
                f"http://{host}/data/ukhpi/region/united-kingdom/month/{month}"]}}
        elif url.path.startswith("/data/ukhpi/region/united-kingdom/month/"):
            month = url.path.rsplit("/", 1)[1][:7]
            index = 100.0 * 1.04 ** (int(month[:4]) - 2015)
            body = {"result": {"primaryTopic": {
                "refMonth": month, "averagePrice": 2500.0 * index, "housePriceIndex": index,
                "percentageAnnualChange": 4.0}}}
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    # The program asks for up to 32 lookups at once; the default backlog of 5 would drop
    # connections and time them out for a second.
    request_queue_size = 128


class StubServer:
    def __init__(self):
        self.server = Server(("127.0.0.1", 0), Stub)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Program:
    """korvel --headless on a data directory; `ready` is the time from start to the URL line."""

    def __init__(self, build, data_dir, stub_url):
        env = dict(os.environ)
        env.update({"KORVEL_DATA_DIR": data_dir, "KORVEL_MARKET_URL": stub_url,
                    "KORVEL_HPI_URL": stub_url})
        env.pop("KORVEL_APP_VARIANT", None)
        start = time.perf_counter()
        self.proc = subprocess.Popen([os.path.join(build, "korvel"), "--headless", "--port", "0"],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        line = self.proc.stdout.readline().strip()
        self.ready = time.perf_counter() - start
        if not line.startswith("http://127.0.0.1:"):
            self.proc.kill()
            raise RuntimeError(f"no URL line; got {line!r}")
        self.port = int(line.rsplit(":", 1)[1].strip("/"))
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)

    def get(self, path):
        self.conn.request("GET", path)
        res = self.conn.getresponse()
        body = res.read()
        if res.status != 200:
            raise RuntimeError(f"GET {path}: {res.status} {body[:200]!r}")
        return body

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmRSS")

    def stop(self):
        self.conn.close()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


def make_store(build, parent, name, *args):
    data_dir = os.path.join(parent, name)
    subprocess.run([os.path.join(build, "synthetic_store"), data_dir, *map(str, args)], check=True)
    return data_dir


def fresh_copy(data_dir, parent, name):
    """A copy of the store, so each start finds the same rows and no snapshot of an earlier run."""
    target = os.path.join(parent, name)
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(data_dir, target)
    return target


def timed_get(program, path):
    start = time.perf_counter()
    program.get(path)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", metavar="BUILD_DIR",
                        help="the build holding korvel and synthetic_store (build/)")
    parser.add_argument("--loads", type=int, default=1000,
                        help="dashboard loads of the memory figure (default 1000)")
    parser.add_argument("--starts", type=int, default=15,
                        help="program starts of the start-up figure (default 15)")
    parser.add_argument("--colds", type=int, default=5,
                        help="cold dashboards against the slow stub (default 5)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    out = {}
    stub = StubServer()
    parent = tempfile.mkdtemp(prefix="korvel-e2e-")
    try:
        big = make_store(build, parent, "big", "--accounts", 1000, "--holdings", 10000,
                         "--cashflows", 100000)
        # For the memory figure: 1,000 accounts, lighter rows, no benchmark (whose price on a
        # day is looked up on every load), so a thousand loads take minutes, not an hour.
        loads_store = make_store(build, parent, "loads", "--accounts", 1000, "--holdings", 1000,
                                 "--cashflows", 10000, "--tickers", 50, "--benchmarks", 0)
        fifty = make_store(build, parent, "fifty", "--accounts", 60, "--holdings", 300,
                           "--cashflows", 3000, "--tickers", 50, "--benchmarks", 2)
        chain = make_store(build, parent, "chain", "--accounts", 4, "--holdings", 0,
                           "--cashflows", 10, "--tickers", 0, "--benchmarks", 1)

        # Start-up: process start to the URL line, 1,000 accounts in the store.
        ready = []
        for i in range(args.starts):
            p = Program(build, fresh_copy(big, parent, "run"), stub.url)
            ready.append(p.ready)
            p.stop()
        out["startup_ms"] = statistics.median(ready) * 1000
        out["startup_ms_all"] = [round(r * 1000, 1) for r in ready]
        # The floor under it: loading the program and its libraries, printing the version.
        loaded = []
        for i in range(args.starts):
            start = time.perf_counter()
            subprocess.run([os.path.join(build, "korvel"), "--version"], check=True,
                           stdout=subprocess.DEVNULL)
            loaded.append(time.perf_counter() - start)
        out["version_ms"] = statistics.median(loaded) * 1000

        # Cold dashboard end to end: the first GET /api/summary of a fresh process, for the
        # 50-symbol store and for the one-chain store, alternately.
        cold50, cold1 = [], []
        for i in range(args.colds):
            for store, times in ((chain, cold1), (fifty, cold50)):
                p = Program(build, fresh_copy(store, parent, "run"), stub.url)
                times.append(timed_get(p, "/api/summary"))
                p.stop()
        out["cold50_ms"] = statistics.median(cold50) * 1000
        out["cold_chain_ms"] = statistics.median(cold1) * 1000
        out["cold_ratio"] = out["cold50_ms"] / out["cold_chain_ms"]

        # The first and a warm dashboard of the large store.
        p = Program(build, fresh_copy(big, parent, "run"), stub.url)
        out["first_load_ms"] = timed_get(p, "/api/summary") * 1000
        out["warm_load_ms"] = statistics.median(
            timed_get(p, "/api/summary") for i in range(5)) * 1000
        p.stop()

        # Memory: idle, after the first (cold) dashboard, then across the loads.
        p = Program(build, fresh_copy(loads_store, parent, "run"), stub.url)
        time.sleep(0.5)
        out["rss_idle_kib"] = p.rss_kib()
        timed_get(p, "/api/summary")
        out["rss_after_first_kib"] = p.rss_kib()
        warm, rss = [], []
        checkpoints = {args.loads // 10, args.loads // 2, args.loads}
        for i in range(1, args.loads + 1):
            warm.append(timed_get(p, "/api/summary"))
            if i in checkpoints:
                rss.append((i, p.rss_kib()))
        p.stop()
        out["loads_store_warm_ms"] = statistics.median(warm) * 1000
        out["rss_by_load_kib"] = rss
        out["loads"] = args.loads
        tenth = rss[0][1]
        out["rss_growth_after_tenth_kib"] = rss[-1][1] - tenth
    finally:
        stub.close()
        shutil.rmtree(parent, ignore_errors=True)
    json.dump(out, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
