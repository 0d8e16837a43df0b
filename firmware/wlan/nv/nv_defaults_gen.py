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
    return accepted(cache)


def accepted(cache):
    """The cache after an accepted download: a default domain index beyond the table
    reads as domain 0."""
    cache = bytearray(cache)
    if cache[7644] >= DOMAINS:
        cache[7644] = 0
    return cache


# ---- The encoded form ----------------------------------------------------------------------
# Templates as the image carries them: (name, type, dims, offset) with type ("b", code) for a
# basic value or ("t", table id) for a nested table, dims a list of ("e", enumeration id) or
# ("f", fixed size), offset the field's place in its table (or, for the root, in its parent).

def B(code):
    return ("b", code)


def T(table):
    return ("t", table)


def E(n):
    return ("e", n)


def Fx(n):
    return ("f", n)


SEQ = "abcdefghijklmnopqrstuvwxyz0123456789"


def names(first, a, b):
    return [first + c for c in SEQ[SEQ.index(a): SEQ.index(b) + 1]]


TEMPLATES = {
    0: [("jz", T(1), [], 0), ("jm", T(10), [E(3)], 0), ("dx", T(2), [E(4)], 0), ("jn", T(12), [E(2)], 2460),
        ("jo", T(7), [], 7572), ("jp", T(9), [E(4)], 7576), ("jr", T(11), [E(3)], 28732), ("js", T(8), [], 28992),
        ("jt", T(3), [Fx(2)], 29024), ("er", T(4), [], 4), ("ju", T(13), [], 29680), ("jx", T(6), [], 30388),
        ("jy", T(5), [], 30392), ("j0", T(14), [], 72)],
    1: [("ap", B(4), [], 0), ("aq", B(0), [], 2), ("ar", B(0), [], 3), ("as", B(0), [], 4), ("at", B(0), [], 5),
        ("au", B(0), [Fx(6)], 6), ("av", B(0), [Fx(6)], 12), ("aw", B(0), [Fx(6)], 18), ("ax", B(0), [Fx(6)], 24),
        ("ay", B(0), [Fx(40)], 30), ("az", B(0), [], 70), ("a0", B(0), [], 71)],
    2: [("dv", B(0), [], 0), ("dw", B(2), [], 1)],
    3: [("d1", B(5), [E(4)], 0), ("d2", B(5), [E(4)], 164)],
    4: [("ea", B(4), [], 0), ("eb", B(4), [], 2), ("ec", B(4), [], 4), ("ed", B(0), [], 6), ("ee", B(0), [], 7),
        ("ef", B(4), [], 8), ("eg", B(4), [], 10)] + [(n, B(1), [], 12 + 4 * i) for i, n in enumerate(names("e", "h", "p"))],
    5: [("es", B(1), [], 0)],
    6: [("et", B(5), [], 0), ("eu", B(5), [], 2)],
    7: [("if", B(0), [], 0), ("ig", B(0), [Fx(3)], 1)],
    8: [(n, B(0), [], i) for i, n in enumerate(names("i", "h", "0"))]
       + [("i1", B(1), [], 20), ("i2", B(1), [], 24), ("i3", B(1), [], 28)],
    9: [("kc", B(0), [E(1), Fx(256)], 0)],
    10: [("kb", B(1), [E(7)], 0)],
    11: [("kd", B(1), [Fx(13)], 0)],
    12: [("dx", T(2), [E(4)], 0), ("dy", B(1), [E(3)], 164), ("dz", B(1), [E(5)], 184), ("d0", B(1), [E(4)], 240)],
    13: [("eq", B(1), [], 0), ("er", T(4), [], 4)],
    14: [("jm", T(10), [E(3)], 0), ("jn", T(12), [E(2)], 2460), ("jo", T(7), [], 7572), ("jp", T(9), [E(4)], 7576),
         ("jq", B(5), [E(4)], 28568), ("jr", T(11), [E(3)], 28732), ("js", T(8), [], 28992),
         ("jt", T(3), [Fx(2)], 29024), ("ju", T(13), [], 29680), ("jv", B(5), [E(4)], 29732),
         ("jw", B(5), [E(6), E(4)], 29896), ("jx", T(6), [], 30388), ("jy", T(5), [], 30392)],
}

