#!/usr/bin/env python3
"""One-at-a-time source mutations, each rebuilt and run against a test label.

Used by scripts/mutate.sh; see README.md ("Probing the tests with mutations").

For every mutant: the file is changed in place (one edit on one line), the
build tree is rebuilt, the tests carrying LABEL run, and the file is put back
byte for byte before the next one (also on Ctrl-C). A mutant is
  killed    when a test fails or times out,
  survived  when every test passes,
  skipped   when it does not build, or builds the same object file byte for byte
            (nothing learned: the program is unchanged).
Survivors are printed with their line so the test that should have caught
them can be found.
"""
import argparse
import atexit
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Operators: (name, pattern, replacement). Patterns are applied to the code
# part of a line (string literals and comments masked out), one occurrence at
# a time.
BINARY_SWAPS = [
    ("lt->le", r"(?<=\s)<(?=\s)", "<="),
    ("le->lt", r"(?<=\s)<=(?=\s)", "<"),
    ("gt->ge", r"(?<=\s)>(?=\s)", ">="),
    ("ge->gt", r"(?<=\s)>=(?=\s)", ">"),
    ("eq->ne", r"(?<=\s)==(?=\s)", "!="),
    ("ne->eq", r"(?<=\s)!=(?=\s)", "=="),
    ("and->or", r"(?<=\s)&&(?=\s)", "||"),
    ("or->and", r"(?<=\s)\|\|(?=\s)", "&&"),
    ("true->false", r"\btrue\b", "false"),
    ("false->true", r"\bfalse\b", "true"),
    ("plus->minus", r"(?<=\s)\+(?=\s)", "-"),
    ("minus->plus", r"(?<=\s)-(?=\s)", "+"),
]
INT_LITERAL = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])")
# Comments, preprocessor lines, static assertions and log lines (any call whose
# name holds LOG/Log/log, TRACE or DBG, the FM log macro, and the printf family) are
# not mutated.
SKIP_LINE = re.compile(
    r"^\s*(#|//|\*|/\*)|static_assert|\b\w*(LOG|Log|log_|TRACE|DBG)\w*\s*\(|\bFM_MSG\s*\(|"
    r"\b(printf|fprintf|snprintf|puts)\s*\(|std::(cout|cerr)")
CALL_STATEMENT = re.compile(r"^(\s*)([A-Za-z_][\w:.>\-]*\s*\(.*\)\s*;)\s*$")
IF_COND = re.compile(r"\b(if|while)\s*\(")


def mask(line):
    """The line with string/char literals and trailing // comments blanked."""
    out, i, n = [], 0, len(line)
    while i < n:
        c = line[i]
        if c in "\"'":
            q, j = c, i + 1
            while j < n and line[j] != q:
                j += 2 if line[j] == "\\" else 1
            out.append(" " * (min(j, n - 1) - i + 1))
            i = j + 1
            continue
        if line.startswith("//", i) or line.startswith("/*", i):
            out.append(" " * (n - i))
            break
        out.append(c)
        i += 1
    return "".join(out)[:n]


