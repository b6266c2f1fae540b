#!/usr/bin/python3
"""Month-by-month diagnostics of a run from its history files.

    scripts/history-diag.py OUTPUT_DIR [OUTPUT_DIR ...] [--markdown]

Each OUTPUT_DIR is a run's output folder ("../output/" of the model), holding
topo.nc and the history files dYYY_DDD.nc of 30-day means. Several folders
(a run continued in another run directory) are read in the order given.

Within a folder the files are taken in the order of the calendar: a
restarted run goes on counting from the step it restarts, so a run and its
restarts write d001_030.nc, d001_060.nc, ..., d002_030.nc, ... A period
written again (a segment run twice from the same restart set) moves the
earlier file aside to NAME.1, NAME.2, ...; its versions follow in that
order, the plain name last. The last column of the table
gives the file's folder when there are several.

One line per history file ("month" counts them, 1 for the first):

  sst min/mean/max   surface temperature over the wet cells (C); the mean
                     is area-weighted
  sss min/mean/max   surface salinity, likewise
  ke                 volume-mean kinetic energy 0.5 (u^2 + v^2) of the monthly
                     mean flow over the wet cells (cm^2/s^2)
  max|u| max|v|      largest monthly-mean cell velocities (cm/s)
  2dx share          share of the surface kinetic energy in the two-grid-point
                     pattern: the energy of the 1-2-1 second difference
                     (q[i-1] - 2 q[i] + q[i+1]) / 4 of surface u and v along
                     each direction, over the energy of u and v (0 for smooth
                     flow, 1 for a pure checkerboard)
  drake              eastward volume transport through Drake Passage (Sv):
                     u integrated over depth and latitude along the meridian
                     closest to 68.5 W, from 70 S to 54 S
  u eq / u 50S       zonal mean of the surface u between 2 S and 2 N, and
                     between 55 S and 45 S (cm/s): the signs of the
                     equatorial current and of the circumpolar current
  sst<-1.9           number of wet surface cells whose monthly-mean
                     temperature is below -1.9 C (sea water freezes near
                     -1.9 C)
  T mean / S mean    global mean temperature (C) and salinity (psu) over all
                     wet cells, weighted by cell volume
  cfc mol            CFC-11 inventory: the monthly-mean concentration
                     ("cfc11", pmol/kg) integrated over the wet volume, times
                     the model's 1030 kg/m^3 of sea water, in mol
  cfc min            the lowest monthly-mean CFC-11 concentration of a wet
                     cell (pmol/kg): the centred fourth-order advection has
                     no limiter, so the tracer undershoots below zero beside
                     sharp fronts (docs/physics.md)
  cfc<0              the CFC-11 below zero as a share of the inventory: the
                     volume integral of max(-c, 0) over the wet cells over
                     that of c
  max|q| mean|q|     the learned surface correction of the file's calendar
                     month ("qavg" of the history file, month DDD / 30, month
                     12 for DDD = 000): the largest |value| and its area mean
                     over the wet surface cells, in C per step added to the
                     top level. It is the month's correction as the update at
                     the end of that month left it: the value the same month
                     takes in the next year (in the first year it is also
                     carried into the next month). Times rho c_p dz1 / step
                     (4.17e6 J/m^3/K x 10 m / 1800 s = 23 200 W/m^2 per C a
                     step for the example's 10 m top level and 1800 s step)
                     it is a heat flux.

Cell volumes: the level thicknesses are the differences of "lev_f" (cm) of
topo.nc, the cell areas R^2 cos(lat) dlon dlat from its "lat" and "lon"
(R = 6.371e8 cm), the wet cells those of its "mask".

Then, for every whole model year of the sequence (months 12k-11 to 12k,
360 days), the annual means of T mean and S mean, their change from the
year before (the drift per year; none for the first year) and the change
from the year's first month to its last.

Needs numpy and netCDF4 (Debian's python3-numpy, python3-netcdf4).
"""
import glob
import os
import re
import sys

import numpy as np
from netCDF4 import Dataset

RADIUS = 6.371e8  # cm, the preparation tool's earth radius
RHO_SEA = 1030.0  # kg/m^3, the density the model's CFC saturation takes
COLD = -1.9  # C, about the freezing point of sea water
HISTORY = re.compile(r"^d(\d{3,})_(\d{3})\.nc(?:\.(\d+))?$")

COLUMNS = ["month", "file", "sst min", "sst mean", "sst max", "sss min", "sss mean", "sss max", "ke", "max|u|",
           "max|v|", "2dx share", "drake Sv", "u eq", "u 50S", "sst<-1.9", "T mean", "S mean", "cfc mol", "cfc min",
           "cfc<0", "max|q|", "mean|q|"]
