#!/usr/bin/python3
"""Non-local-means reference for the soften tests: denoises a binary PGM (P5) with
scikit-image and writes the result as a PGM.  Usage: nlmeans_reference.py IN OUT SIGMA"""
import sys

import numpy as np
from skimage.restoration import denoise_nl_means


def read_pgm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h], dtype=np.uint8).reshape(h, w)


def main():
    img = read_pgm(sys.argv[1]).astype(np.float64) / 255.0
    sigma = float(sys.argv[3]) / 255.0
    out = denoise_nl_means(img, h=0.8 * sigma, sigma=sigma, patch_size=5, patch_distance=6, fast_mode=True)
    out = np.clip(np.rint(out * 255.0), 0, 255).astype(np.uint8)
    with open(sys.argv[2], "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (out.shape[1], out.shape[0]))
        f.write(out.tobytes())


if __name__ == "__main__":
    main()