def matching_paren(text, open_at):
    depth = 0
    for k in range(open_at, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def mutants_of_line(no, line):
    code = mask(line)
    if not code.strip() or SKIP_LINE.search(line):
        return
    for name, pat, rep in BINARY_SWAPS:
        for m in re.finditer(pat, code):
            yield (no, name, line[:m.start()] + rep + line[m.end():])
    # Declarations of array sizes and enums are shifted too: a survivor there
    # is worth a look as well.
    for m in INT_LITERAL.finditer(code):
        text = m.group(1)
        val = int(text, 16) if text[:2].lower() == "0x" else int(text, 10)
        new = (hex(val + 1) if text[:2].lower() == "0x" else str(val + 1))
        yield (no, "const+1", line[:m.start(1)] + new + line[m.end(1):])
    for m in IF_COND.finditer(code):
        o = code.index("(", m.start())
        c = matching_paren(code, o)
        if c < 0:
            continue
        yield (no, "negate-" + m.group(1),
               line[:o + 1] + "!(" + line[o + 1:c] + ")" + line[c:])
    cm = CALL_STATEMENT.match(code)
    if cm and not re.match(r"\s*(return|if|while|for|switch|case|else)\b", code) \
            and "=" not in code.split("(")[0]:
        yield (no, "drop-call", cm.group(1) + "(void)0; /* dropped */\n")
    rm = re.match(r"^(\s*)return\s+[^;]+;\s*$", code)
    if rm and not re.match(r"^\s*return\s+(true|false)\s*;", code):
        pass  # value returns are covered by the operators above


def label_targets(build, label):
    """Build targets of the programs the label's tests run, or [] for all."""
    names = set(label_programs(build, label))
    rc, out = run(["ninja", "-C", build, "-t", "targets", "all"], 120)
    known = {line.split(":")[0] for line in out.splitlines()}
    return sorted(n for n in names if n in known)


def own_tests(tests, label):
    """The tests that carry the label itself, not only as "also-tests:<label>" (tests
    of another folder's program that exercise the label's code too)."""
    def labels(t):
        for p in t.get("properties", []):
            if p.get("name") == "LABELS":
                return p.get("value") or []
        return []
    return [t for t in tests if t.get("name", "").endswith("_NOT_BUILT")
            or any(re.search(label, lab) for lab in labels(t) if not lab.startswith("also-tests:"))]


def label_programs(build, label, own=False):
    """Base names of the programs the label's tests run (own: only the programs that
    carry the label itself: their libraries are the label's sources)."""
    rc, out = run(["ctest", "--test-dir", build, "-L", label, "--show-only=json-v1"], 120)
    if rc != 0:
        return []
    try:
        tests = json.loads(out[out.index("{"):])["tests"]
    except (ValueError, KeyError):
        return []
    # A test program not built yet shows as one test "<program>_NOT_BUILT"; a test
    # that runs a program through a shell or script names it among its arguments.
    return sorted(p for p, _ in label_program_paths(own_tests(tests, label) if own else tests))


def label_program_paths(tests):
    """{(program base name, its directory in the build tree or "")} of the tests."""
    out = set()
    for t in tests:
        if t.get("name", "").endswith("_NOT_BUILT"):
            out.add((t["name"][:-len("_NOT_BUILT")], ""))
            continue
        cmd = t.get("command") or []
        if not cmd:
            continue
        progs = [a for a in cmd[1:] if os.path.isabs(a) and os.path.isfile(a) and os.access(a, os.X_OK)
                 and "." not in os.path.basename(a)]
        if os.path.basename(cmd[0]) in ("sh", "bash", "python3", "cmake") and progs:
            out.update((os.path.basename(a), os.path.dirname(a)) for a in progs)
        else:
            out.add((os.path.basename(cmd[0]), os.path.dirname(cmd[0])))
    return out


def label_program_dirs(build, label):
    """Source folders of the label's programs (build-tree folder mapped to the source tree)."""
    rc, out = run(["ctest", "--test-dir", build, "-L", label, "--show-only=json-v1"], 120)
    if rc != 0:
        return {}
    try:
        tests = json.loads(out[out.index("{"):])["tests"]
    except (ValueError, KeyError):
        return {}
    root = os.getcwd()
    absb = os.path.abspath(build)
    return {p: os.path.join(root, os.path.relpath(d, absb)) for p, d in label_program_paths(own_tests(tests, label))
            if d and os.path.abspath(d).startswith(absb + os.sep)}


def run(cmd, timeout, cwd=None):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, start_new_session=True, cwd=cwd)
        return p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        return 124, (e.stdout or b"").decode(errors="replace")


def candidates(path, lines_range=""):
    with open(path, "rb") as f:
        original = f.read()
    lines = original.decode("utf-8", errors="surrogateescape").splitlines(keepends=True)
    lo, hi = 1, len(lines)
    if lines_range:
        lo, hi = (int(x) for x in lines_range.split("-"))
    cands = []
    in_block_comment = False
    for no in range(lo, min(hi, len(lines)) + 1):
        line = lines[no - 1]
        if in_block_comment:
            if "*/" in line:
                in_block_comment = False
            continue
        if line.lstrip().startswith("/*") and "*/" not in line:
            in_block_comment = True
            continue
        cands.extend(mutants_of_line(no, line))
    return original, lines, cands


def draw(cands, count, seed):
    if count and len(cands) > count:
        rnd = random.Random(seed)
        cands = sorted(rnd.sample(cands, count), key=lambda c: c[0])
    return cands


