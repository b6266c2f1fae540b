// The tracer budget (docs/physics.md, "Tracer inventories").
//
// The inventory that the leapfrog step and its linear filter keep is
// J = sum V IN (w1 X1 + w2 XLF) over the water cells, with V = DX DY / ODZ
// and the weights of open_budget. Each hook measures, as a difference of the
// field before and after the stage that makes it, what one source adds to J:
// half of a change of the new level X2 after the level loop, w1 of a change
// of X1 before it, the whole of the learned correction (added to all three
// levels). The change of J over the step is taken point by point against
// the copies of the last step, so no large sums cancel. Sums are made per
// tile in a fixed order, gathered to process 0 and added in the order of the
// tiles: the figures do not depend on where the processes run.
#include "driver/budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "util/format.hpp"

namespace hc {

namespace {

constexpr const char* kSwitch = "data/budget.on";
constexpr const char* kTable = "data/budget.txt";
constexpr double kCm3 = 1.0e-6;  // m^3 per cm^3: the table is in m^3

const char* const kTracer[NBUDGET_TRACERS] = {"T", "S", "C"};
const char* const kTerm[NBUDGET_TERMS] = {"inventory",  "change",     "surface", "airsea", "restoring", "freezing",
                                          "correction", "relaxation", "open",    "residual"};

inline double volume(const Ctx& c, int j, int k) {
    return (c.metricglo.DX(j) * c.metricglo.DY(j)) / c.zfsglo.ODZ(k);
}

inline long offset(const Field& X, int i, int j, int k) { return &X(i, j, k) - X.data(); }

// The three tracers' old, filtered and new levels.
struct Levels {
    Field* X1;
    Field* XLF;
    Field* X2;
};
void levels(Ctx& c, Levels (&l)[NBUDGET_TRACERS]) {
    auto& b = c.bglo;
    l[0] = {&b.T1, &b.TLF, &b.T2};
    l[1] = {&b.S1, &b.SLF, &b.S2};
    l[2] = {&b.C1, &b.CLF, &b.C2};
}

double* last_of(Ctx& c, int n, int which) { return c.budget.last.data() + (2 * n + which) * Field::size; }

void keep_last(Ctx& c) {
    Levels l[NBUDGET_TRACERS];
    levels(c, l);
    for (int n = 0; n < NBUDGET_TRACERS; ++n) {
        std::memcpy(last_of(c, n, 0), l[n].X1->data(), Field::bytes());
        std::memcpy(last_of(c, n, 1), l[n].XLF->data(), Field::bytes());
    }
    c.budget.have_last = true;
}

// Sum over the water cells of level 1 of V (X(i, j, 1) - copy(i, j)).
double level1_change(const Ctx& c, const Field& X, const double* copy) {
    const auto& IN = c.bathyglo.IN;
    double s = 0.0;
    for (int j = 2; j <= NY - 1; ++j) {
        const double v = volume(c, j, 1);
        for (int i = 2; i <= NX - 1; ++i)
            s += (v * double(IN(i, j, 1))) * (X(i, j, 1) - copy[offset(X, i, j, 1)]);
    }
    return s;
}

}  // namespace

bool budget_column(int n, int t) {
    switch (t) {
        case kAirSea: return n == 2;
        case kRestoring: return n != 2;
        case kFreezing:
        case kCorrection: return n == 0;
        case kRelaxation: return n != 2;
        default: return true;
    }
}

std::string budget_column_name(int n, int t) { return std::string(kTracer[n]) + "." + kTerm[t]; }

void open_budget(Ctx& c) {
    auto& g = c.budget;
    int on = c.mpicomm.myid == 0 && ::access(kSwitch, F_OK) == 0 ? 1 : 0;
    MPI_Bcast(&on, 1, MPI_INT, 0, c.mpicomm.comm3d);
    g.on = on != 0;
    if (!g.on) return;
    // The filter (src/filter) keeps alpha X1 + gamma XLF with alpha = 1 -
    // fltw (1 - rawf), gamma = 1 - fltw rawf; normalised so that the weights
    // add up to 1, a change of X2 after the level loop counts half.
    const double f = c.controglo.fltw, r = c.controglo.rawf;
    const double alpha = 1.0 - f * (1.0 - r), gamma = 1.0 - f * r;
    g.w1 = alpha / (alpha + gamma);
    g.w2 = gamma / (alpha + gamma);
    g.last.assign(2 * NBUDGET_TRACERS * Field::size, 0.0);
    g.plane.assign(Plane::size, 0.0);
    g.warming.assign(Plane::size, 0.0);
    g.row.assign(NBUDGET_TRACERS * NX * KM, 0.0);
    if (c.mpicomm.myid != 0) return;
    g.out = std::fopen(kTable, "a");
    if (!g.out) {
        fmt::out(std::string(" cannot open ") + kTable + "; the tracer budget is not written");
        return;
    }
    fmt::Line head;
    head << "# tracer budget per step (docs/physics.md): inventory w1 X1 + w2 XLF, w1 =" << g.w1 << "w2 =" << g.w2
         << "; T in C m3, S in psu m3, C in CFC units m3";
    fmt::Line cols;
    cols << "# itf days";
    for (int n = 0; n < NBUDGET_TRACERS; ++n)
        for (int t = 0; t < NBUDGET_TERMS; ++t)
            if (budget_column(n, t)) cols << budget_column_name(n, t);
    std::fprintf(g.out, "%s\n%s\n", head.str().c_str() + 1, cols.str().c_str() + 1);
    std::fflush(g.out);
}

void budget_step_begin(Ctx& c) {
    if (!c.budget.have_last) keep_last(c);
    for (auto& row : c.budget.term)
        for (double& v : row) v = 0.0;
}

// Stage 3 changed X1 of T and S before the level loop: below the surface the
// high-latitude relaxation, at the surface the salinity restoring.
void budget_after_relaxation(Ctx& c) {
    auto& g = c.budget;
    Levels l[NBUDGET_TRACERS];
    levels(c, l);
    const auto& IN = c.bathyglo.IN;
    for (int n = 0; n < 2; ++n) {
        const Field& X = *l[n].X1;
        const double* old = last_of(c, n, 0);
        g.term[n][kRestoring] += g.w1 * level1_change(c, X, old);
        double s = 0.0;
        for (int k = 2; k <= KM; ++k)
            for (int j = 2; j <= NY - 1; ++j) {
                const double v = volume(c, j, k);
                for (int i = 2; i <= NX - 1; ++i)
                    s += (v * double(IN(i, j, k))) * (X(i, j, k) - old[offset(X, i, j, k)]);
            }
        g.term[n][kRelaxation] += g.w1 * s;
    }
}

// The flux W(1) X2(1) through the moving surface of the free surface, as the
// level loop puts it into its top slot (the rigid lid puts zero there): the
// update adds dt W X2 ODZ(1) to level 1 of X2.
void budget_surface(Ctx& c) {
    if (c.controglo.lfsrf == 0) return;
    auto& g = c.budget;
    Levels l[NBUDGET_TRACERS];
    levels(c, l);
    const auto& IN = c.bathyglo.IN;
    const auto& W = c.cgridglo.W;
    const double dt = c.controglo.dt, odz = c.zfsglo.ODZ(1);
    for (int n = 0; n < NBUDGET_TRACERS; ++n) {
        const Field& X = *l[n].X2;
        double s = 0.0;
        for (int j = 2; j <= NY - 1; ++j) {
            const double v = volume(c, j, 1);
            for (int i = 2; i <= NX - 1; ++i)
                s += (v * double(IN(i, j, 1))) * ((W(i, j, 1) * X(i, j, 1)) * (odz * dt));
        }
        g.term[n][kSurface] += 0.5 * s;
    }
}

void budget_before_level1(Ctx& c, const Field& X) {
    for (int j = 1; j <= NY; ++j)
        for (int i = 1; i <= NX; ++i) c.budget.plane[offset(X, i, j, 1)] = X(i, j, 1);
    std::fill(c.budget.warming.begin(), c.budget.warming.end(), 0.0);
}

void budget_after_airsea(Ctx& c) {
    c.budget.term[2][kAirSea] += 0.5 * level1_change(c, c.bglo.C2, c.budget.plane.data());
}

void budget_before_open(Ctx& c) {
    Levels l[NBUDGET_TRACERS];
    levels(c, l);
    double* r = c.budget.row.data();
    for (int n = 0; n < NBUDGET_TRACERS; ++n)
        for (int k = 1; k <= KM; ++k)
            for (int i = 1; i <= NX; ++i) *r++ = (*l[n].X2)(i, NY - 1, k);
}

void budget_after_open(Ctx& c) {
    Levels l[NBUDGET_TRACERS];
    levels(c, l);
    const auto& IN = c.bathyglo.IN;
    const double* r = c.budget.row.data();
    for (int n = 0; n < NBUDGET_TRACERS; ++n) {
        double s = 0.0;
        for (int k = 1; k <= KM; ++k) {
            const double v = volume(c, NY - 1, k);
            for (int i = 1; i <= NX; ++i, ++r)
                if (i >= 2 && i <= NX - 1) s += (v * double(IN(i, NY - 1, k))) * ((*l[n].X2)(i, NY - 1, k) - *r);
        }
        c.budget.term[n][kOpen] += 0.5 * s;
    }
}

// Stage 10 added the learned correction q to level 1 of T1, T2 and TLF
// (counting whole), then relaxed T2 and held it at the freezing point (half):
// the restoring is what is left of the change of T2 besides q and the limit.
void budget_after_correction(Ctx& c) {
    auto& g = c.budget;
    const auto& IN = c.bathyglo.IN;
    const auto& QAVG = c.climatglo.QAVG;
    const int m = c.klimatglo.mthis;
    const auto& T2 = c.bglo.T2;
    double sq = 0.0, sr = 0.0, sf = 0.0;
    for (int j = 2; j <= NY - 1; ++j) {
        const double v = volume(c, j, 1);
        for (int i = 2; i <= NX - 1; ++i) {
            const double in = double(IN(i, j, 1));
            const double q = in * QAVG(i - 1, j - 1, m);
            const long o = offset(T2, i, j, 1);
            const double warm = g.warming[o];
            sq += (v * in) * q;
            sr += (v * in) * (((T2(i, j, 1) - g.plane[o]) - q) - warm);
            sf += (v * in) * warm;
        }
    }
    g.term[0][kCorrection] += sq;
    g.term[0][kRestoring] += 0.5 * sr;
    g.term[0][kFreezing] += 0.5 * sf;
}

void budget_step_end(Ctx& c) {
    auto& g = c.budget;
    Levels l[NBUDGET_TRACERS];
    levels(c, l);
    const auto& IN = c.bathyglo.IN;
    for (int n = 0; n < NBUDGET_TRACERS; ++n) {
        const Field& X1 = *l[n].X1;
        const Field& XLF = *l[n].XLF;
        const double* o1 = last_of(c, n, 0);
        const double* olf = last_of(c, n, 1);
        double inv = 0.0, d = 0.0;
        for (int k = 1; k <= KM; ++k)
            for (int j = 2; j <= NY - 1; ++j) {
                const double v = volume(c, j, k);
                for (int i = 2; i <= NX - 1; ++i) {
                    const double vin = v * double(IN(i, j, k));
                    const long o = offset(X1, i, j, k);
                    inv += vin * (g.w1 * X1(i, j, k) + g.w2 * XLF(i, j, k));
                    d += vin * (g.w1 * (X1(i, j, k) - o1[o]) + g.w2 * (XLF(i, j, k) - olf[o]));
                }
            }
        g.term[n][kInventory] = inv;
        g.term[n][kChange] = d;
    }
    keep_last(c);

    // Process 0 adds the tiles' sums in the order of the tiles.
    constexpr int nv = NBUDGET_TRACERS * NBUDGET_TERMS;
    double mine[nv + 1];
    mine[0] = double(c.mpicomm.myidy * NPROC_COLS + c.mpicomm.myidx);
    std::memcpy(mine + 1, &g.term[0][0], sizeof(double) * nv);
    double all[NPROC * (nv + 1)];
    MPI_Gather(mine, nv + 1, MPI_DOUBLE, all, nv + 1, MPI_DOUBLE, 0, c.mpicomm.comm3d);
    if (c.mpicomm.myid != 0 || !g.out) return;
    const double* tile[NPROC] = {};
    for (int p = 0; p < NPROC; ++p) tile[int(all[p * (nv + 1)])] = all + p * (nv + 1) + 1;
    double sum[NBUDGET_TRACERS][NBUDGET_TERMS] = {};
    for (int p = 0; p < NPROC; ++p)
        for (int n = 0; n < NBUDGET_TRACERS; ++n)
            for (int t = 0; t < NBUDGET_TERMS; ++t) sum[n][t] += tile[p][n * NBUDGET_TERMS + t];
    fmt::Line line;
    line << c.scaglo.itf << c.scaglo.days;
    for (int n = 0; n < NBUDGET_TRACERS; ++n) {
        double sources = 0.0;
        for (int t = kSurface; t < kResidual; ++t) sources += sum[n][t];
        sum[n][kResidual] = sum[n][kChange] - sources;
        for (int t = 0; t < NBUDGET_TERMS; ++t)
            if (budget_column(n, t)) line << sum[n][t] * kCm3;
    }
    std::fprintf(g.out, "%s\n", line.str().c_str() + 1);
    std::fflush(g.out);
}

}  // namespace hc
