#!/bin/bash
# Restarted runs: their calendar, their history beside an earlier run's, and a
# state that is not a number, on a 30-step period (--short-periods: a day a
# step).
#  1. A cold run of 30 steps writes ../output/d001_030.nc and a restart set at
#     step 30.
#  2. A restart of 30 steps goes on counting from step 30: it writes
#     d001_060.nc and a restart set at step 60, leaves d001_030.nc alone and
#     takes the CFC record on from its second month.
#  3. The same restart made again from the set of 1. writes d001_060.nc again:
#     the earlier file is first moved to d001_060.nc.1, unchanged, with one
#     line.
#  4. A restart from a set that says step 3590 (day 3590) runs steps
#     3591..3630: the history period it entered in the middle (day 3600) is
#     not written, with one line; the whole one after it is, as d011_030.nc;
#     the monthly update at step 3629, past ten years, counts the month that
#     ends there (January) once more, the update at step 3599 does not; the
#     CFC record goes on from December 1999 and holds the history's end.
#  5. A restart whose older temperature holds one NaN stops at its first step
#     the blow-up way on all 24 processes (message, dump, exit status 1),
#     writes no history and leaves the restart set as it was.
set -u
dir=$HC_TESTDIR
rm -rf "$dir" && mkdir -p "$dir" || exit 1
. "$(dirname "$0")/support/check.sh"
need_prep

count() { printf '%s\n' "$2" | grep -c -- "$1"; }  # pattern, text
set_sums() { (cd "$w/data" && md5sum rerun.nc ./??.nc initial.nc); }

"$HC_PREP" --out "$dir/case" --set lsolver=2 --set lfsrf=0 --no-land --flat-bottom 40 --uniform-climatology --no-wind --short-periods \
    --set mxit=30 > /dev/null || exit 1
w=$dir/case/work
out_dir=$dir/case/output
hist=$out_dir/d001_060.nc
saved=$dir/set30
rerun_value() { ncdump -v "$1" "$w/data/rerun.nc" | sed -n "s/^ $1 = \(.*\) ;/\1/p"; }

# 1. Cold run.
out=$(run_model "$w")
ended_well "$out" && [ -f "$out_dir/d001_030.nc" ] && [ "$(rerun_value itf)" = 30 ]
check "cold run writes d001_030.nc and a set at step 30" $?
mkdir -p "$saved" && cp "$w"/data/rerun.nc "$w"/data/??.nc "$w"/data/initial.nc "$saved"/
cold_hist=$(md5sum < "$out_dir/d001_030.nc")

# 2. Restart: the calendar goes on.
set_run "$w" lrstrt=1
out=$(run_model "$w")
ended_well "$out"
check "restart: status" $?
[ "$(count '^ mxit,itf,days 30 30 30$' "$out")" -eq 1 ] && [ -f "$hist" ] && [ "$(rerun_value itf)" = 60 ]
check "restart: steps 31..60, d001_060.nc and a set at step 60" $?
[ "$(count '^ initial year,month: 1990 2$' "$out")" -eq 1 ]
check "restart: the CFC record goes on in 1990, month 2" $?
[ "$(md5sum < "$out_dir/d001_030.nc")" = "$cold_hist" ] && [ ! -e "$out_dir/d001_030.nc.1" ]
check "restart: the cold run's history untouched" $?
first=$(md5sum < "$hist")

# 3. The same restart again, next to its own history.
cp "$saved"/* "$w"/data/
out=$(run_model "$w")
ended_well "$out"
check "again: status" $?
[ "$(count '^ earlier ../output/d001_060.nc moved to ../output/d001_060.nc.1$' "$out")" -eq 1 ]
check "again: one line for the file moved aside" $?
[ -f "$hist" ] && [ "$(md5sum < "$hist.1")" = "$first" ] && [ "$(md5sum < "$hist")" = "$first" ]
check "again: the earlier history kept as d001_060.nc.1, the same d001_060.nc written" $?

# 4. A restart past ten years, entered inside a history period.
cp "$saved"/* "$w"/data/
$PY - "$w/data/rerun.nc" <<'PY' || exit 1
import sys
import netCDF4
with netCDF4.Dataset(sys.argv[1], "r+") as nc:
    nc["itf"][:] = 3590
    nc["days"][:] = 3590.0
PY
set_run "$w" mxit=40
out=$(run_model "$w")
ended_well "$out" && [ "$(rerun_value itf)" = 3630 ]
check "ten years: status, set at step 3630" $?
[ "$(count '^ history of day 0 of year 11 not written: the run began inside its period$' "$out")" -eq 1 ] &&
    [ ! -e "$out_dir/d011_000.nc" ] && [ -f "$out_dir/d011_030.nc" ]
check "ten years: the period entered inside not written, d011_030.nc written" $?
counts=$(rerun_value nsombo | tr -d ' ')
[ "$counts" = "3,2,2,2,2,2,2,2,2,2,2,2" ]
check "ten years: January counted once more ($counts)" $?
[ "$(count '^ initial year,month: 1999 12$' "$out")" -eq 1 ] &&
    [ "$(count '^ cfcsurf: atmospheric history ends with 1999; holding its values$' "$out")" -eq 1 ]
check "ten years: the CFC record goes on in 1999, month 12, and holds the history's end" $?
set_run "$w" mxit=30

# 5. One NaN in t1.nc at global longitude 100, latitude 100, level 1 (the
# file holds big-endian doubles, level fastest, after its header).
t1=$w/data/t1.nc
off=$(($(stat -c %s "$t1") - 320 * 288 * 40 * 8 + (100 * 288 + 100) * 40 * 8))
printf '\177\370\000\000\000\000\000\000' | dd of="$t1" bs=1 seek=$off conv=notrunc status=none
before=$(set_sums)
rm -f "$w"/data/blow_check*
out=$(run_model "$w")
stopped "$out"
check "NaN: status 1" $?
[ "$(count '^ unix-pectedly large velocity at itf= 3631 myid = [0-9]*$' "$out")" -eq 24 ]
check "NaN: every process stops at its first step, 3631" $?
[ "$(count '^ value not finite: [uvtsc][2] at i,j,k=\| value not finite: p0 at' "$out")" -ge 1 ]
check "NaN: the field and point are named" $?
[ "$(count 'write output\|write rerun file' "$out")" -eq 0 ]
check "NaN: no history or restart save" $?
n=0
for f in "$w"/data/blow_check*; do [ "$(stat -c %s "$f")" -eq 5248008 ] && n=$((n + 1)); done
[ "$n" -eq 24 ]
check "NaN: 24 dumps ($n)" $?
[ "$(set_sums)" = "$before" ] && [ ! -e "$hist.2" ]
check "NaN: restart set and history untouched" $?

[ "$fail" -eq 0 ] || printf '%s\n' "$out" | grep -v '^ *[-0-9.E+ ]*$' | tail -30
finish && rm -rf "$dir"
