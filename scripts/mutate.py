#!/usr/bin/env python3
"""One-at-a-time source mutations, each rebuilt and run against a test label.

Used by scripts/mutate.sh; see README.md ("Probing the tests with mutations").

For every mutant: the file is changed in place (one edit on one line), the
build tree is rebuilt, the tests carrying LABEL run, and the file is put back
byte for byte before the next one (also on Ctrl-C). A mutant is
  killed    when a test fails or times out,
  survived  when every test passes,
  skipped   when it does not build (nothing learned).
Survivors are printed with their line so the test that should have caught
them can be found.
"""
import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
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
# name holds LOG/Log/log, TRACE or DBG, and the printf family) are not mutated.
SKIP_LINE = re.compile(
    r"^\s*(#|//|\*|/\*)|static_assert|\b\w*(LOG|Log|log_|TRACE|DBG)\w*\s*\(|"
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
    rc, out = run(["ctest", "--test-dir", build, "-L", label, "--show-only=json-v1"], 120)
    if rc != 0:
        return []
    try:
        tests = json.loads(out[out.index("{"):])["tests"]
    except (ValueError, KeyError):
        return []
    names = {os.path.basename(t["command"][0]) for t in tests if t.get("command")}
    rc, out = run(["ninja", "-C", build, "-t", "targets", "all"], 120)
    known = {line.split(":")[0] for line in out.splitlines()}
    return sorted(n for n in names if n in known)


def run(cmd, timeout):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, start_new_session=True)
        return p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        return 124, (e.stdout or b"").decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("label", help="ctest label regex (ctest -L)")
    ap.add_argument("count", nargs="?", type=int, default=40,
                    help="mutants to try (drawn evenly, fixed seed); 0 = all")
    ap.add_argument("--build", default=os.environ.get("MUTATE_BUILD", "build"))
    ap.add_argument("--lines", default=os.environ.get("MUTATE_LINES", ""),
                    help="only lines A-B")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("MUTATE_JOBS", "6")))
    ap.add_argument("--timeout", type=int, default=int(os.environ.get("MUTATE_TIMEOUT", "600")))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--list", action="store_true", help="print the mutants only")
    a = ap.parse_args()

    with open(a.file, "rb") as f:
        original = f.read()
    lines = original.decode("utf-8", errors="surrogateescape").splitlines(keepends=True)
    lo, hi = 1, len(lines)
    if a.lines:
        lo, hi = (int(x) for x in a.lines.split("-"))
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
    if a.count and len(cands) > a.count:
        rnd = random.Random(a.seed)
        cands = sorted(rnd.sample(cands, a.count), key=lambda c: c[0])
    if a.list:
        for no, name, new in cands:
            print(f"{a.file}:{no}: {name}: {new.strip()}")
        return 0

    def restore(*_):
        with open(a.file, "wb") as f:
            f.write(original)
    signal.signal(signal.SIGINT, lambda *x: (restore(), sys.exit(130)))
    signal.signal(signal.SIGTERM, lambda *x: (restore(), sys.exit(143)))

    build = ["cmake", "--build", a.build, "-j", str(a.jobs)]
    test = ["ctest", "--test-dir", a.build, "-L", a.label, "-j", str(a.jobs),
            "--stop-on-failure", "--timeout", str(a.timeout), "-Q"]
    # Only the programs the label's tests run are rebuilt (a full build relinks
    # every program of the tree); a tree whose test programs are not built yet is
    # built whole once, so that the label's tests are known.
    targets = label_targets(a.build, a.label)
    if not targets:
        rc, out = run(build, 3600)
        if rc != 0:
            print("the unmutated tree does not build:\n" + out[-3000:])
            return 2
        targets = label_targets(a.build, a.label)
    if targets:
        build = build + ["--target"] + targets
    rc, out = run(build, 3600)
    if rc != 0:
        print("the unmutated tree does not build:\n" + out[-3000:])
        return 2
    rc, out = run(["ctest", "--test-dir", a.build, "-L", a.label, "-N"], 60)
    total = re.search(r"Total Tests:\s*(\d+)", out)
    if not total or total.group(1) == "0":
        print(f"no test carries label {a.label!r}")
        return 2
    rc, out = run(test, a.timeout * 4)
    if rc != 0:
        print("the unmutated tree fails its tests:\n" + out[-3000:])
        return 2
    killed, survived, skipped = [], [], []
    try:
        for i, (no, name, new) in enumerate(cands, 1):
            mutated = lines[:no - 1] + [new] + lines[no:]
            with open(a.file, "wb") as f:
                f.write("".join(mutated).encode("utf-8", errors="surrogateescape"))
            t0 = time.time()
            brc, bout = run(build, 3600)
            if brc != 0:
                state = "skipped"
                skipped.append((no, name, new))
            else:
                trc, _ = run(test, a.timeout * 4)
                state = "killed" if trc != 0 else "survived"
                (killed if trc != 0 else survived).append((no, name, new))
            restore()
            print(f"[{i}/{len(cands)}] {state:8} {a.file}:{no} {name} "
                  f"({time.time() - t0:.0f} s)", flush=True)
    finally:
        restore()
        run(build, 3600)
    print(f"\n{a.file} against label {a.label}: {len(killed)} killed, "
          f"{len(survived)} survived, {len(skipped)} did not build")
    for no, name, new in survived:
        print(f"  survived {a.file}:{no} {name}: {new.strip()}")
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
