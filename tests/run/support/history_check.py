"""Checks of scripts/history-diag.py and scripts/plot-history.py on a run's
output folder (tests/run/history_tools.sh).

    history_check.py table OUTPUT_DIR FILE... the table lists exactly these
                                              files in this order, and its
                                              global means, CFC inventory,
                                              correction and cold-cell count
                                              agree with values computed here
    history_check.py plant OUTPUT_DIR FILE    makes five wet surface cells of
                                              FILE -2.5 C and three land cells
                                              -5 C
    history_check.py years                    the yearly drifts of synthetic
                                              monthly rows
    history_check.py png FILE...              PNG files of 900 x 500 pixels

The weights here come from the grid as the preparation tool lays it out
(docs/prep.md), not from topo.nc: level k is 10 m + g ((k - 1)/39)^1.5 thick,
g such that the 40 levels reach 5500 m; cell areas R^2 cos(lat) dlon dlat.
"""
import importlib.util
import os
import struct
import subprocess
import sys

import netCDF4
import numpy as np

from model_grid import RADIUS, latitudes

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts")


def diag_module():
    spec = importlib.util.spec_from_file_location("history_diag", os.path.join(SCRIPTS, "history-diag.py"))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def thickness():
    shape = ((np.arange(1, 41) - 1) / 39.0) ** 1.5
    g = (5500.0 - 400.0) / shape.sum()
    return (10.0 + g * shape) * 100.0  # cm


def weights():
    area = RADIUS**2 * np.radians(1.125) * np.radians(0.5625) * np.cos(latitudes())  # per row
    return thickness()[:, None, None] * area[None, :, None] * np.ones((40, 288, 320)), area


def read(path, name, index=slice(None)):
    with netCDF4.Dataset(path) as nc:
        return np.asarray(nc[name][index], dtype=np.float64)


def close(a, b, rel):
    return abs(a - b) <= rel * abs(b)


