#!/usr/bin/env python3
"""Independent references for the feature-detection tests (Debian's OpenCV).

  vmfb_reference.py astronaut OUT_DIR
      writes OUT_DIR/astronaut.bgr (raw B, G, R rows) and prints
      "size W H", "face l t r b" (OpenCV's frontal-face detector, right and
      bottom exclusive) and one "eye l t r b" per eye OpenCV's eye cascade finds
      in the upper half of that face.
  vmfb_reference.py raw FORMAT W H IN_BGR OUT
      converts a raw BGR picture with ffmpeg's rawvideo formats into OUT.
"""
import subprocess
import sys

import cv2
import numpy as np

CASCADES = "/usr/share/opencv4/haarcascades"
PHOTO = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"


def astronaut(out_dir):
    bgr = cv2.imread(PHOTO)
    h, w = bgr.shape[:2]
    bgr.tofile(f"{out_dir}/astronaut.bgr")
    print("size", w, h)
    grey = cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY)
    faces = cv2.CascadeClassifier(f"{CASCADES}/haarcascade_frontalface_alt.xml").detectMultiScale(
        grey, 1.1, 3, minSize=(60, 60))
    x, y, fw, fh = max(faces, key=lambda f: f[2] * f[3])
    print("face", x, y, x + fw, y + fh)
    eyes = cv2.CascadeClassifier(f"{CASCADES}/haarcascade_eye.xml").detectMultiScale(
        grey[y:y + fh // 2 + fh // 8, x:x + fw], 1.05, 3)
    for ex, ey, ew, eh in sorted(eyes, key=lambda e: e[0])[:4]:
        print("eye", x + ex, y + ey, x + ex + ew, y + ey + eh)


def raw(fmt, w, h, src, out):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
                    "-s", f"{w}x{h}", "-i", src, "-f", "rawvideo", "-pix_fmt", fmt, out], check=True)


if __name__ == "__main__":
    if sys.argv[1] == "astronaut":
        astronaut(sys.argv[2])
    else:
        raw(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
