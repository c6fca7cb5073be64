#!/usr/bin/env python3
"""Compares office-text's text of every corpus document with LibreOffice's own
text of the same file, and prints per document and per family:

  recall  the share of LibreOffice's words that our text holds (words are
          runs of letters and digits, case-folded, counted as a multiset);
  visible the same recall with what the document holds only in elements no
          reader sees (below, "unseen") taken out of LibreOffice's text,
          whose export keeps deleted and moved-away text;
  no-gen  the same recall with what LibreOffice generates taken out of its
          text: the labels of numbered paragraphs and headings ("3.18 ",
          "1.."), the slide number of notes pages and today's date (fields it
          fills in as it converts), which the document does not store; for
          sheets, the recall against LibreOffice's CSV of each cell's value as
          stored ("1234.5" where "1,234.50" is shown): the index holds values
          as stored, and formatting them is no part of it;
  glued   tokens of our text that LibreOffice's text lacks but that are two
          of its words joined, each with a letter ("IntroductionThis"): two
          words that stand next to each other in LibreOffice's text, where
          our token has the word before them or the word after them beside
          it, so that "blog" is not taken for "b" and "log" from anywhere;
  lacking the tokens of our text, per 1,000, that LibreOffice's text (and for
          sheets its HTML export, which shows comments and sheet names)
          lacks: what it shows otherwise (a number as stored, "1234.5",
          where it shows "1,234.50"), leaves out (text in shapes) or never
          shows;
  unseen  those of the lacking tokens that the document holds only in
          elements no reader sees (field instructions, deleted text, drawing
          positions, formulas, shared-string indices, chart caches, anchors,
          comment dates, tracked changes), as often as it holds them there
          beyond their other occurrences: the members are read with Python's
          own ZIP reader, by the plug-in's patterns of plugin/families.h.

    scripts/fidelity.py                         # ../shared/corpus, build/release
    scripts/fidelity.py --only opendocument/ --show 10
    scripts/fidelity.py --json saved.json       # keep both texts of every document
    scripts/fidelity.py --from-json saved.json  # print the tables of a saved run again

LibreOffice runs headless (Debian's libreoffice-writer-nogui, -calc-nogui and
-impress-nogui), each worker with a user profile of its own in a temporary
folder: text documents are converted to text, sheets to CSV (every sheet) and
HTML, presentations and drawings to HTML, whose text is taken outside <head>,
each distinct paragraph once.
Documents LibreOffice cannot open or convert are listed and left out.
Not run by CI.
"""

import argparse
import collections
import concurrent.futures
import datetime
import fnmatch
import html
import html.parser
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")

# extension -> (family, LibreOffice conversion)
TEXT = "txt:Text (encoded):UTF8"
# Field separator, text delimiter, UTF-8, from line 1, -, -, quote text,
# detect special numbers, save as shown, formulas, remove space, all sheets.
CSV = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
# The same with each cell's value as stored, not as its format shows it
# ("1234.5", not "1,234.50"): the index holds values as stored.
CSV_STORED = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
HTML = "html"
# LibreOffice's text of a document is left out past this size: the corpus has
# shared-string and entity bombs, whose CSV would fill the disk and the memory.
LIMIT = 64 << 20
FAMILIES = {}
for exts, family, conversion in [
    ("docx dotx docm dotm", "word-processing", TEXT),
    ("xlsx xltx xlsm xltm", "spreadsheet", CSV),
    ("pptx ppsx potx pptm ppsm potm", "presentation", HTML),
    ("odt ott odm oth", "OpenDocument text", TEXT),
    ("ods ots", "OpenDocument spreadsheet", CSV),
    ("odp otp", "OpenDocument presentation", HTML),
    ("odg otg", "OpenDocument drawing", HTML),
]:
    for ext in exts.split():
        FAMILIES[ext] = (family, conversion)
# odc, odf, odb, odi: LibreOffice has no text export for charts, formulas,
# databases and images.

WORD = re.compile(r"[^\W_]+")
LETTER = re.compile(r"[^\W\d_]")


def words(text):
    # A soft hyphen stands inside a word (LibreOffice's text keeps it).
    return WORD.findall(text.replace("\xad", "").casefold())