def table(out, files):
    run = subprocess.run([sys.executable, os.path.join(SCRIPTS, "history-diag.py"), out, "--markdown"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout + run.stderr)
        return 1
    lines = [ln for ln in run.stdout.splitlines() if ln.startswith("| ")]
    head = [h.strip().replace("\\|", "|") for h in lines[0][2:-2].split(" | ")]
    rows = [dict(zip(head, (c.strip() for c in ln[2:-2].split(" | ")))) for ln in lines[1:]]
    bad = 0

    def check(name, ok):
        nonlocal bad
        if not ok:
            bad += 1
            print("FAILED:", name)

    check(f"files in order {files}: {[r['file'] for r in rows]}", [r["file"] for r in rows] == files)
    check("month counts 1, 2, ...", [r["month"] for r in rows] == [str(n) for n in range(1, len(rows) + 1)])
    mask = read(os.path.join(out, "topo.nc"), "mask") > 0
    vol, area = weights()
    vol = vol * mask
    wet1 = mask[0]
    a1 = (area[:, None] * np.ones((1, 320)))[wet1]
    cfc_seen = []
    for r in rows[:len(files)]:
        path = os.path.join(out, r["file"])
        t, s, c = (read(path, n) for n in ("temperature", "salinity", "cfc11"))
        day = int(r["file"][5:8])  # dYYY_DDD.nc: the month that closes at DDD
        q = np.abs(read(path, "qavg", (12 if day == 0 else day // 30) - 1)[wet1])
        tm = np.sum(t * vol) / vol.sum()
        sm = np.sum(s * vol) / vol.sum()
        cfc = np.sum(c * vol) * 1030.0 * 1e-18  # pmol/kg x cm^3 x kg/m^3 to mol
        print(f"{r['file']}: T mean {r['T mean']} ({tm:.7g}), S mean {r['S mean']} ({sm:.7g}), "
              f"cfc {r['cfc mol']} mol ({cfc:.4g}), max|q| {r['max|q|']} ({q.max():.4g}), "
              f"mean|q| {r['mean|q|']} ({np.sum(q * a1) / a1.sum():.4g}), sst<-1.9 {r['sst<-1.9']}")
        check(f"{r['file']}: volume-weighted mean temperature", close(float(r["T mean"]), tm, 1e-6))
        check(f"{r['file']}: volume-weighted mean salinity", close(float(r["S mean"]), sm, 1e-6))
        check(f"{r['file']}: CFC-11 inventory", close(float(r["cfc mol"]), cfc, 1e-3) and cfc > 0)
        check(f"{r['file']}: largest |correction|", close(float(r["max|q|"]), q.max(), 1e-3))
        check(f"{r['file']}: area-mean |correction|", close(float(r["mean|q|"]), np.sum(q * a1) / a1.sum(), 1e-3))
        check(f"{r['file']}: cells below -1.9 C", int(r["sst<-1.9"]) == np.count_nonzero(t[0][wet1] < -1.9))
        # The undershoot below zero: the lowest wet value, and the negative part
        # of the integral over the whole of it.
        neg = np.sum(np.where(mask, np.maximum(-c, 0.0), 0.0) * vol) / np.sum(c * vol)
        print(f"{r['file']}: cfc min {r['cfc min']} ({c[mask].min():.4g}), cfc<0 {r['cfc<0']} ({neg:.4g})")
        check(f"{r['file']}: lowest CFC-11 of a wet cell", close(float(r["cfc min"]), c[mask].min(), 1e-3))
        check(f"{r['file']}: share of the CFC-11 below zero", close(float(r["cfc<0"]), neg, 1e-3))
        cfc_seen.append(cfc)
    check("the restart holds more CFC than the cold run's first month", cfc_seen == sorted(cfc_seen))
    return 1 if bad else 0


def plant(out, name):
    wet1 = read(os.path.join(out, "topo.nc"), "mask", 0) > 0
    with netCDF4.Dataset(os.path.join(out, name), "r+") as nc:
        t = np.asarray(nc["temperature"][0])
        ocean = np.argwhere(wet1 & (t > 0.0))[:5]
        land = np.argwhere(~wet1)[:3]
        for j, i in ocean:
            nc["temperature"][0, j, i] = -2.5
        for j, i in land:
            nc["temperature"][0, j, i] = -5.0
    return 0


def years():
    diag = diag_module()
    # Three whole years and half of a fourth; the drift quickens in year 3.
    rows = [{"month": n, "tmean": 3.0 + 0.01 * n + (0.05 if n > 24 else 0.0), "smean": 34.7 - 0.001 * n}
            for n in range(1, 43)]
    ys = diag.year_rows(rows)
    ok = (len(ys) == 3 and [y["months"] for y in ys] == ["1-12", "13-24", "25-36"] and np.isnan(ys[0]["dt"])
          and close(ys[1]["dt"], 0.12, 1e-9) and close(ys[2]["dt"], 0.17, 1e-9) and close(ys[1]["ds"], -0.012, 1e-9)
          and close(ys[0]["tchange"], 0.11, 1e-9) and close(ys[2]["schange"], -0.011, 1e-9)
          and close(ys[1]["tmean"], 3.0 + 0.01 * 18.5, 1e-12))
    if not ok:
        print("FAILED: yearly drift of synthetic rows:", ys)
    return 0 if ok else 1


def png(files):
    bad = 0
    for f in files:
        with open(f, "rb") as fh:
            head = fh.read(24)
        size = struct.unpack(">II", head[16:24]) if len(head) == 24 else None
        if head[:8] != b"\x89PNG\r\n\x1a\n" or size != (900, 500):
            print(f"FAILED: {f} is not a 900 x 500 PNG ({head[:8]!r}, {size})")
            bad += 1
    return 1 if bad else 0


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "table":
        return table(args[0], args[1:])
    if cmd == "plant":
        return plant(args[0], args[1])
    if cmd == "years":
        return years()
    return png(args)


if __name__ == "__main__":
    sys.exit(main())
