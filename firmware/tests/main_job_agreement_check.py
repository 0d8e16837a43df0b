#!/usr/bin/env python3
"""Runs `selvarnfw` plain and with -v and holds the plain run's short lines against the
steps that -v shows one by one, and the summary against the lines it sums up.

Both runs play the same virtual-time road, so:
- every line is a timed one, a continuation of one (15 spaces) or the summary's;
  every timed line is "[%10.3f ms] ..." with times that never go back, and a line
  that both runs print alike is printed at the same virtual time;
- the summaries agree (only the diag line's "(-v lists them)" differs);
- the cold boot's line, the first after the image's load and before start-up group
  0, names the first and last of the codes -v shows before the first start-up group,
  and their count; each warm boot's line those of one warm
  boot (the codes up to its last code 0x17, the way down 0x16 left out), and the
  repeat counts add up to the summary's warm boots;
- the start-up groups' lines name the tasks -v shows in each group, and the groups
  without tasks are the ranges on the "no tasks" lines;
- the ports, the routers (with the servers -v lists), the ping, the control
  channel's version and build, the scan answers and the channels' radio times are
  those that -v shows on lines of their own;
- the summary's figures are those of the lines they come from: the start-up time,
  the coexistence band, the WLAN road's statuses and frame counts, the routers that
  heard HELLO, the HCI Reset's status, the number of on-target tests and of tasks,
  and the task switches.
The HCI Reset is answered by a Command Complete event (0x0E) with one command
credit, the Reset opcode 0x0C03 and status 0; the radio's channels 1, 6 and 11 are
tuned to 2407 + 5 x channel MHz; the first dump reads back the chip version the
board sets (0x20010000) and the second's work-queue 0 head is the start's WQ0 head.

Usage: main_job_agreement_check.py SELVARNFW
"""
import re
import subprocess
import sys

TIMED = re.compile(r"^\[ *(\d+\.\d{3}) ms\] (.*)$")