class Runner:
    """Builds the label's programs and runs its tests in one build tree."""

    def __init__(self, build, label, jobs, timeout):
        self.build_dir, self.label, self.timeout = build, label, timeout
        self.build_all = ["cmake", "--build", build, "-j", str(jobs)]
        self.build = list(self.build_all)
        self.test = ["ctest", "--test-dir", build, "-L", label, "-j", str(jobs),
                     "--stop-on-failure", "--timeout", str(timeout), "-Q"]

    def prepare(self):
        """None when the unmutated tree builds and passes, else the reason."""
        # Only the programs the label's tests run are rebuilt (a full build relinks
        # every program of the tree); a tree whose test programs are not built yet is
        # built whole once, so that the label's tests are known.
        targets = label_targets(self.build_dir, self.label)
        if not targets:
            rc, out = run(self.build, 3600)
            if rc != 0:
                return "the unmutated tree does not build:\n" + out[-3000:]
            targets = label_targets(self.build_dir, self.label)
        if targets:
            self.build = self.build + ["--target"] + targets
        rc, out = run(self.build, 3600)
        if rc != 0:
            return "the unmutated tree does not build:\n" + out[-3000:]
        rc, out = run(["ctest", "--test-dir", self.build_dir, "-L", self.label, "-N"], 60)
        total = re.search(r"Total Tests:\s*(\d+)", out)
        if not total or total.group(1) == "0":
            return f"no test carries label {self.label!r}"
        rc, out = run(self.test, self.timeout * 4)
        if rc != 0:
            # Some tests need more than their programs (the guards' fixture libraries):
            # once with the whole tree built.
            brc, bout = run(self.build_all, 3600)
            if brc != 0:
                return "the unmutated tree does not build:\n" + bout[-3000:]
            rc, out = run(self.test, self.timeout * 4)
        if rc != 0:
            return "the unmutated tree fails its tests:\n" + out[-3000:]
        return None

    def mutate(self, path, original, lines, cands, show=print, obj=None):
        """(killed, survived, skipped) lists of (line, operator, new text). With the
        object file the source compiles to (relative to the build tree), a mutant whose
        object comes out byte for byte as the unmutated one (a line the preprocessor
        leaves out on this host, a static assertion that still holds) changes no program:
        it is skipped like one that does not build."""
        obj_path = os.path.join(self.build_dir, obj) if obj else None

        def digest():
            try:
                with open(obj_path, "rb") as f:
                    return hashlib.sha256(f.read()).hexdigest()
            except OSError:
                return None
        baseline = digest() if obj_path else None

        def restore(*_):
            with open(path, "wb") as f:
                f.write(original)
        signal.signal(signal.SIGINT, lambda *x: (restore(), sys.exit(130)))
        signal.signal(signal.SIGTERM, lambda *x: (restore(), sys.exit(143)))
        killed, survived, skipped = [], [], []
        try:
            for i, (no, name, new) in enumerate(cands, 1):
                mutated = lines[:no - 1] + [new] + lines[no:]
                with open(path, "wb") as f:
                    f.write("".join(mutated).encode("utf-8", errors="surrogateescape"))
                t0 = time.time()
                brc, _ = run(self.build, 3600)
                if brc != 0:
                    state = "skipped"
                    skipped.append((no, name, new))
                elif baseline is not None and digest() == baseline:
                    state = "same-obj"
                    skipped.append((no, name, new))
                else:
                    trc, _ = run(self.test, self.timeout * 4)
                    state = "killed" if trc != 0 else "survived"
                    (killed if trc != 0 else survived).append((no, name, new))
                restore()
                show(f"[{i}/{len(cands)}] {state:8} {path}:{no} {name} ({time.time() - t0:.0f} s)")
        finally:
            restore()
            run(self.build, 3600)
        return killed, survived, skipped


# ---- sweep by label -------------------------------------------------------------

SOURCE_RULE = re.compile(r"^build (\S+\.o): C(?:XX)?_COMPILER__(\S+)_[A-Za-z]+ (\S+)")


def library_sources(build):
    """{library target: [(source path, object path)]} from the build tree's ninja file."""
    out = {}
    with open(os.path.join(build, "build.ninja")) as f:
        for line in f:
            m = SOURCE_RULE.match(line)
            if m:
                out.setdefault(m.group(2), []).append((m.group(3), m.group(1)))
    return out


EXECUTABLE_RULE = re.compile(r"^# Object build statements for EXECUTABLE target (\S+)")
FOLDER_ALL_RULE = re.compile(r"^build (\S+)/all: phony(.*)")


