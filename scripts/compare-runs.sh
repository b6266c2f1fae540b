#!/bin/bash
# Runs the same short global cases with two or more model binaries and checks
# that each leaves the files and standard output of the first, bit for bit.
#
#   scripts/compare-runs.sh BIN_A BIN_B[@CASE,...] [BIN_C[@CASE,...] ...] [CASE ...]
#
# CASE is one of m0 m1 b0 b1 (marching or BiCGStab solver, rigid lid 0 or
# free surface 1) or h (the marching solver and rigid lid on a short calendar:
# one 30-step history period and two saves); default: all five. A binary
# after the first may name the cases it runs (BIN@m0,b1); by default it runs
# every case. Each case is prepared once with the preparation tool, run cold
# with each binary, then restarted from each binary's own restart set for
# three more steps. Every binary after the first is compared with the first,
# which runs once a case. The binaries' run directories share the prepared
# inputs of work/prepglo/data, which the model only reads, as hard links
# (rundata.nc, which the restart changes, each has its own).
#
# Compared, byte for byte: every netCDF file the runs leave (restart set,
# "data/initial.nc", topography and history files), the per-process logs and
# standard output, with wall-clock figures (solver times, the marching
# solver's build time) masked. Exit status 0 when everything is identical.
#
# Uses: binaries A, B, ... (for example an optimized and an unoptimized build
# of one commit, or one commit before and after a change made for speed),
# HC_PREP (default build/halocline-prep), HC_PYTHON (default /usr/bin/python3,
# with netCDF4), HC_MPIRUN (default mpirun
# --allow-run-as-root --oversubscribe), HC_COMPARE_DIR (scratch directory,
# default a new temporary one, removed afterwards if everything matched),
# HC_COMPARE_STEPS (cold-run steps of cases m0..b1, default 4).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
USAGE="usage: compare-runs.sh BIN_A BIN_B[@CASE,...] [BIN_C[@CASE,...] ...] [m0|m1|b0|b1|h ...]"
BINS=() NAMES=() ONLY=() CASES=""
for a in "$@"; do
    case $a in
        m0 | m1 | b0 | b1 | h) CASES="$CASES $a" ;;
        *@*)
            only=",${a##*@},"
            [ ${#BINS[@]} -gt 0 ] && [ "$only" != ",," ] ||
                { echo "compare-runs: $a: only a binary after the first names its cases, at least one" >&2; exit 2; }
            for c in ${only//,/ }; do
                case $c in m0 | m1 | b0 | b1 | h) ;; *) echo "compare-runs: no case $c in $a" >&2; exit 2 ;; esac
            done
            a=${a%@*}; BINS+=("$(readlink -f "$a")") NAMES+=("$a") ONLY+=("$only") ;;
        *) BINS+=("$(readlink -f "$a")") NAMES+=("$a") ONLY+=("") ;;
    esac
done
[ ${#BINS[@]} -ge 2 ] || { echo "$USAGE" >&2; exit 2; }
CASES=${CASES:-m0 m1 b0 b1 h}
NB=${#BINS[@]}
PREP=$(readlink -f "${HC_PREP:-build/halocline-prep}")
PY=${HC_PYTHON:-/usr/bin/python3}
MPIRUN=${HC_MPIRUN:-mpirun --allow-run-as-root --oversubscribe}
STEPS=${HC_COMPARE_STEPS:-4}
for b in "${BINS[@]}" "$PREP"; do [ -x "$b" ] || { echo "compare-runs: no program $b" >&2; exit 2; }; done
DIR=${HC_COMPARE_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/hc-compare.XXXXXX")}
mkdir -p "$DIR"
export OPENBLAS_NUM_THREADS=1

# Wall-clock figures differ from run to run; everything else must not.
mask() { sed -E 's/solver time = *[-+0-9.E]+sec/solver time = <t>sec/; s/built in *[-+0-9.E]+ s/built in <t> s/' "$1"; }

# A run directory for another binary: a copy of the prepared one $1 at $2,
# the inputs of work/prepglo/data but rundata.nc linked, not copied (a run
# directory holds 0.8 GB of them, and writing files is slow on some hosts).
clone_run() {
    local f
    mkdir "$2" && cp -a "$1/output" "$2/" && mkdir "$2/work" || return 1
    for f in "$1"/work/*; do
        [ "${f##*/}" = prepglo ] || cp -a "$f" "$2/work/" || return 1
    done
    mkdir -p "$2/work/prepglo/data" || return 1
    for f in "$1"/work/prepglo/data/*; do
        if [ "${f##*/}" = rundata.nc ]; then cp -a "$f" "$2/work/prepglo/data/"; else ln "$f" "$2/work/prepglo/data/"; fi ||
            return 1
    done
}

# The configuration the preparation tool writes for a restart of three steps
# (--set lrstrt=1 --set mxit=3): the cold one's rundata.nc $1 with those two
# scalars changed in place, every other byte as it was.
restart_config() {
    "$PY" - "$1" <<'PY'
import sys

import netCDF4

with netCDF4.Dataset(sys.argv[1], "r+") as nc:
    nc["lrstrt"][:] = 1
    nc["mxit"][:] = 3
PY
}

run_model() { # $1 run directory's work folder, $2 binary
    (cd "$1" && $MPIRUN -np 24 "$2" >stdout.txt 2>&1)
}

compare_dirs() { # $1 label, $2 $3 run directories of A and B (work/ and output/ inside)
    local bad=0 f
    for f in $(cd "$2" && find work/stdout.txt work/data output -type f \( -name '*.nc' -o -name 'glo*' -o -name stdout.txt \) | sort); do
        if [ ! -e "$3/$f" ]; then
            echo "  $1: $f only in A"; bad=1; continue
        fi
        case $f in
            work/stdout.txt | work/data/glo*) cmp -s <(mask "$2/$f") <(mask "$3/$f") ;;
            *) cmp -s "$2/$f" "$3/$f" ;;
        esac || { echo "  $1: $f differs"; bad=1; }
    done
    for f in $(cd "$3" && find work/data output -type f -name '*.nc' | sort); do
        [ -e "$2/$f" ] || { echo "  $1: $f only in B"; bad=1; }
    done
    return $bad
}

