#!/bin/bash
# The diagnostic and picture scripts on the history of a run and its restart
# (the global case, --short-periods: a 30-day history period every 30 steps).
#  1. A cold run of 30 steps writes d001_030.nc; a restart of 30 steps goes
#     on to d001_060.nc.
#  2. scripts/history-diag.py lists the cold run's month before the
#     restart's, and, with a period written twice (d001_060.nc.1 the first)
#     and the files' times disagreeing, still in the calendar's order and the
#     period's versions in theirs; its global volume means of temperature and
#     salinity, CFC-11 inventory, lowest CFC-11 and its share below zero,
#     largest and area-mean |correction| and count of surface cells below
#     -1.9 C agree with values computed apart from it
#     (support/history_check.py), and the inventory grows.
#  3. Five wet surface cells made -2.5 C and three land cells -5 C raise the
#     count by five; the yearly drifts of synthetic months are their
#     differences.
#  4. scripts/plot-history.py writes the three maps and four time series as
#     900 x 500 PNG files; scripts/run-progress.py reads the cold run's log.
set -u
dir=$HC_TESTDIR
rm -rf "$dir" && mkdir -p "$dir" || exit 1
. "$(dirname "$0")/support/check.sh"
need_prep
SCRIPTS=$(cd "$(dirname "$0")/../../scripts" && pwd)
CHECK="$PY $SUPPORT/history_check.py"

"$HC_PREP" --out "$dir/case" --short-periods --set mxit=30 > /dev/null || exit 1
w=$dir/case/work
out=$dir/case/output
run_model "$w" > "$dir/cold.log"
ended_well "$(tail -1 "$dir/cold.log")" && [ -f "$out/d001_030.nc" ]
check "cold run writes d001_030.nc" $?
set_run "$w" lrstrt=1
run_model "$w" > "$dir/restart.log"
ended_well "$(tail -1 "$dir/restart.log")" && [ -f "$out/d001_060.nc" ] && [ ! -e "$out/d001_030.nc.1" ]
check "restart goes on to d001_060.nc" $?

# 2. The table in the calendar's order, then with a period written twice and
# the times reversed.
$CHECK table "$out" d001_030.nc d001_060.nc
check "table: calendar order, columns agree with independent values" $?
cp -p "$out/d001_060.nc" "$out/d001_060.nc.1"
touch "$out/d001_030.nc"
$CHECK table "$out" d001_030.nc d001_060.nc.1 d001_060.nc > /dev/null
check "table: calendar order and a period's versions in theirs, whatever the times" $?

# 3. Planted cold cells; yearly drifts.
before=$($PY "$SCRIPTS/history-diag.py" "$out" | awk '$2 == "d001_030.nc" {print $16}')
$CHECK plant "$out" d001_030.nc
after=$($PY "$SCRIPTS/history-diag.py" "$out" | awk '$2 == "d001_030.nc" {print $16}')
echo "surface cells below -1.9 C: $before, $after with five planted"
[ -n "$before" ] && [ "$after" = $((before + 5)) ]
check "planted cold cells: five more counted, land not counted" $?
$CHECK years
check "yearly drift of the global means" $?

# 4. Pictures and progress.
$PY "$SCRIPTS/plot-history.py" maps "$out/d001_030.nc" --out "$dir/png" > "$dir/maps.txt" &&
    $PY "$SCRIPTS/plot-history.py" series "$out" --out "$dir/png" > "$dir/series.txt"
check "plot-history.py ends with status 0" $?
pngs=$(cat "$dir/maps.txt" "$dir/series.txt")
[ "$(echo "$pngs" | wc -l)" -eq 7 ] && [ "$(echo "$pngs" | head -1)" = "$dir/png/d001_030-sst.png" ] &&
    $CHECK png $pngs
check "plot-history.py names seven 900 x 500 PNG files" $?
sh -c 'exit 0' & ended=$!
wait $ended
progress=$($PY "$SCRIPTS/run-progress.py" "$dir/cold.log" $ended 30)
echo "$progress" | tail -2
echo "$progress" | grep -q '^progress: day 30 of 30, step 30 of 30, .* so far, about 0 s left$' &&
    [ "$(echo "$progress" | grep -c '^progress: day ')" -eq 29 ] &&
    echo "$progress" | grep -q '^progress: 30 steps in '
check "run-progress.py: a line a model day from the model's step lines" $?

tidy_up "$dir" "$dir/restart.log"
finish
