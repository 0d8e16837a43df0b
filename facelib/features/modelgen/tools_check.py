#!/usr/bin/env python3
"""Checks of the two hand-run tools of this folder, run on a small teacher file.

  tools_check.py figures-sets   FACE_CHAIN_FIGURES TEACHER
  tools_check.py figures-faces  FACE_CHAIN_FIGURES TEACHER
  tools_check.py train-blob     FOT_TRAIN
  tools_check.py train-teacher  FOT_TRAIN TEACHER

The small teacher file holds seven faces of the full one: astronaut.png,
grace_hopper.jpg and bald_guys.jpg's face 0 (held out), 12.jpg, face_swapped.jpg and
bald_guys.jpg's face 1 (training), and 2007_007763.jpg's face 0, whose eye distance
(about 12 px) is below the 25 px the chain needs, so it is not read. The expected
split is the README's (a photo on one side, the group photo's odd faces training).

The landmark blob is judged by its own layout (magic "FOTM", layout 1, 48 header
bytes, the seven section counts, payload bytes, FNV-1a of the payload), computed here
apart from the tool.
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

FACES = [("astronaut.png", 0), ("grace_hopper.jpg", 0), ("12.jpg", 0), ("face_swapped.jpg", 0),
         ("2007_007763.jpg", 0), ("bald_guys.jpg", 0), ("bald_guys.jpg", 1)]
HELD_OUT = {("astronaut.png", 0), ("grace_hopper.jpg", 0), ("bald_guys.jpg", 0)}
TRAINING = {("12.jpg", 0), ("face_swapped.jpg", 0), ("bald_guys.jpg", 1)}
USED = HELD_OUT | TRAINING

# Section element counts and widths, in blob order.
SECTIONS = [(4 * 78 * 2809, 2), (4 * 78 * 2809, 2), (4 * 20 * 721, 2), (4 * 10 * 361, 2),
            (2304, 4), (720, 4), (48, 4)]
MAGIC = 0x4D544F46
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL: " + what)


def run(cmd, env=None):
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=240)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def small_teacher(full, path):
    """The seven faces' lines of the full teacher file, in the order of FACES."""
    lines = {}
    with open(full) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            t = line.split()
            lines[(os.path.basename(t[0]), int(t[1]))] = line
    with open(path, "w") as f:
        f.write("# seven faces of the full teacher file\n")
        for k in FACES:
            f.write(lines[k])


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def read_blob(path):
    """(header words, sections as bytes) of a landmark blob, checked against the layout."""
    with open(path, "rb") as f:
        data = f.read()
    payload = sum(c * w for c, w in SECTIONS)
    check(len(data) == 48 + payload, f"{path}: {len(data)} bytes, expected 48 + {payload}")
    words = struct.unpack_from("<12I", data, 0)
    check(words[0] == MAGIC and words[1] == 1 and words[2] == 48, f"{path}: header {words[:3]}")
    check(list(words[3:10]) == [c for c, _ in SECTIONS], f"{path}: section counts {words[3:10]}")
    check(words[10] == payload, f"{path}: payload bytes {words[10]}")
    check(words[11] == fnv1a(data[48:48 + payload]), f"{path}: checksum 0x{words[11]:08x} is not the payload's")
    sections, at = [], 48
    for c, w in SECTIONS:
        sections.append(data[at:at + c * w])
        at += c * w
    return words, sections


def printed_checksum(out):
    m = re.findall(r"^checksum 0x([0-9a-f]{8})$", out, re.M)
    return int(m[-1], 16) if len(m) == 1 else None


def strip_times(out):
    """The figures without the lines of CPU time."""
    return [l for l in out.splitlines() if "of CPU" not in l]


