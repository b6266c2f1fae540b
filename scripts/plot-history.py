#!/usr/bin/python3
"""Pictures of a run from its history files (PNG, 900 x 500 pixels).

    scripts/plot-history.py maps HISTORY_FILE [--out DIR]
    scripts/plot-history.py series OUTPUT_DIR [OUTPUT_DIR ...] [--out DIR]

maps: three maps of one history file (30-day means), named after it, e.g.
d001_030-sst.png for d001_030.nc (d001_030.1-sst.png for d001_030.nc.1):
  -sst.png         surface temperature (C), the -1.9 C line drawn where the
                   surface is colder than that
  -speed.png       surface speed (cm/s) with arrows of the surface current
                   on every 8th column and 16th row (about 9 degrees apart)
  -correction.png  the learned surface correction of the file's calendar
                   month ("qavg", C per step; see history-diag.py)
Land is grey, the axes are longitude and latitude in degrees. The grid
(topo.nc) is read from the history file's folder.

series: the monthly table of scripts/history-diag.py over every history file
of the folders, in the same order, against the month number:
  series-surface.png     surface temperature minimum, mean and maximum;
                         cells colder than -1.9 C
  series-means.png       global volume-mean temperature and salinity; CFC-11
                         inventory
  series-flow.png        volume-mean kinetic energy; Drake Passage transport
  series-correction.png  largest and area-mean |correction|

Each picture written is named on standard output. DIR defaults to the
current folder. Needs numpy, netCDF4 and matplotlib (Debian's python3-numpy,
python3-netcdf4, python3-matplotlib).
"""
import importlib.util
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402
from netCDF4 import Dataset  # noqa: E402

_spec = importlib.util.spec_from_file_location("history_diag",
                                               os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                            "history-diag.py"))
diag = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(diag)

SIZE = (9, 5)  # inches, at DPI dots per inch
DPI = 100
LAND = "0.6"


def save(fig, out, name):
    path = os.path.join(out, name)
    fig.savefig(path, dpi=DPI)
    plt.close(fig)
    print(path)


def edges(c):
    """Cell edges from equally spaced cell centres."""
    d = c[1] - c[0]
    return np.concatenate([c - d / 2, [c[-1] + d / 2]])


def map_figure(lon, lat, field, wet, title, label, cmap, vmin=None, vmax=None):
    fig, ax = plt.subplots(figsize=SIZE)
    cm = plt.get_cmap(cmap).copy()
    cm.set_bad(LAND)
    mesh = ax.pcolormesh(edges(lon), edges(lat), np.ma.masked_where(~wet, field), cmap=cm, vmin=vmin, vmax=vmax,
                         shading="flat")
    fig.colorbar(mesh, ax=ax, label=label, fraction=0.05, pad=0.02)
    ax.set_xlim(lon[0] - 0.5 * (lon[1] - lon[0]), lon[-1] + 0.5 * (lon[1] - lon[0]))
    ax.set_ylim(lat[0] - 0.5 * (lat[1] - lat[0]), lat[-1] + 0.5 * (lat[1] - lat[0]))
    ax.set_xlabel("longitude (degrees east)")
    ax.set_ylabel("latitude (degrees north)")
    ax.set_title(title)
    fig.tight_layout()
    return fig, ax


def maps(path, out):
    folder = os.path.dirname(path) or "."
    name = os.path.basename(path)
    stem = name.replace(".nc", "", 1)
    with Dataset(os.path.join(folder, "topo.nc")) as t:
        lat = np.array(t["lat"][:], dtype=float)
        lon = np.array(t["lon"][:], dtype=float)
        wet = np.array(t["mask"][0], dtype=int) > 0
    month = diag.calendar_month(name)
    with Dataset(path) as h:
        sst = np.array(h["temperature"][0], dtype=float)
        u = np.array(h["u-velocity"][0], dtype=float)
        v = np.array(h["v-velocity"][0], dtype=float)
        q = np.array(h["qavg"][month - 1], dtype=float)

    fig, ax = map_figure(lon, lat, sst, wet, f"{name}: surface temperature, 30-day mean", "C", "turbo")
    if (sst[wet] < diag.COLD).any():
        ax.contour(lon, lat, np.where(wet, sst, np.nan), levels=[diag.COLD], colors="k", linewidths=0.8)
    save(fig, out, f"{stem}-sst.png")

    speed = np.hypot(u, v)
    fig, ax = map_figure(lon, lat, speed, wet, f"{name}: surface speed and current, 30-day mean", "cm/s", "viridis",
                         vmin=0.0, vmax=float(np.percentile(speed[wet], 99.5)) if wet.any() else None)
    sj, si = slice(8, None, 16), slice(4, None, 8)
    keep = wet[sj, si]
    uu, vv = u[sj, si], v[sj, si]
    sp = np.hypot(uu, vv)
    # Arrows show the direction; their length grows with the square root of
    # the speed so that slow currents stay visible beside fast ones.
    scale = np.where(sp > 0, np.sqrt(sp) / np.where(sp > 0, sp, 1.0), 0.0)
    glon, glat = np.meshgrid(lon[si], lat[sj])
    ax.quiver(glon[keep], glat[keep], (uu * scale)[keep], (vv * scale)[keep], color="w", width=0.0015,
              headwidth=4, scale_units="xy", scale=0.6)
    save(fig, out, f"{stem}-speed.png")

    lim = float(np.abs(q[wet]).max()) if wet.any() else 1.0
    lim = lim if lim > 0 else 1.0
    fig, ax = map_figure(lon, lat, q, wet, f"{name}: surface correction of calendar month {month} (qavg)",
                         "C per step", "RdBu_r", vmin=-lim, vmax=lim)
    save(fig, out, f"{stem}-correction.png")


