#!/usr/bin/env python3
"""Builds the WLAN radio's built-in NV image from the description below.

Writes, into the output folder:
  nv_defaults.cpp      the 30,468-byte cache image `nvDefaults` as a C++ array
  nv_defaults_v2.bin   the same values in the previous 29,812-byte layout (80 channels)
  nv_pattern_v2.bin    a previous-layout image whose every byte depends on its place
  nv_pattern_v2_expected.bin
                       the cache that image converts to over a cache of 0xA5 bytes
                       (the two channels the previous layout lacks, and the two
                       trailing members, keep the 0xA5)

Every value of the cache is given here by a rule, in the unit its readers use.
"""
import pathlib
import struct
import sys

CACHE_BYTES = 30468
V2_BYTES = 29812
CHANNELS = 82          # rows of the RF channel table
V2_CHANNELS = 80       # the previous layout lacks cache channels 40 and 77
SUBBANDS = 5
RATES = 123
VIRTUAL_RATES = 13
DOMAINS = 9
DOMAIN_BYTES = 568
V2_DOMAIN_BYTES = 556

# The RF channel table: (frequency in MHz, 20 MHz row?) per channel index.
FREQ_20 = ([2412 + 5 * i for i in range(13)] + [2484] + [4920, 4940, 4960, 4980, 5040, 5060, 5080]
           + [5180 + 20 * i for i in range(8)] + [5500 + 20 * i for i in range(12)]
           + [5745 + 20 * i for i in range(5)])
FREQ_BONDED = ([2422 + 5 * i for i in range(9)] + [4930, 4950, 4970, 5050, 5070]
               + [5190 + 20 * i for i in range(7)] + [5510 + 20 * i for i in range(11)]
               + [5755 + 20 * i for i in range(4)])
FREQS = FREQ_20 + FREQ_BONDED
assert len(FREQ_20) == 46 and len(FREQS) == CHANNELS


def v2_channel_of(cache_channel):
    """The previous layout's index of a cache channel, or None for 40 and 77."""
    if cache_channel < 40:
        return cache_channel
    if cache_channel == 40 or cache_channel == 77:
        return None
    return cache_channel - 1 if cache_channel < 77 else cache_channel - 2


# ---- The description: every cache member, its place and its values -------------------

def fields():
    """Product fields: bands 1, NV revision 2, one TX and one RX chain, version 3;
    product id, MAC addresses, serial number and coupler type 0."""
    b = bytearray(72)
    struct.pack_into("<HBBBB", b, 0, 0, 1, 2, 1, 1)
    b[70] = 0   # couplerType
    b[71] = 3   # nvVersion
    return b


def pwr_optimum():
    """Rate-to-power targets in hundredths of dBm, [subband][rate]. Subband 0: 1900 for
    rates 0..6, 1700 for 7..9, then 1650, 1600, 1550 and on down by 50 to a floor of
    1300. The other subbands: 0 for rates 0..6 and 1600 from rate 7."""
    rows = []
    sub0 = [1900] * 7 + [1700] * 3
    while len(sub0) < RATES:
        sub0.append(max(1300, sub0[-1] - 50))
    rows.append(sub0)
    for _ in range(1, SUBBANDS):
        rows.append([0] * 7 + [1600] * (RATES - 7))
    return rows


def domain_channels(domain):
    """(enabled, limit in dBm) per channel. 2.4 GHz channels 0..10 enabled (limit 23 on
    0..8, 22 on 9 and 10), 11..13 disabled at 30; every domain repeats domain 0's
    2.4 GHz rows. 4.9/5.0 GHz rows disabled at 30; 5 GHz rows enabled at 20. A bonded
    row is enabled when both of its 20 MHz halves are, at the lower of their limits."""
    del domain  # rows not given for a domain repeat domain 0's
    rows = []
    for ch in range(46):
        f = FREQ_20[ch]
        if ch <= 8:
            rows.append((1, 23))
        elif ch <= 10:
            rows.append((1, 22))
        elif ch <= 13:
            rows.append((0, 30))
        elif f < 5150:
            rows.append((0, 30))
        else:
            rows.append((1, 20))
    for f in FREQ_BONDED:
        lo, hi = FREQ_20.index(f - 10) if f - 10 in FREQ_20 else None, \
            FREQ_20.index(f + 10) if f + 10 in FREQ_20 else None
        if lo is not None and hi is not None and rows[lo][0] and rows[hi][0]:
            rows.append((1, min(rows[lo][1], rows[hi][1])))
        else:
            rows.append((0, 30))
    return rows


def reg_domain(domain):
    """A domain record: the channel rows; antenna gains and rate offsets 0."""
    b = bytearray(DOMAIN_BYTES)
    for ch, (en, lim) in enumerate(domain_channels(domain)):
        b[2 * ch] = en
        b[2 * ch + 1] = lim
    return b


def plut_characterized(channel):
    """Power look-up table of a channel: a non-decreasing ramp, entry i = i."""
    del channel
    return bytes(range(256))


PDADC_2G = [98, 101, 101, 100, 98, 97, 94, 94, 92, 90, 94, 95, 97, 104]
PATH_LOSS_2G = [280, 270, 270, 270, 270, 270, 280, 280, 290, 300, 300, 310, 310, 310]


def per_channel(first_values, rest):
    return [first_values[c] if c < len(first_values) else rest for c in range(CHANNELS)]


