#!/bin/sh
# Builds the model and runs every test, in the build users run, under
# subscript checking and under the sanitizers, then checks that other builds
# give results bit-identical to the optimized one.
#   build/           g++ -O2 with the instruction set of this processor (the
#                    build of README's example and of every test)
#   build-check/     g++ -O2 with every subscript checked against its bounds:
#                    the unit and 24-rank tests, and the short global cases
#                    below (every whole-program path of the model: both
#                    solvers and surfaces, cold starts, restarts, history and
#                    saves), compared with build/
#   build-sanitize/  clang -O2 with AddressSanitizer and UndefinedBehaviorSanitizer:
#                    the unit and 24-rank tests (but the solvers' global test,
#                    whose paths the two sanitized global cases below take;
#                    the tracer budgets over 40 steps instead of 96, which
#                    still reach the first update of the learned correction
#                    and the freezing limit), and two short global cases
#                    compared with build/
#   build-O0/        g++ unoptimized, in  } compared with build/ on the short
#                    the baseline         }
#                    instruction set      }
#   build-clang/     clang -O2            } global cases (the unoptimized and
#   build-messages/  solvers through      } message-path builds on two of them
#                    messages only        } that take both solvers and both
#                                         } surfaces), with Open MPI's
#                                         } all-reduce set to add in another
#                                         } order than its default
# The whole-program scripts (tests/run) run in build/ alone: what they check
# (statuses, messages, files, physics) does not depend on the checks of the
# other builds, whose subscripts the short global cases exercise.
# HC_TEST_BUILDS limits the suites run (default "build build-check
# build-sanitize"), HC_SKIP_COMPARE=1 skips the comparisons. Each stage
# prints the seconds since the start, so that the whole stays within what CI
# allows.
set -e
cd "$(dirname "$0")/.."
JOBS=$(nproc)
export OPENBLAS_NUM_THREADS=1
# Open MPI frees some of its memory only when the process ends, so the leak
# check is off; a small quarantine keeps 24 instrumented processes in memory.
export ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16
CLANG="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
configure() { # $1 directory, then cmake options
    dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}
START=$(date +%s)
stage() { echo "test: $* (at $(($(date +%s) - START)) s)"; }
for BUILD in ${HC_TEST_BUILDS:-build build-check build-sanitize}; do
    LABELS="" EXCLUDE=""
    case $BUILD in
        build-check) configure "$BUILD" -DHALOCLINE_BOUNDS_CHECK=ON; LABELS="unit|mpi" ;;
        build-sanitize) configure "$BUILD" $CLANG -DHALOCLINE_SANITIZE=ON; LABELS="unit|mpi" EXCLUDE="^test_solver_global$" ;;
        *) configure "$BUILD" -DHALOCLINE_BOUNDS_CHECK=OFF ;;
    esac
    stage "suite in $BUILD"
    cmake --build "$BUILD" -j "$JOBS"
    if [ "$BUILD" = build-sanitize ]; then export HC_BUDGET_STEPS=40; fi
    (cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 1800 ${LABELS:+-L "$LABELS"} ${EXCLUDE:+-E "$EXCLUDE"})
    unset HC_BUDGET_STEPS
done
if [ "${HC_SKIP_COMPARE:-0}" != 1 ]; then
    stage "unoptimized, clang, message-path and subscript-checked builds against the optimized one on the short global cases"
    configure build -DHALOCLINE_BOUNDS_CHECK=OFF
    cmake --build build -j "$JOBS" --target halocline halocline-prep
    configure build-O0 -DCMAKE_BUILD_TYPE=Debug -DHALOCLINE_NATIVE=OFF -DHALOCLINE_TESTS=OFF
    configure build-clang $CLANG -DHALOCLINE_TESTS=OFF
    configure build-messages -DHALOCLINE_SOLVER_MESSAGES=ON -DHALOCLINE_TESTS=OFF
    configure build-check -DHALOCLINE_BOUNDS_CHECK=ON
    for b in build-O0 build-clang build-messages build-check; do cmake --build $b -j "$JOBS" --target halocline; done
    # Linear all-reduces add in rank order, not the default's: a sum of the
    # solvers left to the library would differ between the two paths.
    OMPI_MCA_coll_tuned_use_dynamic_rules=1 OMPI_MCA_coll_tuned_allreduce_algorithm=1 HC_PREP=build/halocline-prep \
        bash scripts/compare-runs.sh build/halocline build-O0/halocline@m0,b1 build-clang/halocline \
        build-messages/halocline@m1,b0 build-check/halocline
    stage "global steps under the sanitizers against the optimized build"
    configure build-sanitize $CLANG -DHALOCLINE_SANITIZE=ON
    cmake --build build-sanitize -j "$JOBS" --target halocline
    HC_COMPARE_STEPS=2 HC_PREP=build/halocline-prep bash scripts/compare-runs.sh build/halocline build-sanitize/halocline m1 b1
fi
stage "done"
