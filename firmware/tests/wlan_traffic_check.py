#!/usr/bin/env python3
"""Runs `selvarnfw` and checks the WLAN road's station and traffic lines against
what the host set up:

- the access point answers the probe to the host's own address (02:10:20:30:40:50);
- the BSS's self station is the one the host added before;
- the traffic to the AP station runs 10 frames a millisecond for 2 s, so 20000 frames
  are delivered, and the rate word's TPE rate is its low 9 bits;
- the host's statistics of that station count those frames and the 3 data frames sent
  up before on the first access category, none on the others.

Usage: wlan_traffic_check.py SELVARNFW
"""
import re
import subprocess
import sys

SELF_MAC = "02:10:20:30:40:50"
FRAMES_PER_MS = 10
TRAFFIC_MS = 2000


def find(out, pattern, faults, what):
    m = re.search(pattern, out, re.M)
    if not m:
        faults.append(f"no {what} line")
    return m


def main():
    done = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=False)
    out = done.stdout
    print(out)
    faults = [] if done.returncode == 0 else [f"exited {done.returncode}"]
    probe = find(out, r"WLAN scan: probe response from \S+ to (\S+), ", faults, "probe response")
    if probe and probe.group(1) != SELF_MAC:
        faults.append(f"probe response to {probe.group(1)}, not the host's {SELF_MAC}")
    self_sta = find(out, r"WLAN self station: status 0, index (\d+)$", faults, "self station")
    bss = find(out, r"WLAN BSS: status 0, bssIdx \d+, bssStaIdx (\d+), bssSelfStaIdx (\d+),", faults, "BSS")
    up = find(out, r"WLAN data: (\d+) frames at the access point", faults, "data")
    if self_sta and bss and bss.group(2) != self_sta.group(1):
        faults.append(f"BSS self station {bss.group(2)}, the host added {self_sta.group(1)}")
    rate = find(out, r"WLAN AP station (\d+): first rate word 0x([0-9a-f]{8}) \(TPE rate (\d+), (\d+) frames delivered\)$",
                faults, "AP station rate")
    stats = find(out, r"WLAN statistics of station (\d+): status (\d+), transmitted per AC (\d+) (\d+) (\d+) (\d+), ",
                 faults, "statistics")
    if rate:
        station, word, tpe, delivered = rate.group(1), int(rate.group(2), 16), int(rate.group(3)), int(rate.group(4))
        if bss and station != bss.group(1):
            faults.append(f"rate line of station {station}, the AP station is {bss.group(1)}")
        if tpe != word & 0x1FF:
            faults.append(f"TPE rate {tpe} is not the low 9 bits of 0x{word:08x}")
        if delivered != FRAMES_PER_MS * TRAFFIC_MS:
            faults.append(f"{delivered} frames delivered, {FRAMES_PER_MS * TRAFFIC_MS} expected")
    if stats and rate and up:
        station, status = stats.group(1), int(stats.group(2))
        per_ac = [int(stats.group(i)) for i in range(3, 7)]
        if station != rate.group(1):
            faults.append(f"statistics of station {station}, traffic went to {rate.group(1)}")
        if status != 0:
            faults.append(f"statistics status {status}")
        want = [FRAMES_PER_MS * TRAFFIC_MS + int(up.group(1)), 0, 0, 0]
        if per_ac != want:
            faults.append(f"transmitted per AC {per_ac}, expected {want}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
