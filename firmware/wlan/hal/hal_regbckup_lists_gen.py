#!/usr/bin/env python3
"""Builds the register lists of the power-collapse re-initialisation image.

Usage: hal_regbckup_lists_gen.py repo_root out_dir
       (writes hal_regbckup_lists.h and hal_regbckup_lists.cpp)

Every list is made of the registers the firmware really programs, found in the
sources that program them, with no register twice in a list:

PHY lists (2.4 GHz: 600 registers, 5 GHz: 604, each with 4 waits of 600 units,
  5 us, after the AGC reset, after the AGC block, after the TX filter block and at
  the end). The pool, in address order: the AGC registers of the register database
  firmware/wlan/phy/agc_regs.txt (the variant-B address, the chips these lists
  serve), the OFDM TX filter registers and the platform words of the PHY table
  generator (phy_tables_gen.py), and every other baseband register (0xfb010000 -
  0xfb01ffff) the PHY's code writes, then the RX and TX gain look-up tables the
  channel set-up loads. The 2.4 GHz list takes the 11b filter banks
  (2.4 GHz only) and fills up from the pool; the 5 GHz list is the pool alone.
RF lists (2.4 GHz 20 / 40 MHz: 148 / 150 entries, 5 GHz 20 / 40 / 80 MHz: 149):
  the transceiver's reset write (0xfb000000 = 0x8000) and a wait of 600, then the
  band-and-width programme of the PHY table generator for that band and width,
  the band programme of the transceiver version, then the common programmes'
  registers in address order, then the other transceiver registers the PHY's code
  writes (0xfb000004 - 0xfb00ffff), until the count is reached.
MAC configuration list (269): the BMU, BTQM and MAC registers (0xfb080000 -
  0xfb08ffff) the hardware units' and the HAL's code names (not its debug dumps and
  recovery) and the power-save and link-manager code names, in address order,
  without the registers whose write is a command or a strobe (listed below), one
  fixed write 0xfb0800f0 = 0x10000000 (the BTQM station-memory initialisation) and
  one poll of 0xfb0800f0 bit 31 = 0 after it. The values are refreshed from the live
  registers when the list is used.
DXE list (11): the DXE enable 0xfb202000 and, for channels 0-4, the channel's size
  and second control register (0xfb202408 / 0xfb20240c + 0x40 x channel), with
  fixed values (enable bit 0; size 0, control 2 the channel's work queue).
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
out = pathlib.Path(sys.argv[2])
sys.path.insert(0, str(root / "firmware/wlan/phy"))
import phy_tables_gen as phy  # noqa: E402

FIXED = 1
WAIT_600 = (0x80000000 + 600, 0)
HEX = re.compile(r"0[xX][fF][bB]0[0-9a-fA-F]{5}")


def literals(paths, low, high):
    regs = set()
    for p in paths:
        for m in HEX.findall(p.read_text()):
            v = int(m, 16)
            if low <= v < high and v % 4 == 0:
                regs.add(v)
    return regs


# Files that read or dump registers rather than program them (the debug dumps, the
# recovery and this image's own code).
NOT_PROGRAMMING = re.compile(r"^(hal_regbckup|hal_bmu_recovery|hal_dump|hal_debug)")


def sources(folder):
    return sorted(p for p in (root / folder).iterdir()
                  if p.suffix in (".cpp", ".h") and not re.search(r"_(test|fuzz|bench)", p.stem)
                  and not NOT_PROGRAMMING.match(p.name))


# --- PHY -------------------------------------------------------------------------
agc = []
for line in (root / "firmware/wlan/phy/agc_regs.txt").read_text().splitlines():
    f = line.split()
    if not f or f[0].startswith("#") or f[3] == "-":
        continue
    agc.append(int(f[3], 16))
agc = sorted(set(agc))
b11 = [0xfb018204 + 0x40 * bank + 4 * i for bank in range(7) for i in range(15)]
fir = sorted(set(phy.OFDM_REGS))
platform = [0xfb014000 + 4 * i for i in range(6)]
# The gain look-up tables the channel set-up loads (phy_config.cpp): RX 48 rows of
# 4 words at 0xfb015400, TX 32 rows of 8 words at 0xfb015800.
rx_gain = [0xfb015400 + 16 * i + 4 * w for i in range(48) for w in range(4)]
tx_gain = [0xfb015800 + 32 * i + 4 * w for i in range(32) for w in range(8)]
baseband = literals(sources("firmware/wlan/phy"), 0xfb010000, 0xfb020000)
rest = sorted(baseband - set(agc) - set(b11) - set(fir) - set(platform) - set(rx_gain) - set(tx_gain))
pool = agc + fir + platform + rest + rx_gain + tx_gain


def phy_list(regs):
    regs = list(regs)
    assert len(set(regs)) == len(regs)
    n_agc = sum(1 for r in regs if r in set(agc))
    n_fir = sum(1 for r in regs if r in set(fir) or r in set(b11))
    entries = []
    for i, r in enumerate(regs):
        entries.append((r, 0))
        if i == 0 or i == n_agc - 1 or i == n_agc + n_fir - 1:
            entries.append(WAIT_600)
    entries.append(WAIT_600)
    assert sum(1 for e in entries if e[0] >> 28 == 8) == 4
    return entries


assert len(pool) >= 604, len(pool)
phy5 = phy_list(pool[:604])
phy24 = phy_list(agc + fir + b11 + (platform + rest + rx_gain + tx_gain)[:600 - len(agc) - len(fir) - len(b11)])

# --- RF --------------------------------------------------------------------------
RF = phy.RF


def rf_writes(programme):
    return [(reg, value) for kind, reg, value in programme if kind == phy.WRITE]


common = sorted({reg for name in ("rfCommonV4", "rfCommonTsmc", "rfCommonGf", "rfCommonV13", "rfCommonV13Alt")
                 for reg, _ in rf_writes(phy.PROGRAMMES[name])} - {RF})
common += sorted(literals(sources("firmware/wlan/phy"), RF + 4, RF + 0x10000) - set(common))


def rf_list(band5, bw, count):
    entries = [(RF | FIXED, 0x8000), WAIT_600]
    seen = {RF}
    for name in ("rfBandBw%s_%d" % ("5" if band5 else "24", bw), "rfBandV4_5" if band5 else "rfBandV4_24"):
        for reg, value in rf_writes(phy.PROGRAMMES[name]):
            if reg not in seen:
                seen.add(reg)
                entries.append((reg, 0))
    for reg in common:
        if len(entries) == count:
            break
        if reg not in seen:
            seen.add(reg)
            entries.append((reg, 0))
    assert len(entries) == count, (band5, bw, len(entries))
    return entries


# --- MAC configuration -------------------------------------------------------------
STROBES = {
    0xfb080004,  # error status (a write clears it)
    0xfb0800bc,  # release FIFO level
    0xfb0800f0,  # BTQM control 1: written as the fixed entry below
    0xfb0800fc,  # BTQM station command
    0xfb080100, 0xfb080104, 0xfb080108, 0xfb08010c, 0xfb080110, 0xfb080114,  # queue access
    0xfb080118, 0xfb080128, 0xfb08012c, 0xfb080130,  # BD information
    0xfb080170, 0xfb080174, 0xfb080178, 0xfb08017c, 0xfb080180, 0xfb080184,  # link and station config
    0xfb0801f4,  # delay-bin count
    0xfb080cb8,  # BMU reset pulse
    0xfb080eb4,  # WMAC status
    0xfb08286c, 0xfb082804,  # ADU entry command, ADU error status
    0xfb080e9c,  # ADU initialisation done
    # interrupt status and clear registers of the core's interrupt controller
    0xfb080e40, 0xfb080e44, 0xfb080e50, 0xfb080e54, 0xfb080e60, 0xfb080e64, 0xfb080e70, 0xfb080e74,
    0xfb080e80, 0xfb080e84, 0xfb080b1c, 0xfb080b24, 0xfb080bb0, 0xfb080bb8, 0xfb082474, 0xfb08247c,
}
mac_pool = sorted(literals(sources("firmware/wlan/hwunits") + sources("firmware/wlan/hal") + sources("firmware/wlan/pwrsave")
                           + sources("firmware/wlan/slm"), 0xfb080000, 0xfb090000)
                  - STROBES)
assert len(mac_pool) >= 267, len(mac_pool)
mac = [(r, 0) for r in mac_pool[:267]]
mac.insert(0, (0xfb0800f0 | FIXED, 0x10000000))
mac.insert(1, (0xa0000000 | (0xfb0800f0 & 0xfffffc), 31 | 0 << 5 | 0 << 16))

# --- DXE ---------------------------------------------------------------------------
dxe = [(0xfb202000 | FIXED, 1)]
for ch in range(5):
    dxe.append((0xfb202408 + 0x40 * ch | FIXED, 0))
    dxe.append((0xfb20240c + 0x40 * ch | FIXED, 27 if ch == 2 else 0))

LISTS = [
    ("halRegBckup_PhyList24", phy24, 604), ("halRegBckup_PhyList5", phy5, 608),
    ("halRegBckup_RfList24_20", rf_list(0, 20, 148), 148), ("halRegBckup_RfList24_40", rf_list(0, 40, 150), 150),
    ("halRegBckup_RfList5_20", rf_list(1, 20, 149), 149), ("halRegBckup_RfList5_40", rf_list(1, 40, 149), 149),
    ("halRegBckup_RfList5_80", rf_list(1, 80, 149), 149),
    ("halRegBckup_MacConfigList", mac, 269), ("halRegBckup_DxeList", dxe, 11),
]
for name, entries, n in LISTS:
    writes = [a & ~3 for a, _ in entries if a >> 28 == 0xf]
    assert len(entries) == n and len(set(writes)) == len(writes), name

h = ["// Generated by hal_regbckup_lists_gen.py: the register lists of the re-initialisation image.",
     "#pragma once", "", "#include <cstdint>", "", '#include "hal_util.h"', ""]
c = ['#include "hal_regbckup_lists.h"', ""]
for name, entries, n in LISTS:
    h.append("extern const tHalRegListEntry %s[%d];" % (name, n))
    c.append("const tHalRegListEntry %s[%d] = {%s};" % (
        name, n, ", ".join("{0x%08x, 0x%x}" % e for e in entries)))
    c.append("static_assert(sizeof %s / sizeof %s[0] == %d);" % (name, name, n))
out.mkdir(parents=True, exist_ok=True)
(out / "hal_regbckup_lists.h").write_text("\n".join(h) + "\n")
(out / "hal_regbckup_lists.cpp").write_text("\n".join(c) + "\n")