# The label LibreOffice writes before a numbered paragraph or heading of its
# text export ("3.18 ", "1..", "iv. ", "b) "): numbering that the document
# does not store but the office program generates.
LABEL = re.compile(r"^[ \t]*(?:\d+(?:\.\d+)*\.*\)?|[ivxlcdm]+[.)]|[a-z][.)])(?=[ \t]|(?<=[.)])\S)",
                   re.MULTILINE | re.IGNORECASE)


# Fields LibreOffice fills in as it converts: the slide number of a notes page
# ("<number>") and the date of the day.
TODAY = datetime.date.today()
FIELDS = re.compile("|".join(re.escape(f) for f in [
    "<number>", f"{TODAY.month:02}/{TODAY.day:02}/{TODAY.year}", f"{TODAY:%B} {TODAY.day}, {TODAY.year}"]))


def ungenerated(text):
    return FIELDS.sub(" ", LABEL.sub(" ", text))


class HtmlText(html.parser.HTMLParser):
    """The character data of an HTML page outside head, style and script."""

    SKIP = {"head", "style", "script", "title"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.skip = 0
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag in self.SKIP:
            self.skip += 1
        elif tag in ("p", "br", "div", "td", "li", "h1", "h2", "h3", "h4", "h5", "h6"):
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in self.SKIP:
            self.skip = max(0, self.skip - 1)

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def limit_output():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def libreoffice_text(path, conversion, work):
    """LibreOffice's text of `path`, or None when it cannot convert it or its
    text is larger than LIMIT."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # A name LibreOffice cannot misread as an option or a URL.
    ext = os.path.splitext(path)[1]
    source = os.path.join(work, "document" + ext)
    shutil.copyfile(path, source)
    cmd = ["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--norestore",
           "--convert-to", conversion, "--outdir", out, source]
    # A group of its own: soffice starts soffice.bin, which a timeout must end too.
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                         preexec_fn=limit_output)
    try:
        p.wait(timeout=180)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        return None
    files = sorted(os.listdir(out))
    if not files or sum(os.path.getsize(os.path.join(out, n)) for n in files) >= LIMIT:
        return None
    texts = []
    for name in files:
        with open(os.path.join(out, name), encoding="utf-8", errors="replace") as f:
            data = f.read().lstrip("\ufeff")
        if conversion == HTML:
            p = HtmlText()
            p.feed(data)
            # A master page's text stands on every slide of the export, and
            # each slide again on its notes page: every paragraph counts once.
            # The export writes the generator of an embedded object (a chart)
            # as a paragraph of its own: no text of the document.
            paragraphs = (" ".join(line.split()) for line in "".join(p.parts).split("\n"))
            data = "\n".join(dict.fromkeys(t for t in paragraphs if "LibreOffice_project/" not in t))
        elif conversion in (CSV, CSV_STORED):
            data = data.replace(",", " ")  # a separator, never part of a word
        texts.append(data)
    return "\n".join(texts)


def our_text(path, office_text):
    r = subprocess.run([office_text, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    return r.stdout.decode("utf-8", errors="replace") if r.returncode == 0 else None


def unseen(ours, seen):
    """(our token count, Counter of our tokens whose word `seen` lacks)."""
    ours_words = words(ours)
    known = set(words(seen))
    return len(ours_words), collections.Counter(w for w in ours_words if w not in known)


def family_patterns():
    """extension -> the member patterns the plug-in reads, from plugin/families.h."""
    with open(os.path.join(ROOT, "plugin", "families.h")) as f:
        source = f.read()
    patterns = {}
    for exts, members in re.findall(r"\{DocumentKind::\w+,\s*\{([^{}]*)\},\s*\{([^{}]*)\}", source):
        for ext in re.findall(r'"([^"]+)"', exts):
            patterns[ext] = re.findall(r'"([^"]+)"', members)
    return patterns


PATTERNS = family_patterns()

# Elements whose character data, and everything inside them, no reader sees:
# field instructions, deleted and moved-away text, drawing positions, the
# fallback copy of alternate content, style ids, animation attributes,
# formulas, names and ranges, chart number caches, anchors, comment and
# change dates, tracked changes.
HIDDEN = {"w:instrText", "w:delInstrText", "w:delText", "w:moveFrom", "mc:Fallback", "a:tableStyleId",
          "p:attrName", "f", "definedName", "formula", "formula1", "formula2", "xm:f", "xm:sqref", "c:numCache",
          "c:numRef", "c:f", "xdr:from", "xdr:to", "xdr:ext", "xdr:pos", "text:tracked-changes"}
# The character data of a drawing's own elements (its offsets, alignments,
# sizes) but not that of the picture or text box inside it.
HIDDEN_PREFIXES = ("wp:", "wp14:")
TAG = re.compile(r"<(/?)([^\s/>!?]+)([^>]*?)(/?)>|<[!?][^>]*>|([^<]+)")
ATTRIBUTE = re.compile(r"""([\w:.-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')""")


def sources(path):
    """(seen, hidden): Counters of the words of the members the plug-in reads
    of `path`, by whether the element they stand in is one a reader sees; None
    when the file is no archive Python reads."""
    patterns = PATTERNS.get(os.path.splitext(path)[1][1:].lower(), [])
    seen, hidden = collections.Counter(), collections.Counter()
    try:
        archive = zipfile.ZipFile(path)
        names = [n for n in archive.namelist()
                 if any(fnmatch.fnmatch(n.lower(), p.lower()) for p in patterns)]
        members = [archive.read(n).decode("utf-8", errors="replace") for n in names]
    except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError, ValueError, EOFError):
        return None
    for member in members:
        stack = []  # (name, hidden)
        for m in TAG.finditer(member):
            closing, name, attributes, empty, text = m.groups()
            if text is not None:
                inside = bool(stack) and (stack[-1][1] or stack[-1][0].startswith(HIDDEN_PREFIXES))
                (hidden if inside else seen).update(words(html.unescape(text)))
            elif name is None:
                continue
            elif closing:
                while stack:
                    if stack.pop()[0] == name:
                        break
            else:
                attrs = {a: v1 if v1 is not None else v2 for a, v1, v2 in ATTRIBUTE.findall(attributes)}
                parent = stack[-1] if stack else ("", False)
                inside = (parent[1] or name in HIDDEN
                          # the shared-string index of a cell, not its text
                          or (name == "v" and parent[0] == "c" and parent[2:] == ("s",))
                          or (name == "dc:date" and any(e[0] in ("office:annotation", "office:change-info")
                                                        for e in stack))
                          or (name == "text:page-number" and any(e[0] == "presentation:notes" for e in stack)))
                if name == "sheet" and "name" in attrs:
                    seen.update(words(html.unescape(attrs["name"])))
                if not empty:
                    stack.append((name, inside) + ((attrs.get("t"),) if name == "c" else ()))
    return seen, hidden


def from_hidden(lacking, source):
    """Of the tokens LibreOffice's text lacks, those that stand only in
    elements no reader sees, as often as the document holds them there beyond
    their seen occurrences."""
    if source is None:
        return collections.Counter()
    seen, hidden = source
    found = collections.Counter()
    for w, n in lacking.items():
        if hidden[w] and n > seen[w]:
            found[w] = min(hidden[w], n - seen[w])
    return found


def visible(ours, theirs, source):
    """(words, those we hold) of LibreOffice's text less what the document
    holds only in elements no reader sees (its export keeps deleted text): a
    word that stands in such an element counts at most as often as the
    document has it elsewhere."""
    lo = collections.Counter(words(theirs))
    if source is not None:
        seen, hidden = source
        lo = collections.Counter({w: min(n, seen[w]) if hidden[w] else n for w, n in lo.items()})
    us = collections.Counter(words(ours))
    return sum(lo.values()), sum(min(n, us[w]) for w, n in lo.items())


def compare(ours, theirs):
    """(LibreOffice's word count, words we hold, missing Counter, glued list,
    LibreOffice's distinct words, those we hold)."""
    theirs_words = words(theirs)
    ours_words = words(ours)
    lo = collections.Counter(theirs_words)
    us = collections.Counter(ours_words)
    held = sum(min(n, us[w]) for w, n in lo.items())
    distinct_held = sum(1 for w in lo if w in us)
    missing = collections.Counter({w: n - us[w] for w, n in lo.items() if n > us[w]})
    # Two words of LibreOffice's text next to each other, with the word before
    # them and with the word after them: a token of ours that joins them is
    # glued where it stands after that word or before that one, and not a word
    # of a passage that LibreOffice leaves out ("webserver" in a note, while
    # the slides say "web server").
    t = [""] + theirs_words + [""]
    before = {(t[i - 1], t[i], t[i + 1]) for i in range(1, len(t) - 2)}
    after = {(t[i], t[i + 1], t[i + 2]) for i in range(1, len(t) - 2)}
    o = [""] + ours_words + [""]
    glued = {}
    for i in range(1, len(o) - 1):
        token = o[i]
        if token in lo or token in glued:
            continue
        for j in range(1, len(token)):
            a, b = token[:j], token[j:]
            if LETTER.search(a) and LETTER.search(b) and (
                    (o[i - 1], a, b) in before or (a, b, o[i + 1]) in after):
                glued[token] = f"{token} = {a}+{b}"
                break
    return sum(lo.values()), held, missing, list(glued.values()), len(lo), distinct_held


def measure(rel, args, work):
    path = os.path.join(args.corpus, rel)
    family, conversion = FAMILIES[os.path.splitext(rel)[1][1:].lower()]
    theirs = libreoffice_text(path, conversion, work)
    # What a sheet's reader sees beside its cells: comments, sheet names.
    seen = libreoffice_text(path, HTML, work) if conversion == CSV and theirs is not None else None
    stored = libreoffice_text(path, CSV_STORED, work) if conversion == CSV and theirs is not None else None
    ours = our_text(path, args.office_text)
    return {"file": rel, "family": family, "theirs": theirs, "seen": seen, "stored": stored, "ours": ours}


def documents(corpus, only):
    found = []
    for folder in sorted(os.listdir(corpus)):
        d = os.path.join(corpus, folder)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            rel = f"{folder}/{name}"
            if os.path.splitext(name)[1][1:].lower() in FAMILIES and (not only or only in rel):
                found.append(rel)
    return found


def run_all(args):
    docs = documents(args.corpus, args.only)
    base = tempfile.mkdtemp(prefix="fidelity.")
    works = [os.path.join(base, f"w{i}") for i in range(args.jobs)]
    for w in works:
        os.makedirs(w)
    results = []
    try:
        # One document per worker at a time: a profile serves one soffice.
        free = list(works)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            pending = {}
            queue = list(docs)
            while queue or pending:
                while queue and free:
                    w = free.pop()
                    pending[pool.submit(measure, queue.pop(0), args, w)] = w
                done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for f in done:
                    free.append(pending.pop(f))
                    results.append(f.result())
                    print(f"\r{len(results)}/{len(docs)}", end="", file=sys.stderr, flush=True)
        print(file=sys.stderr)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    results.sort(key=lambda r: r["file"])
    return results


def ratio(held, total):
    return held / total if total else 1.0


def per_1000(n, total):
    return 1000 * n / total if total else 0.0


def report(results, show, corpus):
    families = collections.OrderedDict()
    skipped = []
    print(f"{'document':<72} {'words':>7} {'recall':>7} {'visible':>7} {'distinct':>8} {'no-gen':>7} {'glued':>5} "
          f"{'lacking':>7} "
          f"{'unseen':>7}")
    for r in results:
        if r["theirs"] is None or r["ours"] is None:
            skipped.append((r["file"], f"LibreOffice cannot convert it, or its text exceeds {LIMIT >> 20} MiB" if r["theirs"] is None
                            else "office-text fails on it"))
            continue
        total, held, missing, glued, distinct, distinct_held = compare(r["ours"], r["theirs"])
        sheet = FAMILIES[os.path.splitext(r["file"])[1][1:].lower()][1] == CSV
        if sheet:
            # A value at the start of a row is no label; a value counts as stored.
            total2, held2, *_ = compare(r["ours"], r["stored"]) if r.get("stored") else (total, held)
        else:
            total2, held2, missing, *_ = compare(r["ours"], ungenerated(r["theirs"]))
        seen = r["theirs"] + "\n" + (r.get("seen") or "")
        tokens, lacking = unseen(r["ours"], seen)
        source = sources(os.path.join(corpus, r["file"]))
        hidden = from_hidden(lacking, source)
        total3, held3 = visible(r["ours"], r["theirs"], source)
        f = families.setdefault(r["family"], {"documents": 0, "total": 0, "held": 0, "glued": 0, "total2": 0, "held2": 0,
                                              "distinct": 0, "distinct_held": 0, "tokens": 0, "total3": 0, "held3": 0,
                                              "lacking": collections.Counter(),
                                              "unseen": collections.Counter(), "sheet": sheet})
        for key, n in (("documents", 1), ("total", total), ("held", held), ("glued", len(glued)), ("total2", total2),
                       ("held2", held2), ("distinct", distinct), ("distinct_held", distinct_held), ("tokens", tokens),
                       ("total3", total3), ("held3", held3)):
            f[key] += n
        f["lacking"].update(lacking)
        f["unseen"].update(hidden)
        distinct_column = f"{ratio(distinct_held, distinct):>8.4f}" if sheet else f"{'':>8}"
        print(f"{r['file']:<72} {total:>7} {ratio(held, total):>7.4f} {ratio(held3, total3):>7.4f} {distinct_column} "
              f"{ratio(held2, total2):>7.4f} "
              f"{len(glued):>5} {per_1000(sum(lacking.values()), tokens):>7.2f} "
              f"{per_1000(sum(hidden.values()), tokens):>7.2f}")
        if show and (missing or glued or lacking):
            if missing:
                top = ", ".join(f"{w}×{n}" if n > 1 else w for w, n in missing.most_common(show))
                print(f"    missing: {top}")
            for g in glued[:show]:
                print(f"    glued: {g}")
            for label, found in (("lacking", lacking), ("unseen", hidden)):
                if found:
                    top = ", ".join(f"{w}×{n}" if n > 1 else w for w, n in found.most_common(show))
                    print(f"    {label}: {top}")
    print()
    print(f"{'family':<28} {'documents':>9} {'words':>8} {'recall':>7} {'visible':>7} {'distinct':>8} {'no-gen':>7} "
          f"{'glued':>5} "
          f"{'tokens':>8} {'lacking':>8} {'per 1000':>8} {'unseen':>6} {'per 1000':>8}")
    for name, f in families.items():
        distinct_column = f"{ratio(f['distinct_held'], f['distinct']):>8.4f}" if f["sheet"] else f"{'':>8}"
        lacking = sum(f["lacking"].values())
        hidden = sum(f["unseen"].values())
        print(f"{name:<28} {f['documents']:>9} {f['total']:>8} {ratio(f['held'], f['total']):>7.4f} "
              f"{ratio(f['held3'], f['total3']):>7.4f} {distinct_column} "
              f"{ratio(f['held2'], f['total2']):>7.4f} {f['glued']:>5} {f['tokens']:>8} {lacking:>8} "
              f"{per_1000(lacking, f['tokens']):>8.2f} {hidden:>6} {per_1000(hidden, f['tokens']):>8.2f}")
    print()
    for key in ("lacking", "unseen"):
        print(f"{key} tokens, the ten commonest of each family:")
        for name, f in families.items():
            top = ", ".join(f"{w}×{n}" if n > 1 else w for w, n in f[key].most_common(10))
            print(f"  {name}: {top or '-'}")
    if skipped:
        print()
        print("left out:")
        for rel, why in skipped:
            print(f"  {rel}: {why}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", default=CORPUS)
    ap.add_argument("--office-text", default=os.path.join(ROOT, "build", "release", "tools", "office-text"))
    ap.add_argument("--jobs", type=int, default=4, help="LibreOffice instances at once")
    ap.add_argument("--only", default="", help="only documents whose corpus path contains this")
    ap.add_argument("--show", type=int, default=5, help="missing words, glued and unseen tokens listed per document")
    ap.add_argument("--json", help="save both texts of every document here")
    ap.add_argument("--from-json", help="report a saved run instead of running")
    args = ap.parse_args()
    if args.from_json:
        with open(args.from_json) as f:
            results = json.load(f)
    else:
        if shutil.which("soffice") is None:
            sys.exit("soffice not found: apt-get install libreoffice-writer-nogui libreoffice-calc-nogui "
                     "libreoffice-impress-nogui")
        if not os.access(args.office_text, os.X_OK):
            sys.exit(f"{args.office_text} not found: cmake --preset release && cmake --build build/release")
        results = run_all(args)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, ensure_ascii=False, indent=1)
    report(results, args.show, args.corpus)


if __name__ == "__main__":
    main()
