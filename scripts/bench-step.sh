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
# One line per run: the median and mean wall time of steps 6..STEPS (each
# step from the end of the previous step's history call to the end of its
# own step, so the saves of the run's end are not in it), the start-up (the
# model's initialisation: reading the prepared files and, for the marching
# solver, building the influence matrices), the first five steps together,
# the final save, the elliptic passes per step, and the shares of steps
# 6..STEPS in communication (slot 3: opening exchanges, monthly reduction,
# exchange after the Coriolis stage), in the elliptic phase (slot 4, stages
# 16 to 18) and in the rest; last the machine's speed in the level loop
# (ll_min, ll_med, below).
#
# Builds the model (Release) in $HC_BENCH_BUILD (default build-bench) unless
# HC_BENCH_NOBUILD=1 (then the library already in $HC_BENCH_BUILD is timed,
# for example one built from an earlier commit), prepares the case with that
# build's halocline-prep in $HC_BENCH_DIR (default a fresh temporary directory,
# removed afterwards; a run takes about 2 GB). The processes are started as
# scripts/run-example.sh starts them (HC_MPIRUN, default with each process
# bound to one core, ranks dealt to the cores in turn).
#
# The step clock: the run is started through a small driver that calls the
# model's own start-up and time loop unchanged; the linker routes the time
# loop's call of the history writer through a wrapper that notes, on process
# 0, the wall clock and slots 3 and 4 at every step's end. The last step's
# save finalizes MPI and exits; the driver reports at exit.
#
# The machine's own speed: the level loop (stage 7) is the same tile-local
# arithmetic in every step, without a transfer or a wait once it has begun.
# The driver routes it through a second wrapper that notes each process's
# own processor time in it; after the last step the processes' figures are
# summed per core (the core each process ran it on), and the run's line
# gives the slowest core's sum, the least and the median over steps
# 6..STEPS (ll_min, ll_med, in ms). On a machine that gives every core its
# full speed the two agree; where the host slows cores down (other guests
# beside them) the median rises above the least, and every other figure of
# the line with it: compare wall times only between runs with a like ll_med.
set -euo pipefail
CALLER=$PWD
cd "$(dirname "$0")/.."
ROOT=$PWD
STEPS=${1:-24}
BUILD=${HC_BENCH_BUILD:-$ROOT/build-bench}
# The runs start in the case's work directory: paths given relative to the
# caller's directory are made absolute.
case $BUILD in /*) ;; *) BUILD=$CALLER/$BUILD ;; esac
MPIRUN=${HC_MPIRUN:-mpirun --allow-run-as-root --oversubscribe --map-by core --bind-to core:overload-allowed}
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
    nice -n 10 cmake --build "$BUILD" -j4 --target halocline_lib halocline-prep >/dev/null
fi

# The driver: the model's main program with a clock at every step's end.
cat >"$BUILD/bench_step_main.cpp" <<'EOF'
#include <mpi.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "main/model.hpp"

namespace hc {
void __real__ZN2hc10write_histERNS_3CtxE(Ctx& c) __asm__("__real__ZN2hc10write_histERNS_3CtxE");
void __real__ZN2hc15step_level_loopERNS_3CtxE(Ctx& c) __asm__("__real__ZN2hc15step_level_loopERNS_3CtxE");
}

namespace {
double clock_now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
hc::Ctx* g_c = nullptr;
double g_start = 0.0, g_run = 0.0;
std::vector<double> g_end;  // wall clock at the end of steps 1, 2, ...
double g_slot[2][2] = {};    // slots 3 and 4 at the end of step 5 and of the last step
std::vector<double> g_ll;    // this process's processor time in the level loop of steps 1, 2, ...
int g_core = -1;             // the core it ran the level loop on
double g_ll_min = 0.0, g_ll_med = 0.0;  // process 0: the slowest core's sum, least and median

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median_of(std::vector<double> s) {
    std::sort(s.begin(), s.end());
    const size_t m = s.size();
    return m % 2 ? s[m / 2] : 0.5 * (s[m / 2 - 1] + s[m / 2]);
}

// After the last step: the level loop's processor time summed per core, the
// slowest core of each step 6.., its least and its median.
void gather_level_loop(MPI_Comm comm) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    const int n = int(g_ll.size());
    std::vector<double> mine(g_ll);
    mine.push_back(double(g_core));
    std::vector<double> all(rank == 0 ? size_t(size) * size_t(n + 1) : 0);
    MPI_Gather(mine.data(), n + 1, MPI_DOUBLE, all.data(), n + 1, MPI_DOUBLE, 0, comm);
    if (rank != 0 || n < 6) return;
    std::vector<double> slowest;
    for (int s = 5; s < n; ++s) {
        std::map<int, double> per_core;
        for (int p = 0; p < size; ++p) {
            const double* row = all.data() + size_t(p) * size_t(n + 1);
            per_core[int(row[n])] += row[s];
        }
        double m = 0.0;
        for (const auto& [core, t] : per_core) m = std::max(m, t);
        slowest.push_back(m);
    }
    g_ll_min = *std::min_element(slowest.begin(), slowest.end());
    g_ll_med = median_of(slowest);
}

void report() {
    if (g_c == nullptr || g_c->mpicomm.myid != 0) return;
    const double now = clock_now();
    const int n = int(g_end.size());
    if (n < 7) {
        std::printf("bench-step: only %d steps timed\n", n);
        return;
    }
    std::vector<double> d;
    for (int i = 5; i < n; ++i) d.push_back(g_end[i] - g_end[i - 1]);
    const double sum = g_end[n - 1] - g_end[4];
    const double median = median_of(d);
    std::printf("bench-step: median %.4f mean %.4f startup %.3f first5 %.3f save %.3f steps %d comm %.4f elliptic %.4f"
                " ll_min %.1f ll_med %.1f\n",
                median, sum / double(d.size()), g_run - g_start, g_end[4] - g_run, now - g_end[n - 1], n,
                g_slot[1][0] - g_slot[0][0], g_slot[1][1] - g_slot[0][1], 1e3 * g_ll_min, 1e3 * g_ll_med);
    std::fflush(stdout);
}
}  // namespace

namespace hc {
void __wrap__ZN2hc10write_histERNS_3CtxE(Ctx& c) __asm__("__wrap__ZN2hc10write_histERNS_3CtxE");
void __wrap__ZN2hc10write_histERNS_3CtxE(Ctx& c) {
    if (c.mpicomm.myid == 0) {
        g_end.push_back(clock_now());
        const int k = g_end.size() == 5 ? 0 : 1;
        g_slot[k][0] = c.timer.t(hc::Timer::kStepComm);
        g_slot[k][1] = c.timer.t(hc::Timer::kElliptic);
    }
    __real__ZN2hc10write_histERNS_3CtxE(c);
    if (c.scaglo.itf == c.controglo.mxit) gather_level_loop(c.mpicomm.comm3d);
}

void __wrap__ZN2hc15step_level_loopERNS_3CtxE(Ctx& c) __asm__("__wrap__ZN2hc15step_level_loopERNS_3CtxE");
void __wrap__ZN2hc15step_level_loopERNS_3CtxE(Ctx& c) {
    const double t0 = cpu_now();
    __real__ZN2hc15step_level_loopERNS_3CtxE(c);
    g_ll.push_back(cpu_now() - t0);
    g_core = sched_getcpu();
}
}  // namespace hc

int main() {
    g_start = clock_now();
    hc::set_fp_mode();
    g_c = hc::make_ctx();
    hc::init(*g_c);
    MPI_Barrier(MPI_COMM_WORLD);
    g_run = clock_now();
    g_end.reserve(100000);
    g_ll.reserve(100000);
    std::atexit(report);
    hc::run(*g_c);
    hc::finalize(*g_c);
    std::exit(0);
}
EOF
CXXFLAGS_BENCH="-std=c++20 -O2 -ffp-contract=off -fno-fast-math -DOMPI_SKIP_MPICXX=1 -DMPICH_SKIP_MPICXX=1"
# shellcheck disable=SC2046
mpicxx $CXXFLAGS_BENCH -I"$ROOT/src" "$BUILD/bench_step_main.cpp" "$BUILD/libhalocline_lib.a" \
    -Wl,--wrap=_ZN2hc10write_histERNS_3CtxE -Wl,--wrap=_ZN2hc15step_level_loopERNS_3CtxE $(pkg-config --libs pnetcdf openblas) -llapacke -o "$BUILD/bench-step"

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
        (cd "$DIR/work" && $MPIRUN -np 24 "$BUILD/bench-step" >stdout.txt 2>&1) ||
            { echo "bench-step: the run with lsolver=$s failed"; tail -20 "$DIR/work/stdout.txt"; exit 1; }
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
            }' "$DIR/work/stdout.txt"
    done
  done
done
