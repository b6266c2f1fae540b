#!/bin/bash
# Wall time per step of the example case, as a user waits for it.
#
#   scripts/bench-step.sh [STEPS]        (default 24 steps, at least 7)
#
# Runs the global example case on 24 processes once per configuration: the
# example's solver (marching, lsolver=1) and BiCGStab (lsolver=2), with the
# example's free surface. HC_BENCH_SOLVER=1 or 2 runs only that solver,
# HC_BENCH_RUNS=N repeats each configuration N times (one line per run),
# HC_BENCH_LFSRF="0 1" runs each solver with the rigid lid and the free
# surface (default: the surface the example is prepared with).
# HC_BENCH_RECORD=FILE also appends each run's line, tab-separated, to FILE
# (docs/performance-sets.tsv is the project's; a header is written when FILE
# is new), with the date, the commit, the steps, the load average when the
# run began and HC_BENCH_NOTE. The commit is HC_BENCH_COMMIT (set it for a
# build timed with HC_BENCH_NOBUILD=1), else the work tree's HEAD with a "+"
# when its src, prep or CMakeLists.txt differ from it.
#
# One line per run: the median and mean wall time of steps 6..STEPS (each step
# from the end of the previous step's blow-up check to the end of its own, so
# a step holds the previous step's history call and the saves of the run's end
# are not in it), the start-up (the model's initialisation: reading the
# prepared files and, for the marching solver, building the influence
# matrices), the first five steps together, the final save, the elliptic
# passes per step, and the shares of steps 6..STEPS in communication (slot 3:
# opening exchanges, monthly reduction, exchange after the Coriolis stage), in
# the elliptic phase (slot 4, stages 16 to 18) and in the rest; last the
# machine's speed in the level loop (ll_min, ll_med, below).
#
# Builds the model (Release) in $HC_BENCH_BUILD (default build-bench) unless
# HC_BENCH_NOBUILD=1 (then the halocline-bench already in $HC_BENCH_BUILD is
# timed, for example one built from an earlier commit that has it), prepares
# the case with that build's halocline-prep in $HC_BENCH_DIR (default a fresh
# temporary directory, removed afterwards; a run takes about 2 GB). The
# processes are started as scripts/run-example.sh starts them (HC_MPIRUN,
# default with each process bound to one core, ranks dealt to the cores in
# turn).
#
# The step clock is the build's halocline-bench (bench/step.cpp): the model's
# own start-up and time loop with the time loop's probe set, which notes on
# process 0 the wall clock and slots 3 and 4 at every step's end; process 0
# writes its figures to bench-step.txt in the work directory once the run
# has ended (the model's standard output is that of halocline).
#
# The machine's own speed: the level loop (stage 7) is the same tile-local
# arithmetic in every step, without a transfer or a wait once it has begun.
# The probe notes each process's own processor time in it; after the last
# step the processes' figures are summed per core (the core each process ran
# it on), and the run's line gives the slowest core's sum, the least and the
# median over steps 6..STEPS (ll_min, ll_med, in ms). On a machine that gives
# every core its full speed the two agree; where the host slows cores down
# (other guests beside them) the median rises above the least, and every
# other figure of the line with it: compare wall times only between runs with
# a like ll_med.
set -euo pipefail
CALLER=$PWD
cd "$(dirname "$0")/.."
ROOT=$PWD
STEPS=${1:-24}
BUILD=${HC_BENCH_BUILD:-$ROOT/build-bench}
# The runs start in the case's work directory: paths given relative to the
# caller's directory are made absolute.
case $BUILD in /*) ;; *) BUILD=$CALLER/$BUILD ;; esac
. "$ROOT/scripts/placement.sh"
MPIRUN=${HC_MPIRUN:-mpirun --allow-run-as-root --oversubscribe $HC_PLACEMENT}
RUNS=${HC_BENCH_RUNS:-1}
case $STEPS in '' | *[!0-9]*) echo "bench-step: STEPS must be a number, not '$STEPS'" >&2; exit 2 ;; esac
[ "$STEPS" -ge 7 ] || { echo "bench-step: STEPS must be at least 7" >&2; exit 2; }
case $RUNS in '' | *[!0-9]* | 0) echo "bench-step: HC_BENCH_RUNS must be a positive number" >&2; exit 2 ;; esac
SOLVERS=${HC_BENCH_SOLVER:-1 2}
for s in $SOLVERS; do
    case $s in 1 | 2) ;; *) echo "bench-step: HC_BENCH_SOLVER must be 1 (marching) or 2 (BiCGStab), not '$s'" >&2; exit 2 ;; esac
done
SURFACES=${HC_BENCH_LFSRF:-default}
for f in $SURFACES; do
    case $f in 0 | 1 | default) ;; *) echo "bench-step: HC_BENCH_LFSRF must list 0 (rigid lid) or 1 (free surface), not '$f'" >&2; exit 2 ;; esac
done

RECORD=${HC_BENCH_RECORD:-}
if [ -n "$RECORD" ]; then
    case $RECORD in /*) ;; *) RECORD=$CALLER/$RECORD ;; esac
    COMMIT=${HC_BENCH_COMMIT:-$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)}
    if [ -z "${HC_BENCH_COMMIT:-}" ] && ! git -C "$ROOT" diff --quiet HEAD -- src prep CMakeLists.txt 2>/dev/null; then COMMIT="$COMMIT+"; fi
    NOTE=$(printf '%s' "${HC_BENCH_NOTE:-}" | tr '\t\n' '  ')
    if [ ! -s "$RECORD" ]; then
        printf 'date\tcommit\tsteps\tconfiguration\tmedian_s\tmean_s\tstartup_s\tfirst5_s\tsave_s\tpasses\tcomm_pct\tellip_pct\trest_pct\tll_min_ms\tll_med_ms\tload1\tnote\n' >"$RECORD"
    fi
fi

if [ "${HC_BENCH_NOBUILD:-0}" != 1 ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DHALOCLINE_BOUNDS_CHECK=OFF -DHALOCLINE_TESTS=OFF >/dev/null
    nice -n 10 cmake --build "$BUILD" -j4 --target halocline-bench halocline-prep >/dev/null
fi
for p in halocline-bench halocline-prep; do
    [ -x "$BUILD/$p" ] || { echo "bench-step: no $BUILD/$p (a build of a commit without it cannot be timed here)" >&2; exit 2; }
done

if [ -n "${HC_BENCH_DIR:-}" ]; then
    DIR=$HC_BENCH_DIR
    case $DIR in /*) ;; *) DIR=$CALLER/$DIR ;; esac
else
    DIR=$(mktemp -d /tmp/hc-bench.XXXXXX)
    trap 'rm -rf "$DIR"' EXIT
fi

printf '%-26s %9s %9s %9s %8s %7s %7s %6s %6s %6s %6s %6s\n' "configuration" "median_s" "mean_s" "startup_s" "first5_s" "save_s" \
    "passes" "comm%" "ellip%" "rest%" "ll_min" "ll_med"
for s in $SOLVERS; do
  for f in $SURFACES; do
    name=$([ "$s" = 2 ] && echo "BiCGStab" || echo "marching")
    surface=()
    case $f in
        0) name="$name rigid lid" surface=(--set lfsrf=0) ;;
        1) name="$name free surf" surface=(--set lfsrf=1) ;;
        *) name="$name (lsolver=$s)" ;;
    esac
    for ((r = 1; r <= RUNS; ++r)); do
        when=$(date -u +%Y-%m-%dT%H:%MZ)
        load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo -)
        rm -rf "$DIR"
        "$BUILD/halocline-prep" --out "$DIR" --set mxit="$STEPS" --set lsolver="$s" "${surface[@]}" >/dev/null
        (cd "$DIR/work" && $MPIRUN -np 24 "$BUILD/halocline-bench" >stdout.txt 2>&1) ||
            { echo "bench-step: the run with lsolver=$s failed"; tail -20 "$DIR/work/stdout.txt"; exit 1; }
        [ -s "$DIR/work/bench-step.txt" ] || { echo "bench-step: the run with lsolver=$s wrote no bench-step.txt"; exit 1; }
        awk -v name="$name" -v steps="$STEPS" -v rec="$RECORD" -v when="$when" -v commit="${COMMIT:-}" \
            -v load="$load" -v note="${NOTE:-}" '
            /^@itf-it0===/ { passes++ }
            /^bench-step: median/ { med = $3; mean = $5; st = $7; f5 = $9; sv = $11; n = $13; comm = $15; ell = $17; llmin = $19; llmed = $21 }
            END {
                if (med == "") { print "bench-step: no step report in the run output"; exit 1 }
                tot = mean * (n - 5)
                printf "%-26s %9.4f %9.4f %9.2f %8.2f %7.2f %7.2f %6.1f %6.1f %6.1f %6.1f %6.1f\n", name, med, mean, st, f5, sv,
                    passes / steps, 100 * comm / tot, 100 * ell / tot, 100 * (tot - comm - ell) / tot, llmin, llmed
                if (rec != "")
                    printf "%s\t%s\t%d\t%s\t%.4f\t%.4f\t%.2f\t%.2f\t%.2f\t%.2f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%s\t%s\n",
                        when, commit, steps, name, med, mean, st, f5, sv, passes / steps, 100 * comm / tot, 100 * ell / tot,
                        100 * (tot - comm - ell) / tot, llmin, llmed, load, note >> rec
            }' "$DIR/work/stdout.txt" "$DIR/work/bench-step.txt"
    done
  done
done
