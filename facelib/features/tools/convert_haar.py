#!/usr/bin/env python3
"""Builds the stored cascades of the feature locators from the trained Haar cascades
that Debian's opencv-data ships, and writes them as C++ sources.

  convert_haar.py OUTDIR [CASCADE_DIR]

Outputs OUTDIR/vmfb_haar_models.cpp (face stumps, nose and mouth placeholders) and
OUTDIR/ecl_eye_model.cpp (open-eye lookup-table cascade). The outputs are committed;
the test haar_models_reproduce checks that this tool still produces them byte for byte.
"""
import struct
import sys
import xml.etree.ElementTree as ET

CASCADE_DIR = "/usr/share/opencv4/haarcascades"
FACE_STAGES = 12
EYE_STAGES = 8

# Lookup-table cascade encoding (see ecl_lut_cascade.cpp): the table value unit, and
# the bin arithmetic chosen so that bin >= 24 exactly when f * inv >= round(t * 2^28).
LUT_VALUE_SHIFT = 24
LUT_BIN_SCALE = 1 << 21
LUT_STEP_BIN = 24
LUT_T_BIAS = 8192 - LUT_STEP_BIN * (1 << 14)


def load(name, stages):
    root = ET.parse(f"{CASCADE_DIR}/{name}").getroot()[0]
    width, height = int(root.find("width").text), int(root.find("height").text)
    feats = []
    for f in root.find("features"):
        if f.find("tilted") is not None and int(f.find("tilted").text):
            raise SystemExit(f"{name}: tilted features are not supported")
        feats.append([tuple(float(v) for v in r.text.split()) for r in f.find("rects")])
    out = []
    for st in list(root.find("stages"))[:stages]:
        stumps = []
        for c in st.find("weakClassifiers"):
            node = c.find("internalNodes").text.split()
            leaves = [float(v) for v in c.find("leafValues").text.split()]
            if len(node) != 4 or len(leaves) != 2:
                raise SystemExit(f"{name}: only stumps are supported")
            rects = [(int(r[0]), int(r[1]), int(r[2]), int(r[3]), r[4]) for r in feats[int(node[2])]]
            stumps.append((float(node[3]), leaves[0], leaves[1], rects))
        out.append((float(st.find("stageThreshold").text), stumps))
    return width, height, out


def q(v, bits):
    return int(round(v * (1 << bits)))


def stump_bytes(thr, left, right, rects):
    b = struct.pack("<qqBBiBB", q(left, 40), q(right, 40), 0, 255, q(thr, 31), 0, len(rects))
    for i, (x, y, w, h, wt) in enumerate(rects):
        if i == 0:
            assert wt == -1.0
            weight = 255
        else:
            weight = int(wt)
            assert weight in ((2, 3) if i == 1 else (2,))
        b += struct.pack("<BBBBB", weight, x, y, w, h)
    return b


def feature_cascade(width, height, stages):
    n = sum(len(s[1]) for s in stages)
    declared = 160 + 24 * len(stages) + 144 * n
    b = struct.pack("<IBBB", declared, len(stages), width, height)
    for thr, stumps in stages:
        b += struct.pack("<Iq", len(stumps), q(thr, 40))
        for s in stumps:
            b += stump_bytes(*s)
    return b


def placeholder_cascade(width, height, sizes, two_rect_total):
    """Cascades of the nose and mouth shapes whose every stage rejects: leaves of -1
    against a threshold of -1, so each stage sum stays below its threshold."""
    stages, left3 = [], sum(sizes) - two_rect_total
    for size in sizes:
        stumps = []
        for i in range(size):
            if left3 > 0 and i == 0:
                rects = [(0, 0, 18, 12, -1.0), (9, 0, 9, 6, 2.0), (0, 6, 9, 6, 2.0)]
                left3 -= 1
            else:
                rects = [(0, 0, 18, 12, -1.0), (0, 6, 18, 6, 2.0)]
            stumps.append((0.0, -1.0, -1.0, rects))
        stages.append((-1.0, stumps))
    # Spread the remaining three-rectangle nodes over the later stages.
    si = len(stages) - 1
    while left3 > 0:
        thr, stumps = stages[si]
        for i in range(1, len(stumps)):
            if left3 == 0:
                break
            if len(stumps[i][3]) == 2:
                stumps[i] = (0.0, -1.0, -1.0, [(0, 0, 18, 12, -1.0), (9, 0, 9, 6, 2.0), (0, 6, 9, 6, 2.0)])
                left3 -= 1
        si -= 1
    return feature_cascade(width, height, stages)


def weight_map(rects, w, h):
    m = [[0.0] * w for _ in range(h)]
    for x, y, rw, rh, wt in rects:
        for yy in range(y, y + rh):
            for xx in range(x, x + rw):
                m[yy][xx] += wt
    return m