KEYS = ["month", "file", "sst_min", "sst_mean", "sst_max", "sss_min", "sss_mean", "sss_max", "ke", "umax", "vmax",
        "share", "drake", "ueq", "u50s", "cold", "tmean", "smean", "cfc", "cfc_min", "cfc_neg", "qmax",
        "qmean"]
YEAR_COLUMNS = ["year", "months", "T mean", "S mean", "dT/year", "dS/year", "T last-first", "S last-first"]


def calendar_month(name):
    """Calendar month 1..12 of a history file name (d001_030.nc: 1; d002_000.nc: 12)."""
    day = int(HISTORY.match(name).group(2))
    return 12 if day == 0 else day // 30


def folder_files(out):
    """The history files of one output folder, in the calendar's order."""
    found = []
    for path in glob.glob(os.path.join(out, "d*.nc*")):
        m = HISTORY.match(os.path.basename(path))
        if m:
            base = os.path.basename(path).split(".nc")[0]
            days = (int(m.group(1)) - 1) * 360 + int(m.group(2))
            found.append({"path": path, "base": base, "days": days, "moved": int(m.group(3) or 0)})
    # The plain name is the latest of its versions.
    last = {}
    for f in found:
        last[f["base"]] = max(last.get(f["base"], 0), f["moved"])
    for f in found:
        f["version"] = f["moved"] if f["moved"] > 0 else last[f["base"]] + 1
    return [f["path"] for f in sorted(found, key=lambda f: (f["days"], f["version"]))]


def history_files(outs):
    """(folder, path) of every history file of the folders, in order."""
    return [(out, path) for out in outs for path in folder_files(out)]


def load_grid(out):
    with Dataset(os.path.join(out, "topo.nc")) as t:
        lat = np.array(t["lat"][:], dtype=float)
        lon = np.array(t["lon"][:], dtype=float)
        lev_f = np.array(t["lev_f"][:], dtype=float)
        mask = np.array(t["mask"][:], dtype=float)  # (level, lat, lon), 1 on water
    dz = np.diff(lev_f)  # cm, thickness of each level
    dlat = np.deg2rad(abs(lat[1] - lat[0]))
    dlon = np.deg2rad(abs(lon[1] - lon[0]))
    dy = RADIUS * dlat
    dx = RADIUS * dlon * np.cos(np.deg2rad(lat))  # per row
    area = np.outer(dx * dy, np.ones(lon.size))  # (lat, lon)
    vol = dz[:, None, None] * area[None, :, :] * mask
    return lat, lon, dz, dy, mask, area, vol


def second_difference_share(q, wet, axis):
    """Energy of the two-grid-point part of q along one axis and the energy of q,
    over points whose two neighbours along the axis are wet."""
    if axis == 1:  # longitude, periodic
        qm, qp = np.roll(q, 1, axis=1), np.roll(q, -1, axis=1)
        ok = wet & np.roll(wet, 1, axis=1) & np.roll(wet, -1, axis=1)
    else:  # latitude, closed
        qm = np.zeros_like(q)
        qp = np.zeros_like(q)
        qm[1:-1, :], qp[1:-1, :] = q[:-2, :], q[2:, :]
        ok = np.zeros_like(wet)
        ok[1:-1, :] = wet[1:-1, :] & wet[:-2, :] & wet[2:, :]
    h = (qm - 2.0 * q + qp) / 4.0
    return float(np.sum(h[ok] ** 2)), float(np.sum(q[ok] ** 2))