def tools_outside_default_build(build):
    """Executables the default build does not make (EXCLUDE_FROM_ALL): tools no test
    program links or runs, so no test of any label can catch a mutant in them."""
    executables, default = set(), set()
    with open(os.path.join(build, "build.ninja")) as f:
        for line in f:
            m = EXECUTABLE_RULE.match(line)
            if m:
                executables.add(m.group(1))
                continue
            m = FOLDER_ALL_RULE.match(line)
            if m:
                default.update(os.path.basename(t) for t in m.group(2).split())
    return executables - default


def label_files(build, label, root):
    """Non-test sources of 100 lines or more of the libraries whose test programs the
    label runs (tools outside the default build left out): [(source relative to root,
    object path in the build tree)]."""
    libs = library_sources(build)
    for tool in tools_outside_default_build(build):
        libs.pop(tool, None)
    tracked = set(subprocess.run(["git", "ls-files"], cwd=root, capture_output=True, text=True).stdout.split())
    dirs = label_program_dirs(build, label)

    def usable(pairs, folder=None):
        """(sources of 100 lines or more, shorter ones) among the pairs."""
        long_, short = [], []
        for src, obj in pairs:
            rel = os.path.relpath(src, root)
            # Sources only: generated files and those outside the tree are left out.
            if rel not in tracked or re.search(r"_(test|fuzz|bench)\.c", rel) or "/testing/" in rel:
                continue
            if folder is not None and os.path.dirname(rel) != folder:
                continue
            with open(src, "rb") as f:
                (long_ if f.read().count(b"\n") >= 100 else short).append((rel, obj))
        return long_, short

    files, small = [], []
    for program in label_programs(build, label, own=True):
        lib = program[:-len("_tests")] if program.endswith("_tests") else None
        sources = libs.get(lib, [])
        if not sources and program in dirs:
            # No library of the program's name: the sources built in the program's own
            # folder (not its subfolders, which carry labels of their own).
            here = os.path.realpath(dirs[program])
            sources = [(src, obj) for srcs in libs.values() for src, obj in srcs
                       if os.path.dirname(os.path.realpath(src)) == here]
        mine, short = usable(sources)
        if len(mine) < 5 and lib:
            # A library most of whose sources another library compiles (the PHY's in the
            # HAL): the sources of the test program's own folder, wherever they are built.
            folder = next((os.path.dirname(os.path.relpath(src, root)) for src, _ in libs.get(program, [])), None)
            if folder is not None:
                mine += usable([p for pairs in libs.values() for p in pairs], folder)[0]
        files += mine
        small += short
    # A label whose sources are all short is swept over all of them; a source built
    # into several libraries is one file (its first object).
    seen = {}
    for rel, obj in sorted(files or small):
        seen.setdefault(rel, obj)
    return sorted(seen.items())


def coverage(cov_build, obj, source):
    """{line: count} of the source in the coverage tree after the label's tests ran, or
    None without coverage data."""
    cov_build = os.path.abspath(cov_build)
    gcda = os.path.join(cov_build, obj[:-2] + ".gcda")
    if not os.path.exists(os.path.join(cov_build, obj[:-2] + ".gcno")):
        return None
    # Without counters (no test ran the object) gcov reads every line as not run.
    rc, out = run(["gcov", "-t", "-o", os.path.dirname(gcda), gcda], 300, cwd=cov_build)
    counts, mine = {}, False
    for line in out.splitlines():
        parts = line.split(":", 2)
        if len(parts) < 3:
            continue
        count, no = parts[0].strip(), parts[1].strip()
        if no == "0":
            if parts[2].startswith("Source:"):
                # gcov names the source as the compiler saw it: relative to the tree.
                mine = os.path.realpath(os.path.join(cov_build, parts[2][7:])) == os.path.realpath(source)
            continue
        if mine and no.isdigit():
            c = count.rstrip("*")
            counts[int(no)] = 0 if c in ("#####", "=====") else (int(c) if c.isdigit() else -1)
    return counts


def equivalents(path, unreachable=False):
    """{(file, line, operator): reason} from the list of reviewed equivalent mutants; a
    reason starting "unreachable:" marks a survivor no test here can reach (it stays a
    survivor), returned only with unreachable=True."""
    out = {}
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            # "unreachable: FILE:LINE OP why" (or "FILE:LINE OP unreachable: why") notes a
            # survivor no test here can reach: it stays a survivor.
            lead = line.startswith("unreachable:")
            if lead:
                line = line[len("unreachable:"):].strip()
            where, op, reason = (line.split(None, 2) + ["", ""])[:3]
            if lead:
                reason = "unreachable: " + reason
            f, _, no = where.rpartition(":")
            if reason.startswith("unreachable:") == unreachable:
                out[(f, int(no), op)] = reason
    return out