ENUMS = {
    0: [("j%d" % v, v) for v in range(1, 8)],
    1: ["a1"],
    2: ["a3", "a4", "a5", "a6", "a7", "a8", "a9", "ba", "bb"],
    3: ["bd", "be", "bf", "bg", "bh"],
    4: names("b", "j", "9") + names("c", "a", "m") + ["kt"] + names("c", "n", "9") + names("d", "a", "m") + ["ku"]
       + names("d", "n", "q"),
    5: names("k", "e", "r"),
    6: ["d6", "d7", "d8"],
    7: ["ez"] + names("e", "0", "9") + names("f", "a", "9") + names("g", "a", "h") + names("g", "j", "z") + ["j8"]
       + names("g", "0", "8") + ["j9", "g9"] + names("h", "a", "9") + ["ia", "ib", "ic"],
}
for _i in range(1, 8):
    ENUMS[_i] = [(n, v) for v, n in enumerate(ENUMS[_i])]
assert len(ENUMS[4]) == 82 and ENUMS[4][40][0] == "kt" and ENUMS[4][77][0] == "ku" and len(ENUMS[7]) == 123
TYPE_SIZE = {0: 1, 1: 4, 2: 1, 3: 4, 4: 2, 5: 2}


def dim_size(d, enums):
    kind, n = d
    return n if kind == "f" else (enums[n][-1][1] + 1 if enums.get(n) else 1)


def table_size(tid, templates, enums):
    return sum(field_size(f, templates, enums) for f in templates[tid])


def field_size(f, templates, enums):
    _, (kind, code), dims, _ = f
    count = 1
    for d in dims:
        count *= dim_size(d, enums)
    return count * (TYPE_SIZE[min(code, 5)] if kind == "b" else table_size(code, templates, enums))


def field_bytes(name, t, dims):
    out = bytearray(name.encode()) + bytes([(0x80 | t[1]) if t[0] == "b" else t[1]])
    d = len(dims)
    dim_bytes = bytearray()
    for k, (kind, n) in enumerate(dims):
        if kind == "f":
            dim_bytes.append(0x80 | (n & 0x7F))
            d |= ((n >> 7) & 3) << (2 + 2 * k)
        else:
            dim_bytes.append(n)
    return out + bytes([d]) + dim_bytes


def template_record(tid, fields):
    body = bytearray([0xC0, tid])
    for name, t, dims, _ in fields:
        body += field_bytes(name, t, dims)
    return body


def enum_record(eid, entries):
    body = bytearray([0x80, eid])
    for name, value in entries:
        body += name.encode() + bytes([value])
    return body


def serialize(tid, cache, base, templates, enums, builtin_of):
    """A table's data from the cache, in the image's template order. Basic values of
    an enumeration-sized dimension are taken from the built-in index of the entry's name;
    nested elements in image order."""
    out = bytearray()
    for name, (kind, code), dims, off in templates[tid]:
        bi = builtin_of(tid, name)
        if bi is None:   # a field the firmware does not know: filler
            out += bytes([0x77]) * field_size((name, (kind, code), dims, off), templates, enums)
            continue
        bi_off = bi[3]
        if kind == "b":
            e = TYPE_SIZE[min(code, 5)]
            bi_sizes = [dim_size(d, ENUMS) for d in bi[2]]
            sizes = [dim_size(d, enums) for d in dims]

            def builtin_index(k, i):
                d = dims[k]
                if d[0] == "e":
                    name_i = next((n for n, v in enums[d[1]] if v == i), None)
                    return next((v for n, v in ENUMS[bi[2][k][1]] if n == name_i), None)
                return i if i < bi_sizes[k] else None

            if not dims:
                out += cache[base + bi_off: base + bi_off + e]
            else:
                rows = sizes[0]
                cols = sizes[1] if len(sizes) > 1 else 1
                for r in range(rows):
                    for c in range(cols):
                        br = builtin_index(0, r)
                        bc = builtin_index(1, c) if len(sizes) > 1 else 0
                        if br is None or bc is None:
                            out += bytes([0x77]) * e
                        else:
                            at = base + bi_off + ((br * bi_sizes[1] + bc) if len(sizes) > 1 else br) * e
                            out += cache[at: at + e]
        else:
            count = 1
            for d in dims:
                count *= dim_size(d, enums)
            element = table_size(bi[1][1], TEMPLATES, ENUMS)
            for i in range(count):
                out += serialize(code, cache, base + bi_off + i * element, templates, enums, builtin_of)
    return out


def builtin_field(tid, name):
    return next((f for f in TEMPLATES[tid] if f[0] == name), None)


