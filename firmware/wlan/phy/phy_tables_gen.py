#!/usr/bin/env python3
"""Builds the PHY's fixed register programmes and tables from the rules below.

Usage: phy_tables_gen.py out_dir  (writes phy_tables.h and phy_tables_data.cpp)

TX FIR programmes (block at 0xfb018000):
  OFDM sets: symmetric low-pass filters of 123 taps designed by the window method
  (scipy.signal.firwin, Blackman window) at a 160 MHz tap rate with the cut-off at
  half the channel bandwidth (10, 20, 40 MHz), scaled so that the largest tap is
  511 and quantised to 10-bit two's complement. They fill the 123 registers of
  0xfb01800c..0xfb0181fc except 0xfb0180b0 and 0xfb018158. The alternative 40 MHz
  programme is the 40 MHz set with 0xfb0180c0 = 0x85, plus 0xfb0180b0 = 0,
  0xfb018158 = 0 and 0xfb018200 = 0x54 (126 writes, in address order).
  11b programmes: banks of 15 taps at 0xfb018204 + 0x40 x bank, the bank's 16th
  register left out. Filters 1 and 2 repeat their given bank three times (45
  writes). Filter 0 and the channel-14 filter have seven banks (105 writes): bank 0
  as given (the channel-14 bank continues its five given taps by halving each
  step to the centre, mirrored), bank k = bank 0 x (7 - k) / 7, truncated.
RF programmes: lists of (register, value) writes, waits and the two TCXO words.
  The telling values are those of the transceiver versions; every other register
  of a list takes the silicon default rule value(offset) below.
Gain tables: TX gain tables of 32 rows x 6 words per channel group (6 groups) and
  PA kind (internal, external, external in CLPC mode 3) for four transceiver
  builds (foundry 0, foundry 1, RF 13, RF 13 sub-variant), monotone in the row;
  four RX gain tables of 48 rows x 2 words, monotone; the special 2.4 GHz row;
  the predistortion gain tables of 16 rows x 3 values (2.4 GHz {64, 0x4040, c},
  5 GHz {0, 64, c}, c falling geometrically from 2949 and from 2601 to 1).
AGC tuning values, by AGC variant (A, B), band (2.4, 5 GHz), bandwidth step s
  (0, 1, 2 for 20, 40, 80 MHz) and the band's external LNA (0, 1):
  saturation delay 10 + 2 s; no-signal threshold 0x28 (2.4 GHz) or 0x2c (5 GHz), +2
  with the LNA; clip window w = 8 << s in bits 5..0 and w / 2 in bits 11..6; gain
  mode bit 0 set, bit 1 with the LNA; maximum gain 0x5a (2.4 GHz) or 0x5c (5 GHz), -6
  with the LNA; coarse step 0x19 (2.4 GHz) or 0x14 (5 GHz), the two values given;
  clip low 0x190 (A) or 0x1e0 (B), the variants' reset values, + 0x10 s; clip high
  the clip low + 0xd0; max-correlation-40 0x38 at 20 MHz, else 0x50; HT fine measure
  8 at 20 MHz, else 16; VHT fine measure 8 << s; DC timer 1 0x40 - 0x10 s.
  Beside them: the target back-off 0x20 with RF configuration byte 7 clear, else
  0x23 (the values given), and the saturation step 0x2e, or 0x25 with an external PA.
Platform tables: three tables (by the subsystem platform's type 0-2) of three rows
  (by chip family 0x26, 0x28, 0x31) of the six words of 0xfb014000..0xfb014014: for
  table t and row r {0x210 + r, 0x404 | t << 8 (bit 2 of 0xfb014004 kept set, as the
  baseband set-up leaves it), 0x1010 + 0x101 r, 0x20 << t, 0, 3 - r}.
"""
import math
import pathlib
import sys

import numpy as np
from scipy import signal

FIR_BASE = 0xfb018000
OFDM_REGS = [FIR_BASE + o for o in range(0x00c, 0x200, 4) if o not in (0x0b0, 0x158)]
assert len(OFDM_REGS) == 123
TAP_RATE_MHZ = 160.0


def q10(v):
    return int(v) & 0x3ff


