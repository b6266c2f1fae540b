#!/bin/bash
# Every stop for an error ends the run with exit status 1 after a message that
# names the file or the value; the normal end of a run returns 0. On a small
# case (one step), one fault at a time:
#  - values of "rundata.nc" the model does not run with: lsolver = 7,
#    lfsrf = 3, daodt = 0, dt = NaN (refused at start-up, before the loop);
#  - a "zkb.nc" cut by 8 bytes and a missing "winds.nc" (prepared inputs);
#  - a CFC history "data/cfc1112_new.atm" with a malformed data line (read in
#    the first step: every process names the file and the line).
set -u
. "$(dirname "$0")/support/check.sh"
need_prep
dir=$HC_TESTDIR
rm -rf "$dir" && mkdir -p "$dir" || exit 1
w=$dir/case/work
"$HC_PREP" --out "$dir/case" --set lsolver=2 --set lfsrf=0 --no-land --flat-bottom 4 --uniform-climatology --no-wind \
    --short-periods --set mxit=1 > /dev/null || exit 1
cp "$w/prepglo/data/rundata.nc" "$dir/rundata.nc"

# expect NAME COUNT PATTERN [before-loop]: the run ends with status 1 and
# COUNT lines match PATTERN (process 0 alone, or every process).
expect() {
    local out n
    out=$(cd "$w" && timeout 900 $HC_MPIRUN -np 24 "$HC_BIN" 2>&1; echo "exit status $?")
    n=$(printf '%s\n' "$out" | grep -c -- "$3")
    stopped "$out" && [ "$n" -eq "$2" ] && { [ -z "${4:-}" ] || ! printf '%s\n' "$out" | grep -q 'mxit,itf,days'; }
    local st=$?
    check "$1" $st
    [ $st -eq 0 ] || { echo "$n of $2 messages"; printf '%s\n' "$out" | tail -8; }
}

rd=' prepglo/data/rundata.nc: '
for v in "lsolver=7|^ *lsolver= *7 *(incorrect solver) *$" \
         "lfsrf=3|^${rd}lfsrf = 3 is not a surface of the model (0 rigid lid, 1 free surface); run stopped$" \
         "daodt=0|^${rd}daodt = 0 steps per day is outside what the model counts (0 < daodt < 198841); run stopped$" \
         "dt=nan|^${rd}dt = NaN is not a finite number; run stopped$"; do
    (cd "$w" && rundata_set "${v%%|*}") || exit 1
    expect "${v%%|*}" 1 "${v#*|}" before-loop
    cp "$dir/rundata.nc" "$w/prepglo/data/rundata.nc"
done

f=$w/prepglo/data/zkb.nc
cp "$f" "$dir/zkb.nc" && truncate -s -8 "$f"
expect "zkb.nc cut short" 24 '^ input file prepglo/data/zkb.nc, variable "[a-z_]*": data end at byte .*; run stopped$' before-loop
mv "$dir/zkb.nc" "$f"

f=$w/prepglo/data/winds.nc
mv "$f" "$dir/winds.nc"
expect "winds.nc missing" 24 '^ input file prepglo/data/winds.nc cannot be opened: No such file or directory; run stopped$' before-loop
mv "$dir/winds.nc" "$f"

f=$w/data/cfc1112_new.atm
cp "$f" "$dir/atm"
sed -i '12s/.*/1940.5 1.0 two/' "$f"
expect "CFC history malformed" 24 '^read_cfcatm: data/cfc1112_new.atm line 12: .*; run stopped$'
mv "$dir/atm" "$f"

out=$(run_model "$w")
ended_well "$out"
check "the mended case runs and ends with status 0" $?
finish && rm -rf "$dir"