def load_results(path):
    """Rows of the results file (one JSON object a line; a later row for the same
    label, file and seed replaces an earlier one, so branches merge by union)."""
    rows = {}
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.strip()
            if line:
                r = json.loads(line)
                key = (r["label"], r["file"], r["seed"])
                # Two branches' rows of one file and seed: the later sweep wins (rows
                # without a time are older; between those, tests only ever get added,
                # so the one that killed more is the later).
                if key not in rows or (r.get("when", ""), r["killed"]) >= (rows[key].get("when", ""), rows[key]["killed"]):
                    rows[key] = r
    return list(rows.values())


def save_results(results, path):
    with open(path, "w", encoding="utf-8") as f:
        for r in sorted(results, key=lambda r: (r["label"], r["seed"], r["file"])):
            f.write(json.dumps(r, sort_keys=True) + "\n")


def reclassify(results, eq):
    """Survivors listed as reviewed equivalents since their sweep count as equivalent."""
    for r in results:
        keep = []
        for x in r["survivors"]:
            reason = eq.get((r["file"], x["line"], x["op"]))
            if reason:
                r["equivalent"].append({"line": x["line"], "op": x["op"], "reason": reason})
            else:
                keep.append(x)
        r["survivors"] = keep
    return results


UNREACHABLE = equivalents(os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutation-equivalent.txt"),
                          unreachable=True)


def write_table(results, path, command):
    rows = ["# Mutation sweep by CTest label", "",
            "Written by `scripts/mutate.sh --sweep` (slow: not run in CI). A label's row is",
            "re-run with (LABEL and SEED from the table):", "",
            "    " + command, "",
            "`scripts/mutate.sh --write-table` rewrites this file from",
            "`scripts/mutation-results.jsonl` and the reviewed equivalents.", "",
            "A mutant is one edit on one line (see `scripts/mutate.py`), rebuilt and run against",
            "the label's tests (with those of other folders' programs that exercise its code,",
            "labelled `also-tests:<label>`): killed when a test fails, survived when all pass. Equivalent",
            "mutants (listed with their reason in `scripts/mutation-equivalent.txt`) change",
            "nothing a caller can see; \"not run\" marks a survivor whose line no test of the",
            "label executes (line coverage of `build-coverage/`; \"no code on the line\" marks",
            "a constant or declaration whose use lies elsewhere). Rate = killed / (mutants -",
            "equivalent); mutants that did not build, or that build their object file byte for",
            "byte as before (a line the preprocessor leaves out on this host, a static assertion",
            "that still holds; rows from 2027-01-02 18:20 on), are left out. Which lines of a label's",
            "files no test of the label runs: `scripts/mutate.sh --sweep LABEL --coverage-build",
            "build-coverage --report`. A sweep runs in a tree whose test programs are all",
            "built (`ctest -L` leaves out the tests of a program not built yet, and the tool",
            "refuses such a tree unless `--partial-tree` says the labels' programs are built).",
            "A sweep draws its files from the non-test sources of 100 lines or more of the",
            "libraries the label's programs test; tools the default build does not make",
            "(`EXCLUDE_FROM_ALL`: no test links or runs them) are not drawn.", "",
            "| label | seed | files | mutants | killed | equivalent | survivors | rate |",
            "|---|---|---|---|---|---|---|---|"]
    by_label = {}
    for r in results:
        by_label.setdefault((r["label"], r["seed"]), []).append(r)
    for label, seed in sorted(by_label):
        rs = by_label[(label, seed)]
        m = sum(r["mutants"] for r in rs)
        k = sum(r["killed"] for r in rs)
        e = sum(len(r["equivalent"]) for r in rs)
        rows.append(f"| {label} | {seed} | {len(rs)} | {m} | {k} | {e} | {m - k - e} | "
                    f"{100.0 * k / max(1, m - e):.0f} % |")
    rows += ["", "| label | file | mutants | killed | equivalent (reason) | survivors | seed |",
             "|---|---|---|---|---|---|---|"]
    for label, seed in sorted(by_label):
        for r in sorted(by_label[(label, seed)], key=lambda r: r["file"]):
            eq = "; ".join(f"{x['line']} {x['op']}: {x['reason']}" for x in r["equivalent"]) or "0"
            sv = "; ".join(f"{x['line']} {x['op']}" + (" (not run)" if x.get("not_run") else "")
                           + (" (unreachable here)" if (r["file"], x["line"], x["op"]) in UNREACHABLE else "")
                           + (" (no code on the line)" if x.get("no_code") else "")
                           for x in r["survivors"]) or "-"
            rows.append(f"| {label} | {r['file']} | {r['mutants']} | {r['killed']} | {len(r['equivalent'])}"
                        f"{': ' + eq if r['equivalent'] else ''} | {len(r['survivors'])}: {sv} | {r['seed']} |")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


