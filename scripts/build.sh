#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [--sanitize] [cmake target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir="$root/build-sanitize"
  extra+=(-DSANITIZE=ON -DBUILD_BENCHMARKS=OFF)
fi
if [ "${CI:-}" = "true" ]; then
  extra+=(-DWERROR=ON)
fi
# Cache hits across clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$dir" -G Ninja "${extra[@]}" >/dev/null
if (($#)); then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