ROWS = ["fot_search 39 points, still box scale 30", "fot_search 39 points, still box scale 16",
        "fot_search 39 points, tracker box", "fot_search 10 points, still box scale 30",
        "fot_search 10 points, still box scale 16", "fot_search 10 points, tracker box",
        "lips, 39 points, still box scale 30", "lips, 39 points, still box scale 16", "lips, 39 points, tracker box",
        "lips, 10 points, still box scale 30", "lips, 10 points, still box scale 16", "lips, 10 points, tracker box",
        "lips, reset 0x100380", "lips, the teacher's own 8 (39-point layout) points",
        "lips, the teacher's own 4 (10-point layout) points", "VMFB_FeatureDetect, still box scale 30",
        "VMFB_FeatureDetect, still box scale 16", "VMFB_FeatureDetect, scale 30, outer corners",
        "VMFB_FeatureDetect, scale 16, outer corners", "eye-centre engine, still box scale 30",
        "eye-centre engine, still box scale 16", "reset 0x100380 (95-point outline)", "reset 0x100381 (16-point outline)",
        "reset 0x100381, capture box", "reset 0x101381, capture box", "reset 0x100383 (4-point outline)",
        "fot_search detect + refine, handle kept:", "VMFB_FeatureDetect: "]


def held_out_figures(out):
    """The figures of the three held-out faces: every row once and in order, the chain's
    goals on the landmark and lip rows (the face chain test's bounds)."""
    lines = out.splitlines()
    at = []
    for name in ROWS:
        found = [i for i, l in enumerate(lines) if l.startswith(name)]
        check(len(found) == 1, f"row {name!r} {len(found)} times")
        at.append(found[0] if found else -1)
    check(at == sorted(at), "the rows are out of order")
    row = {name: lines[i] for name, i in zip(ROWS, at) if i >= 0}

    def fields(name):
        return {k: float(v) for k, v in re.findall(r"(mean|eyes|mouth|nose|upper|lower|ring|overlap) ([-+]?[0-9.]+)",
                                                   row.get(name, ""))}

    for name in ROWS[0:6]:
        m = re.search(r"(\d+)/ *(\d+) faces", row.get(name, ""))
        check(m is not None and m.group(2) == "3" and int(m.group(1)) <= 3, f"{name}: {row.get(name)!r}")
    for name in (ROWS[0], ROWS[1], ROWS[3], ROWS[4]):
        f = fields(name)
        check(f.get("mean", 1) <= 0.10 and f.get("eyes", 1) <= 0.08 and f.get("mouth", 1) <= 0.15, f"{name}: {f}")
    best = {39: re.search(r"ring overlap ([0-9.]+)", row.get(ROWS[13], "")),
            10: re.search(r"ring overlap ([0-9.]+)", row.get(ROWS[14], ""))}
    for name in ROWS[6:13]:
        f, n = fields(name), 10 if " 10 points" in name else 39
        most = float(best[n].group(1)) if best[n] else 0
        check(0.5 < most <= 1 and 0.5 <= f.get("overlap", 0) <= 1 and f.get("upper", 1) <= 0.10 and
              f.get("lower", 1) <= 0.10 and " 3 faces " in row.get(name, ""), f"{name}: {f}, best {most}")
    # The 4-point outline's reset is the feature detector's points at scale 16.
    a, b = fields(ROWS[25]), fields(ROWS[16])
    check(a.get("eyes") == b.get("eyes") and a.get("mouth") == b.get("mouth"), f"reset 0x100383 {a} vs {b}")


