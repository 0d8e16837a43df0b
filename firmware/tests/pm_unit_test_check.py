#!/usr/bin/env python3
"""Runs `selvarnfw --pm-unit-test` and compares its votes and checks, line by line,
with the list in pm_unit_test_expected.txt (which says why each failing check fails).

Its start lines are the manager's own ("pm_tf_main: test size: N, loop: 1", then
"pm_tf_main: mode: I, override: 0" for each step the harness listed).

Usage: pm_unit_test_check.py SELVARNFW EXPECTED_FILE
"""
import re
import subprocess
import sys


def reported(text):
    """The run's votes, task ends and checks, in the expected file's form (no reasons)."""
    out = []
    for line in text.splitlines():
        m = re.search(r"pm_(bt|wlan)_unit_test: mode: (\d+), override: \d+", line)
        if m:
            out.append(f"{m.group(1)} vote 0x{int(m.group(2)):08X}")
            continue
        m = re.search(r"pm_(bt|wlan)_unit_test: (?:BT|WLAN) testing ended", line)
        if m:
            out.append(f"{m.group(1)} ended")
            continue
        m = re.search(r"resouce (\S+?),(?: set: (\d))? test result: (\d)$", line)
        if m:
            name = m.group(1) + (f" set{m.group(2)}" if m.group(2) else "")
            out.append(("pass " if m.group(3) == "1" else "FAIL ") + name)
    return out


def expected(path):
    out = []
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        words = line.split()
        if words[0] == "FAIL":
            if len(words) < 3:
                sys.exit(f"{path}: a failing check without its reason: {line}")
            words = words[:-1]
        out.append(" ".join(words))
    return out


def main():
    program, path = sys.argv[1], sys.argv[2]
    run = subprocess.run([program, "--pm-unit-test"], capture_output=True, text=True, timeout=600)
    got, want = reported(run.stdout), expected(path)
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            print(run.stdout + run.stderr)
            sys.exit(f"line {i + 1} of the report: {g!r}, expected {w!r} (exit {run.returncode})")
    if len(got) != len(want):
        print(run.stdout + run.stderr)
        sys.exit(f"{len(got)} report lines, expected {len(want)} (exit {run.returncode})")
    # The program holds its run against the same list: a clean run exits with 0.
    if run.returncode != 0:
        print(run.stdout + run.stderr)
        sys.exit(f"selvarnfw --pm-unit-test exited with {run.returncode} on a run that matches the list")
    checks = [w for w in want if w.startswith(("pass", "FAIL"))]
    passes = sum(c.startswith("pass") for c in checks)
    # Its closing lines count the checks and the entries of the list; the log lines it
    # shows are the manager's messages without the log's own time-stamp prefix.
    closing = [f"power-manager unit test: {passes} checks passed, {len(checks) - passes} failed",
               f"power-manager unit test: all {len(want)} entries as expected"]
    timed = [line[line.index("] ") + 2:] for line in run.stdout.splitlines() if line.startswith("[")]
    # The head names the scripts' steps: each a vote, the last of each client its end.
    steps = sum(w.endswith(" ended") or " vote " in w for w in want)
    if f"power-manager unit test: {steps} steps" not in timed:
        print(run.stdout)
        sys.exit(f"no head line naming the {steps} steps")
    if timed[-2:] != closing:
        print(run.stdout)
        sys.exit(f"closing lines {timed[-2:]}, expected {closing}")
    shown = [line.strip() for line in run.stdout.splitlines() if line.startswith(" " * 15)]
    prefixed = [line for line in shown if re.search(r"0x[0-9A-Fa-f]{16}: ", line)]
    if len(shown) < len(want) or prefixed:
        print(run.stdout)
        sys.exit(f"{len(shown)} log lines shown, {len(prefixed)} with the log's prefix (first {prefixed[:1]})")
    # The manager's start lines name the list the harness gave: every step of the
    # script once, in order, with no override, played once.
    start = [line for line in shown if line.startswith("pm_tf_main: ")]
    want_start = [f"pm_tf_main: test size: {steps}, loop: 1"] + [
        f"pm_tf_main: mode: {i}, override: 0" for i in range(steps)]
    if start != want_start:
        print(run.stdout)
        sys.exit(f"start lines {start}, expected {want_start}")
    print(f"{len(checks)} checks as expected: {sum(c.startswith('pass') for c in checks)} pass, "
          f"{sum(c.startswith('FAIL') for c in checks)} fail for the reasons listed")


if __name__ == "__main__":
    main()
