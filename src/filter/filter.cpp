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
#include "filter/filter.hpp"

#include "io/io.hpp"
#include "util/blowup.hpp"

namespace hc {

namespace {

// Filters one field and, when MEAN is given, adds w X2 to it (MEAN = w X2 +
// MEAN, as timeavg does); true when the interior of X2 holds a value that is
// not finite, tested row by row while the row is still in the cache. With
// `halos` the halo points of rows jlo..jhi are filtered as well (columns 1
// and 82, and all of rows 1 and 50 when they are among them); the mean and
// the test stay on the interior.
bool filter_field(Field& X1, const Field& X2, Field& XLF, Field* MEAN, double w, double fltw, double rawf,
                  bool halos, int jlo, int jhi) {
    bool bad = false;
    auto filter = [&](int i, int j, int k) {
        const double x1 = X1(i, j, k), x2 = X2(i, j, k), xlf = XLF(i, j, k);
        const double d = fltw * (0.5 * (x1 + x2) - xlf);
        X1(i, j, k) = xlf + rawf * d;
        XLF(i, j, k) = x2 + (rawf - 1.0) * d;
    };
    for (int k = 1; k <= KM; ++k)
        for (int j = jlo; j <= jhi; ++j) {
            // Every array written is distinct from every array read at
            // another point.
            if (j == 1 || j == NY) {
#pragma GCC ivdep
                for (int i = 1; i <= NX; ++i) filter(i, j, k);
                continue;
            }
            if (MEAN != nullptr) {
                Field& M = *MEAN;
#pragma GCC ivdep
                for (int i = 2; i <= 81; ++i) {
                    filter(i, j, k);
                    M(i, j, k) = w * X2(i, j, k) + M(i, j, k);
                }
            } else {
#pragma GCC ivdep
                for (int i = 2; i <= 81; ++i) filter(i, j, k);
            }
            if (halos) {
                filter(1, j, k);
                filter(NX, j, k);
            }
            bad = bad || run_nonfinite(&X2(1, j, k));
        }
    return bad;
}

}  // namespace

void modified_filter(Ctx& c, bool halos) {
    auto& b = c.bglo;
    auto& h = c.histavg;
    auto& m = c.mpicomm;
    const double fltw = c.controglo.fltw, rawf = c.controglo.rawf;
    const bool means = means_accumulate(c);
    const double w = c.fullopt.wavg;
    auto mean = [&](Field& M) { return means ? &M : nullptr; };
    // The halo rows that the opening exchange fills: those towards a
    // neighbour.
    const int jlo = halos && m.isouth != MPI_PROC_NULL ? 1 : 2, jhi = halos && m.inorth != MPI_PROC_NULL ? NY : NY - 1;
    // T's halos are not filtered: the surface correction changes level 1 of
    // T1 and TLF after the opening exchange, so the opening exchange of the
    // next step brings them (with those of T1, S1 and C1, which change
    // between the filter and that exchange).
    bool bad = filter_field(b.U1, b.U2, b.ULF, mean(h.UAVG), w, fltw, rawf, halos, jlo, jhi);
    bad = filter_field(b.V1, b.V2, b.VLF, mean(h.VAVG), w, fltw, rawf, halos, jlo, jhi) || bad;
    bad = filter_field(b.T1, b.T2, b.TLF, mean(h.TAVG), w, fltw, rawf, false, 2, NY - 1) || bad;
    bad = filter_field(b.S1, b.S2, b.SLF, mean(h.SAVG), w, fltw, rawf, halos, jlo, jhi) || bad;
    bad = filter_field(b.C1, b.C2, b.CLF, mean(h.CFCAVG), w, fltw, rawf, halos, jlo, jhi) || bad;
    c.newlevel.seen = 1;
    c.newlevel.nonfinite = bad ? 1 : 0;
    if (means) h.added |= kMeansNewLevel;
}

}  // namespace hc
