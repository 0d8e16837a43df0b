#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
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
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
