#!/usr/bin/env python3
"""Runs bench/parse_bench and prints one table: for each generated input, our
throughput, the peers' throughput on the same bytes and our ratio to each,
then the character layers against iconv, then the targets with PASS or MISS.

    scripts/bench-parse.py                    # build/release, 50 MiB inputs, 5 repetitions
    scripts/bench-parse.py --input-mb 10 --repetitions 3
    scripts/bench-parse.py --json saved.json  # print the table of a saved run again
    scripts/bench-parse.py --simd scalar      # the tag walk without the vector unit
    scripts/bench-parse.py --simd both        # the best path and the scalar one, side by side
    scripts/bench-parse.py --against ../old/build/release   # each family against an earlier build

With --against, only the tag-dense inputs are run, ours and the other
build's in turns (the order swapped every round, one process per run, so
that a busy machine slows both alike): each family's throughput against
the other build's is the median of the rounds' ratios, and a family more
than AGAINST_SLOWER slower is a miss.

MB/s are decimal megabytes (10^6 bytes) of input per second of CPU time,
the median of the repetitions. Exit status 1 when a target is missed.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

INPUTS = ["wordprocessing", "spreadsheet", "presentation", "opendocument", "wordprocessing-text",
          "opendocument-text", "opendocument-references", "html"]
EXTRACTOR = {"opendocument": "OpenDocParser", "opendocument-text": "OpenDocParser",
             "opendocument-references": "OpenDocParser", "html": "MyHtmlParser"}
PEERS = ["Expat", "Libxml2", "Pugixml", "Libxml2Html"]

# (what, ours, peer, minimum ratio of ours to the peer)
TARGETS = [
    ("XmlParser on word-processing XML, against pugixml", "XmlParser/wordprocessing", "Pugixml/wordprocessing", 3.0),
    ("XmlParser on word-processing XML, against expat", "XmlParser/wordprocessing", "Expat/wordprocessing", 6.0),
    ("tokenizer alone, against the '<'/'>' scan", "Tokenizer/wordprocessing", "Floor/wordprocessing", 0.5),
    ("XmlParser against the tokenizer alone, word-processing", "XmlParser/wordprocessing",
     "Tokenizer/wordprocessing", 0.85),
    ("XmlParser on spreadsheet XML, against expat", "XmlParser/spreadsheet", "Expat/spreadsheet", 3.0),
    ("XmlParser on presentation XML, against expat", "XmlParser/presentation", "Expat/presentation", 3.0),
    ("OpenDocParser on content.xml, against pugixml", "OpenDocParser/opendocument", "Pugixml/opendocument", 3.0),
    ("XmlParser on text-heavy word-processing XML, against pugixml", "XmlParser/wordprocessing-text",
     "Pugixml/wordprocessing-text", 1.5),
    ("XmlParser on text-heavy word-processing XML, against a copy", "XmlParser/wordprocessing-text",
     "Memcpy/wordprocessing-text", 0.25),
    ("OpenDocParser on text-heavy content.xml, against pugixml", "OpenDocParser/opendocument-text",
     "Pugixml/opendocument-text", 1.5),
    ("OpenDocParser on text-heavy content.xml, against a copy", "OpenDocParser/opendocument-text",
     "Memcpy/opendocument-text", 0.25),
    ("OpenDocParser on a reference storm (one word in five), against pugixml", "OpenDocParser/opendocument-references",
     "Pugixml/opendocument-references", 1.0),
    ("convert_to_utf8 on UTF-16LE, against iconv", "ConvertToUtf8/utf16le", "Iconv/utf16le", 1.5),
    ("convert_to_utf8 on ISO-8859-1, against iconv", "ConvertToUtf8/latin1", "Iconv/latin1", 1.5),
]

TAG_DENSE = ["XmlParser/wordprocessing", "XmlParser/spreadsheet", "XmlParser/presentation",
             "OpenDocParser/opendocument"]
AGAINST_SLOWER = 0.05


def parse_bench_path(build):
    exe = os.path.join(build, "bench", "parse_bench")
    if not os.access(exe, os.X_OK):
        sys.exit(f"{exe} not found: cmake --preset release && cmake --build build/release --target benchmarks")
    return exe


def one_rate(exe, name, args):
    """MB/s of one run of one benchmark."""
    cmd = [exe, f"--input_mb={args.input_mb}", f"--benchmark_filter=^{name}$", "--benchmark_format=json",
           f"--benchmark_min_time={args.min_time}"]
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if "bytes_per_second" in b]
    if not runs:
        sys.exit(f"{exe}: no result for {name}")
    return runs[0]["bytes_per_second"] / 1e6


def against(args):
    """Each tag-dense family against another build; returns how many are too slow."""
    ours, theirs = parse_bench_path(args.build), parse_bench_path(args.against)
    print(f"the tag-dense inputs, {args.input_mb} MiB, {args.repetitions} rounds of one run each, in turns: "
          f"{args.build} against {args.against}")
    print()
    head = f"{'benchmark':28} {'theirs MB/s':>11} {'ours MB/s':>10} {'ratio':>6}  (median of the rounds' ratios)"
    print(head)
    print("-" * len(head))
    missed = 0
    for name in TAG_DENSE:
        pairs = []
        for r in range(args.repetitions):
            order = (theirs, ours) if r % 2 == 0 else (ours, theirs)
            rates = {exe: one_rate(exe, name, args) for exe in order}
            pairs.append((rates[theirs], rates[ours]))
        ratio = statistics.median(o / t for t, o in pairs)
        ok = ratio >= 1 - AGAINST_SLOWER
        missed += not ok
        print(f"{name:28} {statistics.median(t for t, _ in pairs):11.0f} {statistics.median(o for _, o in pairs):10.0f} "
              f"{ratio:5.2f}x  {'PASS' if ok else 'MISS'} (at least {1 - AGAINST_SLOWER:.2f}x)")
    return missed


def run_bench(args, simd=None):
    exe = parse_bench_path(args.build)
    fd, out = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    cmd = [exe, f"--input_mb={args.input_mb}", f"--benchmark_out={out}", "--benchmark_out_format=json",
           f"--benchmark_repetitions={args.repetitions}", "--benchmark_enable_random_interleaving=true",
           f"--benchmark_min_time={args.min_time}"]
    if args.filter:
        cmd.append(f"--benchmark_filter={args.filter}")
    env = dict(os.environ)
    if simd:
        env["OFFICE_DOC_XML_SIMD"] = simd
    print("running:", f"OFFICE_DOC_XML_SIMD={simd}" if simd else "", " ".join(cmd), file=sys.stderr)
    subprocess.run(cmd, check=True, stdout=sys.stderr, env=env)
    with open(out) as f:
        data = json.load(f)
    os.unlink(out)
    return data


def medians(data):
    """name -> (MB/s, text bytes), the median over the repetitions."""
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        if "bytes_per_second" not in b:
            continue
        runs.setdefault(b["run_name"], []).append(b)
    result = {}
    for name, bs in runs.items():
        result[name] = (statistics.median(b["bytes_per_second"] for b in bs) / 1e6,
                        int(bs[0].get("text_bytes", 0)))
    return result


def fmt_rate(v):
    return f"{v:8.0f}" if v is not None else "       -"


def fmt_ratio(ours, peer):
    return f"{ours / peer:5.2f}x" if ours is not None and peer else "     -"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"), help="build directory")
    ap.add_argument("--input-mb", type=int, default=50, help="size of each generated input, MiB")
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--min-time", type=float, default=0.5, help="seconds per benchmark and repetition")
    ap.add_argument("--filter", help="Google Benchmark filter (regex over names)")
    ap.add_argument("--save", help="also write the raw JSON here")
    ap.add_argument("--json", help="print the table of a saved JSON run instead of running")
    ap.add_argument("--simd", choices=["scalar", "sse2", "avx2", "neon", "both"],
                    help="force the tag walk's path (OFFICE_DOC_XML_SIMD); both: the best one, then scalar")
    ap.add_argument("--against", metavar="BUILD",
                    help="another build directory (e.g. of an earlier commit): the tag-dense inputs only, in turns")
    args = ap.parse_args()
    if args.against:
        return 1 if against(args) else 0

    if args.json:
        with open(args.json) as f:
            runs = json.load(f)
        runs = runs if isinstance(runs, list) else [runs]
    else:
        paths = [None, "scalar"] if args.simd == "both" else [args.simd]
        runs = [run_bench(args, p) for p in paths]
        if args.save:
            with open(args.save, "w") as f:
                json.dump(runs if len(runs) > 1 else runs[0], f, indent=1)
    missed = 0
    for i, data in enumerate(runs):
        if i:
            print()
        missed += report(args, data)
    return 1 if missed else 0


def report(args, data):
    """Prints the table and the targets of one run; returns how many targets it missed."""
    m = medians(data)

    def rate(name):
        return m[name][0] if name in m else None

    ctx = data.get("context", {})
    size = int(ctx.get("input_bytes", 0))
    print(f"parse_bench: inputs of {size / 1e6:.1f} MB, median of {args.repetitions if not args.json else '?'} "
          f"repetitions, {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz; MB/s of input; "
          f"tag walk: {ctx.get('vector_path', '?')}")
    print()
    head = (f"{'input':23} {'ours':14} {'MB/s':>8} {'tokenizer':>9} {'floor':>8} {'tok/flr':>7} {'copy':>8} | "
            f"{'expat':>8} {'ratio':>6} | {'libxml2':>8} {'ratio':>6} | {'pugixml':>8} {'ratio':>6}")
    print(head)
    print("-" * len(head))
    warnings = []
    for inp in INPUTS:
        ours_name = f"{EXTRACTOR.get(inp, 'XmlParser')}/{inp}"
        ours = rate(ours_name)
        tok = rate(f"Tokenizer/{inp}")
        flr = rate(f"Floor/{inp}")
        libxml2 = "Libxml2Html" if inp == "html" else "Libxml2"
        cols = []
        for peer in ("Expat", libxml2, "Pugixml"):
            r = rate(f"{peer}/{inp}")
            cols.append(f"{fmt_rate(r)} {fmt_ratio(ours, r)}")
            # A peer that extracts much less text than we do stopped early.
            if ours_name in m and f"{peer}/{inp}" in m:
                ours_text, peer_text = m[ours_name][1], m[f"{peer}/{inp}"][1]
                if peer_text < 0.85 * ours_text or peer_text > 1.15 * ours_text:
                    warnings.append(f"{peer}/{inp} extracted {peer_text} bytes of text, we {ours_text}")
        tf = f"{tok / flr:6.2f}x" if tok and flr else "      -"
        cpy = rate(f"Memcpy/{inp}")
        print(f"{inp:23} {ours_name.split('/')[0]:14} {fmt_rate(ours)} {fmt_rate(tok):>9} {fmt_rate(flr)} {tf} "
              f"{fmt_rate(cpy)} | "
              + " | ".join(cols))
    print()
    print(f"{'character layer':32} {'ours MB/s':>9} {'iconv MB/s':>10} {'ratio':>6}")
    layers = [("decode_entities, dense references", "DecodeEntities/references", None),
              ("convert_to_utf8 UTF-16LE", "ConvertToUtf8/utf16le", "Iconv/utf16le"),
              ("convert_to_utf8 ISO-8859-1", "ConvertToUtf8/latin1", "Iconv/latin1")]
    for what, ours, peer in layers:
        o, p = rate(ours), rate(peer) if peer else None
        print(f"{what:32} {fmt_rate(o):>9} {fmt_rate(p):>10} {fmt_ratio(o, p)}")
    for w in warnings:
        print("warning:", w)

    print()
    print("targets (same run):")
    missed = 0
    for what, ours, peer, need in TARGETS:
        o, p = rate(ours), rate(peer)
        if o is None or p is None:
            print(f"  ----  {what}: not measured")
            continue
        ratio = o / p
        ok = ratio >= need
        missed += not ok
        print(f"  {'PASS' if ok else 'MISS'}  {what}: {ratio:.2f}x (needs {need:.2f}x)")
    return missed


if __name__ == "__main__":
    sys.exit(main())
