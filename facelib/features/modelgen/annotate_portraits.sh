#!/usr/bin/env bash
# Labels the faces of the face chain's photos with the teacher (fot_annotate, see
# ../NOTICES.md) and writes facelib/testing/real_portraits_teacher68.txt. Photos
# whose shorter side is below 900 pixels are enlarged by whole factors first.
#   annotate_portraits.sh <build dir>
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../testing/real_portraits_teacher68.txt
html=/usr/share/doc/opencv-doc/opencv4/html
faces=/usr/share/doc/libdlib19.1/examples/faces
photos=(
  /usr/lib/python3/dist-packages/skimage/data/astronaut.png
  /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
  $html/12.jpg $html/2.jpg $html/227943776_1.jpg $html/230501201_1.jpg $html/example.jpg
  $html/face_swapped.jpg $html/julia_facedetect_sample.jpg
  $faces/2007_007763.jpg $faces/2008_001009.jpg $faces/2008_001322.jpg $faces/2008_002079.jpg
  $faces/2008_002470.jpg $faces/2008_002506.jpg $faces/2008_004176.jpg $faces/2008_007676.jpg
  $faces/2009_004587.jpg $faces/Tom_Cruise_avp_2014_4.jpg $faces/bald_guys.jpg
)
{
  echo "# Teacher annotation: fot_annotate (HOG face detector and 68-point shape predictor of"
  echo "# Debian's dlib 19.24, libdlib-dev and libdlib-data), FOT_ANNOTATE_MIN_SIDE=900;"
  echo "# made by facelib/features/modelgen/annotate_portraits.sh; see facelib/features/NOTICES.md."
  echo "# <image> <face> <left> <top> <right> <bottom> then 68 (x, y) points, image pixels."
  FOT_ANNOTATE_MIN_SIDE=900 "$build/facelib/features/modelgen/fot_annotate" \
    /usr/share/dlib/shape_predictor_68_face_landmarks.dat "${photos[@]}" 2>/dev/null
} > "$out"
echo "$(grep -vc '^#' "$out") faces written to $out"
