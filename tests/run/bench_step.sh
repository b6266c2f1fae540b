#!/bin/bash
# The step clock. halocline-bench computes what halocline computes: every
# file and the standard output of a short BiCGStab free-surface case, cold
# and restarted, byte for byte (scripts/compare-runs.sh). scripts/bench-step.sh
# times it over seven steps and prints one line of figures that hang
# together: the median and mean step, the start-up, the first five steps and
# the save positive, the passes a step at least one, the shares of the step
# within 0..100, and the level loop's least no more than its median.
set -u
dir=$HC_TESTDIR
. "$(dirname "$0")/support/check.sh"
need_prep
[ -n "${HC_BIN_BENCH:-}" ] || { echo "halocline-bench is not built"; echo "0 passed, 1 failed"; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$dir" && mkdir -p "$dir" || exit 1

HC_COMPARE_DIR=$dir/compare bash "$root/scripts/compare-runs.sh" "$HC_BIN" "$HC_BIN_BENCH" b1 >"$dir/compare.txt" 2>&1
check "halocline-bench leaves what halocline leaves" $?

out=$(HC_BENCH_NOBUILD=1 HC_BENCH_BUILD=$(dirname "$HC_BIN_BENCH") HC_BENCH_SOLVER=2 HC_BENCH_DIR=$dir/bench \
    bash "$root/scripts/bench-step.sh" 7 2>&1)
check "bench-step.sh: exit status 0" $?
line=$(printf '%s\n' "$out" | grep '^BiCGStab (lsolver=2) ')
printf '%s\n' "$line" | awk '{
    med = $3; mean = $4; st = $5; f5 = $6; sv = $7; passes = $8; comm = $9; ell = $10; rest = $11; lmin = $12; lmed = $13
    ok = NF == 13 && med > 0 && mean > 0 && st > 0 && f5 > 0 && sv > 0 && passes >= 1
    ok = ok && comm >= 0 && ell > 0 && rest > 0 && comm + ell <= 100.1 && lmin > 0 && lmin <= lmed
    exit !ok }'
check "bench-step.sh: one line of figures that hang together ('$line')" $?

if [ $fail -eq 0 ]; then rm -rf "$dir"; else cat "$dir/compare.txt"; printf '%s\n' "$out"; fi
finish
