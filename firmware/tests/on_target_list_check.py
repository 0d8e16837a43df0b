#!/usr/bin/env python3
"""Runs `selvarnfw -v` and reads the list of on-target tests the host's test tool asked
for over diag (subsystem 75, code 0x702, mode 1):

- the head "on-target tests (N):" is followed by exactly N entries, each "INDEX NAME";
- every entry carries its registry index, so the entries are numbered 0 to N - 1 in
  the order the list gives them, and no name is empty or repeated;
- the sample tests are registered at start-up as the last suite, in this order:
  "[SAMPLE] Dummy Test Function One" ... "[SAMPLE] Remove dummy tests" (ten tests);
  every other test belongs to this processor's suites and carries its "[KVT]" prefix;
- the plain run's summary counts the same N tests.

Usage: on_target_list_check.py SELVARNFW
"""
import re
import subprocess
import sys

SAMPLES = ["[SAMPLE] Dummy Test Function One", "[SAMPLE] Dummy Test Function Two",
           "[SAMPLE] Dummy Test Function Three", "[SAMPLE] Dummy Test Function Four", "[SAMPLE] Dummy Test Spinner",
           "[SAMPLE] Dummy Qev Test", "[SAMPLE] Test Sleep Function", "[SAMPLE] Test Fail After N Iters Function",
           "[SAMPLE] Add dummy tests", "[SAMPLE] Remove dummy tests"]
ENTRY = re.compile(r"^ {15}([ \d]{3}) (.+)$")


def run(*args):
    done = subprocess.run([sys.argv[1], *args], capture_output=True, text=True, check=False)
    print(done.stdout)
    if done.returncode != 0:
        sys.exit(f"FAULT: selvarnfw {' '.join(args)} exited {done.returncode}")
    return done.stdout.splitlines()


def main():
    faults = []
    lines = run("-v")
    heads = [i for i, line in enumerate(lines) if re.search(r"\] on-target tests \(\d+\):$", line)]
    if len(heads) != 1:
        sys.exit(f"FAULT: {len(heads)} heads of the on-target test list")
    count = int(re.search(r"\((\d+)\):$", lines[heads[0]]).group(1))
    entries = []
    for line in lines[heads[0] + 1:]:
        m = ENTRY.match(line)
        if not m:
            break
        entries.append((int(m.group(1)), m.group(2)))
    names = [name for _, name in entries]
    if len(entries) != count:
        faults.append(f"{len(entries)} entries listed, the head says {count}")
    if [index for index, _ in entries] != list(range(len(entries))):
        faults.append(f"indices {[index for index, _ in entries]}, expected 0 to {len(entries) - 1} in order")
    if len(set(names)) != len(names):
        faults.append("a name is listed twice")
    if names[-len(SAMPLES):] != SAMPLES:
        faults.append(f"the list ends with {names[-len(SAMPLES):]}, expected the sample tests {SAMPLES}")
    others = [name for name in names[:-len(SAMPLES)] if not re.fullmatch(r"\[KVT\]\S.*", name)]
    if others:
        faults.append(f"tests without the processor's prefix: {others}")
    plain = [line.strip() for line in run() if "on-target tests listed" in line]
    if plain != [f"diag: {count} on-target tests listed (-v lists them)"]:
        faults.append(f"the plain summary says {plain}, the list has {count}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
