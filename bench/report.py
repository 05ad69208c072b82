"""Prints the table of BENCHMARKS.md from one run's results: the Google Benchmark JSON files
and e2e.json in RESULTS_DIR, with medians, ratios measured in the same run, and targets.

Usage: python3 bench/report.py RESULTS_DIR
"""
import argparse
import json
import os
import platform

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def short_name(run_name):
    """The name without the run's settings: BM_Summary/32/min_time:0.500/process_time is
    BM_Summary/32."""
    parts = run_name.split("/")
    return "/".join(p for p in parts
                    if ":" not in p and p not in ("process_time", "real_time", "manual_time"))


def medians(path, field="real_time"):
    """Benchmark name to its median `field` in ms (the single run when not repeated)."""
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        doc = json.load(f)
    out, single = {}, {}
    for b in doc.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        ms = b[field] * UNIT_MS[b.get("time_unit", "ns")]
        name = short_name(b.get("run_name", b["name"]))
        if b.get("aggregate_name") == "median":
            out[name] = ms
        elif b.get("run_type", "iteration") == "iteration":
            single.setdefault(name, ms)
    for name, ms in single.items():
        out.setdefault(name, ms)
    return out


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def fmt_ms(ms):
    return "-" if ms is None else (f"{ms:.3f} ms" if ms < 1 else f"{ms:.1f} ms")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("results", metavar="RESULTS_DIR",
                        help="the directory scripts/bench writes (build/bench-results)")
    results = parser.parse_args().results
    # The warm figures are single-threaded work: process CPU time is steadier than wall time
    # on a shared machine; wall-time ratios are printed beside them.
    summary = medians(os.path.join(results, "summary_bench.json"), "cpu_time")
    summary_wall = medians(os.path.join(results, "summary_bench.json"))
    cold = medians(os.path.join(results, "cold_summary_bench.json"))
    xirr = medians(os.path.join(results, "xirr_bench.json"), "cpu_time")
    csv = medians(os.path.join(results, "csv_import_bench.json"))
    e2e = {}
    e2e_path = os.path.join(results, "e2e.json")
    if os.path.exists(e2e_path) and os.path.getsize(e2e_path) > 0:
        with open(e2e_path) as f:
            e2e = json.load(f)

    rows = []

    def row(figure, value, ratio=None, target="", met=None):
        verdict = "" if met is None else ("met" if met else "NOT MET")
        rows.append((figure, value, "" if ratio is None else f"{ratio:.2f}x", target, verdict))

    def ratio_of(a, b):
        return a / b if a is not None and b else None

    select = summary.get("BM_SelectRows")
    warm = summary.get("BM_Summary/32")
    warm_in_turn = summary.get("BM_Summary/0")
    body = summary.get("BM_SummaryJson")
    row("Plain SELECT of the summary's rows (1,000 accounts), CPU", fmt_ms(select))
    r = ratio_of(warm, select)
    row("Warm summary() / SELECT, CPU", fmt_ms(warm), r, "<= 3x", None if r is None else r <= 3)
    wall_select, wall_warm = summary_wall.get("BM_SelectRows"), summary_wall.get("BM_Summary/32")
    row("Warm summary() / SELECT, wall", fmt_ms(wall_warm), ratio_of(wall_warm, wall_select))
    row("Warm summary(), no lookups ahead / SELECT", fmt_ms(warm_in_turn),
        ratio_of(warm_in_turn, select))
    row("Warm summary() + JSON body / SELECT", fmt_ms(body), ratio_of(body, select))

    chain = cold.get("BM_ColdOneChain/0")
    row("Cold summary, one benchmark's chain (100 ms/request)", fmt_ms(chain))
    for width in (32, 8):
        c = cold.get(f"BM_ColdSummary50/{width}")
        r = ratio_of(c, chain)
        if width == 32:
            row("Cold summary, 50 symbols, 32 lookups at once / chain", fmt_ms(c), r, "<= 2x",
                None if r is None else r <= 2)
        else:
            row(f"Cold summary, 50 symbols, {width} lookups at once / chain", fmt_ms(c), r)
    seq = cold.get("BM_ColdSummary50/0")
    row("Cold summary, 50 symbols, each lookup in turn / chain", fmt_ms(seq), ratio_of(seq, chain))

    for n in ("10", "1000", "100000"):
        x = xirr.get(f"BM_Xirr/{n}")
        if x is not None:
            row(f"xirr over {int(n):,} flows, CPU", fmt_ms(x))

    ours = next((ms for name, ms in csv.items() if name.startswith("BM_ImportLedger")), None)
    theirs = next((ms for name, ms in csv.items() if name.startswith("BM_Sqlite3Import")), None)
    row("CSV import, 1,000,000-row ledger: parse and net (wall)", fmt_ms(ours))
    row("sqlite3 .import --csv of the same file (wall)", fmt_ms(theirs))
    if ours is not None and theirs is not None:
        ratio = ours / theirs
        row("CSV import / sqlite3", "", ratio, "<= 1.5x", ratio <= 1.5)

    if e2e:
        s = e2e["startup_ms"]
        row("Start to URL line, 1,000 accounts (korvel --headless)", fmt_ms(s), None, "< 100 ms",
            s < 100)
        if "version_ms" in e2e:
            row("korvel --version (loading the program and its libraries)",
                fmt_ms(e2e["version_ms"]), ratio_of(s, e2e["version_ms"]))
        r = e2e["cold_ratio"]
        row("End to end: first GET /api/summary, one chain", fmt_ms(e2e["cold_chain_ms"]))
        row("End to end: first GET /api/summary, 50 symbols / chain", fmt_ms(e2e["cold50_ms"]), r,
            "<= 2x", r <= 2)
        row("End to end: first GET /api/summary, 1,000 accounts", fmt_ms(e2e["first_load_ms"]))
        row("End to end: warm GET /api/summary, 1,000 accounts", fmt_ms(e2e["warm_load_ms"]))
        row("End to end: warm GET /api/summary, memory-loop store",
            fmt_ms(e2e["loads_store_warm_ms"]))
        row("RSS idle", f"{e2e['rss_idle_kib'] / 1024:.1f} MiB")
        row("RSS after the first dashboard", f"{e2e['rss_after_first_kib'] / 1024:.1f} MiB")
        for loads, kib in e2e["rss_by_load_kib"]:
            row(f"RSS after {loads} more dashboards", f"{kib / 1024:.1f} MiB")
        growth = e2e["rss_growth_after_tenth_kib"] / 1024
        first = e2e["rss_by_load_kib"][0][0]
        row(f"RSS growth from load {first} to {e2e['loads']}", f"{growth:+.1f} MiB", None,
            "flat (< 2 MiB)", growth < 2)

    print(f"Machine: {os.cpu_count()} CPUs, {cpu_model()}")
    print()
    print("| figure | median | ratio | target | |")
    print("|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
