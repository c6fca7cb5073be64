#!/usr/bin/env python3
"""A program that extracts a tree of documents, stopped and continued while
it runs, as job control stops and continues it: it must print exactly what
an undisturbed run prints, exit as that run exits, and never hang.

    job_control_test.py storm|terminal CORPUS [--copies N] -- PROGRAM ARGS... {tree}

The tree (N times the corpus's documents outside odd/, twice by default, as
symbolic links into the corpus: enough for a run that lasts while it is
stopped a few times) replaces the argument {tree}. First the program runs alone, for
the reference; then:

  storm     in a process group of its own, SIGTSTP and SIGCONT sent to that
            group every few milliseconds (what Ctrl-Z, fg and bg do, or a
            supervisor pausing the job);
  terminal  as a job of an interactive shell on a pseudo-terminal, sent
            Ctrl-Z and then `fg` over and over.

Exit status 0 when the disturbed run printed and exited as the reference
did, 1 otherwise, 77 without a corpus.
"""

import os
import pty
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time

BOUND_S = 120  # far above what the run takes: reaching it means a hang
COPIES = 4
DONE = b"DONE2="


def make_tree(corpus, root, copies):
    documents = []
    for folder, dirs, files in os.walk(corpus):
        dirs[:] = sorted(d for d in dirs if d != "odd")
        documents += [os.path.join(folder, f) for f in sorted(files) if "." in f and f.rsplit(".", 1)[1][:2] in
                      ("do", "xl", "pp", "po", "od", "ot")]
    for copy in range(copies):
        os.makedirs(os.path.join(root, str(copy)))
        for n, document in enumerate(documents):
            os.symlink(os.path.abspath(document),
                       os.path.join(root, str(copy), "%03d-%s" % (n, os.path.basename(document))))
    return copies * len(documents)


def storm(command, out_path):
    with open(out_path, "wb") as out:
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL, process_group=0)
    started, stops = time.monotonic(), 0
    while child.poll() is None and time.monotonic() - started < BOUND_S:
        try:
            os.killpg(child.pid, signal.SIGTSTP)
            stops += 1
            time.sleep(0.002)
            os.killpg(child.pid, signal.SIGCONT)
        except ProcessLookupError:
            break
        time.sleep(0.003)
    if child.poll() is None:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        return None, stops
    return child.returncode, stops


def read_for(fd, seconds, until):
    """What the terminal prints within `seconds`, stopping early at `until`."""
    got = b""
    end = time.monotonic() + seconds
    while until not in got and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    return got


def terminal(command, out_path):
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], dict(os.environ, PS1="$ ", TERM="dumb"))
    # One job, the marker inside it (the shell would run what follows a
    # stopped job at once); the marker it prints is not in the line it echoes.
    line = "(%s > %s 2>/dev/null; echo DONE$((1 + 1))=$?)\n" % (shlex.join(command), shlex.quote(out_path))
    os.write(fd, line.encode())
    started, stops, seen = time.monotonic(), 0, b""
    while DONE not in seen and time.monotonic() - started < BOUND_S:
        seen += read_for(fd, 0.05, DONE)
        if DONE in seen:
            break
        os.write(fd, b"\x1a")  # Ctrl-Z
        reply = read_for(fd, 5, b"Stopped")
        seen += reply
        if b"Stopped" in reply:
            stops += 1
            os.write(fd, b"fg\n")
    seen += read_for(fd, 1, b"\n")
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    text = seen.decode(errors="replace")
    if DONE.decode() not in text:
        return None, stops
    return int(text.split(DONE.decode())[-1].split()[0]), stops


def main():
    mode, corpus = sys.argv[1], sys.argv[2]
    options = sys.argv[3:sys.argv.index("--")]
    copies = int(options[options.index("--copies") + 1]) if "--copies" in options else 2
    template = sys.argv[sys.argv.index("--") + 1:]
    if not os.path.isdir(corpus):
        print("no corpus at %s: skipped" % corpus)
        return 77
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        count = make_tree(corpus, tree, copies)
        command = [tree if a == "{tree}" else a for a in template]
        reference = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out_path = os.path.join(work, "out")
        status, stops = (storm if mode == "storm" else terminal)(command, out_path)
        with open(out_path, "rb") as f:
            disturbed = f.read()
    print("%s: %d documents, stopped %d times, exit %s (alone: %d)" % (mode, count, stops, status,
                                                                      reference.returncode))
    failures = []
    if status is None:
        failures.append("still running after %d s: a hang" % BOUND_S)
    elif status != reference.returncode:
        failures.append("exit status %d, alone %d" % (status, reference.returncode))
    if status is not None and disturbed != reference.stdout:
        failures.append("printed %d bytes, alone %d" % (len(disturbed), len(reference.stdout)))
    if reference.returncode != 0 or not reference.stdout:
        failures.append("the undisturbed run did not succeed (exit %d)" % reference.returncode)
    if stops < 2:
        failures.append("stopped only %d times: the run ended too soon to test anything" % stops)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
