#!/usr/bin/python3
"""Prints the held-out set's composition from its teacher file: per face the photo's size,
the eye distance, an open mouth (inner lips apart by more than a tenth of the eye
distance), a grey photo, and the skin tone as the individual typology angle of the
cheeks' median Lab colour (very light > 55, light > 41, intermediate > 28, tan > 10,
brown > -30, else dark)."""
import math
import sys

import cv2
import numpy as np

CHEEKS = ([1, 2, 3, 4, 48, 31, 40, 41], [15, 14, 13, 12, 54, 35, 47, 46])


def tone(ita):
    for bound, name in ((55, "very light"), (41, "light"), (28, "intermediate"), (10, "tan"), (-30, "brown")):
        if ita > bound:
            return name
    return "dark"


def main(path):
    faces = [l.split() for l in open(path) if not l.startswith("#")]
    images = {}
    counts = {"faces": 0, "open": 0, "iod40": 0, "webcam": 0, "grey": 0}
    tones = {}
    for f in faces:
        img = images.setdefault(f[0], cv2.imread(f[0], cv2.IMREAD_COLOR))
        p = np.array(list(map(float, f[6:])), dtype=np.float32).reshape(68, 2)
        iod = float(np.linalg.norm(p[36:42].mean(0) - p[42:48].mean(0)))
        gap = np.mean([np.linalg.norm(p[a] - p[b]) for a, b in ((61, 67), (62, 66), (63, 65))])
        opened = gap > 0.1 * iod
        h, w = img.shape[:2]
        webcam = w <= 660 and h <= 500 and w * h >= 300 * 200
        b, g, r = [img[..., i].astype(int) for i in range(3)]
        grey = max(np.abs(b - g).mean(), np.abs(g - r).mean()) < 2
        mask = np.zeros((h, w), np.uint8)
        for c in CHEEKS:
            cv2.fillPoly(mask, [np.round(p[c]).astype(np.int32)], 255)
        lab = cv2.cvtColor(img.astype(np.float32) / 255, cv2.COLOR_BGR2Lab)[mask > 0]
        name = "grey"
        if not grey and len(lab):
            L, bb = np.median(lab[:, 0]), np.median(lab[:, 2])
            name = tone(math.degrees(math.atan2(L - 50, bb)))
        tones[name] = tones.get(name, 0) + 1
        counts["faces"] += 1
        counts["open"] += opened
        counts["iod40"] += iod >= 40
        counts["webcam"] += webcam
        counts["grey"] += grey
        print(f"{f[0].split('/')[-1]:48s} face {f[1]:>2s} {w}x{h} iod {iod:6.1f} "
              f"{'open' if opened else 'closed'} {name}")
    print(f"photos {len(images)}, faces {counts['faces']}: open mouths {counts['open']}, eye distance >= 40 px "
          f"{counts['iod40']}, on webcam-size pictures {counts['webcam']}, grey {counts['grey']}; tones {tones}")


if __name__ == "__main__":
    main(sys.argv[1])
