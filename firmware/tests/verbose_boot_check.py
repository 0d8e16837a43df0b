#!/usr/bin/env python3
"""Runs `selvarnfw -v` and checks that each progress code is shown as it is written and
that the summary counts as warm boots the boots after start-up that reached their
last code (0x17).

Usage: verbose_boot_check.py SELVARNFW
"""
import re
import subprocess
import sys


def main():
    done = subprocess.run([sys.argv[1], "-v"], capture_output=True, text=True, check=False)
    out = done.stdout.splitlines()
    faults = [] if done.returncode == 0 else [f"exited {done.returncode}"]
    started = next((i for i, line in enumerate(out) if "start-up complete" in line), None)
    codes = [(i, m.group(1)) for i, line in enumerate(out) for m in [re.search(r"boot progress 0x([0-9a-f]{2})$", line)] if m]
    if started is None:
        faults.append("no start-up")
    if not codes or codes[0][1] != "06":
        faults.append("the cold boot's codes are not shown from 0x06 on")
    warm = sum(1 for i, code in codes if started is not None and i > started and code == "17")
    summary = [int(m.group(1)) for line in out for m in [re.search(r"; (\d+) warm boots after power collapse$", line)] if m]
    if not summary or summary[0] != warm or warm == 0:
        faults.append(f"summary counts {summary} warm boots, the log shows {warm}")
    print("\n".join(out[-12:]))
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