def sweep_command(a):
    return (f"nice -n 19 scripts/mutate.sh --sweep LABEL --seed SEED "
            f"--files {a.files} --count {a.sweep_count} --jobs 2 --coverage-build build-coverage")


def label_pattern(label):
    """The ctest -L pattern of a label's tests: those that carry it, and those of other
    folders' programs that exercise its code ("also-tests:<label>")."""
    return f"^(also-tests:)?{re.escape(label)}$"


def ranges(numbers):
    """"3-5,9" for [3, 4, 5, 9]."""
    out, start = [], None
    for i, n in enumerate(numbers):
        if start is None:
            start = n
        if i + 1 == len(numbers) or numbers[i + 1] != n + 1:
            out.append(str(start) if start == n else f"{start}-{n}")
            start = None
    return ",".join(out)


def count_label(a, root, label, pattern):
    """Runs the label's tests in the coverage tree from cleared counters: "counted", or
    (said on the screen) "stop" when the tree does not configure, "failed" when the
    label's run did not pass."""
    why = configure_coverage(a, root, label_libraries(a.build, pattern))
    if why:
        print(why)
        return "stop"
    clear_counts(a.coverage_build)
    why = Runner(a.coverage_build, pattern, a.jobs, a.timeout).prepare()
    if why:
        print(f"{label}: coverage run failed: {why}")
        return "failed"
    return "counted"


def report(a, root):
    """Per label, how many of each sampled file's mutants lie on lines that no test of
    the label runs (coverage tree), the files with the most first."""
    for label in a.sweep:
        pattern = label_pattern(label)
        objects = label_files(a.build, pattern, root)
        state = count_label(a, root, label, pattern)
        if state == "stop":
            return 2
        if state == "failed":
            continue
        rows = []
        for rel, obj in objects:
            counts = coverage(a.coverage_build, obj, os.path.join(root, rel))
            _, _, cands = candidates(os.path.join(root, rel))
            if counts is None:
                rows.append((len(cands), len(cands), rel, "no coverage data"))
                continue
            dark = sorted({no for no, _, _ in cands if counts.get(no, -1) == 0})
            unrun = sum(1 for no, _, _ in cands if counts.get(no, -1) == 0)
            rows.append((unrun, len(cands), rel, ("lines " + ranges(dark)) if dark else ""))
        total = sum(r[1] for r in rows)
        unrun = sum(r[0] for r in rows)
        print(f"{label}: {len(rows)} files, {unrun} of {total} mutants on lines no test of the label runs", flush=True)
        for u, n, rel, note in sorted(rows, reverse=True):
            print(f"  {u:5d} / {n:5d} not run  {rel} {note}".rstrip(), flush=True)
    return 0


def unbuilt_programs(build):
    """Test programs of the tree that are not built: ctest lists each as one test
    "<program>_NOT_BUILT" that carries no label, so `ctest -L` leaves their tests out."""
    rc, out = run(["ctest", "--test-dir", build, "-N"], 120)
    return sorted(set(re.findall(r"Test\s+#\d+: (\S+)_NOT_BUILT", out)))


