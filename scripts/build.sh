#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [--sanitize] [cmake target...]
# With SETUP_LOG_DIR set (scripts/run.sh) the configure and compiler output goes to
# $SETUP_LOG_DIR/build.log and one progress line is shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/setup-log.sh"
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
targets=()
(($#)) && targets=(--target "$@")
if ! setup_quiet; then
  cmake -S "$root" -B "$dir" -G Ninja "${extra[@]}" >/dev/null
  cmake --build "$dir" "${targets[@]}"
  exit 0
fi
log=$(setup_log build)
: >"$log"
what="${*:-everything}"
echo "build: $what in ${dir#"$root"/}/, log $log"
setup_run "$log" "configure" cmake -S "$root" -B "$dir" -G Ninja "${extra[@]}"
status=0
cmake --build "$dir" "${targets[@]}" 2>&1 | setup_progress "$log" "build: $what" || status=$?
((status == 0)) || setup_failed "$log" "$status" "build of $what"
steps=$(grep -cE '^\[[0-9]+/[0-9]+\]' "$log" || true)
if ((steps)); then
  echo "build: $what done in ${SECONDS} s ($steps build step$( ((steps == 1)) || echo s))"
else
  echo "build: $what up to date"
fi
