#!/usr/bin/python3
"""Independent reference of a landmark detect call with one regression stage.

Reads a grey frame, a face box and a 78 x 2809 int16 stage matrix; prints the 78
output coordinates. Written from the tracker's rules: detector-rule crop with 3 x 3
means, central-difference gradients, 3 x 3 x 8 histograms with bin and spatial
weights, the two integer normalisations, the 32-bit product and the 2^-22 scale.
usage: fot_reference.py frame.u8 width height left top size matrix.i16 mean.f32
"""
import math
import sys

import numpy as np

f32 = np.float32


def crop(frame, W, H, left, top, w, h):
    side = (w + h) // 2
    e = int(float(f32(side // 4) * f32(1.6)) / 1.5)
    left -= e
    top = int(f32(top) - f32(0.9) * f32(e))
    side = int(f32(side) * f32(1.6))
    step = side * 65536 // 200
    scale = f32(200) / f32(side)
    x0 = int(math.floor(scale * f32(max(-left, 0))))
    y0 = int(math.floor(scale * f32(max(-top, 0))))
    x1 = min(int(math.floor(scale * f32(min(W - left, side)) + f32(0.5))), 200)
    y1 = min(int(math.floor(scale * f32(min(H - top, side)) + f32(0.5))), 200)
    g = np.zeros((200, 200), np.int64)
    for y in range(y0, y1 - 1):
        sy = ((max(top, 0) << 16) + 0x8000 + (y - y0) * step) >> 16
        for x in range(x0, x1 - 1):
            sx = ((max(left, 0) << 16) + 0x8000 + (x - x0) * step) >> 16
            if 0 < sx < W - 1 and 0 < sy < H - 1:
                g[y, x] = min(int(frame[sy - 1:sy + 2, sx - 1:sx + 2].sum()) // 9, 255)
    return g, left, top, scale


def gradients(g):
    mag = np.zeros_like(g)
    ori = np.zeros_like(g)
    dx = g[1:-1, 2:] - g[1:-1, :-2]
    dy = g[2:, 1:-1] - g[:-2, 1:-1]
    n = dx * dx + dy * dy
    r = np.floor(np.sqrt(n.astype(np.float64))).astype(np.int64)
    mag[1:-1, 1:-1] = np.where(n - r * r > r, r + 1, r)
    a = np.floor(np.degrees(np.arctan2(np.abs(dy).astype(np.float64), dx.astype(np.float64))) + 1e-9).astype(np.int64)
    ori[1:-1, 1:-1] = np.where((dy < 0) & (a != 0), 360 - a, a)
    return mag, ori


SPATIAL15 = [(-1, 2), (-1, 1), (-1, 0), (0, 4), (0, 3), (0, 2), (0, 1), (0, 0),
             (1, 4), (1, 3), (1, 2), (1, 1), (1, 0), (2, 4), (2, 3)]


def descriptor(mag, ori, x, y):
    d = [0] * 72
    if not (0 <= x <= 199 and 0 <= y <= 199):
        return d
    px, py = int(x - f32(6)), int(y - f32(6))
    for yy in range(max(py, 0), min(py + 15, 200)):
        cy, wy = SPATIAL15[yy - py]
        for xx in range(max(px, 0), min(px + 15, 200)):
            cx, wx = SPATIAL15[xx - px]
            t = int(ori[yy, xx])
            b = math.floor((t - 22.5) / 45)
            wt = 135 + 90 * b - 2 * t
            m = int(mag[yy, xx])
            for r, wr in ((cy, wy), (cy + 1, 5 - wy)):
                for c, wc in ((cx, wx), (cx + 1, 5 - wx)):
                    if 0 <= r <= 2 and 0 <= c <= 2:
                        amount = m * wr * wc
                        d[r * 24 + c * 8 + b % 8] += amount * wt
                        d[r * 24 + c * 8 + (b + 1) % 8] += amount * (90 - wt)
    d = [((v & 0xFFFFFFFF) ^ 0x80000000) - 0x80000000 for v in d]
    s = sum(v * v for v in d)
    if s < 0.1:
        return d
    r = int(math.sqrt(s))
    d = [min(_div(v * 2**20, r), 209715) for v in d]
    r = int(math.sqrt(sum(v * v for v in d)))
    return [_div(v * 4096, r) for v in d]


def _div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def main():
    path, W, H, left, top, size, mpath, meanpath = sys.argv[1:9]
    W, H, left, top, size = int(W), int(H), int(left), int(top), int(size)
    frame = np.fromfile(path, np.uint8).reshape(H, W).astype(np.int64)
    matrix = np.fromfile(mpath, np.int16).reshape(78, 2809).astype(np.int64)
    shape = np.fromfile(meanpath, np.float32).copy()
    g, cl, ct, scale = crop(frame, W, H, left, top, size, size)
    mag, ori = gradients(g)
    feats = []
    for i in range(39):
        feats += descriptor(mag, ori, shape[2 * i], shape[2 * i + 1])
    feats.append(4096)
    raw = (matrix @ np.array(feats, np.int64)).tolist()
    raw = [((v & 0xFFFFFFFF) ^ 0x80000000) - 0x80000000 for v in raw]
    for i in range(78):
        shape[i] = f32(shape[i] - f32(f32(raw[i]) * f32(2.0**-22)))
    for up, low in ((33, 37), (34, 36)):
        if shape[2 * up + 1] > shape[2 * low + 1]:
            shape[2 * low], shape[2 * low + 1] = shape[2 * up], shape[2 * up + 1]
    out = []
    for i in range(39):
        x = int(math.floor(f32(shape[2 * i] / scale) + f32(cl)))
        y = int(math.floor(f32(shape[2 * i + 1] / scale) + f32(ct)))
        out += [min(max(x, 0), W - 1), min(max(y, 0), H - 1)]
    print(" ".join(str(v) for v in out))


if __name__ == "__main__":
    main()