def lut_kind(rects, w, h):
    """Finds the lookup-table kind whose feature equals the stump's feature up to its
    sign. Returns (kind, descriptors, sign)."""
    target = weight_map(rects, w, h)
    x, y, rw, rh, _ = rects[0]
    cands = []
    if rw % 2 == 0:
        cands.append((0, [(x, y, rw, rh), (x + rw // 2, y, rw // 2, rh)],
                      [(x, y, rw // 2, rh, 1.0), (x + rw // 2, y, rw // 2, rh, -1.0)]))
    if rh % 2 == 0:
        cands.append((1, [(x, y, rw, rh), (x, y + rh // 2, rw, rh // 2)],
                      [(x, y, rw, rh // 2, 1.0), (x, y + rh // 2, rw, rh // 2, -1.0)]))
    if rw % 3 == 0:
        cands.append((2, [(x, y, rw, rh), (x + rw // 3, y, rw // 3, rh)],
                      [(x, y, rw, rh, -1.0), (x + rw // 3, y, rw // 3, rh, 3.0)]))
    if rh % 3 == 0:
        cands.append((3, [(x, y, rw, rh), (x, y + rh // 3, rw, rh // 3)],
                      [(x, y, rw, rh, -1.0), (x, y + rh // 3, rw, rh // 3, 3.0)]))
    if rw % 2 == 0 and rh % 2 == 0:
        hw, hh = rw // 2, rh // 2
        cands.append((4, [(x, y, rw, rh), (x + hw, y, hw, hh), (x, y + hh, hw, hh)],
                      [(x, y, hw, hh, 1.0), (x + hw, y + hh, hw, hh, 1.0),
                       (x + hw, y, hw, hh, -1.0), (x, y + hh, hw, hh, -1.0)]))
    for kind, desc, rs in cands:
        m = weight_map(rs, w, h)
        for sign in (1, -1):
            if all(target[r][c] == sign * m[r][c] for r in range(h) for c in range(w)):
                return kind, desc, sign
    raise SystemExit(f"no lookup-table kind for feature {rects}")


def lut_cascade(width, height, stages):
    body = b""
    for thr, stumps in stages:
        by_kind = [[] for _ in range(11)]
        for t, left, right, rects in stumps:
            kind, desc, sign = lut_kind(rects, width, height)
            # The stump takes `left` when sign * v < t, i.e. v < t (sign 1) or v > -t.
            tt = t if sign > 0 else -t
            low, high = (left, right) if sign > 0 else (right, left)
            table = [q(low, LUT_VALUE_SHIFT)] * LUT_STEP_BIN + [q(high, LUT_VALUE_SHIFT)] * (48 - LUT_STEP_BIN)
            stored_t = q(tt, 28) - LUT_T_BIAS
            rec = b"".join(struct.pack("<BBBB", *d) for d in desc)
            rec += struct.pack("<48i", *table) + struct.pack("<ii", stored_t, LUT_BIN_SCALE)
            by_kind[kind].append(rec)
        body += struct.pack("<i", len(stumps)) + struct.pack("<11i", *[len(k) for k in by_kind])
        body += struct.pack("<i", q(thr, LUT_VALUE_SHIFT))
        for recs in by_kind:
            body += b"".join(recs)
    total = 16 + len(body)
    return struct.pack("<iiii", total, len(stages), width, height) + body


def c_array(name, data):
    lines = [f"const uint8_t {name}[] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{v:02x}" for v in data[i:i + 16]) + ",")
    lines.append("};")
    lines.append(f"const uint32_t {name}Size = sizeof({name});")
    return "\n".join(lines)


HEADER = """// Generated by facelib/features/tools/convert_haar.py; do not edit.
// {what}
// The trained values come from OpenCV's Haar cascades (Intel License Agreement, see
// facelib/features/NOTICES.md).
#include <stdint.h>

{include}

extern "C" {{

"""


def main():
    global CASCADE_DIR
    out = sys.argv[1]
    if len(sys.argv) > 2:
        CASCADE_DIR = sys.argv[2]
    fw, fh, face = load("haarcascade_frontalface_alt.xml", FACE_STAGES)
    face_b = feature_cascade(fw, fh, face)
    nose_b = placeholder_cascade(18, 13, [7, 10, 16, 22, 28, 38, 54, 74], 199)
    mouth_b = placeholder_cascade(18, 13, [6, 15, 32, 51, 68, 54, 78], 270)
    with open(f"{out}/vmfb_haar_models.cpp", "w") as f:
        f.write(HEADER.format(
            what="Face: first 12 stages of haarcascade_frontalface_alt.xml. Nose and mouth: "
                 "untrained\n// placeholders of the trained shapes whose every stage rejects.",
            include='#include "vmfb_haar.h"'))
        f.write(c_array("vfFaceModel", face_b) + "\n\n")
        f.write(c_array("vfNoseModel", nose_b) + "\n\n")
        f.write(c_array("vfMouthModel", mouth_b) + "\n\n}  // extern \"C\"\n")
    ew, eh, eye = load("haarcascade_eye.xml", EYE_STAGES)
    eye_b = lut_cascade(ew, eh, eye)
    with open(f"{out}/ecl_eye_model.cpp", "w") as f:
        f.write(HEADER.format(
            what="Open eye: first 8 stages of haarcascade_eye.xml as lookup-table stumps "
                 "(tables Q24,\n// step at bin 24, bin scale 2^21).",
            include='#include "ecl_lut_haar.h"'))
        f.write(c_array("cascade_open_eye_twistkit", eye_b) + "\n\n}  // extern \"C\"\n")


if __name__ == "__main__":
    main()
