#!/usr/bin/env python3
"""Runs bench/hostile_bench and prints, for every hostile shape and every
walker (the tokenizer alone and each extractor), the time at size N, at 8N
and their ratio. A walk linear in its input gives about 8; a ratio above 10
is flagged, and makes the exit status 1.

    scripts/bench-hostile.py                 # build/release, N = 4096 KiB
    scripts/bench-hostile.py --kb 1024       # N inside this machine's caches, 8N outside

N defaults to 4 MiB so that both sizes are larger than the caches: with N
cache-resident and 8N not, the ratio measures the memory hierarchy (up to
about 16 here) rather than the walk.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT = 10.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"), help="build directory")
    ap.add_argument("--kb", type=int, default=4096, help="N in KiB")
    ap.add_argument("--repetitions", type=int, default=3)
    ap.add_argument("--min-time", type=float, default=0.2)
    ap.add_argument("--filter", help="Google Benchmark filter (regex over names)")
    args = ap.parse_args()

    exe = os.path.join(args.build, "bench", "hostile_bench")
    if not os.access(exe, os.X_OK):
        sys.exit(f"{exe} not found: cmake --preset release && cmake --build build/release --target benchmarks")
    fd, out = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    cmd = [exe, f"--hostile_kb={args.kb}", f"--benchmark_out={out}", "--benchmark_out_format=json",
           f"--benchmark_repetitions={args.repetitions}", f"--benchmark_min_time={args.min_time}"]
    if args.filter:
        cmd.append(f"--benchmark_filter={args.filter}")
    print("running:", " ".join(cmd), file=sys.stderr)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        data = json.load(f)
    os.unlink(out)

    times = {}  # (shape, walker) -> {kb: [CPU time per iteration, ms]}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        shape, walker, kb = b["run_name"].split("/")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        times.setdefault((shape, walker), {}).setdefault(int(kb), []).append(b["cpu_time"] * scale)

    n, n8 = args.kb, args.kb * 8
    walkers = []
    for _, w in times:
        if w not in walkers:
            walkers.append(w)
    print(f"hostile shapes: CPU time at N = {n} KiB and 8N, ratio 8N/N (linear is 8, limit {LIMIT:g})")
    print()
    head = f"{'shape':24}" + "".join(f" | {w:>24}" for w in walkers)
    print(head)
    print(f"{'':24}" + "".join(f" | {'N ms':>7} {'8N ms':>8} {'ratio':>7}" for _ in walkers))
    print("-" * len(head))
    over = []
    shapes = []
    for s, _ in times:
        if s not in shapes:
            shapes.append(s)
    for s in shapes:
        row = f"{s:24}"
        for w in walkers:
            t = times.get((s, w), {})
            if n not in t or n8 not in t:
                row += f" | {'-':>24}"
                continue
            a, b = statistics.median(t[n]), statistics.median(t[n8])
            ratio = b / a
            flag = "!" if ratio > LIMIT else " "
            if ratio > LIMIT:
                over.append(f"{s} through {w}: {ratio:.1f}")
            row += f" | {a:7.2f} {b:8.2f} {ratio:6.1f}{flag}"
        print(row)
    print()
    if over:
        print("MISS  8N/N above", LIMIT, "for:", "; ".join(over))
        return 1
    print(f"PASS  every ratio is at most {LIMIT:g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