def sweep(a, root):
    missing = unbuilt_programs(a.build)
    if missing and not a.partial_tree:
        print(f"{len(missing)} test programs of {a.build} are not built ({', '.join(missing[:3])}"
              f"{', ...' if len(missing) > 3 else ''}): the tests they hold would count for no label. "
              "Build the whole tree, or build every program of the labels swept and pass --partial-tree.")
        return 2
    results_path = os.path.join(root, a.results)
    results = load_results(results_path)
    eq = equivalents(os.path.join(root, "scripts", "mutation-equivalent.txt"))
    command = sweep_command(a)
    for label in a.sweep:
        pattern = label_pattern(label)
        files = label_files(a.build, pattern, root)
        if not files:
            print(f"{label}: no library sources of 100 lines or more behind its tests")
            continue
        rnd = random.Random(f"{a.seed}:{label}")
        sample = sorted(rnd.sample(files, min(a.files, len(files))))
        print(f"{label}: {len(sample)} of {len(files)} files: {', '.join(f for f, _ in sample)}", flush=True)
        cov = False
        if a.coverage_build:
            state = count_label(a, root, label, pattern)
            if state == "stop":
                return 2
            cov = state == "counted"
        runner = Runner(a.build, pattern, a.jobs, a.timeout)
        why = runner.prepare()
        if why:
            print(f"{label}: {why}")
            continue
        for rel, obj in sample:
            path = os.path.join(root, rel)
            original, lines, cands = candidates(path)
            cands = draw(cands, a.count or 12, a.seed)
            killed, survived, skipped = runner.mutate(path, original, lines, cands,
                                                      show=lambda t: print("  " + t, flush=True), obj=obj)
            counts = coverage(a.coverage_build, obj, path) if cov else None
            row = {"label": label, "file": rel, "seed": a.seed, "when": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
                   "mutants": len(killed) + len(survived),
                   "killed": len(killed), "skipped": len(skipped), "equivalent": [], "survivors": []}
            for no, op, new in survived:
                reason = eq.get((rel, no, op))
                if reason:
                    row["equivalent"].append({"line": no, "op": op, "reason": reason})
                else:
                    s = {"line": no, "op": op, "text": new.strip()}
                    if counts is not None:
                        s["not_run"] = counts.get(no, -1) == 0
                        s["no_code"] = counts.get(no, -1) < 0
                    row["survivors"].append(s)
            results = [r for r in results if (r["label"], r["file"], r["seed"]) != (label, rel, a.seed)] + [row]
            save_results(results, results_path)
            write_table(results, os.path.join(root, a.table), command)
            print(f"  {rel}: {len(killed)} killed, {len(survived)} survived, {len(skipped)} did not build", flush=True)
    print("re-run with: " + command)
    return 0


def label_libraries(build, label):
    return sorted(p[:-len("_tests")] for p in label_programs(build, label) if p.endswith("_tests"))


def configure_coverage(a, root, libs):
    """Configures the coverage tree with these libraries (and those it had) compiled
    with --coverage; everything else builds as in the main tree (compiler cache)."""
    cache = os.path.join(a.coverage_build, "CMakeCache.txt")
    have = set()
    if os.path.exists(cache):
        m = re.search(r"^COVERAGE_TARGETS:STRING=(.*)$", open(cache).read(), re.M)
        have = set(filter(None, m.group(1).split(";"))) if m else set()
    if os.path.exists(cache) and set(libs) <= have:
        return None
    rc, out = run(["cmake", "-S", root, "-B", a.coverage_build, "-G", "Ninja",
                   "-DCOVERAGE_TARGETS=" + ";".join(sorted(have | set(libs))),
                   # Forked firmware tests write their counters through __gcov_dump, which
                   # only a weak reference names: without -u the linker leaves it out.
                   "-DCMAKE_EXE_LINKER_FLAGS=--coverage -Wl,-u,__gcov_dump"], 600)
    return None if rc == 0 else "the coverage tree does not configure:\n" + out[-3000:]


def clear_counts(tree):
    for dirpath, _, names in os.walk(tree):
        for n in names:
            if n.endswith(".gcda"):
                os.remove(os.path.join(dirpath, n))


def annotate(a, root):
    """Marks the recorded survivors of the labels whose lines no test of the label runs,
    from a coverage tree, without mutating anything."""
    results_path = os.path.join(root, a.results)
    results = load_results(results_path)
    for label in a.sweep:
        pattern = label_pattern(label)
        objects = dict(label_files(a.build, pattern, root))
        state = count_label(a, root, label, pattern)
        if state == "stop":
            return 2
        if state == "failed":
            continue
        for r in results:
            if r["label"] != label or r["file"] not in objects:
                continue
            counts = coverage(a.coverage_build, objects[r["file"]], os.path.join(root, r["file"]))
            if counts is None:
                print(f"{label}: no coverage data for {r['file']}")
                continue
            for x in r["survivors"]:
                x["not_run"] = counts.get(x["line"], -1) == 0
                x["no_code"] = counts.get(x["line"], -1) < 0
            print(f"{label}: {r['file']}: {sum(x['not_run'] for x in r['survivors'])} of "
                  f"{len(r['survivors'])} survivors on lines no test of the label runs", flush=True)
    save_results(results, results_path)
    write_table(results, os.path.join(root, a.table), a.command_line)
    return 0


