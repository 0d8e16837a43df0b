#!/usr/bin/env bash
# Builds the libFuzzer targets (tree build-fuzz/, clang, ASan + UBSan) and runs them.
#   scripts/fuzz.sh                  every target, 20 s each
#   scripts/fuzz.sh NAME [SECONDS]   one target (SECONDS default 20)
#   scripts/fuzz.sh all SECONDS      every target, SECONDS each
# A run starts from the target's committed seed corpus, which it never writes; new
# inputs go to build-fuzz/fuzz/work/NAME. A finding (crash, sanitizer report, leak,
# input slower than 10 s) is saved under build-fuzz/fuzz/findings/NAME/ and fails the
# run. A finding of a target on a booted chip (sim/fuzz_chip_server.h) may need the
# inputs its chip took before it: run the target with CHIP_SERVER_TRACE=DIR, split the
# recorded file and pass the pieces to the target in order. Each run prints its
# executions per second. Targets run side by side
# (FUZZ_JOBS at a time, default a third of the cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir="$root/build-fuzz"
name=${1:-all}
seconds=${2:-20}

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DFUZZ=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target fuzz_targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Targets run side by side, one core each (FUZZ_JOBS, default a third of the cores); each
# writes its verdict to its own file and the verdicts are printed in the list's order.
parallel=${FUZZ_JOBS:-$(( $(nproc) / 3 > 0 ? $(nproc) / 3 : 1 ))}
verdicts="$dir/fuzz/verdicts"
rm -rf "$verdicts"
mkdir -p "$verdicts"

run_one() {
  local target=$1 corpus=$2 dict=$3
  local work="$dir/fuzz/work/$target" findings="$dir/fuzz/findings/$target"
  local log="$dir/fuzz/$target.log" out="$verdicts/$target"
  mkdir -p "$work" "$findings"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
              -artifact_prefix="$findings/")
  [ "$dict" = - ] || args+=(-dict="$dict")
  if "$dir/fuzz/$target" "${args[@]}" "$work" "$corpus" >"$log" 2>&1; then
    local execs units
    execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "   clean: ${units:-?} inputs, ${execs:-?} per second" >"$out"
  else
    { echo "   FINDING (log $log, inputs in $findings):"
      grep -E "ERROR|SUMMARY|runtime error|deadly signal|timeout" "$log" | head -20 | sed 's/^/   /'
    } >"$out.finding"
  fi
}

order=()
while read -r target corpus dict; do
  [ -n "$target" ] || continue
  [ "$name" = all ] || [ "$name" = "$target" ] || continue
  if [ ! -d "$corpus" ]; then
    echo "fuzz target $target has no seed corpus $corpus" >&2
    exit 2
  fi
  order+=("$target")
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  run_one "$target" "$corpus" "$dict" &
done <"$dir/fuzz/targets.txt"
wait

if [ "${#order[@]}" -eq 0 ]; then
  echo "no fuzz target named $name" >&2
  exit 2
fi
failed=()
for target in "${order[@]}"; do
  echo "== $target ($seconds s)"
  if [ -f "$verdicts/$target" ]; then
    cat "$verdicts/$target"
  else
    cat "$verdicts/$target.finding" 2>/dev/null || echo "   FINDING: no verdict"
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#order[@]} targets clean"