def figures_sets(prog, teacher):
    with tempfile.TemporaryDirectory() as d:
        small = os.path.join(d, "seven.txt")
        small_teacher(teacher, small)
        n = len(USED)
        for args, name, count in [([], "held-out", len(HELD_OUT)), (["held-out"], "held-out", len(HELD_OUT)),
                                  (["training"], "training", len(TRAINING)), (["all"], "all", n)]:
            rc, out, err = run([prog, small] + args)
            first = out.splitlines()[0] if out else ""
            check(rc == 0 and first == f"{name} faces: {count} of {n} ({small})",
                  f"{args}: exit {rc}, first line {first!r}")
        # The figures of the default set come from the held-out faces.
        rc, out, _ = run([prog, small])
        check(re.search(r"^fot_search 39 points, still box scale 30 +3/ 3 faces", out, re.M) is not None,
              "the held-out figures do not count three faces")
        held_out_figures(out)
        # Validation folds split the training faces: together the folds hold each once.
        for folds in (2, 3):
            total = 0
            for k in range(folds):
                rc, out, _ = run([prog, small, f"fold:{k}/{folds}"])
                m = re.match(rf"fold:{k}/{folds} faces: (\d+) of {n} ", out)
                check(rc == 0 and m is not None, f"fold:{k}/{folds}: exit {rc}, {out[:80]!r}")
                total += int(m.group(1)) if m else 0
            check(total == len(TRAINING), f"{folds} folds hold {total} faces, not {len(TRAINING)}")
        # Refused arguments: the usage (2), a fold that is not k/n with 0 <= k < n, n >= 2
        # (2), a teacher file that cannot be read (1).
        for args in (["--bogus"], ["held-out", "--blob"], ["--nose"], ["--mouth"], ["all", "--eye"], ["fold:2/2"],
                     ["fold:-1/3"], ["fold:0/1"], ["fold:1"]):
            rc, out, err = run([prog, small] + args)
            want = "a fold is k/n with 0 <= k < n, n >= 2" if args[0].startswith("fold:") else "usage: "
            check(rc == 2 and want in err and out == "", f"{args}: exit {rc}, stderr {err[:80]!r}")
        missing = os.path.join(d, "none.txt")
        rc, out, err = run([prog, missing])
        check(rc == 1 and f"cannot read the portraits of {missing}" in err, f"missing teacher: exit {rc}, {err!r}")
        # A model blob given replaces the built-in one: all zero matrices leave the mean
        # shape where the box puts it, far worse than the committed models.
        zero = os.path.join(d, "zero.bin")
        payload = bytes(sum(c * w for c, w in SECTIONS))
        with open(zero, "wb") as f:
            f.write(struct.pack("<12I", MAGIC, 1, 48, *[c for c, _ in SECTIONS], len(payload), fnv1a(payload)))
            f.write(payload)

        def mean39(args):
            rc, out, _ = run([prog, small, "all"] + args)
            m = re.search(r"^fot_search 39 points, still box scale 30 +\d+/ *\d+ faces +mean ([0-9.]+)", out, re.M)
            return float(m.group(1)) if rc == 0 and m else None

        # Cascade files given replace the built-in ones: the committed files, named last,
        # give the same figures; the nose and mouth cascades swapped give others.
        trained = os.path.join(os.path.dirname(os.path.abspath(__file__)), "trained")
        nose, mouth = os.path.join(trained, "vf_nose_model.bin"), os.path.join(trained, "vf_mouth_model.bin")
        eye = os.path.join(trained, "ecl_eye_model.bin")
        _, plain, _ = run([prog, small, "all"])
        for args in (["--nose", nose], ["--mouth", mouth], ["--eye", eye], ["--faces", "--eye", eye]):
            rc, out, _ = run([prog, small, "all"] + args)
            same = plain if "--faces" not in args else run([prog, small, "all", "--faces"])[1]
            check(rc == 0 and strip_times(out) == strip_times(same), f"{args}: exit {rc} or other figures")
        rc, out, _ = run([prog, small, "all", "--nose", mouth, "--mouth", nose])
        detect = lambda o: [l for l in o.splitlines() if l.startswith("VMFB_FeatureDetect, still box")]
        check(rc == 0 and detect(out) != detect(plain) and len(detect(out)) == 2, "swapped cascades: same figures")
        built_in, zeroed = mean39([]), mean39(["--blob", zero])
        check(built_in is not None and built_in <= 0.10, f"built-in models: mean {built_in}")
        check(zeroed is not None and zeroed > 0.15, f"zero blob: mean {zeroed}")


