#!/usr/bin/env bash
# Probes how well a file's behaviour is tested: applies one mutation at a time
# (a comparison flipped or made inclusive, a constant off by one, a condition
# negated, a call dropped, true/false swapped), rebuilds, runs the tests of a
# label and lists the mutants no test caught.
#   scripts/mutate.sh FILE LABEL [N]       N mutants drawn evenly (default 40, 0 = all)
#   MUTATE_LINES=120-300 scripts/mutate.sh ...   only those lines
#   MUTATE_BUILD=build-x, MUTATE_JOBS=6, MUTATE_TIMEOUT=600 (per test, s)
#   scripts/mutate.sh FILE LABEL N --list  only print the mutants
#   scripts/mutate.sh --sweep LABEL[,LABEL...] [--seed S] [--files 5] [--count 12]
#       [--coverage-build build-coverage]
#     a sweep by CTest label: a seeded sample of the label's library sources of 100
#     lines or more, COUNT mutants each, written to MUTATION.md (and
#     scripts/mutation-results.jsonl, one row a line); with a coverage tree (gcc --coverage, configured
#     on first use) each survivor says whether any test of the label runs its line.
#     Reviewed equivalent mutants: scripts/mutation-equivalent.txt. It refuses a tree
#     with test programs not built (their tests would count for no label) unless
#     --partial-tree says the swept labels' programs are built.
#   scripts/mutate.sh --sweep LABEL[,...] --coverage-build build-coverage --report
#     per file of each label, how many mutants lie on lines no test of the label runs
#   scripts/mutate.sh --write-table   rewrite MUTATION.md from the results
# The file is restored after every mutant. Slow: CI does not run it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
exec python3 "$root/scripts/mutate.py" "$@"