def month_row(path, grid):
    lat, lon, dz, dy, mask, area, vol = grid
    month = calendar_month(os.path.basename(path))
    with Dataset(path) as h:
        t = np.array(h["temperature"][:], dtype=float)
        s = np.array(h["salinity"][:], dtype=float)
        u = np.array(h["u-velocity"][:], dtype=float)
        v = np.array(h["v-velocity"][:], dtype=float)
        cfc = np.array(h["cfc11"][:], dtype=float)
        q = np.array(h["qavg"][month - 1], dtype=float)
    wet1 = mask[0] > 0
    a1 = area[wet1]
    t1, s1 = t[0][wet1], s[0][wet1]
    row = {
        "file": os.path.basename(path),
        "sst_min": t1.min(), "sst_mean": np.sum(t1 * a1) / a1.sum(), "sst_max": t1.max(),
        "sss_min": s1.min(), "sss_mean": np.sum(s1 * a1) / a1.sum(), "sss_max": s1.max(),
    }
    wet = mask > 0
    row["ke"] = float(np.sum(0.5 * (u**2 + v**2) * vol) / vol.sum())
    row["umax"] = float(np.abs(u[wet]).max())
    row["vmax"] = float(np.abs(v[wet]).max())
    num = den = 0.0
    for f in (u[0] * wet1, v[0] * wet1):
        for axis in (0, 1):
            n, d = second_difference_share(f, wet1, axis)
            num += n
            den += d
    row["share"] = num / den if den > 0 else 0.0
    # Drake Passage: the meridian closest to 68.5 W (291.5 E).
    ic = int(np.argmin(np.abs(((lon - 291.5) + 180.0) % 360.0 - 180.0)))
    js = np.where((lat >= -70.0) & (lat <= -54.0))[0]
    sec = u[:, js, ic] * mask[:, js, ic] * dz[:, None] * dy
    row["drake"] = float(sec.sum()) / 1e12  # cm^3/s to Sv
    for key, lo, hi in (("ueq", -2.0, 2.0), ("u50s", -55.0, -45.0)):
        jj = (lat >= lo) & (lat <= hi)
        w = wet1[jj]
        row[key] = float(np.sum(u[0][jj][w] * area[jj][w]) / np.sum(area[jj][w])) if w.any() else float("nan")
    row["cold"] = int(np.count_nonzero(t1 < COLD))
    row["tmean"] = float(np.sum(t * vol) / vol.sum())
    row["smean"] = float(np.sum(s * vol) / vol.sum())
    row["cfc"] = float(np.sum(cfc * vol)) * 1e-6 * RHO_SEA * 1e-12  # pmol/kg x cm^3 to mol
    row["cfc_min"] = float(cfc[wet].min())
    total = float(np.sum(cfc * vol))
    row["cfc_neg"] = float(np.sum(np.maximum(-cfc, 0.0) * vol)) / total if total > 0 else float("nan")
    q1 = np.abs(q[wet1])
    row["qmax"] = float(q1.max())
    row["qmean"] = float(np.sum(q1 * a1) / a1.sum())
    return row


def table(outs):
    """The monthly rows of the folders' history files, in order, one at a time;
    each row also names its folder ("dir")."""
    grids = {}
    for n, (out, path) in enumerate(history_files(outs), start=1):
        if out not in grids:
            grids[out] = load_grid(out)
        r = month_row(path, grids[out])
        r["month"] = n
        r["dir"] = out
        yield r


def year_rows(rows):
    """Annual means and drifts over whole years (12 consecutive rows)."""
    years = []
    for k in range(len(rows) // 12):
        block = rows[12 * k:12 * k + 12]
        t = float(np.mean([r["tmean"] for r in block]))
        s = float(np.mean([r["smean"] for r in block]))
        prev = years[-1] if years else None
        years.append({"year": k + 1, "months": f'{block[0]["month"]}-{block[-1]["month"]}', "tmean": t, "smean": s,
                      "dt": t - prev["tmean"] if prev else float("nan"),
                      "ds": s - prev["smean"] if prev else float("nan"),
                      "tchange": block[-1]["tmean"] - block[0]["tmean"],
                      "schange": block[-1]["smean"] - block[0]["smean"]})
    return years


# Significant digits: the global means change slowly, their drifts are small.
DIGITS = {"tmean": 7, "smean": 7}


def cell(x, key=""):
    if isinstance(x, str):
        return x
    if isinstance(x, (int, np.integer)):
        return str(x)
    return "" if np.isnan(x) else f"{x:.{DIGITS.get(key, 4)}g}"


class Printer:
    def __init__(self, head, markdown):
        self.markdown = markdown
        if markdown:
            print("| " + " | ".join(h.replace("|", "\\|") for h in head) + " |")
            print("|" + "---|" * len(head))
        else:
            print(" ".join(f"{h:>12}" for h in head))

    def row(self, cells):
        if self.markdown:
            print("| " + " | ".join(cells) + " |")
        else:
            print(" ".join(f"{c:>12}" for c in cells))
        sys.stdout.flush()


def main():
    outs = [a for a in sys.argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in sys.argv
    if not outs:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    for out in outs:
        if not folder_files(out):
            print(f"history-diag: no history files in {out}", file=sys.stderr)
            return 1
    several = len(outs) > 1
    p = Printer(COLUMNS + (["dir"] if several else []), markdown)
    rows = []
    for r in table(outs):
        rows.append(r)
        p.row([cell(r[k], k) for k in KEYS] + ([r["dir"]] if several else []))
    years = year_rows(rows)
    print()
    if not years:
        print(f"no whole model year (12 history files) among the {len(rows)}: no yearly drift")
        return 0
    p = Printer(YEAR_COLUMNS, markdown)
    for y in years:
        p.row([cell(y[k], k) for k in ("year", "months", "tmean", "smean", "dt", "ds", "tchange", "schange")])
    return 0


if __name__ == "__main__":
    sys.exit(main())