def figures_faces(prog, teacher):
    with tempfile.TemporaryDirectory() as d:
        small = os.path.join(d, "seven.txt")
        small_teacher(teacher, small)
        rc, out, _ = run([prog, small, "all", "--faces"])
        check(rc == 0, f"--faces: exit {rc}")
        lines = out.splitlines()
        check(lines[0] == f"all faces: {len(USED)} of {len(USED)} ({small})", f"first line {lines[0]!r}")
        for scale in (30, 16):
            at = [i for i, l in enumerate(lines) if l.startswith(f"scale {scale}: photo, face, box width")]
            check(len(at) == 1, f"scale {scale}: no header")
            if not at:
                continue
            rows = lines[at[0] + 3:at[0] + 3 + len(USED)]
            seen = set()
            for row in rows:
                t = row.split()
                if len(t) < 3 or t[2] == "no":
                    check(False, f"scale {scale}: {row!r}")
                    continue
                seen.add((t[0], int(t[1])))
                v = [float(x) for x in t[2:14]] + [float(x) for x in t[15:19]]
                check(t[14] == "engine" and len(v) == 16, f"scale {scale}: {row!r}")
                box, below = v[0], v[1]
                # A face box spans two to five eye distances and the eyes lie inside it.
                check(1.5 <= box <= 5.0 and 0.2 <= below < box, f"scale {scale} {t[0]}: box {box}, eyes {below}")
                # The engine's eye errors are the lengths of its offsets, and the
                # corners' from the true eye centres the lengths of theirs.
                for err, dx, dy in ((v[2], v[12], v[13]), (v[3], v[14], v[15]), (v[6], v[8], v[9]),
                                    (v[7], v[10], v[11])):
                    check(abs(err - math.hypot(dx, dy)) <= 0.0025, f"scale {scale} {t[0]}: {err} vs ({dx}, {dy})")
                # Eye centres within a fifth of the eye distance; corners within a third.
                check(max(v[2], v[3]) <= 0.20 and max(v[4:8]) <= 0.34, f"scale {scale} {t[0]}: errors {v[2:8]}")
            check(seen == USED, f"scale {scale}: faces {sorted(seen)}")


