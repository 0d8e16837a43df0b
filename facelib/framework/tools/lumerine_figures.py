#!/usr/bin/python3
"""Runs lumerine_demo --check with each look on every photo of a set and prints the goal
figures' medians over all faces (per-face lines of the demo), for a before/after table.
  lumerine_figures.py <lumerine_demo> <teacher file> <photo list> [look ...]
The photo list holds one path a line ('#' comments); the looks default to all."""
import re
import statistics
import subprocess
import sys
import tempfile

LOOKS = ["full", "lipstick", "tattoo", "teeth", "liner", "shadow", "iris", "soften"]
PATTERNS = {
    "mouth interior reddened": r"mouth interior reddened ([-\d.]+)",
    "teeth dL": r"teeth dL ([-+\d.]+)",
    "teeth da*": r"da\* ([-+\d.]+)",
    "teeth db*": r"db\* ([-+\d.]+)",
    "lip ring red at 255": r"red at 255 ([-\d.]+)",
    "lip luma detail kept": r"luma detail kept ([-\d.]+)",
    "changes within region": r"changes within its region ([-\d.]+)",
    "px below the lower lids": r"below the lower lids (\d+)",
    "capture cheek ratio": r"capture cheek Laplacian variance ratio ([-\d.]+)",
}


def main():
    demo, teacher, listing = sys.argv[1:4]
    looks = sys.argv[4:] or LOOKS
    photos = [l.strip() for l in open(listing) if l.strip() and not l.startswith("#")]
    for look in looks:
        values = {k: [] for k in PATTERNS}
        for photo in photos:
            with tempfile.TemporaryDirectory() as out:
                run = subprocess.run([demo, photo, out, "--check", "--reference", teacher, "--look", look,
                                      "--max-far-share", "1"] + (["--capture-bright", "0", "--capture-ruddy", "0"]
                                                                 if look == "soften" else []),
                                     capture_output=True, text=True)
            for line in run.stdout.splitlines():
                if not line.startswith("face "):
                    continue
                for k, pat in PATTERNS.items():
                    m = re.search(pat, line)
                    if m:
                        values[k].append((float(m.group(1)), photo.split("/")[-1] + " " + line.split(":")[0]))
        for k, v in values.items():
            if not v:
                continue
            nums = [x for x, _ in v]
            print(f"{look:9s} {k:26s} median {statistics.median(nums):8.3f} min {min(nums):8.3f} "
                  f"max {max(nums):8.3f} faces {len(nums)}")


if __name__ == "__main__":
    main()
