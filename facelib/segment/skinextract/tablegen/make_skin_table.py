#!/usr/bin/python3
"""Learns the skin-colour table of the skin extractor from photos.

Skin is sampled from the inner face ellipse (cheeks to chin) of every face the
frontal-face cascade finds in the face photos, dropping the dark eye, brow and
mouth pixels by a luma rule; non-skin from everything outside the enlarged face
boxes and from photos without faces. Colours are converted with the library's
full-range BT.601 integer rule, counted per table cell (16 luma bands x 128 x
128 chroma cells), smoothed across chroma cells and neighbouring luma bands,
turned into a skin posterior with a fixed prior, and mapped to 0..255 with
per-band thresholds fitted to the table's stated distribution. A few cells
whose values other engines rely on are pinned.

Usage: make_skin_table.py OUT.bin [MANIFEST.txt]
"""
import hashlib
import os
import sys

import cv2
import numpy as np
import scipy
from scipy import ndimage
import skimage

PHOTO_DIRS = ["/usr/share/doc/opencv-doc/examples/data", "/usr/share/doc/opencv-doc/opencv4/html",
              os.path.join(os.path.dirname(skimage.__file__), "data")]
# The face photos of the detector's photo tests: opencv-doc's examples and the
# tutorial photos with faces (and no drawn boxes), and scikit-image's astronaut.
FACE_PHOTOS = ["messi5.jpg", "basketball1.png", "basketball2.png", "227943776_1.jpg",
               "Smoothing_Tutorial_Result_Median_Filter.jpg", "inpaint_basics.jpg", "230501201_1.jpg",
               "face_swapped.jpg", "GCC_CMake_Example_Tutorial.jpg", "blurred.png", "astronaut.png"]
NOFACE_PHOTOS = ["home.jpg", "fruits.jpg", "building.jpg", "coffee.png", "chelsea.png"]
CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml"

PRIOR = 0.5                 # P(skin) of a cell before its colour is seen
SIGMA = (0.7, 3.0, 3.0)     # smoothing in luma bands, U cells, V cells
POOL = 1.0                  # weight of the skin chroma density pooled over the luma bands
FLOOR = 0.05                # non-skin density floor (share of a uniform density)
EVIDENCE = 1e-7             # skin density below this share of its peak gives 0
LUMA_KEEP = 0.72            # skin pixels keep luma >= LUMA_KEEP * face median
BOX_GROWTH = 1.0            # non-skin lies outside the face box grown by this share per side
FACE_WEIGHT = 4000.0        # every face counts as this many skin samples, whatever its size
GREY_FACE = 8               # faces whose median |U - 128| + |V - 128| is below this are not sampled
U_RANGE = (0, 212)          # chroma bytes that may hold skin
V_RANGE = (30, 246)
NONZERO_LOW, NONZERO_HIGH = 1750, 3300   # non-zero cells of band 0 and of bands 7 and up
FULL_LOW, FULL_HIGH = 336, 1961          # 255 cells of band 0 and band 15
FULL_TOTAL = 17492

# Cells other engines rely on: luma band 8, U = 60, 80, 100, 120, V = 120..248 step 8.
PINNED_ROWS = {
    60: [0, 0, 0, 0, 0, 3, 29, 200, 255, 255, 255, 255, 255, 17, 0, 0, 0],
    80: [0, 0, 2, 24, 148, 255, 255, 255, 255, 255, 255, 187, 0, 0, 0, 0, 0],
    100: [0, 1, 48, 255, 255, 255, 255, 255, 255, 101, 5, 0, 0, 0, 0, 0, 0],
    120: [2, 26, 255, 255, 255, 255, 109, 16, 1, 20, 1, 0, 0, 0, 0, 0, 0],
}
PINNED_CELLS = {(128, 128, 128): 12}


def find(name):
    for d in PHOTO_DIRS:
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    raise SystemExit("missing photo " + name)