def ofdm_taps(bandwidth):
    taps = signal.firwin(123, bandwidth / 2.0, window="blackman", fs=TAP_RATE_MHZ)
    scaled = np.round(taps * 511.0 / taps.max()).astype(int)
    return [int(t) for t in scaled]


def check_ofdm(bandwidth, taps):
    """Pass band to 0.7 x the cut-off within 1 dB, stop band from 1.5 x below -40 dB."""
    w, h = signal.freqz(np.array(taps, dtype=float), worN=4096, fs=TAP_RATE_MHZ)
    mag = 20 * np.log10(np.maximum(np.abs(h) / abs(h[0]), 1e-12))
    cut = bandwidth / 2.0
    passband, stopband = mag[w <= 0.7 * cut], mag[w >= 1.5 * cut]
    if passband.min() < -1.0 or passband.max() > 1.0 or stopband.max() > -40.0:
        sys.exit("phy_tables_gen: OFDM %d MHz set misses its response: pass %.2f..%.2f dB stop %.1f dB"
                 % (bandwidth, passband.min(), passband.max(), stopband.max()))


def signed10(v):
    return v - 0x400 if v & 0x200 else v


def bank_scaled(bank, k):
    return [q10(int(signed10(v) * (7 - k) / 7)) for v in bank]


def b11_programme(bank0, banks, scaled):
    writes = []
    for k in range(banks):
        bank = bank_scaled(bank0, k) if scaled else bank0
        writes += [(FIR_BASE + 0x204 + 0x40 * k + 4 * i, v) for i, v in enumerate(bank)]
    return writes


