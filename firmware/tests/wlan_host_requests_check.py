#!/usr/bin/env python3
"""Runs `selvarnfw -v` and holds the WLAN host driver's exchanges with the firmware
against what the HAL's messages define:

- the feature-capability exchange answers the firmware's 128-bit bitmap (four
  little-endian words, bit n in word n / 32): its 41 listed features 0-10, 12-14,
  19-24, 26-37, 39-44 and 46-48, never any other; bits 2 and 41 drop out together on
  hardware without 802.11ac, bit 34 on some RF transceivers;
- the control channel answers version 1.5.1.2 and a build identifier of 20
  characters; the HAL's start answers HAL version 2.1.5.1 (bytes 2, 1, 5, 1) and a
  build identifier;
- every request the road makes is answered with status 0, in the road's order: the
  join, the configuration of the host's own station, the link-layer statistics'
  set-up, the scan's init, each channel's start and end (channels 1, 6 and 11, a
  start and its end in turn) and the finish.

Usage: wlan_host_requests_check.py SELVARNFW
"""
import re
import subprocess
import sys

FEATURES = [0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 14, 19, 20, 21, 22, 8, 23, 27, 24, 32, 26, 28, 29, 30, 31, 34, 33,
            35, 36, 37, 39, 40, 41, 42, 43, 44, 47, 48, 46]
REQUESTS = ["join", "own station configured", "link-layer statistics set", "INIT_SCAN_RSP"] + [
    f"{kind} channel {c}" for c in (1, 6, 11) for kind in ("START_SCAN_RSP", "END_SCAN_RSP")] + ["FINISH_SCAN_RSP"]


def words(bits):
    out = [0, 0, 0, 0]
    for b in bits:
        out[b // 32] |= 1 << (b % 32)
    return out


def main():
    done = subprocess.run([sys.argv[1], "-v"], capture_output=True, text=True, check=False)
    print(done.stdout)
    faults = [] if done.returncode == 0 else [f"exited {done.returncode}"]
    assert len(set(FEATURES)) == 41
    allowed = []
    for no_11ac in (False, True):
        for no_34 in (False, True):
            bits = set(FEATURES) - ({2, 41} if no_11ac else set()) - ({34} if no_34 else set())
            allowed.append(words(bits))
    caps = re.findall(r"\] WLAN firmware capabilities: ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$",
                      done.stdout, re.M)
    if len(caps) != 1:
        faults.append(f"{len(caps)} capability lines")
    elif [int(w, 16) for w in caps[0]] not in allowed:
        faults.append(f"firmware capabilities {' '.join(caps[0])}, expected one of "
                      + "; ".join(" ".join(f"{w:08x}" for w in a) for a in allowed))
    version = re.findall(r"\] (?:\"WLAN_CTRL\" open by the host, )?control channel version (\S+?),?$", done.stdout,
                         re.M)
    if version != ["1.5.1.2"]:
        faults.append(f"control channel versions {version}, expected 1.5.1.2")
    build = re.findall(r"\] (?:.*control channel version \S+, )?build (.*)$", done.stdout, re.M)
    if len(build) != 1 or not re.fullmatch(r"\S{20}", build[0]):
        faults.append(f"control channel builds {build}, expected one identifier of 20 characters")
    start = re.findall(r"\] WLAN start: status 0, HAL version (\S+), build (\S+)$", done.stdout, re.M)
    if [v for v, _ in start] != ["2.1.5.1"]:
        faults.append(f"HAL start answers {start}, expected status 0 and HAL version 2.1.5.1 with a build")
    answers = re.findall(r"\] WLAN (join|own station configured|link-layer statistics set|INIT_SCAN_RSP|"
                         r"(?:START|END)_SCAN_RSP channel \d+|FINISH_SCAN_RSP): status (\d+)", done.stdout)
    if [what for what, _ in answers] != REQUESTS:
        faults.append(f"answers {[what for what, _ in answers]}, expected {REQUESTS}")
    for what, status in answers:
        if status != "0":
            faults.append(f"{what}: status {status}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
