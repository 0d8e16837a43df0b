#!/usr/bin/env bash
# Writes heldout_teacher68.txt: the independent model's faces and 68 points on the
# held-out photos (fot_annotate: dlib's HOG detector and shape predictor from
# libdlib-dev and libdlib-data), then prints the set's composition.
#   make_heldout_teacher.sh <build dir>
# Photos are enlarged to a shorter side of 900 px and searched without the detector's
# own upsampling, which here finds faces the upsampled search misses (05, faceDetection).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
out=$here/heldout_teacher68.txt
mapfile -t photos < <(grep -v '^#' "$here/heldout_photos.txt")
{
  echo "# Teacher annotation of the held-out photos: fot_annotate (dlib 19.24's HOG face detector"
  echo "# and 68-point shape predictor), FOT_ANNOTATE_MIN_SIDE=900 FOT_ANNOTATE_UPSAMPLE=0;"
  echo "# made by facelib/testing/heldout/make_heldout_teacher.sh."
  echo "# <image> <face> <left> <top> <right> <bottom> then 68 (x, y) points, image pixels."
  FOT_ANNOTATE_MIN_SIDE=900 FOT_ANNOTATE_UPSAMPLE=0 "$build/facelib/features/modelgen/fot_annotate" \
    /usr/share/dlib/shape_predictor_68_face_landmarks.dat "${photos[@]}" 2>/dev/null
} > "$out"
echo "$(grep -vc '^#' "$out") faces written to $out"
/usr/bin/python3 "$here/heldout_composition.py" "$out"