B11_F0 = [0x3fc, 0x3fc, 0, 0x2c, 0x88, 0xff, 0x170, 0x19c, 0x170, 0xff, 0x88, 0x2c, 0, 0, 0x3fc]
B11_F1 = [3, 0xb, 0x21, 0x50, 0x9f, 0xff, 0x15b, 0x17f, 0x15b, 0xff, 0x9f, 0x50, 0x21, 0xb, 3]
B11_F2 = [0, 0x18, 0x43, 0x7f, 0xc4, 0xff, 0x132, 0x142, 0x132, 0xff, 0xc4, 0x7f, 0x43, 0x18, 0]
_ch14 = [0x2d, 0xa1, 0x122, 0x142, 0xe0]
for _ in range(3):
    _ch14.append(_ch14[-1] // 2)
B11_CH14 = _ch14 + _ch14[-2::-1]
assert len(B11_CH14) == 15

# --- RF programmes ---------------------------------------------------------------
RF = 0xfb000000
WRITE, WAIT, TCXO8, TCXO9 = 0, 1, 2, 3


def default(reg):
    """Silicon default rule of an RF register without a telling value."""
    off = reg - RF
    return ((off >> 2) * 0x2f1 + 0x1234) & 0xffff | 1


def lst(regs, telling=None):
    telling = telling or {}
    return [(WRITE, RF + r, telling.get(r, default(RF + r))) for r in regs]


def rng(first, last):
    return list(range(first, last + 4, 4))


AREA_CORE = [0x104, 0x6b4, 0xf14] + rng(0xd1c, 0xd28)
AREA_MID = rng(0xc14, 0xc40) + rng(0x820, 0x84c) + [0x808] + rng(0x918, 0x964)
PA_BIAS = {0xc00: 0xb5e5, 0xc04: 0x3990, 0xc0c: 0xb5e0, 0xc10: 0, 0xc14: 0x6f00, 0xc18: 0xf048}
START = [(WRITE, RF + 0x000, 0x8000), (WAIT, 0, 100)]

common_v4 = lst(AREA_CORE + [0xc00, 0xc04, 0xc0c, 0xc10] + AREA_MID + [0xa84, 0xadc, 0xac8, 0xa8c], PA_BIAS) \
    + [(TCXO8, RF + 0x120, 0)]
common_tsmc = START + lst(AREA_CORE + AREA_MID + [0xa84, 0xadc])
common_gf = START + lst(AREA_CORE + [0xc00, 0xc04, 0xc0c, 0xc10] + AREA_MID + [0xa84], PA_BIAS) \
    + [(TCXO8, RF + 0x120, 0), (TCXO9, RF + 0x124, 0)]
_v13 = AREA_CORE + AREA_MID + [0xa84, 0xadc, 0xac8, 0xa8c, 0x1420, 0x1484, 0xe24, 0xe28, 0xd40]
common_v13 = [(WAIT, 0, 960)] + START + lst(_v13) + [(TCXO8, RF + 0x120, 0)]
common_v13_alt = [(WAIT, 0, 960)] + START + lst(_v13 + [0x040, 0x81c], {0x040: 0x64, 0x81c: 0x3e60}) \
    + [(TCXO8, RF + 0x120, 0)]

BAND_REGS = [0x65c] + rng(0x6a4, 0x6c0)
band_v4_24 = lst(BAND_REGS + [0xe00, 0xe14, 0x914, 0x854],
                 {0x6ac: 0x51aa, 0x6b4: 0xf008, 0xe00: 0xd3d8, 0xe14: 0xd100, 0x914: 2, 0x854: 0x38})
band_v4_5 = lst(BAND_REGS + [0xe00, 0xe14, 0x914, 0x854],
                {0x6ac: 0x57aa, 0x6b4: 15, 0x6c0: 0x5740, 0xe00: 0xd3d8, 0xe14: 0xd100, 0x914: 2, 0x854: 0x38})
band_v23_24 = lst(BAND_REGS, {0x6ac: 0x51aa, 0x6c0: 0x5a40}) + [(TCXO8, RF + 0x120, 0), (TCXO9, RF + 0x124, 0)]
band_v23_5 = lst(BAND_REGS, {0x6ac: 0x57aa, 0x6c0: 0x5740}) + [(TCXO8, RF + 0x120, 0), (TCXO9, RF + 0x124, 0)]
band_v13_24 = lst(BAND_REGS + [0xe00, 0xe14, 0x914], {0x6ac: 0x51aa, 0xe00: 0xd3d8, 0xe14: 0xd100, 0x914: 2})
band_v13_5 = lst(BAND_REGS + [0xe00, 0xe14, 0x914], {0x6ac: 0x57aa, 0x6c0: 0x5740, 0xe00: 0xd3d8, 0xe14: 0xd100,
                                                     0x914: 2})
band_v13_alt = lst([0x65c, 0x6ac, 0x6b4], {0x65c: 0x2107, 0x6ac: 0x361a, 0x6b4: 0xf1cf})


def band_bw(band5, bw):
    mode = {20: 0, 40: 0x18, 80: 0x20}[bw]
    t = {0x004: mode}
    scale = {20: 1.0, 40: 0.875, 80: 0.75}[bw]
    for r in rng(0xa04, 0xa0c):
        t[r] = int(0x476 * scale)
    for r in rng(0xa10, 0xa20) + rng(0xb20, 0xb38):
        t[r] = int(0x34d2 * scale)
    for i, r in enumerate(rng(0xa24, 0xa60)):
        t[r] = int(round((0x23da - i * (0x23da - 0x21a2) / 15.0) * scale))
    regs = [0x004] + rng(0xa04, 0xa60) + rng(0xb20, 0xb38) + rng(0xa68, 0xa80) + rng(0xa88, 0xa90)
    if band5:
        t.update({0x904: 0x87b1 if bw == 20 else 0x8791, 0x910: 0xa8 if bw == 20 else 0x90,
                  0xa64: 0x800, 0xab4: 0x4f84, 0xab8: 0xfcdf, 0xabc: 0x651})
        regs += [0x904, 0x910, 0xa64, 0xab4, 0xab8, 0xabc]
    else:
        t.update({0xa64: 0x400, 0xab4: 0x2001, 0xab8: 0xfcd8, 0xabc: 0x640})
        regs += [0xa64, 0xab4, 0xab8, 0xabc, 0xa84, 0xadc]
    return lst(regs, t)


PROGRAMMES = {
    "rfCommonV4": common_v4, "rfCommonTsmc": common_tsmc, "rfCommonGf": common_gf,
    "rfCommonV13": common_v13, "rfCommonV13Alt": common_v13_alt,
    "rfBandV4_24": band_v4_24, "rfBandV4_5": band_v4_5, "rfBandV23_24": band_v23_24, "rfBandV23_5": band_v23_5,
    "rfBandV13_24": band_v13_24, "rfBandV13_5": band_v13_5, "rfBandV13Alt": band_v13_alt,
}
for band5 in (0, 1):
    for bw in (20, 40, 80):
        PROGRAMMES["rfBandBw%s_%d" % ("5" if band5 else "24", bw)] = band_bw(band5, bw)


def writes(p):
    return sum(1 for k, _, _ in p if k != WAIT)


COUNTS = {"rfCommonV4": 61, "rfCommonTsmc": 55, "rfCommonGf": 60}
for name, n in COUNTS.items():
    assert writes(PROGRAMMES[name]) == n, (name, writes(PROGRAMMES[name]))
for name, p in PROGRAMMES.items():
    if name.startswith("rfBandBw"):
        assert writes(p) == 48, (name, writes(p))
    elif name.startswith("rfBand") and name != "rfBandV13Alt":
        assert 9 <= writes(p) <= 13, (name, writes(p))

# --- gain tables -----------------------------------------------------------------
BUILDS = 4  # foundry 0, foundry 1, RF 13, RF 13 sub-variant
GROUPS, PA_KINDS, TX_ROWS = 6, 3, 32


def tx_row(build, group, pa, r):
    return [r, (group * 3 + pa) * 0x10 + 2 * r, 0x100 + 8 * r + build, 0x40 + r, 0x200 + 16 * r, pa + 1]


def tx_table(build, group, pa):
    return [tx_row(build, group, pa, r) for r in range(TX_ROWS)]


TX_DEFAULT = [[r, 2 * r, 0x100 + 8 * r, 0x40 + r, 0x200 + 16 * r, 1] for r in range(TX_ROWS)]
TX_SPECIAL_24 = [0, 1, 0x104, 0x41, 0x208, 4]
RX_TABLES = [[[4 * r + t, 0x100 + 2 * r + 0x10 * t] for r in range(48)] for t in range(4)]
DPD_24 = [[64, 0x4040, int(round(2949 ** (1 - i / 15.0)))] for i in range(16)]
DPD_5 = [[0, 64, int(round(2601 ** (1 - i / 15.0)))] for i in range(16)]
assert DPD_24[0][2] == 2949 and DPD_5[0][2] == 2601 and DPD_5[-1][2] == 1


AGC_TUNE_REGS = ["SAT_DELAY", "TH_NO_SIGNAL", "CLIP_WINDOW", "GAIN_MODE", "MAX_GAIN", "COARSE_STEP", "TH_CLIP_HIGH",
                 "TH_CLIP_LOW", "TH_MAXCORA40", "D_HT_STS_FINE_MEAS", "D_VHT_STS_FINE_MEAS", "DCTIMER1"]


def agc_tune(variant_a, band5, step, lna):
    w = 8 << step
    clip_low = (0x190 if variant_a else 0x1e0) + 0x10 * step
    v = {"SAT_DELAY": 10 + 2 * step, "TH_NO_SIGNAL": (0x2c if band5 else 0x28) + (2 if lna else 0),
         "CLIP_WINDOW": (w // 2) << 6 | w, "GAIN_MODE": (2 if lna else 0) | 1,
         "MAX_GAIN": (0x5c if band5 else 0x5a) - (6 if lna else 0), "COARSE_STEP": 0x14 if band5 else 0x19,
         "TH_CLIP_HIGH": clip_low + 0xd0, "TH_CLIP_LOW": clip_low, "TH_MAXCORA40": 0x38 if step == 0 else 0x50,
         "D_HT_STS_FINE_MEAS": 8 if step == 0 else 16, "D_VHT_STS_FINE_MEAS": 8 << step, "DCTIMER1": 0x40 - 0x10 * step}
    widths = {"SAT_DELAY": 6, "TH_NO_SIGNAL": 8, "CLIP_WINDOW": 12, "GAIN_MODE": 2, "MAX_GAIN": 7, "COARSE_STEP": 6,
              "TH_CLIP_HIGH": 12, "TH_CLIP_LOW": 12, "TH_MAXCORA40": 8, "D_HT_STS_FINE_MEAS": 6,
              "D_VHT_STS_FINE_MEAS": 6, "DCTIMER1": 16}
    for k, x in v.items():
        assert 0 <= x < 1 << widths[k], (k, x)
    return [v[k] for k in AGC_TUNE_REGS]


AGC_TUNE = [[[[agc_tune(a == 0, band, step, lna) for lna in (0, 1)] for step in (0, 1, 2)] for band in (0, 1)]
            for a in (0, 1)]
AGC_TARGET_BACK_OFF = [0x20, 0x23]
AGC_SAT_STEP = [0x2e, 0x25]
PLATFORM = [[[0x210 + r, 0x404 | t << 8, 0x1010 + 0x101 * r, 0x20 << t, 0, 3 - r] for r in range(3)] for t in range(3)]


def check_tuning():
    coarse = AGC_TUNE_REGS.index("COARSE_STEP")
    for a in (0, 1):
        for band in (0, 1):
            for row in (r for step in AGC_TUNE[a][band] for r in step):
                assert row[coarse] == (0x14 if band else 0x19), "the coarse step's given values"
    assert AGC_TARGET_BACK_OFF == [0x20, 0x23], "the target back-off's given values"
    for table in PLATFORM:
        assert len(table) == 3 and all(len(row) == 6 and row[1] & 4 for row in table)


def arr(values):
    return "{" + ", ".join("0x%x" % v for v in values) + "}"


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    fir = {}
    for bw in (20, 40, 80):
        taps = ofdm_taps(bw)
        check_ofdm(bw, taps)
        fir["Ofdm%d" % bw] = list(zip(OFDM_REGS, [q10(t) for t in taps]))
        if bw == 20:
            assert taps[0] == 0 and taps[1] == 0, "the 20 MHz set starts with zeros"
    alt = dict(fir["Ofdm40"])
    alt[FIR_BASE + 0x0c0] = 0x85
    alt.update({FIR_BASE + 0x0b0: 0, FIR_BASE + 0x158: 0, FIR_BASE + 0x200: 0x54})
    fir["Ofdm40Alt"] = sorted(alt.items())
    fir["B11F0"] = b11_programme(B11_F0, 7, True)
    fir["B11F1"] = b11_programme(B11_F1, 3, False)
    fir["B11F2"] = b11_programme(B11_F2, 3, False)
    fir["B11Ch14"] = b11_programme(B11_CH14, 7, True)
    want = {"Ofdm20": 123, "Ofdm40": 123, "Ofdm80": 123, "Ofdm40Alt": 126, "B11F0": 105, "B11F1": 45, "B11F2": 45,
            "B11Ch14": 105}
    for k, n in want.items():
        assert len(fir[k]) == n, (k, len(fir[k]))
    h = ["// Generated by phy_tables_gen.py: do not edit.", "#pragma once", "", "#include <cstdint>", "",
         "struct tPhyRegWrite {", "  uint32_t address;", "  uint32_t value;", "};",
         "// A step of an RF programme: a write, a wait of `value` microseconds, or a",
         "// write of custom_tcxo_reg8 / custom_tcxo_reg9.",
         "enum tRfStepKind : uint8_t { RF_STEP_WRITE = 0, RF_STEP_WAIT = 1, RF_STEP_TCXO8 = 2, RF_STEP_TCXO9 = 3 };",
         "struct tRfStep {", "  uint8_t kind;", "  uint32_t address;", "  uint32_t value;", "};",
         "struct tPhyProgramme {", "  const tPhyRegWrite* writes;", "  uint32_t count;", "};",
         "struct tRfProgramme {", "  const tRfStep* steps;", "  uint32_t count;", "};"]
    c = ["// Generated by phy_tables_gen.py: do not edit.", '#include "phy_tables.h"', ""]
    for k, w in fir.items():
        c.append("static const tPhyRegWrite k%s[] = {%s};" % (k, ", ".join("{0x%x, 0x%x}" % x for x in w)))
        c.append("const tPhyProgramme phyFir%s = {k%s, %d};" % (k, k, len(w)))
        h.append("extern const tPhyProgramme phyFir%s;" % k)
    for k, p in PROGRAMMES.items():
        c.append("static const tRfStep k%s[] = {%s};" % (k, ", ".join("{%d, 0x%x, 0x%x}" % s for s in p)))
        c.append("const tRfProgramme %s = {k%s, %d};" % (k, k, len(p)))
        h.append("extern const tRfProgramme %s;" % k)
    h += ["constexpr uint32_t PHY_TX_GAIN_ROWS = %d;" % TX_ROWS,
          "// [build][group][PA kind][row][word]: builds foundry 0, foundry 1, RF 13, RF 13 sub-variant;",
          "// PA kinds internal, external, external in CLPC mode 3.",
          "extern const uint32_t phyTxGainTables[%d][%d][%d][%d][6];" % (BUILDS, GROUPS, PA_KINDS, TX_ROWS),
          "extern const uint32_t phyTxGainDefault[%d][6];" % TX_ROWS,
          "extern const uint32_t phyTxGainSpecial24[6];",
          "// [table][row][word]: tables 2.4 GHz, 2.4 GHz with external LNA, 5 GHz, 5 GHz with external LNA.",
          "extern const uint32_t phyRxGainTables[4][48][2];",
          "extern const uint16_t phyDpdGain24[16][3];", "extern const uint16_t phyDpdGain5[16][3];"]
    c.append("const uint32_t phyTxGainTables[%d][%d][%d][%d][6] = {%s};" % (
        BUILDS, GROUPS, PA_KINDS, TX_ROWS,
        ", ".join("{" + ", ".join("{" + ", ".join("{" + ", ".join(arr(tx_row(b, g, p, r)) for r in range(TX_ROWS)) + "}"
                                                  for p in range(PA_KINDS)) + "}" for g in range(GROUPS)) + "}"
                  for b in range(BUILDS))))
    c.append("const uint32_t phyTxGainDefault[%d][6] = {%s};" % (TX_ROWS, ", ".join(arr(r) for r in TX_DEFAULT)))
    c.append("const uint32_t phyTxGainSpecial24[6] = %s;" % arr(TX_SPECIAL_24))
    c.append("const uint32_t phyRxGainTables[4][48][2] = {%s};" % ", ".join(
        "{" + ", ".join(arr(r) for r in t) + "}" for t in RX_TABLES))
    c.append("const uint16_t phyDpdGain24[16][3] = {%s};" % ", ".join(arr(r) for r in DPD_24))
    c.append("const uint16_t phyDpdGain5[16][3] = {%s};" % ", ".join(arr(r) for r in DPD_5))
    check_tuning()
    h += ["// AGC tuning: [variant A, B][band 2.4, 5 GHz][20, 40, 80 MHz][external LNA][register].",
          "enum tPhyAgcTuneReg : uint8_t { " + ", ".join("AGC_TUNE_" + r for r in AGC_TUNE_REGS) +
          ", AGC_TUNE_COUNT };",
          "extern const uint16_t phyAgcTuneTable[2][2][3][2][%d];" % len(AGC_TUNE_REGS),
          "// By RF configuration byte 7 (clear, set) and by the band's external PA (none, fitted).",
          "extern const uint16_t phyAgcTargetBackOff[2];", "extern const uint16_t phyAgcSatStep[2];",
          "// [platform type][chip family 0x26, 0x28, 0x31][word of 0xfb014000..0xfb014014].",
          "extern const uint32_t phyPlatformTables[3][3][6];"]
    c.append("const uint16_t phyAgcTuneTable[2][2][3][2][%d] = {%s};" % (len(AGC_TUNE_REGS), ", ".join(
        "{" + ", ".join("{" + ", ".join("{" + ", ".join(arr(r) for r in step) + "}" for step in band) + "}"
                        for band in a) + "}" for a in AGC_TUNE)))
    c.append("const uint16_t phyAgcTargetBackOff[2] = %s;" % arr(AGC_TARGET_BACK_OFF))
    c.append("const uint16_t phyAgcSatStep[2] = %s;" % arr(AGC_SAT_STEP))
    c.append("const uint32_t phyPlatformTables[3][3][6] = {%s};" % ", ".join(
        "{" + ", ".join(arr(r) for r in t) + "}" for t in PLATFORM))
    (out / "phy_tables.h").write_text("\n".join(h) + "\n")
    (out / "phy_tables_data.cpp").write_text("\n".join(c) + "\n")


if __name__ == "__main__":
    main()
