#!/usr/bin/env python3
"""Runs `selvarnfw` plain and with -v and checks that the plain run fits one screen
while -v still shows every step.

Plain: at most 50 lines; no two start-up groups without tasks on lines of their
own in a row (a run of them shares one line); the radio's channel times on the
radio's line. With -v: one line per start-up group and per channel time.

Usage: main_job_screen_check.py SELVARNFW
"""
import re
import subprocess
import sys

SCREEN_LINES = 50


def run(program, *args):
    done = subprocess.run([program, *args], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{program} {' '.join(args)} exited {done.returncode}")
    return done.stdout.splitlines()


def main():
    program = sys.argv[1]
    plain = run(program)
    verbose = run(program, "-v")
    faults = []
    if len(plain) > SCREEN_LINES:
        faults.append(f"{len(plain)} lines without -v, more than one screen ({SCREEN_LINES})")
    empty = [bool(re.search(r"start-up group \d+: no tasks$", line)) for line in plain]
    if any(a and b for a, b in zip(empty, empty[1:])):
        faults.append("two start-up groups without tasks on lines of their own in a row")
    if any(re.match(r"\s+\d+ MHz: on time", line) for line in plain):
        faults.append("a channel's radio time on a line of its own without -v")
    radio = [line for line in plain if "WLAN radio: on time" in line]
    if not radio or not re.search(r"channels \((\d+ MHz \d+ ms(, )?)+\)$", radio[0]):
        faults.append("no channel times on the radio's line")
    groups = [int(m.group(1)) for line in verbose for m in [re.search(r"\] start-up group (\d+)$", line)] if m]
    if groups != list(range(8)):
        faults.append(f"-v shows start-up groups {groups}, not 0 to 7 each on its line")
    if sum(bool(re.match(r"\s+\d+ MHz: on time \d+ ms$", line)) for line in verbose) != 3:
        faults.append("-v does not show the three channels' radio times each on its line")
    print("\n".join(plain))
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
