#!/usr/bin/env python3
"""Soak run: one long-lived office-text process, with -j equal to the
processors, fed the corpus over and over through --files-from for a few
minutes. Between passes it records the process's resident memory and open
descriptors; at the end it checks that both stayed flat and that every
document's record equals the one from the first pass.

    scripts/soak.py [--minutes 3] [--build build/release] [--corpus ../shared/corpus]
    scripts/soak.py --host [--threads 64] [--minutes 5] [--model pool|churn|both]

With --host the process is tests/hostile/host_harness instead: a host that
loads the module and calls GetMeta from --threads threads over the corpus,
leaving malloc's settings as they are, as a host service would. Two models
of a host, each run for --minutes (both by default): "pool", whose threads
live for the whole run, and "churn", whose threads are started afresh for
every pass over the corpus and end with it. Between passes, with no call
running, it records the resident size and the open descriptors; at the end
both must be flat, the resident size under --max-idle-mib (64), and every
answer equal to the harness's reference.

The build folder must hold tools/office-text and plugin/office_doc_xml.so
(`cmake --preset release && cmake --build build/release`); it is built if
they are missing. Exit status 0 when everything held, 1 otherwise.

office-text fixes glibc's mmap threshold itself, so a freed document buffer
goes back to the system and the idle resident size is what the process
really keeps. (Left dynamic, each of the -j threads' malloc arenas kept the
largest buffers it had seen, and the idle size climbed for minutes, to
600-700 MiB at -j 15 over the corpus, without any leak.)"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

root = pathlib.Path(__file__).resolve().parent.parent

# Samples are taken when a pass is done and the tool idle. A leak shows as
# growth with every pass; allocator noise does not. Memory may rise by this
# much over the second pass's level, descriptors not at all.
memory_slack_bytes = 16 << 20
memory_slack_ratio = 0.10


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--minutes", type=float, default=3.0, help="how long to keep feeding the corpus")
    p.add_argument("--build", default=str(root / "build" / "release"), help="build folder to take the tool from")
    p.add_argument("--corpus", default=str(root.parent / "shared" / "corpus"), help="folder of documents")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="office-text -j")
    p.add_argument("--host", action="store_true", help="soak the module inside host_harness instead of office-text")
    p.add_argument("--threads", type=int, default=64, help="calling threads of host_harness (with --host)")
    p.add_argument("--model", choices=["pool", "churn", "both"], default="both",
                   help="threads that live for the run, started afresh for every pass, or both in turn (with --host)")
    p.add_argument("--max-idle-mib", type=float, default=64, help="highest idle resident size allowed (with --host)")
    return p.parse_args()


def ensure_built(build):
    tool = build / "tools" / "office-text"
    plugin = build / "plugin" / "office_doc_xml.so"
    if not (tool.exists() and plugin.exists()):
        if build.name == "release" and build.parent == root / "build":
            subprocess.run(["cmake", "--preset", "release"], cwd=root, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build), "--target", "office-text", "office_doc_xml", "samples"],
                       check=True)
    return tool, plugin


def sample(pid):
    """(resident bytes, open descriptors) of an idle process."""
    rss = None
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
    if rss is None:
        raise ValueError("no VmRSS: the process is exiting")
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return rss, fds


def judge_memory(passes, failures, warm_up=1):
    """passes: (number, seconds, resident bytes, descriptors), sampled idle;
    the level after the first `warm_up` passes is the baseline."""
    if len(passes) < warm_up + 2:
        failures.append(f"only {len(passes)} passes: too short to judge (give more --minutes)")
        return
    baseline = passes[warm_up][2]
    last = passes[-1][2]
    allowed = baseline + max(memory_slack_bytes, baseline * memory_slack_ratio)
    if last > allowed:
        failures.append(f"resident memory grew from {baseline >> 20} MiB to {last >> 20} MiB")
    fd_most = max(p[3] for p in passes[warm_up:])
    if fd_most > passes[warm_up][3]:
        failures.append(f"open descriptors grew from {passes[warm_up][3]} to {fd_most}")


def print_passes(passes):
    print(f"{'pass':>5} {'seconds':>8} {'RSS MiB':>8} {'fds':>4}")
    for number, seconds, rss, fds in passes:
        if number <= 3 or number == len(passes) or number % max(1, len(passes) // 10) == 0:
            print(f"{number:>5} {seconds:>8.1f} {rss / 2**20:>8.1f} {fds:>4}")


def verdict(failures, answers):
    """Prints the failures, or that all held; the exit status."""
    for f in failures:
        print("soak: FAILED: " + f)
    if not failures:
        print("soak: memory and descriptors flat, " + answers)
    return 1 if failures else 0


def soak_host(args, build):
    harness = build / "tests" / "hostile" / "host_harness"
    plugin = build / "plugin" / "office_doc_xml.so"
    if not (harness.exists() and plugin.exists()):
        subprocess.run(["cmake", "--build", str(build), "--target", "host_harness", "office_doc_xml"], check=True)
    failures = []
    for model in ["pool", "churn"] if args.model == "both" else [args.model]:
        failures += [f"{model}: {f}" for f in soak_host_model(args, harness, plugin, model)]
    return verdict(failures, "every answer equal to the reference")


def soak_host_model(args, harness, plugin, model):
    """One run of host_harness with the threads of `model`; its failures."""
    command = [str(harness), "--plugin", str(plugin), "--threads", str(args.threads), "--corpus", args.corpus,
               "--seconds", str(args.minutes * 60), "--idle-samples"] + (["--churn"] if model == "churn" else [])
    started = time.monotonic()
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    passes, run, reference, arena = [], {}, {}, (0, 0)
    for line in proc.stdout.splitlines():
        words = line.split()
        if not words:
            continue
        fields = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        if words[0] == "idle":
            passes.append((int(fields["pass"]), float(fields["seconds"]), int(fields["rss"]), int(fields["fds"])))
            arena = (int(fields["arena"]), int(fields["arena_free"]))
        elif words[0] == "run":
            run = fields
        elif words[0] == "reference":
            reference = fields
    print(f"soak --host, {model} model: {reference.get('documents', '?')} documents per pass "
          f"({reference.get('succeeded', '?')} with text), {args.threads} threads, {len(passes)} passes in "
          f"{time.monotonic() - started:.0f} s (host_harness exit status {proc.returncode})")
    print_passes(passes)
    failures = []
    # A pass takes a fraction of a second here, and each of the threads'
    # malloc arenas fills to its working size within the first tenth of the
    # run: flat means flat from then on.
    judge_memory(passes, failures, warm_up=max(1, len(passes) // 10))
    if passes:
        most = max(p[2] for p in passes)
        print(f"idle resident size: first {passes[0][2] / 2**20:.1f} MiB, highest {most / 2**20:.1f} MiB, "
              f"last {passes[-1][2] / 2**20:.1f} MiB; malloc's arenas at the end {arena[0] / 2**20:.1f} MiB, "
              f"{arena[1] / 2**20:.1f} MiB of it free")
        if most > args.max_idle_mib * 2**20:
            failures.append(f"idle resident size reached {most / 2**20:.1f} MiB (at most {args.max_idle_mib:g})")
    if run:
        print(f"calls {run['calls']}: {run['right']} as the reference, {run['wrong']} different, "
              f"{run['failed']} failed; slowest {run['max_ms']} ms, median {run['median_ms']} ms")
        if run["wrong"] != "0" or run["failed"] != "0":
            failures.append(f"{run['wrong']} answers differ from the reference and {run['failed']} failed")
    else:
        failures.append("host_harness gave no summary")
    if proc.returncode != 0:
        failures.append(f"host_harness exited with status {proc.returncode}")
    return failures


def main():
    args = parse_args()
    if args.host:
        return soak_host(args, pathlib.Path(args.build))
    corpus = pathlib.Path(args.corpus)
    files = sorted(str(p) for p in corpus.rglob("*") if p.is_file())
    if not files:
        sys.exit(f"soak: no documents under {corpus}")
    tool, plugin = ensure_built(pathlib.Path(args.build))
    command = [str(tool), "--plugin", str(plugin), "-j", str(args.jobs), "-q", "--json", "--files-from", "-"]
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + args.minutes * 60

    done_passes = 0
    lock = threading.Condition()

    def feed():
        # One pass at a time: when its last record is out, the tool is idle
        # (no 7-Zip running, no document in hand), so what it holds then is
        # what it keeps between documents.
        n = 0
        while time.monotonic() < deadline:
            with lock:
                while n > done_passes and proc.poll() is None:
                    lock.wait(1)
            if proc.poll() is not None:
                break
            try:
                proc.stdin.write(("".join(f + "\n" for f in files)).encode())
                proc.stdin.flush()
            except BrokenPipeError:
                break
            n += 1
        proc.stdin.close()

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()

    first = []
    mismatches = []
    passes = []  # (pass number, seconds, resident bytes, descriptors)
    started = time.monotonic()
    index = 0
    summary = None
    for line in proc.stdout:
        record = json.loads(line)
        if record.get("type") == "summary":  # the run's last record
            summary = record
            continue
        position = index % len(files)
        if index < len(files):
            first.append(record)
        elif record != first[position]:
            mismatches.append((index // len(files) + 1, record.get("path")))
        index += 1
        if position == len(files) - 1:
            try:
                rss, fds = sample(proc.pid)
                passes.append((len(passes) + 1, time.monotonic() - started, rss, fds))
            except (OSError, ValueError):
                pass  # the tool is already on its way out after the last pass
            with lock:
                done_passes += 1
                lock.notify_all()
    status = proc.wait()
    feeder.join()

    print(f"soak: {len(files)} documents per pass, -j {args.jobs}, {len(passes)} passes in "
          f"{time.monotonic() - started:.0f} s (office-text exit status {status})")
    print_passes(passes)

    failures = []
    judge_memory(passes, failures)
    if index % len(files) != 0:
        failures.append(f"the last pass stopped after {index % len(files)} of {len(files)} documents")
    if summary is None:
        failures.append("office-text wrote no summary record at the end")
    elif summary["documents"] != index:
        failures.append(f"the summary counts {summary['documents']} documents, the run gave {index}")
    if mismatches:
        shown = ", ".join(f"pass {n}: {p}" for n, p in mismatches[:5])
        failures.append(f"{len(mismatches)} records differ from the first pass ({shown})")
    if status not in (0, 1):  # 1 only says that some documents failed, as they do in every pass
        failures.append(f"office-text exited with status {status}")
    return verdict(failures, "every record equal to the first pass")


if __name__ == "__main__":
    sys.exit(main())
