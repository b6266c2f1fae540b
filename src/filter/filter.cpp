// The Robert-Asselin-Williams filter of the three time levels.
//
// With d = fltw (0.5 (X1 + X2) - XLF) the filtered level n becomes the next
// step's older level, X1 := XLF + rawf d, and the filtered level n+1 the next
// step's XLF := X2 + (rawf - 1) d; X2 keeps the unfiltered level n+1. With
// rawf = 1 this is the classical Robert-Asselin filter (XLF = X2 after it).
// Interior points only, unless the caller has just brought the halos of X2
// up to date (the filter stage): then the halos that the exchanges fill are
// filtered too, from the same values the neighbour filters, so that they hold
// the neighbour's filtered levels and the next opening exchange need not
// bring them again.
//
// The filter is the step's last reader of the new level X2, which nothing
// changes after it; while it has each value at hand it also notes whether the
// interior of U2, V2, T2, S2 and C2 holds a value that is not finite, for the
// blow-up check that follows the step (c.newlevel), and, on the steps that add
// to the running means, adds w X2 to the mean of each of these fields (the
// history call after the step adds the others), so that X2 is read once.
//
// Each point is filtered from its own three values, so the points may be
// taken in any order. Below the surface the tracers' new level is final as
// soon as the level loop has made it (the later stages change level 1 of T,
// S and C, and row 49 where the open northern boundary acts): the level loop
// filters those rows then, while they are in the cache (filter_tracer_row),
// and the filter stage does the rest.
#include "filter/filter.hpp"

#include "io/io.hpp"
#include "util/blowup.hpp"

