"""The cold dashboard over the network as the program really speaks it: plain HTTP/1.1 to the
stub, and HTTPS with HTTP/2 through nghttpx in front of the same stub (a certificate made with
openssl for the run, trusted through KORVEL_CA_FILE). For each, the first GET /api/summary of a
fresh process, with the requests and the client connections it took. Prints one JSON object.

Usage: python3 bench/network_bench.py BUILD_DIR [--colds N]

Needs openssl and nghttpx (Debian: nghttp2-proxy) for the HTTP/2 half; without nghttpx only the
HTTP/1.1 half runs. The store has 50 symbols, pensions with benchmarks and houses (the cold
dashboard of e2e_bench.py); the stub answers every request after 100 ms.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_bench  # noqa: E402


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0
        self.connections = 0

    def take(self):
        with self.lock:
            out = (self.requests, self.connections)
            self.requests = self.connections = 0
            return out


COUNTS = Counts()


class CountingStub(e2e_bench.Stub):
    def do_GET(self):
        with COUNTS.lock:
            COUNTS.requests += 1
        super().do_GET()


class CountingServer(e2e_bench.Server):
    def process_request(self, request, client_address):
        with COUNTS.lock:
            COUNTS.connections += 1
        super().process_request(request, client_address)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def pending(program):
    return json.loads(program.get("/api/market/status"))["pending"]


def cold_loads(build, store, parent, url, colds, count):
    """Medians over `colds` fresh processes: the first load's time, the requests and client
    connections it made, and how many lookups were still pending when it answered."""
    times, requests, connections, left = [], [], [], []
    for i in range(colds):
        p = e2e_bench.Program(build, e2e_bench.fresh_copy(store, parent, "run"), url)
        count()  # nothing before the load counts
        start = time.perf_counter()
        p.get("/api/summary")
        times.append(time.perf_counter() - start)
        left.append(len(pending(p)))
        while pending(p):
            time.sleep(0.1)
        r, c = count()
        requests.append(r)
        connections.append(c)
        p.stop()
    return {"ms": round(statistics.median(times) * 1000, 1),
            "ms_all": [round(t * 1000) for t in times],
            "requests": statistics.median(requests), "connections": statistics.median(connections),
            "pending_at_answer": max(left)}


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", metavar="BUILD_DIR")
    parser.add_argument("--colds", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    server = CountingServer(("127.0.0.1", 0), CountingStub)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    stub_url = f"http://127.0.0.1:{server.server_address[1]}"
    out = {}
    with tempfile.TemporaryDirectory() as parent:
        fifty = e2e_bench.make_store(build, parent, "fifty", "--accounts", 60, "--holdings", 300,
                                     "--cashflows", 3000, "--tickers", 50, "--benchmarks", 2)
        chain = e2e_bench.make_store(build, parent, "chain", "--accounts", 4, "--holdings", 0,
                                     "--cashflows", 10, "--tickers", 0, "--benchmarks", 1)
        counted = lambda: COUNTS.take()  # noqa: E731
        out["http1_chain"] = cold_loads(build, chain, parent, stub_url, args.colds, counted)
        out["http1_fifty"] = cold_loads(build, fifty, parent, stub_url, args.colds, counted)

        if shutil.which("nghttpx") and shutil.which("openssl"):
            key, cert = os.path.join(parent, "key.pem"), os.path.join(parent, "cert.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                            "1", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out",
                            cert], check=True, capture_output=True)
            port = free_port()
            log = os.path.join(parent, "access.log")
            # The proxy's own connections to the stub are many, so it never holds requests back.
            proxy = subprocess.Popen(
                ["nghttpx", f"--frontend=127.0.0.1,{port}",
                 f"--backend=127.0.0.1,{server.server_address[1]}",
                 "--backend-connections-per-host=128", "--workers=1", "--no-ocsp",
                 f"--accesslog-file={log}", "--accesslog-format=$remote_port $alpn $request",
                 "--errorlog-file=/dev/null", key, cert],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for_port(port)

                def via_proxy():
                    COUNTS.take()
                    with open(log, "a+") as f:
                        f.seek(0)
                        lines = [l.split() for l in f.read().splitlines() if l.strip()]
                        f.truncate(0)
                    return len(lines), len({l[0] for l in lines})

                os.environ["KORVEL_CA_FILE"] = cert
                url = f"https://127.0.0.1:{port}"
                via_proxy()
                out["http2_chain"] = cold_loads(build, chain, parent, url, args.colds, via_proxy)
                out["http2_fifty"] = cold_loads(build, fifty, parent, url, args.colds, via_proxy)
                with open(log) as f:
                    pass
            finally:
                os.environ.pop("KORVEL_CA_FILE", None)
                proxy.terminate()
                proxy.wait()
        for proto in ("http1", "http2"):
            if f"{proto}_fifty" in out:
                out[f"{proto}_ratio"] = round(out[f"{proto}_fifty"]["ms"] / out[f"{proto}_chain"]["ms"], 2)
    server.shutdown()
    print(json.dumps(out, indent=1))


if __name__ == "__main__":
    main()
