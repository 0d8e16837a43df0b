#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# With SETUP_LOG_DIR set (scripts/run.sh) the package manager's output goes to
# $SETUP_LOG_DIR/install.log and one line per step is shown.
set -euo pipefail
. "$(dirname "$0")/setup-log.sh"
packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  android-liblog-dev
  libopencv-imgproc-dev libyuv-dev libsimde-dev
  opencv-data python3-opencv python3-scipy python3-skimage python3-numpy python3-networkx python3-cryptography python3-crcmod
  opencv-doc python-matplotlib-data libopencv-objdetect-dev libopencv-imgcodecs-dev libopencv-photo-dev
  libopencv-video-dev
  libdlib-dev libdlib-data
  ffmpeg
  clang libclang-rt-14-dev
  bluez tshark python3-scapy libbtbb-dev
  libssl-dev libtomcrypt-dev python3-cryptography-vectors
  libv4l-dev
  libpng-dev
  libsbc-dev
  zlib1g-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! ((${#missing[@]})); then
  setup_quiet && echo "packages: all ${#packages[@]} installed"
  exit 0
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if setup_quiet; then
  log=$(setup_log install)
  : >"$log"
  names="${missing[*]:0:5}"
  ((${#missing[@]} > 5)) && names+=" and $((${#missing[@]} - 5)) more"
  echo "packages: ${#missing[@]} of ${#packages[@]} missing ($names); installing, log $log"
  setup_run "$log" "apt-get update" "${sudo_cmd[@]}" apt-get update -qq
  setup_run "$log" "apt-get install" "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  echo "packages: ${#missing[@]} installed"
else
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