def main():
    # Test programs write their captures under GoogleTest's temporary folder by fixed
    # names: a folder of this run's own keeps two runs of one program apart.
    os.environ["TEST_TMPDIR"] = tempfile.mkdtemp(prefix="mutate-")
    atexit.register(shutil.rmtree, os.environ["TEST_TMPDIR"], True)
    ap = argparse.ArgumentParser()
    ap.add_argument("file", nargs="?")
    ap.add_argument("label", nargs="?", help="ctest label regex (ctest -L)")
    ap.add_argument("count", nargs="?", type=int, default=None,
                    help="mutants to try (drawn evenly, fixed seed); 0 = all")
    ap.add_argument("--build", default=os.environ.get("MUTATE_BUILD", "build"))
    ap.add_argument("--lines", default=os.environ.get("MUTATE_LINES", ""),
                    help="only lines A-B")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("MUTATE_JOBS", "6")))
    ap.add_argument("--timeout", type=int, default=int(os.environ.get("MUTATE_TIMEOUT", "600")))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--list", action="store_true", help="print the mutants only")
    ap.add_argument("--sweep", type=lambda v: v.split(","), help="labels to sweep (comma-separated)")
    ap.add_argument("--files", type=int, default=5, help="files drawn per label in a sweep")
    ap.add_argument("--count", dest="sweep_count", type=int, default=12, help="mutants per file in a sweep")
    ap.add_argument("--coverage-build", default="", help="a --coverage build tree (scripts/mutate.sh --coverage)")
    ap.add_argument("--results", default="scripts/mutation-results.jsonl")
    ap.add_argument("--write-table", action="store_true",
                    help="only rewrite the table from the results and the reviewed equivalents")
    ap.add_argument("--table", default="MUTATION.md")
    ap.add_argument("--annotate", action="store_true",
                    help="with --sweep and --coverage-build: only mark the recorded survivors "
                         "that no test of the label runs")
    ap.add_argument("--partial-tree", action="store_true",
                    help="with --sweep: sweep although some test programs of the tree are not built")
    ap.add_argument("--report", action="store_true",
                    help="with --sweep and --coverage-build: per file of each label, the mutants "
                         "on lines no test of the label runs")
    a = ap.parse_args()
    root = os.getcwd()
    if a.write_table:
        path = os.path.join(root, a.results)
        results = reclassify(load_results(path), equivalents(os.path.join(root, "scripts", "mutation-equivalent.txt")))
        save_results(results, path)
        a.sweep, a.count = ["LABEL"], a.sweep_count
        write_table(results, os.path.join(root, a.table), sweep_command(a))
        return 0
    if a.sweep and a.report:
        return report(a, root)
    if a.sweep and a.annotate:
        a.command_line = sweep_command(a)
        return annotate(a, root)
    if a.sweep:
        a.count = a.sweep_count
        return sweep(a, root)
    if not a.file or not a.label:
        ap.error("FILE and LABEL, or --sweep LABELS")
    if a.count is None:
        a.count = 40

    original, lines, cands = candidates(a.file, a.lines)
    cands = draw(cands, a.count, a.seed)
    if a.list:
        for no, name, new in cands:
            print(f"{a.file}:{no}: {name}: {new.strip()}")
        return 0
    runner = Runner(a.build, a.label, a.jobs, a.timeout)
    why = runner.prepare()
    if why:
        print(why)
        return 2
    source = os.path.realpath(a.file)
    obj = next((o for pairs in library_sources(a.build).values() for src, o in pairs
                if os.path.realpath(src) == source), None)
    killed, survived, skipped = runner.mutate(a.file, original, lines, cands,
                                              show=lambda t: print(t, flush=True), obj=obj)
    print(f"\n{a.file} against label {a.label}: {len(killed)} killed, "
          f"{len(survived)} survived, {len(skipped)} did not build")
    for no, name, new in survived:
        print(f"  survived {a.file}:{no} {name}: {new.strip()}")
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
