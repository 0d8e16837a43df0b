#!/usr/bin/env python3
"""Checks the stored cascades and detectors against independent evaluations.

  check_cascades.py PROBE SOURCE_DIR

The cascades are converted at build time by vfd_modelgen --features.
1. The fixed-point face cascade agrees with a float evaluation of the same XML
   stages on windows of a real photo (windows near a threshold are skipped).
2. The face search (mode 0) on the photo reduced to 200 pixels finds the face that
   OpenCV's detector finds (IoU >= 0.5).
3. The eye-centre engine puts one centre on each eye of the photo's face.
"""
import os
import random
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import cv2
import numpy as np

CASCADES = "/usr/share/opencv4/haarcascades"
PHOTO = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"


def write_pgm(path, img):
    with open(path, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (img.shape[1], img.shape[0]))
        f.write(np.ascontiguousarray(img, dtype=np.uint8).tobytes())


def probe(*args):
    out = subprocess.run([PROBE_BIN, *map(str, args)], check=True, capture_output=True, text=True)
    return out.stdout.split()


def float_cascade():
    root = ET.parse(f"{CASCADES}/haarcascade_frontalface_alt.xml").getroot()[0]
    feats = [[tuple(float(v) for v in r.text.split()) for r in f.find("rects")] for f in root.find("features")]
    stages = []
    for st in list(root.find("stages"))[:12]:
        nodes = []
        for c in st.find("weakClassifiers"):
            n = c.find("internalNodes").text.split()
            lv = [float(v) for v in c.find("leafValues").text.split()]
            nodes.append((feats[int(n[2])], float(n[3]), lv[0], lv[1]))
        stages.append((float(st.find("stageThreshold").text), nodes))
    return stages


def float_eval(stages, ii, sq, x, y):
    """Returns (result, near): result as the fixed-point evaluation reports it."""
    def rs(a, rx, ry, rw, rh):
        return a[y + ry + rh, x + rx + rw] - a[y + ry, x + rx + rw] - a[y + ry + rh, x + rx] + a[y + ry, x + rx]
    area = 18.0 * 18.0
    m, q = rs(ii, 1, 1, 18, 18), rs(sq, 1, 1, 18, 18)
    var = area * q - m * m
    if var * 65536 <= 9999:
        return -1, False
    sigma = np.sqrt(var) / area
    near = False
    for si, (thr, nodes) in enumerate(stages):
        s = 0.0
        for rects, t, left, right in nodes:
            sums = [rs(ii, int(rx), int(ry), int(rw), int(rh)) for rx, ry, rw, rh, _ in rects]
            f = sum(r[4] * v for r, v in zip(rects, sums)) / area
            # The weights are Q20 fractions of the area: rectangle 0's derived weight is
            # off by up to 1.5 units, the others by half a unit.
            if abs(f - t * sigma) < (1.5 * sums[0] + 0.5 * sum(sums[1:])) / 2 ** 20 + 1e-4 * sigma:
                near = True
            s += left if f < t * sigma else right
        if abs(s - (thr + 1e-4)) < 1e-3:
            near = True
        if s < thr + 1e-4:
            return -si, near
    return 1, near


def check_windows(gray, tmp):
    path = os.path.join(tmp, "photo.pgm")
    write_pgm(path, gray)
    ii = cv2.integral(gray, sdepth=cv2.CV_64F)
    sq = cv2.integral2(gray, sdepth=cv2.CV_64F, sqdepth=cv2.CV_64F)[1]
    stages = float_cascade()
    rng = random.Random(1)
    h, w = gray.shape
    pos = [(rng.randrange(0, w - 20), rng.randrange(0, h - 20)) for _ in range(4000)]
    got = list(map(int, probe("windows", path, *[f"{x},{y}" for x, y in pos])))
    agree = skipped = 0
    for (x, y), g in zip(pos, got):
        want, near = float_eval(stages, ii, sq, x, y)
        if near:
            skipped += 1
            continue
        if want != g:
            raise SystemExit(f"window ({x},{y}): fixed point {g}, float {want}")
        agree += 1
    if agree < 1000:
        raise SystemExit(f"too few comparable windows: {agree}")
    print(f"face cascade agrees with the float evaluation on {agree} windows ({skipped} near a threshold)")


def iou(a, b):
    ix = max(0, min(a[2], b[2]) - max(a[0], b[0]))
    iy = max(0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = ix * iy
    return inter / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter)


def check_face(gray, tmp):
    # At a longer side of 160 the photo's face is about 32 pixels, below the face
    # search's smallest window (2 x 20 pixels); 200 keeps it above.
    scale = 200.0 / max(gray.shape)
    small = cv2.resize(gray, (round(gray.shape[1] * scale), round(gray.shape[0] * scale)), interpolation=cv2.INTER_AREA)
    path = os.path.join(tmp, "small.pgm")
    write_pgm(path, small)
    n, l, t, r, b = map(int, probe("face", path))
    ref = cv2.CascadeClassifier(f"{CASCADES}/haarcascade_frontalface_alt.xml").detectMultiScale(small, 1.1, 3)
    if len(ref) != 1:
        raise SystemExit(f"reference detector found {len(ref)} faces")
    rx, ry, rw, rh = ref[0]
    score = iou((l, t, r, b), (rx, ry, rx + rw, ry + rh))
    if n != 1 or score < 0.5:
        raise SystemExit(f"face search: count {n}, rect {(l, t, r, b)}, IoU {score:.2f} with {tuple(ref[0])}")
    print(f"face search IoU {score:.2f} with the reference detector")


def check_eyes(gray, tmp):
    faces = cv2.CascadeClassifier(f"{CASCADES}/haarcascade_frontalface_alt.xml").detectMultiScale(gray, 1.1, 3)
    fx, fy, fw, fh = max(faces, key=lambda f: f[2] * f[3])
    path = os.path.join(tmp, "photo.pgm")
    write_pgm(path, gray)
    out = list(map(int, probe("eyes", path, fx, fy, fx + fw - 1, fy + fh - 1)))
    rc, count, centres = out[0], out[1], [(out[2], out[3]), (out[4], out[5])]
    eyes = cv2.CascadeClassifier(f"{CASCADES}/haarcascade_eye.xml").detectMultiScale(
        gray[fy:fy + fh // 2 + fh // 8, fx:fx + fw], 1.1, 3)
    boxes = [(fx + x - w / 4, fy + y - h / 4, fx + x + w * 1.25, fy + y + h * 1.25) for x, y, w, h in eyes]
    if rc != 0 or count != 2 or len(boxes) < 2:
        raise SystemExit(f"eye engine rc {rc} count {count}, reference eyes {len(boxes)}")
    hits = [[i for i, bx in enumerate(boxes) if bx[0] <= cx <= bx[2] and bx[1] <= cy <= bx[3]] for cx, cy in centres]
    if not hits[0] or not hits[1] or set(hits[0]) == set(hits[1]):
        raise SystemExit(f"eye centres {centres} not one on each of {boxes}")
    print(f"eye centres {centres} lie on the two reference eyes")


def main():
    global PROBE_BIN
    PROBE_BIN, src = sys.argv[1], sys.argv[2]
    gray = cv2.cvtColor(cv2.imread(PHOTO), cv2.COLOR_BGR2GRAY)
    with tempfile.TemporaryDirectory() as tmp:
        check_windows(gray, tmp)
        check_face(gray, tmp)
        check_eyes(gray, tmp)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
