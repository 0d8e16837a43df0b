"""Writes the denoiser's test pictures: skimage's astronaut scaled to 640x480
and to 641x479, as raw RGB bytes (row after row, no padding)."""
import os
import sys

import numpy as np
from skimage import data
from skimage.transform import resize

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
picture = data.astronaut()
for w, h in ((640, 480), (641, 479)):
    scaled = resize(picture, (h, w), order=1, anti_aliasing=True, preserve_range=True)
    np.clip(np.rint(scaled), 0, 255).astype(np.uint8).tofile(
        os.path.join(out, "astronaut_%dx%d.rgb" % (w, h)))