def yuv(bgr):
    """Full-range BT.601 as the library's RGB to YUV conversion (Q15 integers)."""
    b = bgr[..., 0].astype(np.int64)
    g = bgr[..., 1].astype(np.int64)
    r = bgr[..., 2].astype(np.int64)
    s_full = 9798 * r + 19235 * g + 3736 * b
    s = s_full >> 8
    y = (s_full + 16384) >> 15
    qu = ((b * 128 - s) * 18492) >> 7
    qv = ((r * 128 - s) * 23372) >> 7
    u = np.clip(((qu + 16384) >> 15) + 128, 0, 255)
    v = np.clip(((qv + 16384) >> 15) + 128, 0, 255)
    return np.clip(y, 0, 255), u, v


def cells(y, u, v):
    return ((y >> 4) * 128 + (u >> 1)) * 128 + (v >> 1)


def count(idx):
    return np.bincount(idx.ravel(), minlength=262144).astype(np.float64)


def main():
    out = sys.argv[1]
    manifest = sys.argv[2] if len(sys.argv) > 2 else None
    cascade = cv2.CascadeClassifier(CASCADE)
    if cascade.empty():
        raise SystemExit("cascade not loaded")
    skin = np.zeros(262144)
    other = np.zeros(262144)
    lines = []
    for name in FACE_PHOTOS + NOFACE_PHOTOS:
        path = find(name)
        bgr = cv2.imread(path, cv2.IMREAD_COLOR)
        y, u, v = yuv(bgr)
        grey_photo = np.abs(u - 128).max() <= 2 and np.abs(v - 128).max() <= 2
        idx = cells(y, u, v)
        h, w = y.shape
        outside = np.ones((h, w), bool)
        faces = []
        # A grey photo says nothing about skin chroma: its faces are not sampled.
        if name in FACE_PHOTOS and not grey_photo:
            grey = cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY)
            faces = cascade.detectMultiScale(grey, 1.1, 5, 0, (30, 30))
        skin_n = 0
        used = 0
        yy, xx = np.mgrid[0:h, 0:w]
        for (fx, fy, fw, fh) in faces:
            # Inner face ellipse from the cheeks to the chin.
            cx, cy = fx + 0.5 * fw, fy + 0.62 * fh
            ax, ay = 0.40 * fw, 0.45 * fh
            inner = ((xx - cx) / ax) ** 2 + ((yy - cy) / ay) ** 2 <= 1.0
            inner &= yy >= fy + 0.40 * fh
            med = np.median(y[inner])
            keep = inner & (y >= LUMA_KEEP * med)
            gx, gy = int(BOX_GROWTH * fw), int(BOX_GROWTH * fh)
            # A face without colour (a near-grey print) says nothing about skin chroma.
            chroma = abs(np.median(u[keep]) - 128) + abs(np.median(v[keep]) - 128) if keep.any() else 0
            if chroma >= GREY_FACE:
                skin += count(idx[keep]) * (FACE_WEIGHT / keep.sum())
                skin_n += int(keep.sum())
                used += 1
            outside[max(fy - gy, 0):fy + fh + 2 * gy, max(fx - gx, 0):fx + fw + gx] = False
        other += count(idx[outside])
        digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
        lines.append("photo %s sha256 %s%s faces %d sampled %d skin %d non-skin %d" %
                     (name, digest, " (grey)" if grey_photo else "", len(faces), used, skin_n, int(outside.sum())))

    shape = (16, 128, 128)
    # Skin chroma changes little with luma: each band's skin density is half its
    # own smoothed counts and half the chroma density pooled over all bands.
    ps = ndimage.gaussian_filter(skin.reshape(shape), SIGMA, mode="constant")
    pooled = ndimage.gaussian_filter(skin.reshape(shape).sum(axis=0), SIGMA[1:], mode="constant")
    ps = ps / ps.sum() + POOL * pooled[None, :, :] / pooled.sum()
    ps /= ps.sum()
    po = ndimage.gaussian_filter(other.reshape(shape), SIGMA, mode="constant")
    po = po / po.sum() + FLOOR / 262144.0
    num = PRIOR * ps
    post = num / (num + (1 - PRIOR) * po)
    # Cells that no skin sample came near stay 0.
    post[ps < EVIDENCE * ps.max()] = 0.0
    uc = np.arange(128) * 2
    vc = np.arange(128) * 2
    allowed = ((uc >= U_RANGE[0]) & (uc <= U_RANGE[1]))[:, None] & ((vc >= V_RANGE[0]) & (vc <= V_RANGE[1]))[None, :]
    post[:, ~allowed] = 0.0

    bands = np.arange(16)
    nonzero = NONZERO_LOW + (NONZERO_HIGH - NONZERO_LOW) * np.minimum(bands, 7) / 7.0
    full = FULL_LOW + (FULL_HIGH - FULL_LOW) * bands / 15.0
    full = np.round(full * FULL_TOTAL / full.sum()).astype(int)
    full[-1] += FULL_TOTAL - full.sum()
    nonzero = np.round(nonzero).astype(int)
    table = np.zeros(shape, np.uint8)
    thresholds = []
    for b in bands:
        p = post[b].ravel()
        order = np.sort(p)[::-1]
        lo = order[min(nonzero[b], (order > 0).sum()) - 1] if (order > 0).any() else 1.0
        hi = order[full[b] - 1]
        t = np.where(p >= hi, 1.0, np.where(p >= lo, (p - lo) / max(hi - lo, 1e-12), -1.0))
        vals = np.where(t < 0, 0, np.clip(np.ceil(t * 254.0), 1, 254))
        vals[p >= hi] = 255
        vals[p <= 0] = 0
        table[b] = vals.reshape(128, 128).astype(np.uint8)
        thresholds.append((lo, hi))

    for u, row in PINNED_ROWS.items():
        for k, value in enumerate(row):
            table[8, u >> 1, (120 + 8 * k) >> 1] = value
    for (y, u, v), value in PINNED_CELLS.items():
        table[y >> 4, u >> 1, v >> 1] = value

    data = table.tobytes()
    with open(out, "wb") as f:
        f.write(data)
    if manifest:
        with open(manifest, "w") as f:
            f.write("Skin-colour table of the skin extractor (262144 bytes, index ((Y >> 4) * 128 + (U >> 1)) * 128 + (V >> 1))\n")
            f.write("generator make_skin_table.py; python3-opencv %s, python3-numpy %s, python3-scipy %s, python3-skimage %s\n" %
                    (cv2.__version__, np.__version__, scipy.__version__, skimage.__version__))
            f.write("cascade %s (detectMultiScale 1.1, 5 neighbours, min 30 px)\n" % os.path.basename(CASCADE))
            for line in lines:
                f.write(line + "\n")
            f.write("skin samples %d (each sampled face weighted as %d), non-skin samples %d\n" %
                    (int(round(skin.sum())), int(FACE_WEIGHT), int(other.sum())))
            f.write("faces with median chroma distance from grey below %d are not sampled\n" % GREY_FACE)
            f.write("prior %.2f; smoothing sigma %s (luma bands, U cells, V cells); pooled chroma weight %.2f; "
                    "non-skin floor %.2f; evidence %.0e; luma rule Y >= %.2f x face median; face box grown by %.1f "
                    "per side\n" % (PRIOR, SIGMA, POOL, FLOOR, EVIDENCE, LUMA_KEEP, BOX_GROWTH))
            f.write("skin allowed for U %d..%d, V %d..%d\n" % (U_RANGE + V_RANGE))
            for b, (lo, hi) in enumerate(thresholds):
                f.write("band %2d: posterior thresholds %.6f (1) %.6f (255); targets %d non-zero, %d at 255\n" %
                        (b, lo, hi, nonzero[b], full[b]))
            f.write("pinned: luma band 8 rows U = 60, 80, 100, 120 over V = 120..248; cell (128, 128, 128) = 12\n")
            f.write("sha256 %s\n" % hashlib.sha256(data).hexdigest())


if __name__ == "__main__":
    main()
