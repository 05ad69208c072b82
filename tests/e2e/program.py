"""The built program run headless on a loopback port, for the load and crash tests."""
import http.client
import os
import signal
import subprocess


def closed_env(data_dir, **extra):
    """The environment of a run whose data lives in `data_dir` and whose outbound services
    point at a closed loopback port."""
    env = dict(os.environ)
    env.update({
        "KORVEL_DATA_DIR": data_dir,
        "KORVEL_MARKET_URL": "http://127.0.0.1:9",
        "KORVEL_HPI_URL": "http://127.0.0.1:9",
    })
    env.pop("KORVEL_APP_VARIANT", None)
    env.update(extra)
    return env


class Headless:
    """`korvel --headless --port 0`; gives its port once the URL line is printed."""

    def __init__(self, build_dir, data_dir):
        program = os.path.join(build_dir, "korvel")
        self.proc = subprocess.Popen([program, "--headless", "--port", "0"],
                                     env=closed_env(data_dir), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("http://127.0.0.1:"):
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError(f"the program printed no URL line; got {line!r}")
        self.port = int(line.rsplit(":", 1)[1].strip("/"))

    def connection(self, timeout=30):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, timeout=30):
        """(status, body bytes) of one request on a connection of its own."""
        conn = self.connection(timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, res.read()
        finally:
            conn.close()

    def rss_kib(self):
        """The process's resident memory in KiB, from /proc."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmRSS line")

    def stop(self):
        """Ends the program with SIGTERM and returns its exit code."""
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=20)
        self.proc.stdout.close()
        return code

    def kill(self):
        """Ends the program at once, as a crash would (SIGKILL)."""
        self.proc.kill()
        self.proc.wait(timeout=20)
        self.proc.stdout.close()