def cache_image():
    b = bytearray(CACHE_BYTES)
    b[0:72] = fields()
    for s, row in enumerate(pwr_optimum()):
        struct.pack_into("<%dI" % RATES, b, 72 + 4 * RATES * s, *row)
    for d in range(DOMAINS):
        b[2532 + DOMAIN_BYTES * d: 2532 + DOMAIN_BYTES * (d + 1)] = reg_domain(d)
    b[7644:7648] = bytes([0]) + b"USI"                 # defaultCountry: domain 0, "USI"
    for c in range(CHANNELS):
        b[7648 + 256 * c: 7648 + 256 * (c + 1)] = plut_characterized(c)
    struct.pack_into("<82H", b, 28640, *per_channel(PDADC_2G, 100))
    struct.pack_into("<65I", b, 28804, *([100] * (SUBBANDS * VIRTUAL_RATES)))
    fw = bytearray(32)                                # fwConfig
    fw[15] = 1                                        # enableDPD5G
    fw[16:20] = bytes([1, 1, 1, 1])                   # the four pdadcSelect values
    b[29064:29096] = fw
    struct.pack_into("<164H", b, 29096, *([240] * 164))  # RSSI offsets entry 0; entry 1 is 0
    hw = bytearray(52)                                # hwCalValues
    struct.pack_into("<HHH", hw, 4, 1400, 1400, 1600)
    struct.pack_into("<HH", hw, 12, 27, 255)
    b[29752:29804] = hw
    struct.pack_into("<82H", b, 29804, *per_channel(PATH_LOSS_2G, 280))
    for mode, limit in enumerate([2150, 1850, 1750]):  # every channel repeats channel 0
        struct.pack_into("<82H", b, 29968 + 164 * mode, *([limit] * CHANNELS))
    # ofdmCmdPwrOffset (30460) and txbbFilterMode (30464) are 0.
    return b


# ---- The previous layout ------------------------------------------------------------------

# (previous offset, cache offset, count, element size, channel-indexed?)
V2_PARTS = [(0, 0, 72, 1, False), (72, 72, 2460, 1, False), (7536, 7644, 4, 1, False),
            (7540, 7648, 80, 256, True), (28020, 28640, 80, 2, True), (28180, 28804, 260, 1, False),
            (28440, 29064, 32, 1, False), (29112, 29752, 52, 1, False), (29164, 29804, 80, 2, True)]
for _d in range(DOMAINS):
    V2_PARTS += [(2532 + V2_DOMAIN_BYTES * _d, 2532 + DOMAIN_BYTES * _d, 80, 2, True),
                 (2532 + V2_DOMAIN_BYTES * _d + 160, 2532 + DOMAIN_BYTES * _d + 164, 5 + 14, 4, False),
                 (2532 + V2_DOMAIN_BYTES * _d + 236, 2532 + DOMAIN_BYTES * _d + 240, 80, 4, True)]
for _j in range(2):
    V2_PARTS += [(28472 + 320 * _j, 29096 + 328 * _j, 80, 2, True),
                 (28472 + 320 * _j + 160, 29096 + 328 * _j + 164, 80, 2, True)]
for _k in range(3):
    V2_PARTS += [(29324 + 160 * _k, 29968 + 164 * _k, 80, 2, True)]


def cache_channel_of(v2_channel):
    return next(c for c in range(CHANNELS) if v2_channel_of(c) == v2_channel)


def to_v2(cache):
    raw = bytearray(V2_BYTES)
    for old, new, count, size, channels in V2_PARTS:
        for i in range(count):
            src = new + size * (cache_channel_of(i) if channels else i)
            raw[old + size * i: old + size * (i + 1)] = cache[src: src + size]
    return raw


def from_v2(raw, base):
    cache = bytearray(base)
    for old, new, count, size, channels in V2_PARTS:
        for i in range(count):
            dst = new + size * (cache_channel_of(i) if channels else i)
            cache[dst: dst + size] = raw[old + size * i: old + size * (i + 1)]
    if cache[7644] >= DOMAINS:   # a default domain index beyond the table reads as domain 0
        cache[7644] = 0
    return cache


def c_array(name, data):
    lines = ["// Generated by nv_defaults_gen.py; do not edit.",
             '#include "nv_defaults.h"', "",
             "const uint8_t %s[NV_DEFAULTS_BYTES] = {" % name]
    for i in range(0, len(data), 24):
        lines.append("    " + ", ".join(str(v) for v in data[i:i + 24]) + ",")
    lines += ["};", "static_assert(sizeof(%s) == 30468, \"the NV cache's size\");" % name, ""]
    return "\n".join(lines)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    cache = cache_image()
    assert len(cache) == CACHE_BYTES
    v2 = to_v2(cache)
    assert from_v2(v2, cache) == cache
    pattern = bytes((i * 131 + (i >> 8) * 7 + 1) & 0xFF for i in range(V2_BYTES))
    (out / "nv_defaults.cpp").write_text(c_array("nvDefaults", cache))
    (out / "nv_defaults_v2.bin").write_bytes(v2)
    (out / "nv_pattern_v2.bin").write_bytes(pattern)
    (out / "nv_pattern_v2_expected.bin").write_bytes(from_v2(pattern, bytes([0xA5]) * CACHE_BYTES))


if __name__ == "__main__":
    main()
