#!/bin/bash
# Sums a tracer budget table ("data/budget.txt", docs/physics.md) over its
# steps: for each tracer the kept inventory before the first step and after
# the last, then the change and every source term and the residual added up
# over the steps, and the residual relative to the largest term.
#
#   scripts/budget-summary.sh [TABLE [DAYS]]     (default data/budget.txt)
#
# With DAYS, one such block per DAYS of model time (by the table's "days"
# column: steps with days in (0, DAYS], (DAYS, 2 DAYS], ...), for example 360
# for the budget of each model year.
# Only the last run in the table counts (the lines after its last header).
set -euo pipefail
table=${1:-data/budget.txt}
period=${2:-0}
[ -r "$table" ] || { echo "budget-summary: cannot read $table" >&2; exit 2; }
awk -v period="$period" '
function block(   c, d, p, q, big) {
    if (rows == 0) return
    printf "%d steps, itf %d to %d, days %g to %g\n", rows, first[1], last[1], first[2], last[2]
    for (c = 3; c <= n; ++c) {
        split(name[c], p, ".")
        if (p[2] == "inventory") {
            printf "%s inventory before %.10e after %.10e\n", p[1], first[c] - first[c + 1], last[c]
            big = 0
            for (d = c + 1; d <= n; ++d) {
                split(name[d], q, ".")
                if (q[1] != p[1]) break
                if (q[2] != "residual" && (sum[d] < 0 ? -sum[d] : sum[d]) > big) big = (sum[d] < 0 ? -sum[d] : sum[d])
            }
            continue
        }
        printf "  %-14s %.6e\n", name[c], sum[c]
        if (p[2] == "residual" && big > 0) printf "  %-14s %.3e\n", "residual/max", sum[c] / big
    }
    rows = 0
    delete sum
}
/^# itf/ { n = NF - 1; for (c = 2; c <= NF; ++c) name[c - 1] = $c; rows = 0; delete sum; next }
/^#/ { next }
{
    if (period > 0) {
        k = int($2 / period - 1e-9)
        if (rows > 0 && k != key) block()
        key = k
    }
    ++rows
    for (c = 1; c <= n; ++c) sum[c] += $c
    if (rows == 1) for (c = 1; c <= n; ++c) first[c] = $c
    for (c = 1; c <= n; ++c) last[c] = $c
}
END { block() }' "$table"
