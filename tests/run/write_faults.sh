#!/bin/bash
# Writes that fail end the run, with a message naming the file, exit status 1
# and the last good restart set whole; none of them hangs. On a small case
# (one step a run; mounts need root: skipped, status 77, without them):
#  1. data/ on a file system that cannot flush directories (fsync of a
#     directory fails with EINVAL; a preloaded library plays it): the cold
#     run saves all the same and says so once, status 0. Its set is set A.
#  2. data/ on a small file system that fills during the restart's save:
#     status 1, the file named, no temporary file or journal left, set A in
#     place byte for byte.
#  3. data/ read-only: the run stops at start-up (its logs), status 1.
#  4. output/ full when the first output file (topo.nc) is written: status 1,
#     the file named, no step made, set A in place.
set -u
. "$(dirname "$0")/support/check.sh"
need_prep
dir=$HC_TESTDIR
rm -rf "$dir" && mkdir -p "$dir" || exit 1
[ "$(id -u)" -eq 0 ] && command -v mkfs.ext4 > /dev/null || { echo "needs root and mkfs.ext4: skipped"; exit 77; }
w=$dir/case/work
# small_fs DIR MB: DIR's contents moved onto a new ext4 file system of MB
# megabytes mounted at DIR (an image file on the disk, not memory).
small_fs() {
    local img=$dir/$(basename "$1").img
    mv "$1" "$1.disk" && mkdir "$1" && truncate -s "${2}M" "$img" && mkfs.ext4 -q -F -m 0 "$img" &&
        mount -o loop "$img" "$1" && cp -a "$1.disk/." "$1/" && return 0
    umount "$1" 2> /dev/null
    rmdir "$1" && mv "$1.disk" "$1"
    return 1
}
# back_on_disk DIR: the file system at DIR removed, the contents on the disk again.
back_on_disk() { umount "$1" && rmdir "$1" && mv "$1.disk" "$1"; }
trap 'umount "$w/data" "$dir/case/output" 2> /dev/null' EXIT
run() { (cd "$w" && timeout 900 $HC_MPIRUN "$@" -np 24 "$HC_BIN" 2>&1; echo "exit status $?"); }
files="u1 u2 ul v1 v2 vl t1 t2 tl s1 s2 sl pp uc wc vc c1 c2 cl rerun"
sums() { (cd "$w/data" && for f in $files; do md5sum "$f.nc"; done); }
nothing_left() { [ -z "$(ls "$w/data" | grep -e '\.tmp$' -e '^restart\.journal$')" ]; }
count() { printf '%s\n' "$2" | grep -c -- "$1"; }

"$HC_PREP" --out "$dir/case" --set lsolver=2 --set lfsrf=0 --no-land --flat-bottom 4 --uniform-climatology --no-wind \
    --short-periods --set mxit=1 > /dev/null || exit 1

# 1.
out=$(run -x LD_PRELOAD="$HC_FSYNC_SHIM")
ended_well "$out" && [ -f "$w/data/rerun.nc" ] && nothing_left &&
    [ "$(count '^ data: the file system does not flush directories (Invalid argument); saves go on without$' "$out")" -eq 1 ]
check "no directory flush: saved, said once, status 0" $?
sum_a=$(sums)
set_run "$w" lrstrt=1

# 2.
used=$(du -sm "$w/data" | cut -f1)
if small_fs "$w/data" $((used + 90)); then
    out=$(run)
    stopped "$out" && [ "$(count '^ cannot write data/[a-z0-9]*\.nc\.tmp: .*; the previous restart set is kept; run stopped$' "$out")" -ge 1 ]
    check "disk full in the save: status 1 and the file named" $?
    [ "$(count 'run stopped' "$out")" -le 24 ] || { check "one stop message a process" 1; }
    nothing_left && [ "$(sums)" = "$sum_a" ]
    check "disk full in the save: nothing left behind, set A whole" $?
    back_on_disk "$w/data"
else
    check "a small file system for data/" 1
fi

# 3.
mount --bind "$w/data" "$w/data" && mount -o remount,ro,bind "$w/data"
out=$(run)
stopped "$out" && [ "$(count '^ cannot open the log file data/glo' "$out")" -ge 1 ]
check "data/ read-only: status 1 and the log file named" $?
umount "$w/data"
[ "$(sums)" = "$sum_a" ]
check "data/ read-only: set A whole" $?

# 4. (topo.nc is written anew by every run; the earlier one goes.)
rm -f "$dir/case/output/topo.nc"
if small_fs "$dir/case/output" 2; then
    dd if=/dev/zero of="$dir/case/output/filler" bs=64k status=none 2> /dev/null
    out=$(run)
    stopped "$out" && [ "$(count '^ cannot write ../output/topo.nc: .*; no step was made; run stopped$' "$out")" -ge 1 ] &&
        [ "$(count '^ mxit,itf,days' "$out")" -eq 0 ]
    check "output/ full at topo.nc: status 1, the file named, no step" $?
    nothing_left && [ "$(sums)" = "$sum_a" ]
    check "output/ full: set A whole" $?
    back_on_disk "$dir/case/output"
else
    check "a small file system for output/" 1
fi

finish && rm -rf "$dir"
