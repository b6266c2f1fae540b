#!/bin/sh
# Builds the model, prepares the global example case in runs/example, runs it on
# 24 processes in runs/example/work for one model month, and shows the ocean it
# computed: the month's diagnostic table (scripts/history-diag.py) and maps of
# its history file (scripts/plot-history.py) in runs/example/.
# While the model runs, one progress line a model day (model day, steps done,
# time so far and time left), read from the model's standard output, which
# goes unchanged to runs/example/work/run.log.
# Environment:
#   MXIT          last time step of the run (default 1440: one model month of 30 days at 48 steps
#                 a day, which leaves the history file ../output/d001_030.nc; fewer steps leave none)
#   HC_BUILD_DIR  build directory (default build)
#   HC_MPIRUN     the mpirun command (default: mpirun --allow-run-as-root --oversubscribe and
#                 the placement of scripts/placement.sh: on 8 cores or more each process kept on
#                 one core, ranks dealt to the cores in turn; README, "Running on fewer cores than
#                 processes")
#   HC_PYTHON     the Python 3 with numpy, netCDF4 and matplotlib (default /usr/bin/python3)
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
MXIT=${MXIT:-1440}
BUILD=${HC_BUILD_DIR:-build}
. "$ROOT/scripts/placement.sh"
MPIRUN=${HC_MPIRUN:-mpirun --allow-run-as-root --oversubscribe $HC_PLACEMENT}
PY=${HC_PYTHON:-/usr/bin/python3}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target halocline halocline-prep
rm -rf runs/example
"$BUILD/halocline-prep" --case global --out runs/example --set mxit="$MXIT"
cd runs/example/work
echo "run-example: running $MXIT steps on 24 processes in runs/example/work (standard output: run.log)"
$MPIRUN -np 24 "$ROOT/$BUILD/halocline" > run.log 2>&1 &
pid=$!
# An interrupted script ends the run it started.
trap 'kill $pid 2>/dev/null; exit 130' INT TERM
"$PY" "$ROOT/scripts/run-progress.py" run.log "$pid" "$MXIT" || true
status=0
wait "$pid" || status=$?
trap - INT TERM
if [ "$status" -ne 0 ]; then
  tail -20 run.log
  echo "run-example: the model ended with status $status (runs/example/work/run.log)"
  exit 1
fi
echo "run-example: standard output in runs/example/work/run.log, per-process logs in runs/example/work/data/glo*,"
echo "run-example: restart set in runs/example/work/data/, topography and history files in runs/example/output/"
cd "$ROOT"
if ! ls runs/example/output/d*.nc >/dev/null 2>&1; then
  echo "run-example: no history file: $MXIT steps end before the first 30-day period (1440 steps)"
  exit 0
fi
echo "run-example: the month in numbers (scripts/history-diag.py runs/example/output):"
"$PY" scripts/history-diag.py runs/example/output
last=$(ls runs/example/output/d*.nc | tail -1)
echo "run-example: maps of $last (scripts/plot-history.py):"
"$PY" scripts/plot-history.py maps "$last" --out runs/example