def run(program, *args):
    done = subprocess.run([program, *args], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{program} {' '.join(args)} exited {done.returncode}")
    return done.stdout.splitlines()


def timed(lines):
    out = []
    for line in lines:
        m = TIMED.match(line)
        if m:
            out.append((float(m.group(1)), m.group(2)))
    return out


def summary(lines):
    if "summary:" not in lines:
        return []
    return [line[2:] for line in lines[lines.index("summary:") + 1:]]


def one(pattern, texts, faults, what):
    found = [m for t in texts for m in [re.search(pattern, t)] if m]
    if len(found) != 1:
        faults.append(f"{len(found)} {what} lines, one expected")
        return None
    return found[0]


def check_times(name, lines, faults):
    last = 0.0
    in_summary = False
    for line in lines:
        # Timed lines, their continuations (15 spaces), the summary's head and its items.
        in_summary = in_summary or line == "summary:"
        if not (line.startswith("[") or line.startswith(" " * 15) or line == "summary:" or
                (in_summary and line.startswith("  ") and line[2:3] != " ")):
            faults.append(f"{name}: a line of no known form: {line!r}")
        if line.startswith("[") and not TIMED.match(line):
            faults.append(f"{name}: a timed line not in the \"[%10.3f ms] \" form: {line!r}")
        m = TIMED.match(line)
        if m and line.index("]") != 14:
            faults.append(f"{name}: the time is not ten characters wide: {line!r}")
        if m:
            t = float(m.group(1))
            if t < last:
                faults.append(f"{name}: time goes back from {last} to {t}: {line!r}")
            last = t


def boots_of_verbose(vt):
    """The codes -v shows before the first start-up group, and each warm boot's codes."""
    cold, warm, current, started = [], [], [], False
    for _, text in vt:
        m = re.fullmatch(r"boot progress 0x([0-9a-f]{2})", text)
        if text == "start-up group 0":
            started = True
        if "start-up complete" in text:
            started = "complete"
        if not m:
            continue
        code = int(m.group(1), 16)
        if started is False:
            cold.append(code)
        elif started == "complete":
            current.append(code)
            if code == 0x17:
                warm.append(current[1:] if current[0] == 0x16 else current)
                current = []
    return cold, warm


def check_boots(pt, vt, psum, faults):
    cold, warm = boots_of_verbose(vt)
    m = one(r"^cold boot, progress codes 0x([0-9a-f]{2}) \u2026 0x([0-9a-f]{2}) \((\d+) codes\)$",
            [t for _, t in pt], faults, "cold boot")
    if m and (not cold or [int(m.group(1), 16), int(m.group(2), 16), int(m.group(3))] != [cold[0], cold[-1], len(cold)]):
        faults.append(f"cold boot line {m.group(0)!r}; -v shows {len(cold)} codes "
                      f"{cold[:1]}..{cold[-1:]}")
    # The cold boot's codes come before start-up: its line is the first after the load.
    texts = [t for _, t in pt]
    if len(texts) < 3 or not texts[1].startswith("cold boot, ") or not texts[2].startswith("start-up group 0: "):
        faults.append(f"the run opens with {texts[:3]}, not the load, the cold boot and start-up group 0")
    lines = [m for _, t in pt
             for m in [re.fullmatch(r"warm boot after power collapse, progress codes 0x([0-9a-f]{2}) \u2026 "
                                    r"0x([0-9a-f]{2}) \((\d+) codes(?:, (\d+) times)?\)", t)] if m]
    if not lines:
        faults.append("no warm boot line")
    if any(m.group(4) == "1" for m in lines):
        faults.append("a single warm boot shown with its count")
    plain = []
    for m in lines:
        plain += [(int(m.group(1), 16), int(m.group(2), 16), int(m.group(3)))] * int(m.group(4) or 1)
    seen = [(w[0], w[-1], len(w)) for w in warm]
    if plain != seen:
        faults.append(f"the warm boot lines stand for {plain}, -v shows {seen}")
    counted = [int(m.group(1)) for s in psum for m in [re.search(r"; (\d+) warm boots after power collapse$", s)] if m]
    if counted != [len(plain)]:
        faults.append(f"the summary counts {counted} warm boots, the lines {len(plain)}")


def check_groups(pt, vt, faults):
    groups, current = {}, None
    for _, text in vt:
        m = re.fullmatch(r"start-up group (\d+)", text)
        if m:
            current = int(m.group(1))
            groups[current] = []
        m = re.fullmatch(r"  task \"([^\"]+)\" priority \d+, stack \d+ bytes", text)
        if m and current is not None:
            groups[current].append(m.group(1))
        m = re.fullmatch(r"  group (\d+) released \((\d+) tasks\)", text)
        if m and int(m.group(1)) != current:
            faults.append(f"group {m.group(1)} released inside group {current}")
    shown = {}
    for _, text in pt:
        m = re.fullmatch(r"start-up groups? (\d+)(?:-(\d+))?: (.*)", text)
        if not m:
            continue
        first, last = int(m.group(1)), int(m.group(2) or m.group(1))
        if m.group(2) and last <= first:
            faults.append(f"a range of groups {first}-{last}")
        for g in range(first, last + 1):
            shown[g] = [] if m.group(3) == "no tasks" else re.findall(r"\"([^\"]+)\"", m.group(3))
    if shown != groups:
        faults.append(f"the plain group lines show {shown}, -v {groups}")


def check_road(pt, vt, psum, vsum, faults):
    ptext, vtext = [t for _, t in pt], [t for _, t in vt]
    # The control channel: one line plain, its three parts on lines of their own with -v.
    ctrl = one(r"^\"WLAN_CTRL\" open by the host, control channel version (\d+\.\d+\.\d+\.\d+), build (\S+)$",
               ptext, faults, "control channel")
    start = one(r"^WLAN start: status (\d+), HAL version [\d.]+, build (\S+)$", ptext, faults, "WLAN start")
    if ctrl:
        for want in ("\"WLAN_CTRL\" open by the host", f"control channel version {ctrl.group(1)}",
                     f"build {ctrl.group(2)}"):
            if want not in vtext:
                faults.append(f"-v shows no line {want!r}")
        if start and start.group(2) != ctrl.group(2):
            faults.append(f"the control channel's build {ctrl.group(2)} is not the HAL's {start.group(2)}")
    # The two dumps.
    if "WLAN dump command 7: status 0, 4 reply bytes 20010000" not in ptext:
        faults.append("the chip version dump does not read back 0x20010000")
    wq0 = one(r"^WLAN WQ0: head:(0x[0-9a-f]+), tail:0x[0-9a-f]+, nr:0x[0-9a-f]+$", ptext, faults, "WQ0")
    heads = [m.group(1) for t in vtext for m in [re.search(r"WLAN log: .*\bWQ 0: (0x[0-9a-f]+) \((\d+)\)", t)] if m]
    if wq0 and heads != [wq0.group(1)]:
        faults.append(f"-v's work-queue dump shows WQ 0 heads {heads}, the start {wq0.group(1)}")
    if "WLAN dump command 19: status 0, 0 reply bytes" not in ptext:
        faults.append("no answer to the work-queue dump")
    # The scan: one line for channels that answer alike, each channel with -v.
    scan = one(r"^WLAN START_SCAN_RSP channels 1, 6, 11: (.*)$", ptext, faults, "scan")
    if scan:
        for ch in (1, 6, 11):
            if f"WLAN START_SCAN_RSP channel {ch}: {scan.group(1)}" not in vtext:
                faults.append(f"-v shows no scan answer of channel {ch} like the plain line's")
    radio = one(r"^WLAN radio: on time (\d+) ms, scan time (\d+) ms, 3 channels \((.*)\)$", ptext, faults, "radio")
    if radio:
        channels = re.findall(r"(\d+) MHz (\d+) ms", radio.group(3))
        if [int(mhz) for mhz, _ in channels] != [2407 + 5 * ch for ch in (1, 6, 11)]:
            faults.append(f"radio channels {channels}, not 2412, 2437 and 2462 MHz")
        vlines = [l.strip() for l in V_LINES if re.match(r"\s+\d+ MHz: on time \d+ ms$", l)]
        if vlines != [f"{mhz} MHz: on time {ms} ms" for mhz, ms in channels]:
            faults.append(f"-v's channel times {vlines}, the plain line's {channels}")
        if f"WLAN radio: on time {radio.group(1)} ms, scan time {radio.group(2)} ms, 3 channels" not in vtext:
            faults.append("-v's radio line differs from the plain one")
    # The WLAN road's summary line from its steps.
    bss = one(r"^WLAN BSS: status (\d+), bssIdx", ptext, faults, "BSS")
    data = one(r"^WLAN data: (\d+) frames at the access point, (\d+) in the host's ring$", ptext, faults, "data")
    stop = one(r"^WLAN stop: status (\d+)$", ptext, faults, "stop")
    assoc = one(r"^WLAN association: authentication status 0, association status 0, AID 1$", ptext, faults,
                "association")
    if start and bss and data and stop and assoc:
        want = (f"WLAN: start status {start.group(1)}, associated, BSS status {bss.group(1)}, data {data.group(1)} "
                f"frames up and {data.group(2)} down, stop status {stop.group(1)}")
        if want not in psum:
            faults.append(f"the summary has no {want!r}")
    if data and [int(data.group(1)), int(data.group(2))] != [3, 2]:
        faults.append(f"{data.group(0)!r}: the host sent 3 frames up and the access point 2 down")
    # Ports, routers and the ping.
    ports = one(r"^ports the firmware opened: (.*)$", ptext, faults, "ports")
    vports = [m.group(1) for t in vtext for m in [re.fullmatch(r"port \"(\S+)\" on edge 6 opened by the firmware", t)]
              if m]
    if ports and ports.group(1).split() != vports:
        faults.append(f"ports {ports.group(1).split()}, -v shows {vports}")
    routers = one(r"^routers (.*): (HELLO from the firmware|no HELLO), (\d+) servers each$", ptext, faults, "routers")
    vrouters = [m.groups() for t in vtext
                for m in [re.fullmatch(r"router (\w+) \(node (\d+)\): (HELLO from the firmware|no HELLO), (\d+) servers",
                                       t)] if m]
    if routers:
        names = re.findall(r"(\w+) \(node (\d+)\)", routers.group(1))
        want = [(n, node, routers.group(2), routers.group(3)) for n, node in names]
        if names != [("apps", "1"), ("modem", "2"), ("dsp", "3")] or vrouters != want:
            faults.append(f"routers line {routers.group(0)!r}; -v shows {vrouters}")
    servers = [l.strip() for l in V_LINES if l.startswith("               server {")]
    if routers and len(servers) != 3 * int(routers.group(3)):
        faults.append(f"-v lists {len(servers)} servers, the routers line {routers.group(3)} each of 3")
    ping = one(r"^apps: \"ping\" to \{0x0F, 0x0001\} at (\d+):0x([0-9a-f]+), \"pong\" from the firmware$", ptext,
               faults, "ping")
    if ping:
        if f"server {{0xf, 0x1}} at {ping.group(1)}:0x{ping.group(2)}" not in servers:
            faults.append("the ping went to a port no router lists for the ping service")
        for want in (f"apps: \"ping\" to {{0x0F, 0x0001}} at {ping.group(1)}:0x{ping.group(2)}",
                     "apps: \"pong\" from the firmware"):
            if want not in vtext:
                faults.append(f"-v shows no line {want!r}")
    hellos = sum(1 for r in vrouters if r[2] == "HELLO from the firmware")
    if f"IPC router: HELLO to {hellos} of 3 routers, ping answered with \"pong\"" not in psum:
        faults.append(f"the summary's router line does not count the {hellos} routers that heard HELLO")
    # Bluetooth.
    if "HCI command sent: 03 0C 00" not in ptext or "HCI event received: 0E 04 01 03 0C 00" not in ptext:
        faults.append("no Command Complete of the HCI Reset with status 0")
    if "Bluetooth: HCI Reset answered, status 0x00" not in psum:
        faults.append("the summary does not give the HCI Reset's status 0x00")
    # Coexistence.
    modem = one(r"^modem: WWAN state with an LTE uplink at (\d+) MHz to 1 client\(s\)$", ptext, faults, "modem")
    coex = one(r"^coexistence: LTE uplink (\d+) kHz, Bluetooth AFH range (\d+)\.\.(\d+), victim decision 0x[0-9a-f]+$",
               ptext, faults, "coexistence")
    if modem and coex:
        if int(coex.group(1)) != 1000 * int(modem.group(1)):
            faults.append(f"coexistence uplink {coex.group(1)} kHz, the modem sent {modem.group(1)} MHz")
        want = (f"coexistence: LTE uplink {coex.group(1)} kHz from the modem, Bluetooth AFH range "
                f"{coex.group(2)}..{coex.group(3)}")
        if want not in psum:
            faults.append(f"the summary has no {want!r}")
    # Start-up, on-target tests, tasks.
    complete = [t for t, text in pt if text == "\"rcinit:initgroups\": start-up complete"]
    if len(complete) != 1 or f"boot: start-up complete at {complete[0]:.3f} ms" not in psum:
        faults.append(f"the summary's start-up time is not that of the start-up line {complete}")
    listed = one(r"^on-target tests \((\d+)\):$", vtext, faults, "on-target tests")
    tests = [m.groups() for l in V_LINES for m in [re.fullmatch(r" {15}( *\d+) (\[.*)", l)] if m]
    if listed:
        n = int(listed.group(1))
        if len(tests) != n or len({int(i) for i, _ in tests}) != n:
            faults.append(f"-v lists {len(tests)} tests (ids {[i for i, _ in tests][:3]}...), its count says {n}")
        if f"diag: {n} on-target tests listed (-v lists them)" not in psum or f"diag: {n} on-target tests listed" not in vsum:
            faults.append(f"the summaries do not count the {n} tests -v lists")
    tasks_at = V_LINES.index(next(l for l in V_LINES if l.endswith("] tasks:"))) if any(
        l.endswith("] tasks:") for l in V_LINES) else None
    names = []
    if tasks_at is not None:
        for l in V_LINES[tasks_at + 1:]:
            m = re.fullmatch(r" {15}\"([^\"]+)\" priority \d+", l)
            if not m:
                break
            names.append(m.group(1))
    running = one(r"^running, every task waits between timer expiries \((\d+) task switches\)$", vtext, faults,
                  "running")
    kernel = [m.groups() for s in psum for m in [re.fullmatch(r"kernel: (\d+) tasks, every one waiting between timer "
                                                             r"expiries \((\d+) task switches\); \d+ warm boots after "
                                                             r"power collapse", s)] if m]
    if running and kernel != [(str(len(names)), running.group(1))]:
        faults.append(f"the summary's kernel line {kernel}; -v lists {len(names)} tasks, {running.group(1)} switches")


V_LINES = []


def main():
    global V_LINES
    program = sys.argv[1]
    plain = run(program)
    V_LINES = verbose = run(program, "-v")
    faults = []
    check_times("plain", plain, faults)
    check_times("-v", verbose, faults)
    pt, vt = timed(plain), timed(verbose)
    psum, vsum = summary(plain), summary(verbose)
    if len(psum) < 7:
        faults.append(f"a summary of {len(psum)} lines")
    if [s.replace(" (-v lists them)", "") for s in psum] != vsum:
        faults.append(f"the summaries differ: {psum} / {vsum}")
    # A line both runs print alike is printed at the same virtual time.
    vtimes = {}
    for t, text in vt:
        vtimes.setdefault(text, []).append(t)
    ptimes = {}
    for t, text in pt:
        ptimes.setdefault(text, []).append(t)
    for text, times in ptimes.items():
        if text in vtimes and len(times) == 1 and len(vtimes[text]) == 1 and times != vtimes[text]:
            faults.append(f"{text!r} at {times[0]} ms plain, {vtimes[text][0]} ms with -v")
    check_boots(pt, vt, psum, faults)
    check_groups(pt, vt, faults)
    check_road(pt, vt, psum, vsum, faults)
    print("\n".join(plain))
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
