#!/usr/bin/env python3
"""Builds the AGC register map images of both chip variants from agc_regs.txt.

Usage: agc_map_gen.py agc_regs.txt out_dir
Writes out_dir/agc_reg_map.h (the slot of every register name: its word offset
in `agcRegMap`, and the map's size) and out_dir/agc_map_data.cpp (per variant the
runs of words that filling the map writes).

A slot holds the register's address, then per field in descending bit order its
mask, shift, default and named values, then the register's reset value (the OR
of its fields' defaults). The layout is the same in both variants: a field that
one variant lacks keeps its words, which that variant leaves zero.

Checks that stop the build: 254 unique names; variant A holds 243 registers at
0xfb013c00..0xfb013fc8 and variant B 244 at 0xfb013c00..0xfb013fcc, each without
gaps or repeats; 10 names are A-only and 11 B-only; filling A writes 1676 words
and B 1709; the named registers keep their addresses, fields and reset values.
"""
import pathlib
import sys

BASE = 0xfb013c00
EXPECT = {"A": (243, 0xfb013fc8, 1676, 10), "B": (244, 0xfb013fcc, 1709, 11)}
# name: (address A, address B, reset A, reset B)
TELLING = {
    "RWLAN_AGC_GAIN_MODE_REG": (0xfb013c1c, 0xfb013c1c, 0, 0),
    "RWLAN_AGC_TH_CD20_REG": (0xfb013c50, 0xfb013c50, 0, 0),
    "RWLAN_AGC_INIT_GAIN_REG": (0xfb013ccc, 0xfb013cc4, 0x48, 0x48),
    "RWLAN_AGC_SAT_STEP_REG": (0xfb013cdc, 0xfb013cd4, 0x72, 0x72),
    "RWLAN_AGC_COARSE_STEP_REG": (0xfb013ce4, 0xfb013cdc, 0x59, 0x59),
    "RWLAN_AGC_TARGET_BO_ACTIVE_REG": (0xfb013cec, 0xfb013ce4, 0x20, 0x20),
    "RWLAN_AGC_SAT_DELAY_REG": (0xfb013d10, 0xfb013d08, 0x10, 0x10),
    "RWLAN_AGC_CLIP_WINDOW_REG": (0xfb013d14, 0xfb013d0c, 0, 0),
    "RWLAN_AGC_TH_NO_SIGNAL_REG": (0xfb013d18, 0xfb013d10, 1, 1),
    "RWLAN_AGC_TH_D0_B_REG": (0xfb013d40, 0xfb013d38, 0x8c, 0x8c),
    "RWLAN_AGC_AGC_RESET_REG": (0xfb013c00, 0xfb013c00, 1, 1),
    "RWLAN_AGC_BANDWIDTH_CONFIG_REG": (0xfb013c04, 0xfb013c04, 0, 0),
    "RWLAN_AGC_CONFIG_XR_REG": (0xfb013c08, 0xfb013c08, 0, 0),
    "RWLAN_AGC_CHANNEL_FREQ_REG": (0xfb013c34, 0xfb013c34, 0x96c, 0x96c),
    "RWLAN_AGC_TH_CLIP_LOW_REG": (0xfb013d94, 0xfb013d8c, 0x190, 0x1e0),
}


def fail(msg):
    sys.exit("agc_map_gen: " + msg)


def parse_field(text):
    only_b = text.startswith("B:")
    if only_b:
        text = text[2:]
    spec, _, values = text.partition("=")
    mask, shift, default = spec.split("/")
    defaults = [int(d, 16) for d in default.split("|")]
    if len(defaults) == 1:
        defaults *= 2
    field = {"mask": int(mask, 16), "shift": int(shift), "default": dict(zip("AB", defaults)),
             "values": [int(v, 16) for v in values.split(",")] if values else [], "only_b": only_b}
    if field["mask"] >> field["shift"] << field["shift"] != field["mask"] or not field["mask"] >> field["shift"] & 1:
        fail("field %s: shift is not the mask's lowest bit" % text)
    for d in defaults:
        if d & ~field["mask"]:
            fail("field %s: default outside the mask" % text)
    return field


def parse(path):
    regs = []
    for n, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        parts = line.split()
        slot, name, addr_a, addr_b = parts[:4]
        if int(slot) != len(regs):
            fail("line %d: slot %s out of order" % (n, slot))
        fields = [parse_field(f) for f in parts[4:]]
        masks = [f["mask"] for f in fields]
        if masks != sorted(masks, reverse=True):
            fail("line %d: fields not in descending bit order" % n)
        regs.append({"name": name, "A": None if addr_a == "-" else int(addr_a, 16),
                     "B": None if addr_b == "-" else int(addr_b, 16), "fields": fields})
    return regs


