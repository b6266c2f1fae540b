// Density, hydrostatic pressure and the pressure gradient of one level.
//
// The equation of state keeps its coefficients as the single-precision values
// they were fitted in, widened to double; its sums go in the grouping written
// below. The pressure gradient interpolates the masked face differences of the
// pressure to the cell centre with fourth-order weights (7, 7, -1, -1) / 12,
// falling back to the plain mean of the two faces when either face of the
// cell is closed. The stencil reaches one face beyond the tile: that face
// difference comes from the neighbour, sent straight from its XP column or YP
// row into ours.
#include "comm/comm.hpp"
#include "driver/driver.hpp"
#include "driver/step.hpp"
#include "io/io.hpp"

namespace hc {

void solve_hydrostatic_equation(Ctx& c) {
    auto& b = c.bglo;
    auto& z = c.zfsglo;
    // Each row of RHO is made just before the row of P of its level, which
    // reads it while it is in the cache.
    auto density = [&](int j, int k) {
        const double zc = z.Z(2 * k);
        double t[NXI], s[NXI];
        for (int i = 2; i <= 81; ++i) {
            t[i - 2] = density_limit_t(b.T2(i, j, k));
            s[i - 2] = density_limit_s(b.S2(i, j, k));
        }
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i) b.RHO(i, j, k) = limited_density(t[i - 2], s[i - 2], zc);
    };
    // Surface pressure carried to the first level's centre with that level's
    // density, then the mean density of each pair of levels over the
    // distance between their centres. Land points are integrated as well.
    // On a step that adds to the running means, the rows of level k of RHO
    // and P go into their means as soon as P's row is made (nothing later in
    // the step changes the interior of either).
    auto& a = c.histavg;
    const bool means = means_accumulate(c);
    const double w = c.fullopt.wavg;
    auto add_means = [&](int j, int k) {
        mean_row(b.RHO.at(1, j, k), a.RHOAVG.at(1, j, k), w);
        mean_row(b.P.at(1, j, k), a.PAVG.at(1, j, k), w);
    };
    const double g = c.controglo.g;
    const double gz = g * z.Z(2);
    for (int j = 2; j <= 49; ++j) {
        density(j, 1);
        for (int i = 2; i <= 81; ++i) b.P(i, j, 1) = b.RHO(i, j, 1) * gz + b.P0(i, j);
        if (means) add_means(j, 1);
    }
    for (int k = 1; k <= KMM1; ++k) {
        const double h = 0.5 * g / z.ODZW(k + 1);
        for (int j = 2; j <= 49; ++j) {
            density(j, k + 1);
#pragma GCC ivdep
            for (int i = 2; i <= 81; ++i) b.P(i, j, k + 1) = (b.RHO(i, j, k) + b.RHO(i, j, k + 1)) * h + b.P(i, j, k);
            if (means) add_means(j, k + 1);
        }
    }
    if (means) a.added |= kMeansDensity;
}

namespace {

// The face differences of P at level K, zero across a closed face: XP(i, j)
// on the x-face east of (i, j), YP(i, j) on the y-face north of it.
inline double x_difference(Ctx& c, int i, int j, int K) {
    auto& P = c.bglo.P;
    return double(c.bathyglo.IU(i, j, K)) * (P(i + 1, j, K) - P(i, j, K));
}
inline double y_difference(Ctx& c, int i, int j, int K) {
    auto& P = c.bglo.P;
    return double(c.bathyglo.IV(i, j, K)) * (P(i, j + 1, K) - P(i, j, K));
}

}  // namespace

void pressure_x_differences(Ctx& c, int K) {
    auto& XP = c.blank.XP;
    for (int j = 2; j <= 49; ++j) {
        XP(1, j) = x_difference(c, 1, j, K);  // alone, so that the run 2..81 has no remainder
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i) XP(i, j) = x_difference(c, i, j, K);
    }
}

void pressure_y_differences(Ctx& c, int K) {
    auto& YP = c.blank.YP;
    for (int j = c.mpicomm.jbeg; j <= c.mpicomm.jend; ++j)
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i) YP(i, j) = y_difference(c, i, j, K);
}

void pressure_difference_lines(Ctx& c, int K) {
    auto& XP = c.blank.XP;
    auto& YP = c.blank.YP;
    for (int j = 2; j <= 49; ++j) {
        XP(2, j) = x_difference(c, 2, j, K);
        XP(80, j) = x_difference(c, 80, j, K);
    }
    // Rows 2 and 48 lie within jbeg..jend on every process row.
    for (int j : {2, 48})
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i) YP(i, j) = y_difference(c, i, j, K);
}

void pressure_gradient_terms(Ctx& c, int K) {
    auto& bt = c.bathyglo;
    auto& XP = c.blank.XP;
    auto& YP = c.blank.YP;
    auto& PX = c.bglo.PX;
    auto& PY = c.bglo.PY;
    if (K == 1) {
        // The surface masks close faces of the first level, the lines
        // received from the neighbours included.
        for (int j = 2; j <= 49; ++j)
            for (int i = 0; i <= 82; ++i) XP(i, j) *= double(bt.IU0(i, j));
        for (int j = 0; j <= 50; ++j)
            for (int i = 2; i <= 81; ++i) YP(i, j) *= double(bt.IV0(i, j));
    }
    for (int j = 2; j <= 49; ++j)
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i) {
            PX(i, j) = (XP(i, j) + XP(i - 1, j)) * 6.0;
            PY(i, j) = (YP(i, j) + YP(i, j - 1)) * 6.0;
        }
    for (int j = 2; j <= 49; ++j)
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i)
            PX(i, j) += (((XP(i, j) + XP(i - 1, j)) - XP(i + 1, j)) - XP(i - 2, j)) *
                        double(bt.IU(i - 1, j, K) * bt.IU(i, j, K));
    // At the southern and northern walls the correction stops one row short:
    // the wall face is zero and the cell next to it keeps the plain mean.
    for (int j = c.mpicomm.jbeg + 1; j <= c.mpicomm.jend; ++j)
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i)
            PY(i, j) += (((YP(i, j) + YP(i, j - 1)) - YP(i, j + 1)) - YP(i, j - 2)) *
                        double(bt.IV(i, j - 1, K) * bt.IV(i, j, K));
    for (int j = 2; j <= 49; ++j)
#pragma GCC ivdep
        for (int i = 2; i <= 81; ++i) {
            PX(i, j) *= c12;
            PY(i, j) *= c12;
        }
}

void compute_pressure_gradient(Ctx& c, i32& K) {
    auto& m = c.mpicomm;
    auto& w = c.levelwork;
    auto& XP = c.blank.XP;
    auto& YP = c.blank.YP;
    // The neighbours' lines of level K, as exchange_level_lines received
    // them: XP column 2 of the east neighbour for i = 82, column 80 of the
    // west neighbour for i = 0, YP row 2 of the north neighbour for j = 50,
    // row 48 of the south neighbour for j = 0.
    pressure_x_differences(c, K);
    for (int j = 1; j <= NY; ++j) {
        XP(82, j) = w.west_r(j, 1, K);
        XP(0, j) = w.east_r(j, 1, K);
    }
    pressure_y_differences(c, K);
    if (m.inorth != MPI_PROC_NULL)
        for (int i = 1; i <= NX; ++i) YP(i, 50) = w.south_r(i, 1, K);
    if (m.isouth != MPI_PROC_NULL)
        for (int i = 1; i <= NX; ++i) YP(i, 0) = w.north_r(i, 1, K);
    pressure_gradient_terms(c, K);
}

}  // namespace hc