def encode(cache, templates=None, enums=None, builtin_of=builtin_field):
    """The encoded image: magic, root template, enumeration 0, enumerations 1-7,
    templates 1-14, data for `jz` and `j0`."""
    templates = templates or TEMPLATES
    enums = enums or ENUMS
    records = [template_record(0, templates[0]), enum_record(0, enums[0])]
    records += [enum_record(i, enums[i]) for i in range(1, 8)]
    records += [template_record(i, templates[i]) for i in range(1, 15)]
    for tid, place in ((1, 0), (14, 72)):
        records.append(bytearray([0x00, tid]) + serialize(tid, cache, place, templates, enums, builtin_of))
    out = bytearray(struct.pack("<I", 0xCAFEBABE))
    for r in records:
        assert len(r) <= 32488
        out += struct.pack("<H", len(r)) + r
    return out


def with_field(tid, name, new):
    t = {k: list(v) for k, v in TEMPLATES.items()}
    t[tid] = [new if f[0] == name else f for f in t[tid]]
    return t


def variants(cache):
    """(name, image, expected cache over a cache of 0xA5 bytes) for the decoder's edge cases.
    `cache` is a patterned cache, so that every misplaced byte shows."""
    base = bytes([0xA5]) * CACHE_BYTES
    out = []
    out.append(("defaults_pattern", encode(cache), bytes(cache)))
    # Channel codes listed in reverse: basic per-channel values still land at their codes;
    # nested per-channel elements stay in image order, which the serializer also uses.
    rev = dict(ENUMS)
    rev[4] = [(n, v) for (n, _), v in zip(reversed(ENUMS[4]), range(82))]
    out.append(("channels_reversed", encode(cache, enums=rev), bytes(cache)))
    # An unknown channel code at position 5: basic arrays skip that channel (it keeps its
    # previous value); nested elements after it close up, the last keeps its previous value.
    unk = dict(ENUMS)
    unk[4] = [("zz", 5) if v == 5 else (n, v) for n, v in ENUMS[4]]
    expected = bytearray(cache)
    for start, e, rows in basic_channel_arrays():
        for r in range(rows):
            at = start + (r * 82 + 5) * e
            expected[at: at + e] = base[at: at + e]
    for start, element, outer in nested_channel_arrays():
        for o in range(outer):
            first = start + o
            expected[first + 5 * element: first + 81 * element] = cache[first + 6 * element: first + 82 * element]
            expected[first + 81 * element: first + 82 * element] = base[first + 81 * element: first + 82 * element]
    out.append(("channel_unknown", encode(cache, enums=unk), bytes(expected)))
    # mfgSN of 48 and of 30 bytes.
    out.append(("mfgsn_48", encode(cache, templates=with_field(1, "ay", ("ay", B(0), [Fx(48)], 30))), bytes(cache)))
    short = bytearray(cache)
    short[60:70] = base[60:70]
    out.append(("mfgsn_30", encode(cache, templates=with_field(1, "ay", ("ay", B(0), [Fx(30)], 30))), bytes(short)))
    # productId as a 32-bit value: skipped, the fields after it still land.
    wide = bytearray(cache)
    wide[0:2] = base[0:2]
    out.append(("productid_u32", encode(cache, templates=with_field(1, "ap", ("ap", B(1), [], 0))), bytes(wide)))
    # An unknown field between two known ones.
    extra = {k: list(v) for k, v in TEMPLATES.items()}
    extra[1] = extra[1][:2] + [("zz", B(0), [Fx(3)], 0)] + extra[1][2:]
    out.append(("extra_field", encode(cache, templates=extra), bytes(cache)))
    # Only the magic: nothing changes.
    out.append(("magic_only", bytearray(struct.pack("<I", 0xCAFEBABE)), base))
    return out


def basic_channel_arrays():
    """(start, element size, rows) of every basic array indexed by channel (last dimension)."""
    arrays = [(28640, 2, 1), (29804, 2, 1), (29968, 2, 3)]                  # jq, jv, jw
    arrays += [(29096 + 328 * j + 164 * k, 2, 1) for j in range(2) for k in range(2)]  # jt d1, d2
    arrays += [(2532 + 568 * d + 240, 4, 1) for d in range(DOMAINS)]      # gnRatePowerOffset
    return arrays


def nested_channel_arrays():
    """(start, element size, count of arrays) of arrays of nested tables indexed by channel."""
    return [(7648, 256, 1)] + [(2532 + 568 * d, 2, 1) for d in range(DOMAINS)]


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
    (out / "nv_defaults_encoded.bin").write_bytes(encode(cache))
    patterned = bytes((i * 37 + (i >> 8) * 3 + 11) & 0xFF for i in range(CACHE_BYTES))
    for name, image, expected in variants(patterned):
        (out / ("nv_variant_%s.bin" % name)).write_bytes(image)
        (out / ("nv_variant_%s_expected.bin" % name)).write_bytes(accepted(expected))


if __name__ == "__main__":
    main()
