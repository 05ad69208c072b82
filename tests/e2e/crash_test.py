"""Crash test of the built program: SIGKILL in the middle of a large import, a large CSV upload
(each of which backs the store up first), a restore of a large backup and a stream of writes,
then a restart. The database
must pass PRAGMA integrity_check and hold exactly its state from before or from after each
interrupted transaction; every acknowledged write must be there; every backup left must pass
its check.

Usage: python3 tests/e2e/crash_test.py BUILD_DIR
"""
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program import Headless  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
TABLES = ["accounts", "cashflows", "valuations", "holdings", "snapshots", "credit_scores",
          "settings", "contributions"]
# Where a large request is killed: early in the request (while its body is still being sent or
# read, before the transaction), and once the transaction has put pages on disk, at once and
# after a fraction of the request's whole duration (which may fall before or after the commit).
EARLY_FRACTION = 0.1
DELAYS_AFTER_WRITES = [0.0, 0.15, 0.3]


def store_state(db_file):
    """Every row of every table without its id, child rows naming their account instead of its
    id, each table sorted: equal for two stores with the same content under other ids."""
    db = sqlite3.connect(db_file)
    try:
        names = dict(db.execute("SELECT id, name FROM accounts"))
        state = {}
        for table in TABLES:
            cur = db.execute(f'SELECT * FROM "{table}"')
            cols = [d[0] for d in cur.description]
            rows = []
            for row in cur:
                rec = dict(zip(cols, row))
                rec.pop("id", None)
                if "account_id" in rec:
                    rec["account_id"] = names.get(rec["account_id"], ("missing", rec["account_id"]))
                rows.append(repr(sorted(rec.items())))
            state[table] = sorted(rows)
        return state
    finally:
        db.close()


def integrity(db_file):
    db = sqlite3.connect(db_file)
    try:
        return db.execute("PRAGMA integrity_check").fetchall()
    finally:
        db.close()


def write_evidence(data_dir, wal_size_before):
    """True when a write transaction has put pages on disk: a rollback journal exists, or the
    write-ahead log has grown."""
    base = os.path.join(data_dir, "finance.db")
    if os.path.exists(base + "-journal"):
        return True
    try:
        return os.path.getsize(base + "-wal") > wal_size_before
    except OSError:
        return False


def wal_size(data_dir):
    try:
        return os.path.getsize(os.path.join(data_dir, "finance.db-wal"))
    except OSError:
        return 0


def large_document():
    """An export of forty bank accounts with a thousand cash flows each."""
    doc = {"accounts": [], "cashflows": [], "valuations": [], "holdings": [],
           "snapshots": [], "credit_scores": [], "settings": [], "contributions": []}
    for a in range(1, 41):
        doc["accounts"].append({"id": a, "name": f"Imported {a}", "category": "bank"})
        doc["valuations"].append({"id": a, "account_id": a, "date": "2024-12-01",
                                  "value": 1000.0 + a})
        for f in range(1000):
            doc["cashflows"].append({"id": a * 10000 + f, "account_id": a,
                                     "date": f"2024-{f % 12 + 1:02d}-{f % 28 + 1:02d}",
                                     "amount": -float(f % 500 + 1),
                                     "note": f"imported flow {a}/{f}"})
    return doc


class CrashTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A store with the first-run demo data and an investment account, shut down cleanly:
        # every trial starts from a copy of it.
        cls.root = tempfile.mkdtemp(prefix="korvel-crash-")
        cls.baseline = os.path.join(cls.root, "baseline")
        os.makedirs(cls.baseline)
        app = Headless(BUILD, cls.baseline)
        status, body = app.request("POST", "/api/accounts",
                                   json.dumps({"name": "Broker", "category": "investment"}),
                                   {"Content-Type": "application/json"})
        assert status == 200, body
        cls.broker = json.loads(body)["id"]
        assert app.stop() == 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def fresh_copy(self, name, source=None):
        path = os.path.join(self.root, name)
        shutil.rmtree(path, ignore_errors=True)
        shutil.copytree(source or self.baseline, path)
        return path

    def restart_and_check(self, data_dir):
        """Starts the program on the crashed store, reads the whole store through it once (the
        export: the dashboard would add today's snapshot), stops it cleanly and checks the file;
        returns the store's state."""
        app = Headless(BUILD, data_dir)
        status, _ = app.request("GET", "/api/export")
        self.assertEqual(status, 200)
        self.assertEqual(app.stop(), 0)
        db_file = os.path.join(data_dir, "finance.db")
        self.assertEqual(integrity(db_file), [("ok",)])
        # A backup cut short by the kill never reads as one: every backup listed is whole, and
        # what the cut copy left is gone once the program has started again.
        backups = os.path.join(data_dir, "backups")
        for name in sorted(os.listdir(backups)) if os.path.isdir(backups) else []:
            self.assertNotIn(".partial", name)
            if name.endswith(".db"):
                self.assertEqual(integrity(os.path.join(backups, name)), [("ok",)], name)
        return store_state(db_file)

    def interrupt(self, name, method, path, body, headers, source=None, rolled_back=True):
        """Runs the request once to the end for the after-state and its duration, then kills
        the program at fractions of that duration, each trial on a copy of `source` (the
        baseline by default). With `rolled_back`, at least one kill must fall after the
        transaction wrote pages and before it committed. Returns the outcomes."""
        data_dir = self.fresh_copy(name + "-whole", source)
        before = store_state(os.path.join(data_dir, "finance.db"))
        app = Headless(BUILD, data_dir)
        start = time.monotonic()
        status, reply = app.request(method, path, body, headers, timeout=120)
        duration = time.monotonic() - start
        self.assertEqual(status, 200, reply[:300])
        self.assertEqual(app.stop(), 0)
        after = store_state(os.path.join(data_dir, "finance.db"))
        self.assertNotEqual(before, after)

        outcomes = []
        points = [("early", EARLY_FRACTION)] + [("writes", d) for d in DELAYS_AFTER_WRITES]
        for trial, (when, fraction) in enumerate(points):
            with self.subTest(when=when, fraction=fraction):
                data_dir = self.fresh_copy(f"{name}-{trial}", source)
                app = Headless(BUILD, data_dir)
                wal_before = wal_size(data_dir)
                answered = []

                def send():
                    try:
                        answered.append(app.request(method, path, body, headers, timeout=120)[0])
                    except Exception:
                        pass

                sender = threading.Thread(target=send)
                sender.start()
                start = time.monotonic()
                if when == "writes":
                    while (not write_evidence(data_dir, wal_before) and sender.is_alive()
                           and time.monotonic() - start < 60):
                        time.sleep(0.002)
                time.sleep(duration * fraction)
                evidence = write_evidence(data_dir, wal_before)
                app.kill()
                sender.join()
                state = self.restart_and_check(data_dir)
                outcome = "before" if state == before else "after" if state == after else "other"
                self.assertIn(outcome, ("before", "after"))
                if answered:  # an acknowledged request is never undone
                    self.assertEqual(outcome, "after")
                outcomes.append((when, fraction, outcome, bool(answered), evidence))
        print(f"\n{name}: {duration:.2f} s when whole; (kill point, delay, store, answered, "
              f"pages written) = {outcomes}", file=sys.stderr)
        # At least one kill fell inside the transaction after it had written pages, and the
        # restart rolled it back.
        if rolled_back:
            self.assertTrue(any(o == "before" and e for _, _, o, _, e in outcomes), outcomes)
        return outcomes

    def test_large_import(self):
        self.interrupt("import", "POST", "/api/import", json.dumps(large_document()),
                       {"Content-Type": "application/json"})

    def test_restore(self):
        # A store whose backup from before a reset holds forty accounts of a thousand cash flows
        # each: the restore puts them back in one transaction, after backing up the store as it
        # is. A restore of a few megabytes may finish between two kill points, so no kill is
        # required to land inside its transaction; every kill must leave either store.
        source = self.fresh_copy("restore-source")
        app = Headless(BUILD, source)
        json_type = {"Content-Type": "application/json"}
        status, reply = app.request("POST", "/api/import", json.dumps(large_document()), json_type,
                                    timeout=120)
        self.assertEqual(status, 200, reply[:300])
        status, reply = app.request("POST", "/api/reset", b"", json_type)
        self.assertEqual(status, 200, reply[:300])
        status, reply = app.request("GET", "/api/backups")
        self.assertEqual(status, 200, reply[:300])
        name = next(b["name"] for b in json.loads(reply) if b["reason"] == "before_reset")
        self.assertEqual(app.stop(), 0)
        self.interrupt("restore", "POST", "/api/backups/restore", json.dumps({"name": name}),
                       json_type, source=source, rolled_back=False)

    def test_large_csv_upload(self):
        # The most holdings one upload may add, with names long enough (some 3 MB in all) that
        # the transaction outgrows SQLite's page cache and writes pages before it commits: a
        # kill can then fall between those writes and the commit.
        lines = ["Ticker,Name,Quantity,Average Price,Purchase Date"]
        padding = " and Sons" * 32
        for i in range(10000):
            lines.append(f"T{i},Company number {i}{padding},{i % 90 + 1},{i % 300 + 1}.25,"
                         f"2023-05-{i % 28 + 1:02d}")
        boundary = "korvelcrashtestboundary"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; "
                f"filename=\"holdings.csv\"\r\nContent-Type: text/csv\r\n\r\n"
                + "\n".join(lines) + f"\r\n--{boundary}--\r\n").encode()
        self.interrupt("csv", "POST", f"/api/accounts/{self.broker}/holdings/import", body,
                       {"Content-Type": f"multipart/form-data; boundary={boundary}"})

    def test_stream_of_writes(self):
        data_dir = self.fresh_copy("writes")
        app = Headless(BUILD, data_dir)
        sent = {}  # note -> amount, of every write sent
        acknowledged = set()
        lock = threading.Lock()
        stop = threading.Event()

        def writer(t):
            conn = app.connection(timeout=10)
            n = 0
            while not stop.is_set():
                note = f"crash-w{t}/{n}"
                amount = -float(t * 100000 + n + 1)
                with lock:
                    sent[note] = amount
                try:
                    conn.request("POST", "/api/accounts/1/cashflow",
                                 json.dumps({"date": "2024-06-01", "amount": amount,
                                             "note": note}),
                                 {"Content-Type": "application/json"})
                    res = conn.getresponse()
                    res.read()
                except Exception:
                    return
                if res.status == 200:
                    with lock:
                        acknowledged.add(note)
                n += 1

        threads = [threading.Thread(target=writer, args=(t,)) for t in range(8)]
        for t in threads:
            t.start()
        time.sleep(1.5)
        app.kill()
        stop.set()
        for t in threads:
            t.join()
        self.assertGreater(len(acknowledged), 0)
        self.restart_and_check(data_dir)
        db = sqlite3.connect(os.path.join(data_dir, "finance.db"))
        stored = db.execute("SELECT note, amount FROM cashflows WHERE note LIKE 'crash-w%'").fetchall()
        db.close()
        notes = [n for n, _ in stored]
        self.assertEqual(len(notes), len(set(notes)), "a write was stored twice")
        for note, amount in stored:
            self.assertEqual(sent.get(note), amount, note)  # whole rows of writes that were sent
        self.assertEqual(acknowledged - set(notes), set(), "acknowledged writes were lost")
        print(f"\nwrites: {len(acknowledged)} acknowledged, {len(notes)} stored after the kill",
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