# Run directory of binary i (0 the first) in case $cs, and the label of the
# comparison of binary i with the first.
rundir() { echo "$DIR/$cs/$1"; }
label() { if [ "$NB" -gt 2 ]; then echo "$cs $2 (${NAMES[$1]})"; else echo "$cs $2"; fi; }
# Whether binary i runs case $cs (the first runs every case).
runs_case() { [ -z "${ONLY[$1]}" ] || [[ ${ONLY[$1]} == *",$cs,"* ]]; }

fail=0
for cs in $CASES; do
    case $cs in
        m0) opts="--set lsolver=1 --set lfsrf=0 --set mxit=$STEPS" ;;
        m1) opts="--set lsolver=1 --set lfsrf=1 --set mxit=$STEPS" ;;
        b0) opts="--set lsolver=2 --set lfsrf=0 --set mxit=$STEPS" ;;
        b1) opts="--set lsolver=2 --set lfsrf=1 --set mxit=$STEPS" ;;
        h) opts="--short-periods --set lsolver=1 --set lfsrf=0 --set mxit=31" ;;
    esac
    active=()
    for ((i = 1; i < NB; i++)); do runs_case $i && active+=("$i"); done
    [ ${#active[@]} -gt 0 ] || continue
    rm -rf "${DIR:?}/$cs"
    mkdir -p "$DIR/$cs"
    # shellcheck disable=SC2086
    "$PREP" --case global --out "$(rundir 0)" $opts >/dev/null || { echo "compare-runs: preparation of $cs failed"; exit 1; }
    for i in "${active[@]}"; do
        clone_run "$(rundir 0)" "$(rundir $i)" || { echo "compare-runs: copy of the $cs case failed"; exit 1; }
    done
    for i in 0 "${active[@]}"; do run_model "$(rundir $i)/work" "${BINS[$i]}"; done
    same=()
    for i in "${active[@]}"; do
        if compare_dirs "$(label $i cold)" "$(rundir 0)" "$(rundir $i)"; then
            echo "compare-runs: $(label $i "cold start") identical ($(grep -c '^@itf' "$(rundir 0)/work/stdout.txt") passes)"
            same+=("$i")
        else
            echo "compare-runs: $(label $i "cold start") DIFFERS"; fail=1
        fi
    done
    [ ${#same[@]} -gt 0 ] || continue
    # The restart: each binary continues from its own restart set, with the
    # configuration the tool writes for a restart of three steps.
    for i in 0 "${same[@]}"; do
        d=$(rundir "$i")
        restart_config "$d/work/prepglo/data/rundata.nc" ||
            { echo "compare-runs: configuration of the $cs restart failed"; exit 1; }
        rm -rf "$d/output.cold" && mv "$d/output" "$d/output.cold" && mkdir "$d/output"
        run_model "$d/work" "${BINS[$i]}"
    done
    for i in "${same[@]}"; do
        if compare_dirs "$(label "$i" restart)" "$(rundir 0)" "$(rundir "$i")"; then
            echo "compare-runs: $(label "$i" restart) identical"
        else
            echo "compare-runs: $(label "$i" restart) DIFFERS"; fail=1
        fi
    done
    [ $fail -ne 0 ] || rm -rf "${DIR:?}/$cs"
done
if [ $fail -eq 0 ]; then
    [ -n "${HC_COMPARE_DIR:-}" ] || rm -rf "$DIR"
    echo "compare-runs: all identical"
else
    echo "compare-runs: differences found (runs kept in $DIR)"
fi
exit $fail
