#!/usr/bin/env bash
# Runs every *_bench program of a build tree once, very briefly, to catch a
# benchmark that aborts, hangs or reports an error. Nothing is timed here: the
# figures are printed for reading, the exit status is what counts. Benchmarks
# whose name holds "WholeSet" go through a whole real-data set (many minutes) and
# run only by hand.
#   scripts/bench-smoke.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="${1:-$root/build}"
mapfile -t benches < <(find "$dir" -name '*_bench' -type f -executable | sort)
if ((${#benches[@]} == 0)); then
  echo "bench-smoke: no *_bench programs under $dir" >&2
  exit 1
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0
for b in "${benches[@]}"; do
  echo "== ${b#"$dir"/}"
  if ! timeout 600 "$b" --benchmark_min_time=0.001 --benchmark_filter=-WholeSet \
       --benchmark_out="$out" --benchmark_out_format=json; then
    echo "bench-smoke: ${b#"$dir"/} failed (exit status or time-out)" >&2
    failed=1
  elif grep -q '"error_occurred": true' "$out"; then
    echo "bench-smoke: ${b#"$dir"/} reported an error" >&2
    failed=1
  fi
done
exit "$failed"
