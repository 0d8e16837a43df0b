#!/usr/bin/python3
"""Runs lumerine_demo --check with each look on every photo of a set and prints the goal
figures' medians over all faces (per-face lines of the demo), for a before/after table.
  lumerine_figures.py <lumerine_demo> <teacher file> <photo list> [look ...] [--goal GOAL ...]
The photo list holds one path a line ('#' comments); the looks default to all. A goal
"<figure> median|worst <=|>= <bound>" (the figure's name as printed) is checked on the
set: the script exits 1 when one does not hold or its figure has no face."""
import concurrent.futures
import re
import statistics
import subprocess
import sys
import tempfile

LOOKS = ["full", "full3", "lipstick", "tattoo", "lips", "teeth", "liner", "shadow", "iris", "soften"]
# Looks that are another look with demo options: the full look with the outline's
# fourteen lip points (lip mode 3, the mask between the lip curves).
VARIANTS = {"full3": ("full", ["--lip-mode", "3"])}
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
    "capture eye ratio": r"capture eye Laplacian variance ratio ([-\d.]+)",
}
# The capture soften alone: brightening, ruddy tint and the denoiser (its figures are a goal
# of their own) off, so the cheeks differ from the input by the soften alone.
SOFTEN_ALONE = ["--capture-bright", "0", "--capture-ruddy", "0", "--capture-denoise", "0"]


def run_photo(demo, teacher, look, photo):
    base, extra = VARIANTS.get(look, (look, []))
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([demo, photo, out, "--check", "--reference", teacher, "--look", base,
                              "--max-far-share", "1"] + extra + (SOFTEN_ALONE if look == "soften" else []),
                             capture_output=True, text=True)
    return photo, run.stdout.splitlines()


def main():
    args = sys.argv[1:]
    goals = []
    while "--goal" in args:
        i = args.index("--goal")
        goals.append(args[i + 1])
        del args[i:i + 2]
    demo, teacher, listing = args[:3]
    looks = args[3:] or LOOKS
    photos = [l.strip() for l in open(listing) if l.strip() and not l.startswith("#")]
    failed = 0
    for look in looks:
        values = {k: [] for k in PATTERNS}
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            runs = list(pool.map(lambda p: run_photo(demo, teacher, look, p), photos))
        for photo, lines in runs:
            for line in lines:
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
            if len(looks) == 1:
                for x, where in sorted(v):
                    print(f"    {x:8.3f} {where}")
        for goal in goals:
            m = re.fullmatch(r"(.+) (median|worst) (<=|>=) ([-\d.]+)", goal)
            if not m:
                sys.exit(f"bad goal: {goal}")
            name, how, op, bound = m.group(1), m.group(2), m.group(3), float(m.group(4))
            nums = [x for x, _ in values.get(name, [])]
            if not nums:
                print(f"FAIL {look}: {name}: no face")
                failed += 1
                continue
            value = statistics.median(nums) if how == "median" else (max(nums) if op == "<=" else min(nums))
            ok = value <= bound if op == "<=" else value >= bound
            print(f"{'ok  ' if ok else 'FAIL'} {look}: {name} {how} {value:.3f} (goal {op} {bound})")
            failed += not ok
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
