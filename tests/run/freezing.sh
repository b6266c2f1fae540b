#!/bin/bash
# The freezing limit on a case built to drive the surface below freezing: a
# flat basin one level deep at rest (no water below to mix heat up),
# restarted from its own restart set with a learned correction of -1 C a step
# in every month, so that without the limit the surface cools to about -7 C
# in 40 steps. With one-day steps of the calendar the restarted run makes
# steps 31..70: the monthly update runs once, at the end of month 2 (step
# 59), and in the first year it also hands its value on to month 3; the
# history period 31..60 is the restarted run's own. Checked from the restart
# set the run leaves: every wet surface cell of the new level at or above the
# freezing point of its salinity, most held exactly there; month 2's
# correction learned from the warming the limit made (less negative than
# -1), month 4, not reached, untouched; and the month's history mean of the
# surface not below freezing either.
set -u
dir=$HC_TESTDIR
. "$(dirname "$0")/support/check.sh"
need_prep
rm -rf "$dir"
"$HC_PREP" --out "$dir" --no-land --flat-bottom 1 --uniform-climatology --no-wind --short-periods \
    --set mxit=30 >/dev/null || { echo "preparation failed"; echo "0 passed, 1 failed"; exit 1; }
cd "$dir/work" || exit 1
out=$(run_model .)
ended_well "$out"
check "cold start: exit status 0" $?
$PY - <<'PY'
import netCDF4
with netCDF4.Dataset("data/rerun.nc", "r+") as nc:
    nc["qvag"][:] = -1.0
PY
check "restart set given a correction of -1 C a step" $?
rundata_set lrstrt=1 mxit=40
out=$(run_model .)
ended_well "$out"
st=$?
check "restarted run: exit status 0" $st
[ $st -eq 0 ] || printf '%s\n' "$out" | tail -5
$PY - <<'PY'
import sys
import numpy as np
import netCDF4

def freezing(s):
    s = np.maximum(s, 0.0)
    return (-0.0575 * s + 1.710523e-3 * (s * np.sqrt(s))) - 2.154996e-4 * (s * s)

fails = 0
def check(name, ok):
    global fails
    if not ok:
        fails += 1
        print("FAILED:", name)

# The restart files are (longitude, latitude, level) and (longitude,
# latitude, month), the history (level, latitude, longitude).
with netCDF4.Dataset("data/rerun.nc") as f:
    q = np.array(f["qvag"][:], dtype=float)
    check("the set of step 70", int(f["itf"][0]) == 70)
with netCDF4.Dataset("data/t2.nc") as f:
    t = np.array(f["t2"][:], dtype=float)
with netCDF4.Dataset("data/s2.nc") as f:
    s = np.array(f["s2"][:], dtype=float)
ts, tf = t[:, :, 0], freezing(s[:, :, 0])
check("no surface cell below freezing (min excess %g)" % (ts - tf).min(), (ts >= tf).all())
held = np.isclose(ts, tf, rtol=0, atol=1e-12).mean()
check("the limit holds the surface (%.2f of the cells at freezing)" % held, held > 0.5)
check("month 2 learned from the limit (%g)" % q[:, :, 1].max(), (q[:, :, 1] > -1.0).all())
check("month 4 untouched (%g)" % q[:, :, 3].min(), (q[:, :, 3] == -1.0).all())
with netCDF4.Dataset("../output/d001_060.nc") as h:
    ht = np.array(h["temperature"][0], dtype=float)
    hs = np.array(h["salinity"][0], dtype=float)
check("history mean of the surface not below freezing", (ht >= freezing(hs) - 1e-9).all())
sys.exit(1 if fails else 0)
PY
check "restart set and history of steps 31..70" $?
tidy_up "$dir" /dev/null
finish
