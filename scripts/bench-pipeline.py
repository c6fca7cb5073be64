#!/usr/bin/env python3
"""Whole-process timing of office-text against the bare 7-Zip run it replaces.

For every document of the corpus (../shared/corpus next to the repository)
in the presentation, word-processing, spreadsheet and OpenDocument folders,
and for a few generated large documents (zipped here with `7z a -tzip`),
this times, the commands taking turns,

    7z x -so DOC <the family's member patterns>       (members to /dev/null)
    office-text DOC                                   (read in process; text to /dev/null)
    office-text --via-host DOC                        (the plug-in and 7-Zip, as in the host)
    empty_tool                                        (the floor: a program that does nothing,
                                                       linked as office-text is)
    odt2txt DOC                                       (OpenDocument files, when odt2txt is installed)
    TOOL DOC                                          (with --before TOOL: an office-text of before it
                                                       read in process, which --via-host must not be
                                                       slower than)

over several runs each, and prints the ratio of each median to 7-Zip's per
document and the median of those ratios. The member patterns are read from
plugin/families.h, the plug-in's own table. For the large documents it also prints
the peak resident memory of office-text (7-Zip's included: it is the largest
of the process and its children) against M, the bytes 7-Zip prints for the
document, and the size of the text office-text prints. The same goes for
word-processing documents whose document.xml is one of the hostile shapes of
bench/inputs.h, since a file server holds whatever people put there.

    scripts/bench-pipeline.py                       # everything, build/release
    scripts/bench-pipeline.py --no-corpus --large wordprocessing:50 --hostile-mb 0
    scripts/bench-pipeline.py --sink pipe           # 7-Zip writes into a pipe, as under the plug-in

Last come two directory walks, each at -j 1 and -j 15: a sparse tree (20,000
empty .txt files and one document), which at -j 15 must take at most 1.5
times its -j 1 time, and a tree of links to the corpus documents, which at
-j 15 must be at least 6 times as fast (on 15 idle processors).

hyperfine runs the timings when it is installed, else the runs are made
here, the two commands taking turns. Exit status 1 when a target is missed.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEVEN_ZIP = "/usr/bin/7z"



def read_families():
    """{kind: (extensions, patterns)} from plugin/families.h."""
    with open(os.path.join(ROOT, "plugin", "families.h")) as f:
        text = f.read()
    table = text[text.index("document_families[] = {"):]
    families = {}
    for m in re.finditer(r"\{DocumentKind::(\w+),\s*\{([^}]*)\},\s*\{([^}]*)\}", table):
        families[m.group(1)] = (tuple(re.findall(r'"([^"]*)"', m.group(2))), re.findall(r'"([^"]*)"', m.group(3)))
    return families


FAMILIES = read_families()
LARGE_EXT = {"presentation": "pptx", "wordprocessing": "docx", "spreadsheet": "xlsx"}
DEFAULT_LARGE = ("wordprocessing:10,wordprocessing:50,wordprocessing:100,wordprocessing-one-run:100,"
                 "spreadsheet:50,presentation:50")
HOSTILE_SHAPES = ["UnclosedComments", "OneUnclosedComment", "LessThanText", "DenseReferences", "UnclosedQuotes",
                  "ProcessingInstructions", "EmptyElements", "EndlessTag", "EndTags"]

SMALL_LIMIT = 0.5          # corpus documents under SMALL_BYTES of member stream, read in process (median)
SMALL_BYTES = 1 << 20
VIA_HOST_LIMIT = 1.67      # the same through --via-host: no slower than office-text was before it read in process
HOST_LIMIT = 1.0           # the same documents through GetMeta inside one long-lived process (median)
ODT2TXT_LIMIT = 1.0        # office-text against odt2txt on the small OpenDocument files (median)
LARGE_LIMIT = 0.9          # the generated 50 MB word-processing document and the 100 MB one-run one
RSS_FACTOR, RSS_EXTRA = 2.5, 20 << 20
WALK_JOBS = 15             # the walks compare -j 1 with -j WALK_JOBS
SPARSE_FILES = 20000       # empty .txt files beside one document
SPARSE_LIMIT = 1.5         # the sparse tree at -j WALK_JOBS: at most this times its -j 1 time
TREE_SPEEDUP = 6.0         # the documents-only tree at -j WALK_JOBS: at least this times its -j 1 speed


def family_of(path):
    ext = path.rsplit(".", 1)[-1].lower()
    for fam, (exts, _) in FAMILIES.items():
        if ext in exts:
            return fam
    return None


def seven_zip_cmd(doc, fam):
    return [SEVEN_ZIP, "x", "-so", doc] + FAMILIES[fam][1]


def member_stream_size(doc, fam):
    """Bytes 7-Zip prints for the document, or None when it fails."""
    with subprocess.Popen(seven_zip_cmd(doc, fam), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
        n = 0
        while True:
            chunk = p.stdout.read(1 << 20)
            if not chunk:
                break
            n += len(chunk)
    return n if p.returncode == 0 else None


def odt2txt_works(odt2txt, doc):
    """Whether odt2txt reads the document within a few seconds (it hangs on some spreadsheets)."""
    try:
        return subprocess.run([odt2txt, doc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=5).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def time_python(cmds, runs, warmup, sink):
    """Median wall seconds of each command, the commands taking turns."""
    samples = [[] for _ in cmds]
    for i in range(warmup + runs):
        for j, cmd in enumerate(cmds):
            out = subprocess.DEVNULL
            t0 = time.perf_counter()
            if sink == "pipe" and j == 0:
                with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
                    while p.stdout.read(1 << 16):
                        pass
            else:
                subprocess.run(cmd, stdout=out, stderr=subprocess.DEVNULL)
            if i >= warmup:
                samples[j].append(time.perf_counter() - t0)
    return [statistics.median(s) for s in samples]


def time_hyperfine(cmds, runs, warmup, sink):
    fd, out = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    quoted = [" ".join(shlex.quote(a) for a in c) for c in cmds]
    args = ["hyperfine", "-N", "-i", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
            "--export-json", out]
    if sink == "pipe":
        args += ["--output", "pipe"]
    subprocess.run(args + quoted, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        data = json.load(f)
    os.unlink(out)
    return [r["median"] for r in data["results"]]


def peak_rss_and_output(cmd):
    """(peak resident bytes of cmd and its children, bytes it printed)."""
    if os.path.exists("/usr/bin/time"):
        with tempfile.NamedTemporaryFile("r") as err:
            p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", err.name] + cmd,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            kb = int(err.read().split()[-1])
        return kb * 1024, len(p.stdout)
    # A fresh interpreter runs cmd, so that its RUSAGE_CHILDREN holds cmd alone.
    helper = ("import resource, subprocess, sys\n"
              "p = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)\n"
              "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024, len(p.stdout))\n")
    out = subprocess.run([sys.executable, "-c", helper] + cmd, stdout=subprocess.PIPE, text=True,
                         check=True).stdout.split()
    return int(out[0]), int(out[1])


def time_in_host(build, plugin, runs, paths):
    """Median seconds of GetMeta per path, the plug-in loaded once (None where it fails)."""
    exe = os.path.join(build, "bench", "getmeta_timer")
    if not os.access(exe, os.X_OK):
        return [None] * len(paths)
    p = subprocess.run([exe, plugin, str(runs)] + paths, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    result = []
    for line in p.stdout.splitlines():
        ms, _ = line.split(" ", 1)
        result.append(None if ms == "failed" else float(ms))
    return result + [None] * (len(paths) - len(result))


def build_large(kind, mb, build, tmp):
    """Generates and zips one large document; returns its path."""
    src = os.path.join(tmp, f"{kind}-{mb}")
    gen = os.path.join(build, "bench", "bench_input")
    subprocess.run([gen, kind, str(mb), src], check=True, stdout=subprocess.DEVNULL)
    fam = next((f for f in LARGE_EXT if kind.startswith(f)), None)
    doc = os.path.join(tmp, f"generated-{kind}-{mb}MB.{LARGE_EXT.get(fam, 'docx')}")
    subprocess.run([SEVEN_ZIP, "a", "-tzip", "-bso0", "-bsp0", doc] + sorted(os.listdir(src)),
                   cwd=src, check=True)
    shutil.rmtree(src)
    return doc


def build_walk_trees(corpus, copies, tmp):
    """(sparse tree, documents-only tree or None): the first holds SPARSE_FILES
    empty .txt files in 100 folders and one small document zipped here; the
    second `copies` folders of links to every corpus document of the four
    families (a walk takes links to files)."""
    sparse = os.path.join(tmp, "sparse")
    for i in range(SPARSE_FILES):
        folder = os.path.join(sparse, f"d{i % 100:02d}")
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, f"note{i:05d}.txt"), "w").close()
    member = os.path.join(tmp, "member")
    os.makedirs(os.path.join(member, "word"), exist_ok=True)
    with open(os.path.join(member, "word", "document.xml"), "w") as f:
        f.write('<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>One document among many files</w:t>'
                '</w:r></w:p></w:body></w:document>')
    subprocess.run([SEVEN_ZIP, "a", "-tzip", os.path.join(sparse, "d50", "report.docx"), "word"], cwd=member,
                   check=True, stdout=subprocess.DEVNULL)
    if corpus is None or copies == 0:
        return sparse, None
    documents = os.path.join(tmp, "documents")
    for c in range(copies):
        for fam in FAMILIES:
            folder = os.path.join(corpus, fam)
            target = os.path.join(documents, f"copy{c}", fam)
            os.makedirs(target, exist_ok=True)
            for name in sorted(os.listdir(folder)):
                os.symlink(os.path.abspath(os.path.join(folder, name)), os.path.join(target, name))
    return sparse, documents


def time_walks(tool, plugin, corpus, copies, runs, timer, tmp):
    """Prints the walks' table; returns [(what, ok)]."""
    sparse, documents = build_walk_trees(corpus, copies, tmp)
    verdicts = []
    print()
    head = f"{'walk':40} {'-j 1 s':>8} {f'-j {WALK_JOBS} s':>8} {'speed-up':>9}"
    print(head)
    print("-" * len(head))
    for label, tree in ((f"sparse: {SPARSE_FILES} .txt and 1 document", sparse), ("documents only", documents)):
        if tree is None:
            continue
        cmds = [[tool, "--plugin", plugin, "-q", "-j", str(j), "-r", tree] for j in (1, WALK_JOBS)]
        t1, tj = timer(cmds, runs, 1, "null")
        print(f"{label:40} {t1:8.3f} {tj:8.3f} {t1 / tj:9.2f}")
        if tree is sparse:
            verdicts.append((f"the sparse tree at -j {WALK_JOBS}: {tj / t1:.2f}x its -j 1 time "
                             f"(at most {SPARSE_LIMIT})", tj <= SPARSE_LIMIT * t1))
        else:
            verdicts.append((f"the documents-only tree at -j {WALK_JOBS}: {t1 / tj:.2f}x its -j 1 speed "
                             f"(at least {TREE_SPEEDUP})", t1 / tj >= TREE_SPEEDUP))
    return verdicts


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"), help="build directory")
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--no-corpus", action="store_true")
    ap.add_argument("--large", default=DEFAULT_LARGE,
                    help=f"generated documents, KIND:MB,... (default {DEFAULT_LARGE}; '' for none)")
    ap.add_argument("--hostile-mb", type=int, default=10,
                    help="size of the hostile-shape documents, MB (0 for none)")
    ap.add_argument("--runs", type=int, default=10, help="timed runs per command (large documents: half)")
    ap.add_argument("--warmup", type=int, default=2)
    ap.add_argument("--sink", choices=["null", "pipe"], default="null",
                    help="where the bare 7-Zip run writes: /dev/null, or a pipe that is read and dropped")
    ap.add_argument("--python-timer", action="store_true", help="time in this script even if hyperfine exists")
    ap.add_argument("--verbose", action="store_true", help="one line per corpus document")
    ap.add_argument("--walk-copies", type=int, default=10,
                    help="copies of the corpus in the documents-only walk (0: the sparse walk alone)")
    ap.add_argument("--no-walks", action="store_true", help="leave out the directory walks at -j 1 and -j 15")
    ap.add_argument("--before", metavar="TOOL",
                    help="an office-text built before it read in process (e.g. of b8759a8), timed in the same turns: "
                         f"--via-host is then held to its ratio instead of {VIA_HOST_LIMIT}")
    args = ap.parse_args()

    tool = os.path.join(args.build, "tools", "office-text")
    plugin = os.path.join(args.build, "plugin", "office_doc_xml.so")
    floor = os.path.join(args.build, "bench", "empty_tool")
    odt2txt = shutil.which("odt2txt")
    for f in (tool, plugin, floor, SEVEN_ZIP):
        if not os.path.exists(f):
            sys.exit(f"{f} not found: cmake --preset release && cmake --build build/release --target benchmarks")
    if args.before and not os.access(args.before, os.X_OK):
        sys.exit(f"--before {args.before}: not an executable file (an office-text built before it read in process)")
    timer = time_hyperfine if shutil.which("hyperfine") and not args.python_timer else time_python
    print(f"timer: {'hyperfine' if timer is time_hyperfine else 'python'}, bare 7-Zip writes to "
          f"{'/dev/null' if args.sink == 'null' else 'a pipe'}; medians of the runs")

    docs = []  # (label, path, family, "" for a corpus document, else "generated" or "hostile")
    if not args.no_corpus:
        if not os.path.isdir(args.corpus):
            sys.exit(f"no corpus at {args.corpus} (use --no-corpus)")
        for fam in FAMILIES:
            folder = os.path.join(args.corpus, fam)
            for name in sorted(os.listdir(folder)):
                if family_of(name) is not None:
                    docs.append((f"{fam}/{name}", os.path.join(folder, name), family_of(name), ""))
    tmp = tempfile.mkdtemp(prefix="bench-pipeline-")
    missed = 0
    try:
        for item in filter(None, args.large.split(",")):
            kind, mb = item.split(":")
            print(f"generating {kind} of {mb} MB ...", file=sys.stderr)
            doc = build_large(kind, int(mb), args.build, tmp)
            # "wordprocessing-one-run" and the like belong to their family.
            fam = next(f for f in FAMILIES if kind == f or kind.startswith(f + "-"))
            docs.append((os.path.basename(doc), doc, fam, "generated"))
        if args.hostile_mb > 0:
            print(f"generating {len(HOSTILE_SHAPES)} hostile documents of {args.hostile_mb} MB ...", file=sys.stderr)
            for shape in HOSTILE_SHAPES:
                doc = build_large(f"hostile-{shape}", args.hostile_mb, args.build, tmp)
                docs.append((os.path.basename(doc), doc, "wordprocessing", "hostile"))

        rows = []  # one dict per document that 7-Zip reads
        for label, doc, fam, origin in docs:
            m = member_stream_size(doc, fam)
            if m is None:
                if args.verbose:
                    print(f"  {label}: 7-Zip fails on it, skipped")
                continue
            runs = max(3, args.runs // 2) if origin else args.runs
            cmds = [seven_zip_cmd(doc, fam), [tool, doc], [tool, "--via-host", doc], [floor]]
            with_odt2txt = odt2txt is not None and fam == "opendocument" and odt2txt_works(odt2txt, doc)
            if with_odt2txt:
                cmds.append([odt2txt, doc])
            if args.before:
                cmds.append([args.before, doc])
            times = timer(cmds, runs, args.warmup, args.sink)
            t_7z = times[0]
            row = {"label": label, "path": doc, "family": fam, "origin": origin, "m": m, "7z": t_7z,
                   "tool": times[1], "via": times[2], "floor": times[3], "odt2txt": times[4] if with_odt2txt else None,
                   "before": times[-1] if args.before else None}
            row.update(ratio=row["tool"] / t_7z, via_ratio=row["via"] / t_7z, floor_ratio=row["floor"] / t_7z)
            rows.append(row)
            if args.verbose:
                print(f"  {label}: M={m} 7z {t_7z * 1e3:.1f} ms, office-text {row['tool'] * 1e3:.1f} ms "
                      f"({row['ratio']:.2f}x), --via-host {row['via_ratio']:.2f}x, floor {row['floor_ratio']:.2f}x"
                      + (f", before {row['before'] / t_7z:.2f}x" if args.before else ""))
        skipped = len(docs) - len(rows)
        # The same documents through GetMeta inside one long-lived process, as in the host.
        for origin_is_corpus in (True, False):
            part = [r for r in rows if (r["origin"] == "") == origin_is_corpus]
            if part:
                runs = args.runs if origin_is_corpus else max(3, args.runs // 2)
                for r, ms in zip(part, time_in_host(args.build, plugin, runs, [r["path"] for r in part])):
                    r["host"] = ms / 1e3 if ms is not None else None

        def host_cols(r):
            if r.get("host") is None:
                return f"{'-':>8} {'-':>6}"
            return f"{r['host'] * 1e3:8.2f} {r['host'] / r['7z']:6.2f}"

        verdicts = []  # (what, passed), printed at the end
        corpus = [r for r in rows if not r["origin"]]
        if corpus:
            print()
            print(f"corpus: {len(corpus)} documents timed, {skipped} skipped (7-Zip fails on them); ratios to 7-Zip's "
                  "run: tool = office-text (in process), via = --via-host, host = GetMeta in a loaded process, "
                  "floor = an empty program linked as office-text is")
            head = (f"{'document':60} {'M bytes':>10} {'7z ms':>8} {'tool ms':>8} {'ratio':>6} {'via':>6} "
                    f"{'floor':>6} {'host ms':>8} {'ratio':>6}")
            print(head)
            print("-" * len(head))
            for r in sorted(corpus, key=lambda r: -r["ratio"]):
                print(f"{r['label'][:60]:60} {r['m']:10d} {r['7z'] * 1e3:8.2f} {r['tool'] * 1e3:8.2f} "
                      f"{r['ratio']:6.2f} {r['via_ratio']:6.2f} {r['floor_ratio']:6.2f} {host_cols(r)}")
            print()
            for fam in list(FAMILIES) + ["overall"]:
                part = [r for r in corpus if fam in ("overall", r["family"])]
                if not part:
                    continue
                ratios = [r["ratio"] for r in part]
                host = [r["host"] / r["7z"] for r in part if r.get("host") is not None]
                print(f"  {fam:15} median ratio {statistics.median(ratios):.2f} (max {max(ratios):.2f}), "
                      f"--via-host {statistics.median(r['via_ratio'] for r in part):.2f}, "
                      f"in the host {statistics.median(host) if host else 0:.2f}, over {len(part)} documents")
            small = [r for r in corpus if r["m"] < SMALL_BYTES]
            if small:
                med = statistics.median(r["ratio"] for r in small)
                floor_med = statistics.median(r["floor_ratio"] for r in small)
                over = sum(1 for r in small if r["ratio"] > SMALL_LIMIT)
                verdicts.append((f"small documents (member stream under {SMALL_BYTES >> 20} MiB), read in process: "
                                 f"median ratio {med:.2f} (at most {SMALL_LIMIT}; floor {floor_med:.2f}); "
                                 f"{over} of {len(small)} above it", med <= SMALL_LIMIT))
                via = statistics.median(r["via_ratio"] for r in small)
                if args.before:
                    before = statistics.median(r["before"] / r["7z"] for r in small)
                    verdicts.append((f"the same through --via-host: median ratio {via:.2f} (at most {before:.2f}, "
                                     f"{os.path.basename(args.before)} given by --before, timed in the same turns)",
                                     via <= before))
                else:
                    verdicts.append((f"the same through --via-host: median ratio {via:.2f} (at most {VIA_HOST_LIMIT}, "
                                     "office-text's before it read in process)", via <= VIA_HOST_LIMIT))
                host = [r["host"] / r["7z"] for r in small if r.get("host") is not None]
                if host:
                    verdicts.append((f"the same in the host (GetMeta in one process): median ratio "
                                     f"{statistics.median(host):.2f} (at most {HOST_LIMIT})",
                                     statistics.median(host) <= HOST_LIMIT))
                odf = [r for r in small if r["odt2txt"] is not None]
                if odf:
                    against = statistics.median(r["tool"] / r["odt2txt"] for r in odf)
                    verdicts.append((f"small OpenDocument files: office-text {against:.2f}x odt2txt's time, median "
                                     f"over {len(odf)} (below {ODT2TXT_LIMIT}: faster)", against < ODT2TXT_LIMIT))
                elif odt2txt is None:
                    print("  odt2txt is not installed: its comparison skipped (apt-get install odt2txt)")

        large_rows = [r for r in rows if r["origin"]]
        if large_rows:
            print()
            width = max(len(r["label"]) for r in large_rows)
            head = (f"{'generated document':{width}} {'M MB':>7} {'7z ms':>8} {'tool ms':>8} {'ratio':>6} {'via':>6} "
                    f"{'host ms':>8} {'ratio':>6} {'peak RSS MB':>11} {'limit MB':>9} {'text MB':>8}")
            print(head)
            print("-" * len(head))
            for r in large_rows:
                rss, out = peak_rss_and_output([tool, r["path"]])
                limit = RSS_FACTOR * r["m"] + RSS_EXTRA
                print(f"{r['label']:{width}} {r['m'] / 1e6:7.1f} {r['7z'] * 1e3:8.1f} {r['tool'] * 1e3:8.1f} "
                      f"{r['ratio']:6.2f} {r['via_ratio']:6.2f} {host_cols(r)} {rss / 1e6:11.1f} {limit / 1e6:9.1f} "
                      f"{out / 1e6:8.1f}")
                verdicts.append((f"peak RSS of office-text on {r['label']}: {rss / 1e6:.1f} MB, "
                                 f"limit 2.5 M + 20 MB = {limit / 1e6:.1f} MB", rss <= limit))
                targeted = (r["origin"] == "generated" and 45e6 <= r["m"] <= 55e6 and r["label"].startswith(
                    "generated-wordprocessing-50MB")) or r["label"].startswith("generated-wordprocessing-one-run-100MB")
                if targeted:
                    verdicts.append((f"office-text on {r['label']}: {r['ratio']:.2f}x the bare 7-Zip run "
                                     f"(at most {LARGE_LIMIT}; floor {r['floor_ratio']:.3f})",
                                     r["ratio"] <= LARGE_LIMIT))
        print()
        for what, ok in verdicts:
            missed += not ok
            print(f"{'PASS' if ok else 'MISS'}  {what}")
        if not args.no_walks:
            print("building the walks' trees ...", file=sys.stderr)
            for what, ok in time_walks(tool, plugin, None if args.no_corpus else args.corpus, args.walk_copies,
                                       max(3, args.runs // 3), timer, tmp):
                missed += not ok
                print(f"{'PASS' if ok else 'MISS'}  {what}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