def slot_words(reg, variant):
    """The slot's words for a variant as (offset within the slot, value) runs."""
    runs, cur, offset = [], [reg[variant]], 1
    reset = 0
    for f in reg["fields"]:
        size = 3 + len(f["values"])
        if f["only_b"] and variant == "A":
            runs.append((offset - len(cur), cur))
            offset += size
            cur = []
            continue
        d = f["default"][variant]
        reset |= d
        cur += [f["mask"], f["shift"], d] + f["values"]
        offset += size
    cur.append(reset)
    runs.append((offset + 1 - len(cur), cur))
    return [(o, w) for o, w in runs if w], reset, offset + 1


def main():
    db, out = sys.argv[1], pathlib.Path(sys.argv[2])
    regs = parse(db)
    names = [r["name"] for r in regs]
    if len(regs) != 254 or len(set(names)) != 254:
        fail("expected 254 unique register names, got %d (%d unique)" % (len(regs), len(set(names))))
    layout, offset = [], 0
    for r in regs:
        _, _, size = slot_words(r, "A" if r["A"] is not None else "B")
        layout.append(offset)
        offset += size
    map_words = offset
    images = {}
    for v, (count, last, words, only) in EXPECT.items():
        present = [r for r in regs if r[v] is not None]
        addrs = sorted(r[v] for r in present)
        if addrs != [BASE + 4 * i for i in range(count)] or addrs[-1] != last:
            fail("variant %s: registers are not %d contiguous ones up to 0x%x" % (v, count, last))
        other = "B" if v == "A" else "A"
        if sum(1 for r in present if r[other] is None) != only:
            fail("variant %s: expected %d names of its own" % (v, only))
        runs, total = [], 0
        for r, base in zip(regs, layout):
            if r[v] is None:
                continue
            w, reset, _ = slot_words(r, v)
            for o, ws in w:
                runs.append((base + o, ws))
                total += len(ws)
            if r["name"] in TELLING:
                t = TELLING[r["name"]]
                want_addr, want_reset = (t[0], t[2]) if v == "A" else (t[1], t[3])
                if r[v] != want_addr or reset != want_reset:
                    fail("%s in variant %s: 0x%x reset 0x%x" % (r["name"], v, r[v], reset))
        if total != words:
            fail("variant %s fills %d words, expected %d" % (v, total, words))
        images[v] = (runs, total)
    out.mkdir(parents=True, exist_ok=True)
    h = ["// Generated by agc_map_gen.py from agc_regs.txt: do not edit.",
         "// The slot of each AGC register name: its word offset in agcRegMap.",
         "#pragma once", "", "#include <cstdint>", "",
         "constexpr uint32_t AGC_REG_MAP_WORDS = %d;" % map_words,
         "constexpr uint32_t AGC_REG_NAMES = %d;" % len(regs)]
    for r, base in zip(regs, layout):
        h.append("constexpr uint32_t %s = %d;" % (r["name"], base))
    h += ["", "// One run of words that filling a variant writes.",
          "struct tAgcMapRun {", "  uint16_t offset;", "  uint16_t count;", "  const uint32_t* words;", "};",
          "extern const tAgcMapRun agcMapVariantA[];", "extern const uint32_t agcMapVariantARuns;",
          "extern const uint32_t agcMapVariantAWords;",
          "extern const tAgcMapRun agcMapVariantB[];", "extern const uint32_t agcMapVariantBRuns;",
          "extern const uint32_t agcMapVariantBWords;",
          "// Slot offsets by slot number, and each slot's name (for dumps and tests).",
          "extern const uint16_t agcRegSlots[%d];" % len(regs), "extern const char* const agcRegNames[%d];" % len(regs)]
    (out / "agc_reg_map.h").write_text("\n".join(h) + "\n")
    c = ["// Generated by agc_map_gen.py from agc_regs.txt: do not edit.", '#include "agc_reg_map.h"', ""]
    for v, (runs, total) in images.items():
        for i, (o, ws) in enumerate(runs):
            c.append("static const uint32_t k%s%d[] = {%s};" % (v, i, ", ".join("0x%x" % w for w in ws)))
        c.append("const tAgcMapRun agcMapVariant%s[] = {" % v)
        c += ["  {%d, %d, k%s%d}," % (o, len(ws), v, i) for i, (o, ws) in enumerate(runs)]
        c += ["};", "const uint32_t agcMapVariant%sRuns = %d;" % (v, len(runs)),
              "const uint32_t agcMapVariant%sWords = %d;" % (v, total), ""]
    c.append("const uint16_t agcRegSlots[%d] = {%s};" % (len(regs), ", ".join(str(b) for b in layout)))
    c.append("const char* const agcRegNames[%d] = {%s};" % (len(regs), ", ".join('"%s"' % n for n in names)))
    (out / "agc_map_data.cpp").write_text("\n".join(c) + "\n")


if __name__ == "__main__":
    main()
