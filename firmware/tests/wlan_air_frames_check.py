#!/usr/bin/env python3
"""Runs `selvarnfw --air-capture FILE` and reads the frames the chip sent on the air
with tshark (an 802.11 decoder written apart from the firmware and the simulator),
holding each field against what the host's WLAN driver asked for on the road:

- the host (02:10:20:30:40:50) probes for the access point "home" with a broadcast
  probe request (addresses 1 and 3 broadcast) that carries the SSID "home" and the
  four 11b basic rates (1, 2, 5.5 and 11 Mb/s: 0x82 0x84 0x8b 0x96) and nothing else;
- it authenticates with the access point 02:aa:bb:cc:dd:01 by open system
  (algorithm 0), transaction 1, status 0;
- it associates with capability 0x0421 (ESS, short preamble, short slot time), a
  listen interval of 10 beacons, the SSID and the same rates;
- it sends three QoS data frames to the access point (To DS, address 1 the BSSID,
  address 3 the AP as destination) of TID 0, each an LLC/SNAP header (OUI 0, type
  0x88b5) with the payload "ping";
- the management frames go out in that order, before the data, and nothing else
  leaves the chip on this road: 6 frames;
- the access point's probe response, as the host reads it from its ring, comes from
  the AP to the host and names the SSID "home" and, in its DS Parameter Set, channel
  6 (the AP's 2437 MHz).

Usage: wlan_air_frames_check.py SELVARNFW
"""
import os
import subprocess
import sys
import tempfile

HOST = "02:10:20:30:40:50"
AP = "02:aa:bb:cc:dd:01"
BROADCAST = "ff:ff:ff:ff:ff:ff"
SSID = "home".encode().hex()
RATES = "0x82,0x84,0x8b,0x96"

FIELDS = ["frame.len", "wlan.fc.type_subtype", "wlan.fc.tods", "wlan.fc.fromds", "wlan.ra", "wlan.ta", "wlan.da",
          "wlan.sa", "wlan.bssid", "wlan.ssid", "wlan.supported_rates", "wlan.tag.number", "wlan.fixed.capabilities",
          "wlan.fixed.listen_ival", "wlan.fixed.auth.alg", "wlan.fixed.auth_seq", "wlan.fixed.status_code",
          "wlan.qos.tid", "llc.dsap", "llc.ssap", "llc.control", "llc.oui", "llc.type", "data.data"]

# One row per frame, in the order they went out: the fields above that must read so
# (a field left out must be absent from the frame).
MGMT = {"wlan.fc.tods": "0", "wlan.fc.fromds": "0", "wlan.ta": HOST, "wlan.sa": HOST, "wlan.qos.tid": "",
        "llc.dsap": "", "data.data": ""}
PROBE = dict(MGMT, **{"frame.len": "36", "wlan.fc.type_subtype": "0x0004", "wlan.ra": BROADCAST,
                      "wlan.da": BROADCAST, "wlan.bssid": BROADCAST, "wlan.ssid": SSID, "wlan.supported_rates": RATES,
                      "wlan.tag.number": "0,1", "wlan.fixed.capabilities": "", "wlan.fixed.listen_ival": "",
                      "wlan.fixed.auth.alg": "", "wlan.fixed.status_code": ""})
AUTH = dict(MGMT, **{"frame.len": "30", "wlan.fc.type_subtype": "0x000b", "wlan.ra": AP, "wlan.da": AP,
                     "wlan.bssid": AP, "wlan.ssid": "", "wlan.tag.number": "", "wlan.fixed.auth.alg": "0",
                     "wlan.fixed.auth_seq": "0x0001", "wlan.fixed.status_code": "0x0000",
                     "wlan.fixed.capabilities": ""})
ASSOC = dict(MGMT, **{"frame.len": "40", "wlan.fc.type_subtype": "0x0000", "wlan.ra": AP, "wlan.da": AP,
                      "wlan.bssid": AP, "wlan.ssid": SSID, "wlan.supported_rates": RATES, "wlan.tag.number": "0,1",
                      "wlan.fixed.capabilities": "0x0421", "wlan.fixed.listen_ival": "0x000a",
                      "wlan.fixed.auth.alg": "", "wlan.fixed.status_code": ""})
# 24 bytes of header, the QoS control the chip adds, 8 of LLC/SNAP and "ping".
DATA = {"frame.len": "38", "wlan.fc.type_subtype": "0x0028", "wlan.fc.tods": "1", "wlan.fc.fromds": "0",
        "wlan.ra": AP, "wlan.ta": HOST, "wlan.da": AP, "wlan.sa": HOST, "wlan.bssid": AP, "wlan.ssid": "",
        "wlan.qos.tid": "0", "llc.dsap": "0xaa", "llc.ssap": "0xaa", "llc.control": "0x0003", "llc.oui": "0",
        "llc.type": "0x88b5", "data.data": "ping".encode().hex(), "wlan.fixed.capabilities": ""}
EXPECTED = [("probe request", PROBE), ("authentication", AUTH), ("association request", ASSOC),
            ("data frame 1", DATA), ("data frame 2", DATA), ("data frame 3", DATA)]


def main():
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        pcap = os.path.join(tmp, "air.pcap")
        done = subprocess.run([sys.argv[1], "--air-capture", pcap], capture_output=True, text=True, check=False)
        print(done.stdout)
        if done.returncode != 0:
            faults.append(f"exited {done.returncode}")
        if not os.path.exists(pcap):
            print("FAULT: no air capture written")
            return 1
        cmd = ["tshark", "-r", pcap, "-T", "fields", "-E", "separator=/t"]
        for f in FIELDS:
            cmd += ["-e", f]
        decoded = subprocess.run(cmd, capture_output=True, text=True, check=False)
        if decoded.returncode != 0:
            print(decoded.stderr)
            print("FAULT: tshark could not read the capture")
            return 1
    probe = f"] WLAN scan: probe response from {AP} to {HOST}, SSID \"home\", channel 6"
    if sum(line.endswith(probe) for line in done.stdout.splitlines()) != 1:
        faults.append(f"no line ending \"{probe}\"")
    rows = [dict(zip(FIELDS, line.split("\t"))) for line in decoded.stdout.splitlines()]
    for i, row in enumerate(rows):
        print(f"frame {i + 1}: " + ", ".join(f"{k}={v}" for k, v in row.items() if v))
    if len(rows) != len(EXPECTED):
        faults.append(f"{len(rows)} frames on the air, {len(EXPECTED)} expected")
    for (what, want), row in zip(EXPECTED, rows):
        for field, value in want.items():
            if row.get(field, "") != value:
                faults.append(f"{what}: {field} is \"{row.get(field, '')}\", expected \"{value}\"")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