def series(outs, out):
    rows = list(diag.table(outs))
    if not rows:
        raise SystemExit("plot-history: no history files in " + " ".join(outs))
    n = np.array([r["month"] for r in rows])

    def get(key):
        return np.array([r[key] for r in rows], dtype=float)

    def panels(count, title):
        fig, axes = plt.subplots(count, 1, figsize=SIZE, sharex=True, squeeze=False)
        axes = axes[:, 0]
        axes[0].set_title(title)
        axes[-1].set_xlabel("month (30-day history file) of the run")
        axes[-1].xaxis.set_major_locator(MaxNLocator(integer=True))
        for ax in axes:
            ax.grid(True, lw=0.3)
            for y in range(12, int(n[-1]), 12):
                ax.axvline(y + 0.5, color="0.5", lw=0.6)
        return fig, axes

    fig, (a, b) = panels(2, "Surface temperature (monthly means)")
    for key, lab in (("sst_max", "max"), ("sst_mean", "area mean"), ("sst_min", "min")):
        a.plot(n, get(key), marker=".", label=lab)
    a.axhline(diag.COLD, color="k", lw=0.6, ls="--")
    a.set_ylabel("C")
    a.legend(fontsize="small", ncol=3)
    b.plot(n, get("cold"), marker=".", color="tab:blue")
    b.set_ylabel("cells < -1.9 C")
    fig.tight_layout()
    save(fig, out, "series-surface.png")

    fig, (a, b, c) = panels(3, "Global volume means and CFC-11 inventory")
    a.plot(n, get("tmean"), marker=".", color="tab:red")
    a.set_ylabel("T (C)")
    b.plot(n, get("smean"), marker=".", color="tab:blue")
    b.set_ylabel("S (psu)")
    c.plot(n, get("cfc"), marker=".", color="tab:green")
    c.set_ylabel("CFC-11 (mol)")
    for ax in (a, b, c):
        ax.ticklabel_format(axis="y", useOffset=False)
    fig.tight_layout()
    save(fig, out, "series-means.png")

    fig, (a, b) = panels(2, "Circulation")
    a.plot(n, get("ke"), marker=".")
    a.set_ylabel("KE (cm²/s²)")
    b.plot(n, get("drake"), marker=".", color="tab:purple")
    b.set_ylabel("Drake Passage (Sv)")
    fig.tight_layout()
    save(fig, out, "series-flow.png")

    fig, (a, b) = panels(2, "Surface correction of each file's calendar month")
    a.plot(n, get("qmax"), marker=".", color="tab:orange")
    a.set_ylabel("max |q| (C/step)")
    b.plot(n, get("qmean"), marker=".", color="tab:orange")
    b.set_ylabel("mean |q| (C/step)")
    fig.tight_layout()
    save(fig, out, "series-correction.png")


def main():
    args = sys.argv[1:]
    out = "."
    if "--out" in args:
        i = args.index("--out")
        if i + 1 >= len(args):
            print("plot-history: --out needs a folder", file=sys.stderr)
            return 2
        out = args[i + 1]
        del args[i:i + 2]
    usage = "\n".join(line.strip() for line in __doc__.strip().splitlines()[2:4])
    if len(args) < 2 or args[0] not in ("maps", "series") or (args[0] == "maps" and len(args) != 2):
        print(usage, file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    if args[0] == "maps":
        maps(args[1], out)
    else:
        series(args[1:], out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
