#!/usr/bin/env python3
"""Independent references for the reshaping image-helper tests.

  jvn_reference.py uniform IN OUT WIDTH HEIGHT SIZE
      box mean of a raw 8-bit image (scipy.ndimage.uniform_filter), float32 out
  jvn_reference.py polygon OUT WIDTH HEIGHT X0 Y0 X1 Y1 ...
      polygon interior (skimage.draw.polygon) as a raw 8-bit mask of 0 and 1
"""
import sys

import numpy as np


def main(argv):
    mode = argv[1]
    if mode == "uniform":
        from scipy import ndimage
        src, out, w, h, size = argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6])
        img = np.fromfile(src, dtype=np.uint8).reshape(h, w).astype(np.float64)
        ndimage.uniform_filter(img, size=size, mode="nearest").astype(np.float32).tofile(out)
    elif mode == "polygon":
        from skimage.draw import polygon
        out, w, h = argv[2], int(argv[3]), int(argv[4])
        pts = [int(v) for v in argv[5:]]
        xs, ys = np.array(pts[0::2]), np.array(pts[1::2])
        mask = np.zeros((h, w), dtype=np.uint8)
        rr, cc = polygon(ys, xs, shape=(h, w))
        mask[rr, cc] = 1
        mask.tofile(out)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