def train_blob(prog):
    with tempfile.TemporaryDirectory() as d:
        a, b, c = (os.path.join(d, n) for n in ("a.bin", "b.bin", "c.bin"))
        rc, out, err = run([prog, a, "20", "1", "0.25"])
        check(rc == 0, f"fot_train a: exit {rc}: {err[-300:]}")
        words, sa = read_blob(a)
        check(printed_checksum(out) == words[11], "the printed checksum is not the blob's")
        check(re.search(r"error [0-9.]+ IOD over 20 faces", out + err) is not None, "20 samples: not over 20 faces")
        check(len(re.findall(r"^set \d ridge 0\.25 error before stages:", out, re.M)) == 4, "ridge 0.25 not used")
        for n in (39, 10, 5):
            check(re.search(rf"^held out {n} points: zero model [0-9.]+, trained [0-9.]+ IOD$", out, re.M)
                  is not None, f"no held-out line for {n} points")
        # Training is deterministic: the same arguments give the same blob, another
        # first seed another one.
        run([prog, b, "20", "1", "0.25"])
        run([prog, c, "20", "2", "0.25"])
        with open(a, "rb") as f1, open(b, "rb") as f2, open(c, "rb") as f3:
            x, y, z = f1.read(), f2.read(), f3.read()
        check(x == y, "the same run gave another blob")
        check(x != z, "another first seed gave the same blob")
        # The yaw refit rewrites only the yaw weights.
        rc, out, err = run([prog, c, "yaw"])
        check(rc == 0, f"yaw: exit {rc}: {err[-300:]}")
        wc, sc = read_blob(c)
        check(printed_checksum(out) == wc[11], "yaw: the printed checksum is not the blob's")
        at = 48
        for i, (cnt, w) in enumerate(SECTIONS[:-1]):
            check(sc[i] == z[at:at + cnt * w], f"yaw: section {i} changed")
            at += cnt * w
        yaw = struct.unpack("<48f", sc[6])
        check(all(math.isfinite(v) for v in yaw) and any(v != 0 for v in yaw), "yaw: weights not fitted")
        # Refusals: a blob that is no landmark blob (1), the usage (2), a place that
        # cannot be written (1).
        bad = os.path.join(d, "bad.bin")
        with open(bad, "wb") as f:
            f.write(b"FOTM" + bytes(100))
        rc, _, _ = run([prog, bad, "yaw"])
        check(rc == 1, f"yaw on a bad blob: exit {rc}")
        rc, _, err = run([prog])
        check(rc == 2 and err.startswith("usage: "), f"no arguments: exit {rc}")
        rc, _, err = run([prog, a, "1", "1", "0.3", "t.txt", "extra"])
        check(rc == 2 and err.startswith("usage: "), f"six arguments: exit {rc}")
        # A blob path alone is a training run with the default sample count: no usage.
        # It is long, so it is stopped after a few seconds.
        lone = subprocess.Popen([prog, os.path.join(d, "lone.bin")], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            _, err = lone.communicate(timeout=3)
            check(lone.returncode != 2 and b"usage: " not in err, f"a blob path alone: exit {lone.returncode}")
        except subprocess.TimeoutExpired:
            lone.kill()
            lone.communicate()
        nowhere = os.path.join(d, "no", "such", "dir", "x.bin")
        rc, _, err = run([prog, nowhere, "4"])
        check(rc == 1 and f"cannot write {nowhere}" in err, f"unwritable: exit {rc}, {err[-200:]!r}")


def train_teacher(prog, teacher):
    with tempfile.TemporaryDirectory() as d:
        small = os.path.join(d, "seven.txt")
        small_teacher(teacher, small)
        blob = os.path.join(d, "t.bin")
        rc, out, err = run([prog, blob, "10", "3", "0.5", small], {"FOT_TRAIN_SAMPLES_PER_FACE": "1"})
        check(rc == 0, f"teacher run: exit {rc}: {err[-300:]}")
        words, _ = read_blob(blob)
        check(printed_checksum(out) == words[11], "the printed checksum is not the blob's")
        boxes = re.findall(r"^received box \((\S+) (\d+), (still 30|still 16|tracker)\): centre ([-+][0-9.]+) "
                           r"([-+][0-9.]+), size ([0-9.]+) x ([0-9.]+) IOD$", out, re.M)
        faces = {(p, int(f)) for p, f, *_ in boxes}
        check(faces <= TRAINING and len(faces) == len(TRAINING), f"boxes of {sorted(faces)}")
        check(len(set((p, f, s) for p, f, s, *_ in boxes)) == len(boxes), "a source twice for a face")
        for p, f, s, cx, cy, w, h in boxes:
            # A received box is placed about the face: centre within half an eye distance
            # of the truth's, two to five eye distances wide.
            check(abs(float(cx)) <= 0.5 and abs(float(cy)) <= 0.6 and 1.5 <= float(w) <= 5 and 1.5 <= float(h) <= 5,
                  f"box {p} {f} {s}: {cx} {cy} {w} {h}")
        check(re.search(rf"^{len(boxes)} received boxes of {len(TRAINING)} training faces$", out, re.M) is not None,
              "the received boxes' count line")
        check(re.search(r"error [0-9.]+ IOD over 13 faces", out + err) is not None,
              "10 synthetic and 3 teacher faces: not over 13 faces")
        # Trained on the teacher's faces, the models must beat the zero model on the
        # held-out renders for every point set.
        for n in (39, 10, 5):
            m = re.search(rf"^held out {n} points: zero model ([0-9.]+), trained ([0-9.]+) IOD$", out, re.M)
            check(m is not None and float(m.group(2)) < float(m.group(1)), f"{n} points: {m and m.group(0)}")


def main():
    mode, prog = sys.argv[1], sys.argv[2]
    if mode == "figures-sets":
        figures_sets(prog, sys.argv[3])
    elif mode == "figures-faces":
        figures_faces(prog, sys.argv[3])
    elif mode == "train-blob":
        train_blob(prog)
    elif mode == "train-teacher":
        train_teacher(prog, sys.argv[3])
    else:
        print("unknown mode " + mode)
        return 2
    print(f"{mode}: {len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