namespace hc {

namespace {

inline void filter_point(Field& X1, const Field& X2, Field& XLF, double fltw, double rawf, int i, int j, int k) {
    const double x1 = X1(i, j, k), x2 = X2(i, j, k), xlf = XLF(i, j, k);
    const double d = fltw * (0.5 * (x1 + x2) - xlf);
    X1(i, j, k) = xlf + rawf * d;
    XLF(i, j, k) = x2 + (rawf - 1.0) * d;
}

// Rows j0..j1 (within 2..NY-1) of levels k0..k1, interior columns, and, when
// MEAN is given, w X2 added to it (MEAN = w X2 + MEAN, as timeavg does); true
// when X2 holds a value that is not finite there, tested row by row while the
// row is still in the cache.
bool filter_rows(Field& X1, const Field& X2, Field& XLF, Field* MEAN, double w, double fltw, double rawf, int k0,
                 int k1, int j0, int j1) {
    bool bad = false;
    for (int k = k0; k <= k1; ++k)
        for (int j = j0; j <= j1; ++j) {
            // Every array written is distinct from every array read at
            // another point.
            if (MEAN != nullptr) {
                Field& M = *MEAN;
#pragma GCC ivdep
                for (int i = 2; i <= 81; ++i) {
                    filter_point(X1, X2, XLF, fltw, rawf, i, j, k);
                    M(i, j, k) = w * X2(i, j, k) + M(i, j, k);
                }
            } else {
#pragma GCC ivdep
                for (int i = 2; i <= 81; ++i) filter_point(X1, X2, XLF, fltw, rawf, i, j, k);
            }
            bad = bad || run_nonfinite(&X2(1, j, k));
        }
    return bad;
}

// The halo points of rows jlo..jhi of every level: columns 1 and NX, and the
// whole of rows 1 and NY when they are among them.
void filter_halos(Field& X1, const Field& X2, Field& XLF, double fltw, double rawf, int jlo, int jhi) {
    for (int k = 1; k <= KM; ++k)
        for (int j = jlo; j <= jhi; ++j) {
            if (j == 1 || j == NY) {
#pragma GCC ivdep
                for (int i = 1; i <= NX; ++i) filter_point(X1, X2, XLF, fltw, rawf, i, j, k);
                continue;
            }
            filter_point(X1, X2, XLF, fltw, rawf, 1, j, k);
            filter_point(X1, X2, XLF, fltw, rawf, NX, j, k);
        }
}

// A tracer's three levels and its running mean.
struct Tracer {
    Field *X1, *X2, *XLF, *MEAN;
};
Tracer tracer(Ctx& c, int n) {
    auto& b = c.bglo;
    auto& h = c.histavg;
    switch (n) {
        case 0: return {&b.T1, &b.T2, &b.TLF, &h.TAVG};
        case 1: return {&b.S1, &b.S2, &b.SLF, &h.SAVG};
        default: return {&b.C1, &b.C2, &b.CLF, &h.CFCAVG};
    }
}

}  // namespace

bool filter_tracer_row(Ctx& c, int n, int j, int k) {
    const Tracer t = tracer(c, n);
    return filter_rows(*t.X1, *t.X2, *t.XLF, means_accumulate(c) ? t.MEAN : nullptr, c.fullopt.wavg,
                       c.controglo.fltw, c.controglo.rawf, k, k, j, j);
}

void tracers_filtered_early(Ctx& c, int last_row, bool bad) {
    auto& f = c.filterwork;
    f.early = true;
    f.last_row = last_row;
    f.bad = bad;
}

void modified_filter(Ctx& c, bool halos) {
    auto& b = c.bglo;
    auto& h = c.histavg;
    auto& m = c.mpicomm;
    auto& f = c.filterwork;
    const double fltw = c.controglo.fltw, rawf = c.controglo.rawf;
    const bool means = means_accumulate(c);
    const double w = c.fullopt.wavg;
    auto mean = [&](Field& M) { return means ? &M : nullptr; };
    // The halo rows that the opening exchange fills: those towards a
    // neighbour.
    const int jlo = halos && m.isouth != MPI_PROC_NULL ? 1 : 2, jhi = halos && m.inorth != MPI_PROC_NULL ? NY : NY - 1;
    bool bad = filter_rows(b.U1, b.U2, b.ULF, mean(h.UAVG), w, fltw, rawf, 1, KM, 2, NY - 1);
    bad = filter_rows(b.V1, b.V2, b.VLF, mean(h.VAVG), w, fltw, rawf, 1, KM, 2, NY - 1) || bad;
    if (halos) {
        filter_halos(b.U1, b.U2, b.ULF, fltw, rawf, jlo, jhi);
        filter_halos(b.V1, b.V2, b.VLF, fltw, rawf, jlo, jhi);
    }
    // The tracers' interiors: what the level loop has not filtered.
    for (int n = 0; n < 3; ++n) {
        const Tracer t = tracer(c, n);
        Field* M = mean(*t.MEAN);
        if (f.early) {
            bad = filter_rows(*t.X1, *t.X2, *t.XLF, M, w, fltw, rawf, 1, 1, 2, NY - 1) || bad;
            if (f.last_row < NY - 1)
                bad = filter_rows(*t.X1, *t.X2, *t.XLF, M, w, fltw, rawf, 2, KM, f.last_row + 1, NY - 1) || bad;
        } else {
            bad = filter_rows(*t.X1, *t.X2, *t.XLF, M, w, fltw, rawf, 1, KM, 2, NY - 1) || bad;
        }
    }
    bad = bad || (f.early && f.bad);
    f.early = false;
    // T's halos are not filtered: the surface correction changes level 1 of
    // T1 and TLF after the opening exchange, so the opening exchange of the
    // next step brings them (with those of T1, S1 and C1, which change
    // between the filter and that exchange).
    if (halos) {
        filter_halos(b.S1, b.S2, b.SLF, fltw, rawf, jlo, jhi);
        filter_halos(b.C1, b.C2, b.CLF, fltw, rawf, jlo, jhi);
    }
    c.newlevel.seen = 1;
    c.newlevel.nonfinite = bad ? 1 : 0;
    if (means) h.added |= kMeansNewLevel;
}

}  // namespace hc
