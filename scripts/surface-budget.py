#!/usr/bin/python3
"""Month-by-month heat budget of the top layer at chosen surface cells, from
a run's history files.

    scripts/surface-budget.py OUTPUT_DIR [OUTPUT_DIR ...] [--at LAT,LON ...]
                              [--cells N] [--steps-per-day N] [--step-seconds S]
                              [--markdown]

OUTPUT_DIR holds topo.nc and the history files of 30-day means (several
folders in the order of the run, as history-diag.py takes them). Without
--at, the N (default 3) coldest wet surface cells of the coldest month are
taken, at least three cells apart. Per cell and month, in C per month:

  sst      the month's mean surface temperature (C)
  clim     the mean restoring target over the month (C): the climatology
           blended from the month to the next, as the step blends it
  d/dt     the change over the month, (sst of the next month - sst of the
           month before) / 2
  corr     the learned correction applied during the month: its value per
           step ("qavg" of the month as the history of the month before
           holds it; in month 1 of the run the first guess from the
           climatology) times the steps of a month
  restore  the surface restoring, rate ("t_nudge" of topo.nc) x
           (clim - sst) x steps; includes what the freezing limit adds
           where sst sits at freezing only approximately
  mix      vertical diffusion through the bottom face of the top layer from
           the monthly means: "hv"(face 2) x (T2 - T1) / dz1 x the month's
           seconds ("hv" is the diffusivity over the distance of the level
           centres, cm/s); the month's seconds are the steps of a month
           times the physical time of a step (--step-seconds, default
           1800: the example's dt of 3600 s spans two steps of the leapfrog)
  adv      the rest: d/dt - corr - restore - mix (advection, the freezing
           limit's share of the restoring, and the covariances the monthly
           means miss)

The columns are estimates from monthly means (the step's own sums are not in
the history), good to show which term drives a cell, not to close a budget;
the model's own inventory diagnostic closes the global budgets exactly.
Needs numpy and netCDF4 (Debian's python3-numpy, python3-netcdf4).
"""
import glob
import os
import re
import sys

import numpy as np
from netCDF4 import Dataset

HIST = re.compile(r"d(\d{3})_(\d{3})\.nc(?:\.(\d+))?$")


def history_files(dirs):
    """History files of the folders in run order: folder by folder, and in
    each by the numbered copies (older runs) first, then by calendar."""
    out = []
    for d in dirs:
        found = []
        for p in glob.glob(os.path.join(d, "d[0-9][0-9][0-9]_[0-9][0-9][0-9].nc*")):
            m = HIST.search(os.path.basename(p))
            if m:
                copy = int(m.group(3)) if m.group(3) else 1 << 30
                found.append((copy, int(m.group(1)), int(m.group(2)), p))
        out += [f[3] for f in sorted(found)]
    return out


def main():
    argv = sys.argv[1:]
    dirs, at, ncells, spd, step_s, markdown = [], [], 3, 48, 1800.0, False
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--at":
            lat, lon = (float(x) for x in argv[i + 1].split(","))
            at.append((lat, lon % 360.0))
            i += 2
        elif a == "--cells":
            ncells = int(argv[i + 1])
            i += 2
        elif a == "--steps-per-day":
            spd = int(argv[i + 1])
            i += 2
        elif a == "--step-seconds":
            step_s = float(argv[i + 1])
            i += 2
        elif a == "--markdown":
            markdown = True
            i += 1
        else:
            dirs.append(a)
            i += 1
    if not dirs:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    files = history_files(dirs)
    if not files:
        print("surface-budget: no history files in " + " ".join(dirs), file=sys.stderr)
        return 1
    with Dataset(os.path.join(dirs[0], "topo.nc")) as t:
        lat = np.array(t["lat"][:], dtype=float)
        lon = np.array(t["lon"][:], dtype=float)
        dz1 = float(t["lev_f"][1] - t["lev_f"][0])
        wet = np.array(t["mask"][0], dtype=float) > 0
        rate = np.array(t["t_nudge"][:], dtype=float)
        clim = np.array(t["tclis"][:, 0], dtype=float)  # (month, lat, lon)
    steps = 30 * spd
    seconds = steps * step_s
    n = len(files)
    sst = np.empty((n,) + wet.shape)
    t2 = np.empty((n,) + wet.shape)
    hv2 = np.empty((n,) + wet.shape)
    qav = np.empty((n, 12) + wet.shape)
    for k, p in enumerate(files):
        with Dataset(p) as h:
            temp = h["temperature"]
            sst[k], t2[k] = temp[0], temp[1]
            hv2[k] = h["hv"][1]
            qav[k] = h["qavg"][:]
    if not at:
        kmin = int(np.argmin([s[wet].min() for s in sst]))
        order = np.argsort(np.where(wet, sst[kmin], np.inf), axis=None)
        picked = []
        for flat in order:
            j, i = divmod(int(flat), wet.shape[1])
            if all(abs(j - pj) >= 3 or min(abs(i - pi), wet.shape[1] - abs(i - pi)) >= 3 for pj, pi in picked):
                picked.append((j, i))
            if len(picked) == ncells:
                break
    else:
        picked = []
        for la, lo in at:
            j = int(np.argmin(np.abs(lat - la)))
            i = int(np.argmin(np.abs(((lon - lo) + 180.0) % 360.0 - 180.0)))
            picked.append((j, i))
    head = ["file", "sst", "clim", "d/dt", "corr", "restore", "mix", "adv"]
    for j, i in picked:
        ns = "S" if lat[j] < 0 else "N"
        ew = "W" if lon[i] > 180.0 else "E"
        lo = 360.0 - lon[i] if lon[i] > 180.0 else lon[i]
        title = f"cell {abs(lat[j]):.2f} {ns}, {lo:.2f} {ew} (row {j + 1}, column {i + 1})"
        if not wet[j, i]:
            title += ", land"
        if markdown:
            print(f"\n{title}\n\n| " + " | ".join(head) + " |\n|" + "---|" * len(head))
        else:
            print("\n" + title + "\n" + " ".join(f"{h:>12}" for h in head))
        for k, p in enumerate(files):
            m = k % 12  # month of the year, 0-based
            tc = 0.5 * (clim[m, j, i] + clim[(m + 1) % 12, j, i])
            if k == 0:
                q = (clim[(m + 1) % 12, j, i] - clim[m, j, i]) / steps
            else:
                q = qav[k - 1, m, j, i]
            corr = q * steps
            restore = rate[j, i] * (tc - sst[k, j, i]) * steps
            mix = hv2[k, j, i] * (t2[k, j, i] - sst[k, j, i]) / dz1 * seconds
            if 0 < k < n - 1:
                ddt = 0.5 * (sst[k + 1, j, i] - sst[k - 1, j, i])
                adv = ddt - corr - restore - mix
            else:
                ddt = adv = float("nan")
            vals = [os.path.basename(p), sst[k, j, i], tc, ddt, corr, restore, mix, adv]
            if markdown:
                print("| " + " | ".join([vals[0]] + [f"{v:.4g}" for v in vals[1:]]) + " |")
            else:
                print(f"{vals[0]:>12} " + " ".join(f"{v:12.4g}" for v in vals[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
