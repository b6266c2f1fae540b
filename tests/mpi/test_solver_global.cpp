// The surface-pressure solvers on the global case's grid and masks, 24 tiles:
// BiCGStab meets its stopping test, with the same bits through the processes'
// shared memory as through all-reduces and transfers; the passes of the correction with the
// BiCGStab operator close the surface faces and cancel the bottom (rigid lid)
// or balance the surface (free surface) vertical velocity; the marching
// solver returns the solution, leaves a residual at round-off away from the
// pole, and rep2 repeats rep without the timers; the marching solver's sums
// over a process column are those of the column reduction, and BiCGStab's
// over all processes those of the all-reduce.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm.hpp"
#include "driver/driver.hpp"
#include "io/io.hpp"
#include "mpi_fixture.hpp"
#include "prep.hpp"
#include "solver/solver.hpp"

namespace {

using hc::test::ctx;
using hc::test::gcol;
using hc::test::grow;

bool root() { return ctx().mpicomm.myid == 0; }

// Maximum that keeps a value that is not a number.
double nanmax(double m, double x) { return std::isnan(m) || std::isnan(x) ? NAN : std::max(m, x); }

// Global maximum; a value that is not a number wins.
double gmax(double v) {
    if (std::isnan(v)) v = HUGE_VAL;
    double g = 0;
    MPI_Allreduce(&v, &g, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return g;
}

// Removes the prepared case (some 800 MB) when the program ends with every
// test passed.
struct CaseCleanup {
    std::string path;
    ~CaseCleanup() {
        if (!path.empty() && ::testing::UnitTest::GetInstance()->Passed()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

// The global case, written once by rank 0 into ./case; every rank reads its
// grid, masks and configuration as the model does.
void load_case() {
    static bool done = false;
    static CaseCleanup cleanup;
    if (done) return;
    done = true;
    if (root()) cleanup.path = (std::filesystem::current_path() / "case").string();
    hc::Ctx& c = ctx();
    int ok = 1;
    if (root()) {
        prep::Case cs;
        prep::Options o;
        o.out = "case";
        std::string err;
        ok = prep::build_case(o, cs, err) && prep::write_run_directory(cs, err);
        if (!ok) std::printf("%s\n", err.c_str());
    }
    MPI_Bcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(chdir("case/work"), 0);
    hc::set_windmix(c);
    hc::set_rundata(c);
    hc::set_zkb(c);
}

// A smooth field with small-scale noise, from global coordinates, so that
// the tiles' halos agree with their neighbours.
double pattern(int gc, int gr, int k, double seed) {
    gc = (gc + 2 * hc::IMT - 1) % hc::IMT + 1;  // periodic in longitude
    const unsigned h = unsigned(gc) * 73856093u ^ unsigned(gr) * 19349663u ^ unsigned(k) * 83492791u ^ unsigned(seed * 1e3);
    const double noise = double(h % 10007) / 10007.0 - 0.5;
    return std::sin(0.05 * gc + seed) * std::cos(0.04 * gr - 0.3 * k) + 0.3 * noise;
}

// S = A Xtrue for a pattern Xtrue; X = 0.
void consistent_rhs(hc::Ctx& c, hc::Plane& xtrue, double scale) {
    auto& e = c.sevp;
    xtrue.fill(0.0);
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) xtrue(i, j) = scale * pattern(gcol(c, i), grow(c, j), 0, 1.7);
    }
    hc::Plane ax;
    hc::p_sqprod(c, e.AB, e.AL, e.AC, e.AR, e.AT, xtrue, ax);
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) e.S(i - 1, j - 1) = ax(i, j);
    }
    e.X.fill(0.0);
}

// The global norm of S - A X.
double residual_norm(hc::Ctx& c) {
    auto& e = c.sevp;
    hc::Plane ax, r;
    hc::p_sqprod(c, e.AB, e.AL, e.AC, e.AR, e.AT, e.X, ax);
    r.fill(0.0);
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) r(i, j) = e.S(i - 1, j - 1) - ax(i, j);
    }
    double rr = 0;
    hc::p_inprod(c, r, r, rr);
    return std::sqrt(rr);
}

double rhs_norm(hc::Ctx& c) {
    double s = 0;
    for (int j = 1; j <= 48; ++j) {
        for (int i = 1; i <= 80; ++i) s += c.sevp.S(i, j) * c.sevp.S(i, j);
    }
    double g = 0;
    MPI_Allreduce(&s, &g, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return std::sqrt(g);
}

void bicgstab(hc::Ctx& c) {
    auto& e = c.sevp;
    auto& b = c.bicg;
    hc::p_bicgstab_le(c, e.AB, e.AL, e.AC, e.AR, e.AT, e.S, e.X, e.cb, e.cl, e.cc, e.cr, e.ct, b.bicg_r,
                      b.bicg_rhat, b.bicg_p, b.bicg_v, b.bicg_s, b.bicg_t, b.bicg_y, b.bicg_z);
}

void build(hc::Ctx& c, int lfsrf, bool sheet) {
    c.controglo.lfsrf = lfsrf;
    hc::build_surface_pressure_operator(c, sheet);
    hc::build_sip_factors(c, hc::kSipAlpha);
}

// The marching solver sums the six shares' products of a correction in the
// order of the reduction over a process column it replaced: column_sum gives,
// bit for bit, what MPI_Reduce with the sum over commy gives for every root,
// on operands whose sums depend on the order (spread exponents, both signs).
// The orders are those of Open MPI 4's default reductions, which earlier
// runs' files were made with; other libraries reduce in orders of their own.
bool reductions_of_record() {
#if defined(OPEN_MPI) && OMPI_MAJOR_VERSION == 4
    return std::getenv("OMPI_MCA_coll_tuned_use_dynamic_rules") == nullptr;
#else
    return false;
#endif
}

TEST(SolverGlobal, ColumnSumAddsInTheColumnReductionsOrder) {
    if (!reductions_of_record()) GTEST_SKIP() << "not Open MPI 4's default reductions";
    hc::Ctx& c = ctx();
    constexpr int n = hc::NX;
    std::mt19937_64 gen(977 + 31 * c.mpicomm.myid);
    std::uniform_real_distribution<double> mant(-1.0, 1.0), expo(-40.0, 40.0);
    std::vector<double> mine(n), reduced(n), parts(hc::NPROC_ROWS * n), sum(n);
    for (int trial = 0; trial < 4; ++trial) {
        for (int root = 0; root < hc::NPROC_ROWS; ++root) {
            for (double& x : mine) x = mant(gen) * std::exp2(expo(gen));
            MPI_Reduce(mine.data(), reduced.data(), n, MPI_DOUBLE, MPI_SUM, root, c.mpicomm.commy);
            MPI_Gather(mine.data(), n, MPI_DOUBLE, parts.data(), n, MPI_DOUBLE, root, c.mpicomm.commy);
            if (c.mpicomm.myidy != root) continue;
            const double* v[hc::NPROC_ROWS];
            for (int r = 0; r < hc::NPROC_ROWS; ++r) v[r] = parts.data() + size_t(n) * r;
            hc::column_sum(v, root, n, sum.data());
            int differ = 0;
            for (int i = 0; i < n; ++i) differ += std::memcmp(&sum[i], &reduced[i], sizeof(double)) != 0;
            EXPECT_EQ(differ, 0) << "root " << root << ", process column " << c.mpicomm.myidx;
        }
    }
}

// The sums over all processes in process_sum's order are those of the
// all-reduce on comm3d, for the one- and two-value all-reduces BiCGStab
// makes, operands of widely spread exponents and both signs.
TEST(SolverGlobal, ProcessSumAddsInTheAllReducesOrder) {
    if (!reductions_of_record()) GTEST_SKIP() << "not Open MPI 4's default reductions";
    hc::Ctx& c = ctx();
    std::mt19937_64 gen(4051 + 17 * c.mpicomm.myid);
    std::uniform_real_distribution<double> mant(-1.0, 1.0), expo(-40.0, 40.0);
    int differ = 0;
    for (int trial = 0; trial < 500; ++trial) {
        const int n = 1 + trial % 2;
        double mine[2], reduced[2], all[2 * hc::NPROC];
        for (int e = 0; e < n; ++e) mine[e] = mant(gen) * std::exp2(expo(gen));
        MPI_Allreduce(mine, reduced, n, MPI_DOUBLE, MPI_SUM, c.mpicomm.comm3d);
        MPI_Allgather(mine, n, MPI_DOUBLE, all, n, MPI_DOUBLE, c.mpicomm.comm3d);
        for (int e = 0; e < n; ++e) {
            const double sum = hc::process_sum(all + e, n);
            differ += std::memcmp(&sum, &reduced[e], sizeof(double)) != 0;
        }
    }
    EXPECT_EQ(differ, 0);
}

// BiCGStab from X = 0 on a consistent right-hand side of the size of a
// step's bottom velocity: the residual ends within the absolute bound and
// at least three orders below its start; the halo rows at the walls stay.
// With the sums and halo lines through the processes' shared memory, and
// with the processes that share a processor solving as one group, the solve
// gives X bit for bit and the passes of the all-reduces and transfers.
TEST(SolverGlobal, BicgstabMeetsItsStoppingTest) {
    load_case();
    hc::Ctx& c = ctx();
    hc::open_bicg_share(c);
    ASSERT_EQ(c.bicgwork.memory == nullptr, hc::kSolverMessagesOnly);
    for (int lfsrf : {1, 0}) {
        build(c, lfsrf, false);
        hc::Plane xtrue;
        auto solve = [&] {
            consistent_rhs(c, xtrue, 1.0e4);
            for (int i = 1; i <= 82; ++i) c.sevp.X(i, 1) = c.sevp.X(i, 50) = 7.0;
            const double r0 = residual_norm(c);
            const double t0 = MPI_Wtime();
            bicgstab(c);
            return std::pair{r0, MPI_Wtime() - t0};
        };
        const auto [r0, t] = solve();
        const double rn = residual_norm(c);
        if (root()) std::printf("bicgstab lfsrf=%d: |r0| %.3e -> |r| %.3e in %.2f s\n", lfsrf, r0, rn, t);
        EXPECT_LE(rn, 9.999999717180685e-10);
        EXPECT_LE(rn / r0, 1.0e-3);
        if (c.mpicomm.myidy == 0) { EXPECT_EQ(c.sevp.X(5, 1), 7.0); }
        if (c.mpicomm.myidy == hc::LASTROW) { EXPECT_EQ(c.sevp.X(5, 50), 7.0); }

        hc::Plane shared;
        shared = c.sevp.X;
        const int passes = c.bicgwork.passes;
        std::uint64_t* memory = std::exchange(c.bicgwork.memory, nullptr);
        solve();
        c.bicgwork.memory = memory;
        EXPECT_EQ(std::memcmp(c.sevp.X.data(), shared.data(), sizeof(double) * hc::PLANE), 0);
        EXPECT_EQ(c.bicgwork.passes, passes);

        // Every process its own tile through the shared memory, where the
        // processes share processors and solved in groups above.
        const int ngroup = std::exchange(c.bicgwork.ngroup, 1);
        solve();
        c.bicgwork.ngroup = ngroup;
        EXPECT_EQ(std::memcmp(c.sevp.X.data(), shared.data(), sizeof(double) * hc::PLANE), 0);
        EXPECT_EQ(c.bicgwork.passes, passes);
        if (root()) std::printf("bicgstab lfsrf=%d: process 0 solved in a group of %d\n", lfsrf, ngroup);
    }
}

// Face velocities from a pattern: every level, open and closed faces alike
// at the surface, masked below it; the walls carry nothing.
void flow_pattern(hc::Ctx& c) {
    auto& f = c.cgridglo;
    auto& b = c.bathyglo;
    f.U.fill(0.0);
    f.V.fill(0.0);
    f.W.fill(0.0);
    for (int k = 1; k <= hc::KM; ++k) {
        for (int j = 2; j <= 49; ++j) {
            for (int i = 1; i <= 81; ++i) {
                const double m = k == 1 ? 1.0 : double(b.IU(i, j, k));
                f.U(i, j, k) = m * 1.0e-2 * pattern(gcol(c, i), grow(c, j), k, 0.3);
            }
        }
        for (int j = c.mpicomm.jbeg; j <= c.mpicomm.jend; ++j) {
            for (int i = 2; i <= 81; ++i) {
                const double m = k == 1 ? 1.0 : double(b.IV(i, j, k));
                f.V(i, j, k) = m * 1.0e-2 * pattern(gcol(c, i), grow(c, j), k, 2.1);
            }
        }
    }
}

// Largest |flow| left on closed surface faces, and the largest bottom
// (rigid lid) or kinematic (free surface) residual of the corrected faces.
struct After {
    double vmx, w, wscale;
};

After after_passes(hc::Ctx& c) {
    auto& f = c.cgridglo;
    auto& b = c.bathyglo;
    auto& m = c.metricglo;
    double vmx = 0, w = 0, ws = 0;
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 80; ++i) vmx = nanmax(vmx, (1 - b.IU0(i, j)) * std::fabs(f.U(i, j, 1)));
    }
    for (int j = 2; j <= 48; ++j) {
        for (int i = 2; i <= 81; ++i) vmx = nanmax(vmx, (1 - b.IV0(i, j)) * std::fabs(f.V(i, j, 1)));
    }
    const double eps = hc::free_surface_term(c);
    for (int j = 2; j <= 49; ++j) {
        const double cj = m.OCS(j) * m.ODY(j);
        for (int i = 2; i <= 81; ++i) {
            if (b.KB(i, j) < 1) continue;
            double sum = 0, mag = 0;
            for (int k = 1; k <= b.KB(i, j); ++k) {
                const double ue = f.U(i, j, k) * (k == 1 ? b.IU0(i, j) : 1);
                const double uw = f.U(i - 1, j, k) * (k == 1 ? b.IU0(i - 1, j) : 1);
                const double vn = f.V(i, j, k) * (k == 1 ? b.IV0(i, j) : 1);
                const double vs = f.V(i, j - 1, k) * (k == 1 ? b.IV0(i, j - 1) : 1);
                const double d = ((ue - uw) * m.ODX(j) + (m.CSV(j) * vn - m.CSV(j - 1) * vs) * cj) / c.zfsglo.ODZ(k);
                sum += d;
                mag += std::fabs(ue - uw) * m.ODX(j) / c.zfsglo.ODZ(k);
            }
            // Rigid lid: W at the bottom; free surface: W(1) + eps times the
            // X of all passes, P0 / odt (P0 starts at zero): the surface moves
            // as far as P0 / g has risen.
            const double res = c.controglo.lfsrf == 1 ? sum + eps * c.bglo.P0(i, j) / c.scaglo.odt : sum;
            w = nanmax(w, std::fabs(res));
            ws = std::max(ws, mag);
        }
    }
    return {gmax(vmx), gmax(w), gmax(ws)};
}

int passes_logged(std::FILE* log) {
    std::fflush(log);
    std::rewind(log);
    char line[256];
    int n = 0;
    while (std::fgets(line, sizeof line, log)) n += std::strncmp(line, "@itf-it0===", 11) == 0;
    return n;
}

// Root-mean-square over the ocean of P0 - mean and of its difference from
// ref - mean.
std::pair<double, double> ocean_rms(hc::Ctx& c, const hc::Plane& ref) {
    double loc[5] = {0, 0, 0, 0, 0}, g[5];
    for (int pass = 0; pass < 2; ++pass) {
        const double ma = pass ? g[0] / g[2] : 0.0, mb = pass ? g[1] / g[2] : 0.0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) {
                if (c.bathyglo.KB(i, j) < 1) continue;
                const double a = c.bglo.P0(i, j), b = ref(i, j);
                if (pass == 0) {
                    loc[0] += a, loc[1] += b, loc[2] += 1;
                } else {
                    loc[3] += (b - mb) * (b - mb), loc[4] += (a - ma - b + mb) * (a - ma - b + mb);
                }
            }
        }
        MPI_Allreduce(loc, g, 5, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    }
    return {std::sqrt(g[3] / g[2]), std::sqrt(g[4] / g[2])};
}

// The passes of a step with either solver. BiCGStab with its operator: two
// passes close the surface faces to round-off and leave no bottom velocity
// (rigid lid) or keep the kinematic condition over all the passes (free
// surface: W(1) = -eps times the sum of their X, P0 / odt here). The marching solver with its thin-sheet operator closes
// the faces in a few more passes, and the surface pressure they add up to
// agrees with BiCGStab's on the ocean.
TEST(SolverGlobal, PassesCloseTheSurfaceFaces) {
    load_case();
    hc::Ctx& c = ctx();
    c.scaglo.itf = 1;
    c.scaglo.it0 = 0;
    hc::Plane p0_bicgstab;
    for (int lfsrf : {0, 1}) {
        for (int lsolver : {2, 1}) {
            c.controglo.lsolver = lsolver;
            c.solver = hc::surface_solver(lsolver);
            build(c, lfsrf, lsolver == 1);
            if (lsolver == 1) hc::build_marching_matrices(c);
            flow_pattern(c);
            c.sevp.X.fill(0.0);
            c.bglo.P0.fill(0.0);
            const After before = after_passes(c);
            std::FILE* log = std::tmpfile();
            c.io.log = log;
            hc::surface_pressure_correction(c);
            const int passes = passes_logged(log);
            c.io.log = nullptr;
            std::fclose(log);
            const After a = after_passes(c);
            if (root()) {
                std::printf("passes lsolver=%d lfsrf=%d: %d passes, closed-face flow %.3e -> %.3e, W residual %.3e of "
                            "%.3e\n",
                            lsolver, lfsrf, passes, before.vmx, a.vmx, a.w, a.wscale);
            }
            if (lsolver == 2) {
                p0_bicgstab = c.bglo.P0;
                // What is left is the last solve's residual, within BiCGStab's bound.
                EXPECT_LE(a.w, 1.0e-9);
            } else {
                const auto [rms, diff] = ocean_rms(c, p0_bicgstab);
                if (root()) std::printf("  P0 against BiCGStab's: rms %.3e, difference %.3e\n", rms, diff);
                EXPECT_LE(a.w, 1.0e-5 * a.wscale);
                EXPECT_LE(diff, 1.0e-3 * rms);
            }
            // Both surfaces close the faces: BiCGStab in two passes, the
            // marching solver (thin sheet) in a few more.
            EXPECT_LE(passes, lsolver == 2 ? 2 : 4);
            EXPECT_LE(a.vmx, 0.00019999999494757503);
        }
    }
}

// The marching solver on its operator: the solution the right-hand side was
// made from (free surface; under the rigid lid up to a constant, through the
// generalised inverse), a residual at round-off but for the polar rows, a
// zero southern halo row, an untouched northern one; rep2 repeats rep bit
// for bit without touching the timers.
TEST(SolverGlobal, MarchingSolvesTheSystem) {
    load_case();
    hc::Ctx& c = ctx();
    auto& e = c.sevp;
    for (int lfsrf : {1, 0}) {
        build(c, lfsrf, true);
        const double t0 = MPI_Wtime();
        hc::build_marching_matrices(c);
        const double tb = MPI_Wtime() - t0;
        // The sub-block table: 12 runs that end on row 49, the same on the
        // four processes of a process row, shorter towards the pole.
        {
            auto& ie = e.IE;
            EXPECT_GE(ie(1), 2);
            EXPECT_EQ(ie(12), 49);
            for (int h = 2; h <= 12; ++h) EXPECT_GT(ie(h), ie(h - 1));
            int mine[13], all[hc::NPROC][13];
            mine[0] = c.mpicomm.myidy;
            for (int h = 1; h <= 12; ++h) mine[h] = ie(h);
            MPI_Allgather(mine, 13, MPI_INT, all, 13, MPI_INT, MPI_COMM_WORLD);
            int table[hc::NPROC_ROWS][13];
            for (auto& row : all) std::copy(row, row + 13, table[row[0]]);
            for (auto& row : all) {
                for (int h = 1; h <= 12; ++h) EXPECT_EQ(row[h], table[row[0]][h]) << "process row " << row[0];
            }
            // The last four runs span fewer rows at the pole than at the equator.
            EXPECT_LT(49 - table[hc::LASTROW][8], 49 - table[2][8]);
            if (root() && lfsrf == 0) {
                for (int p = 0; p < hc::NPROC_ROWS; ++p) {
                    std::printf("IE of process row %d:", p);
                    for (int h = 1; h <= 12; ++h) std::printf(" %d", table[p][h]);
                    std::printf("\n");
                }
            }
        }
        hc::Plane xtrue, xrep;
        consistent_rhs(c, xtrue, 1.0e4);
        // The wall halo rows: the southern one ends at zero, the northern one
        // is left alone (the other halo rows agree with the neighbours).
        for (int i = 1; i <= 82; ++i) {
            if (c.mpicomm.myidy == 0) e.X(i, 1) = 3.0;
            if (c.mpicomm.myidy == hc::LASTROW) e.X(i, 50) = 3.0;
        }
        for (int n = 1; n <= 10; ++n) c.timer.t(n) = 0.0;
        const double t1 = MPI_Wtime();
        hc::rep(c, e.AL, e.AB, e.AC, e.AR, e.AT, e.RINV, e.RINV1, e.DUM0, e.evpq, e.evpe, e.evpg, e.S, e.X, e.IE);
        const double tr = MPI_Wtime() - t1;
        EXPECT_GT(c.timer.t(hc::Timer::kSolveMark), 0.0);
        EXPECT_GT(c.timer.t(hc::Timer::kMarchComm), 0.0);
        if (c.mpicomm.myidy == 0) {
            for (int i = 1; i <= 82; ++i) EXPECT_EQ(e.X(i, 1), 0.0);
        }
        if (c.mpicomm.myidy == hc::LASTROW) { EXPECT_EQ(e.X(7, 50), 3.0); }
        xrep = e.X;
        const double rrep = residual_norm(c), snorm = rhs_norm(c);
        double timers[10];
        for (int n = 1; n <= 10; ++n) timers[n - 1] = c.timer.t(n);
        // rep2 from the same start as rep: the largest difference from rep's X.
        auto rep2_from_start = [&] {
            e.X.fill(0.0);
            if (c.mpicomm.myidy == hc::LASTROW) {
                for (int i = 1; i <= 82; ++i) e.X(i, 50) = 3.0;
            }
            hc::rep2(c, e.AL, e.AB, e.AC, e.AR, e.AT, e.RINV, e.RINV1, e.DUM0, e.evpq, e.evpe, e.evpg, e.S, e.X,
                     e.IE);
            double d = 0;
            for (int j = 1; j <= 50; ++j) {
                for (int i = 1; i <= 82; ++i) d = nanmax(d, std::fabs(e.X(i, j) - xrep(i, j)));
            }
            return gmax(d);
        };
        EXPECT_EQ(rep2_from_start(), 0.0);
        for (int n = 1; n <= 10; ++n) EXPECT_EQ(c.timer.t(n), timers[n - 1]);
        // Each process gathering S and X over the row and correcting the
        // whole row itself (as where the row's processes share no memory)
        // gives the same bits as the state and corrections shared through
        // the row's memory.
        ASSERT_EQ(c.marchwork.share_rows == nullptr, hc::kSolverMessagesOnly);
        ASSERT_EQ(c.marchwork.share_state == nullptr, hc::kSolverMessagesOnly);
        double* shared = std::exchange(c.marchwork.share_rows, nullptr);
        double* state = std::exchange(c.marchwork.share_state, nullptr);
        const double dwhole = rep2_from_start();
        c.marchwork.share_rows = shared;
        c.marchwork.share_state = state;
        EXPECT_EQ(dwhole, 0.0);

        // Against the solution the right-hand side was made from, and against
        // BiCGStab's solution of the same system from zero (a constant apart
        // under the rigid lid). Land carries only the thin sheet, so X there
        // is loosely tied to the ocean: what the step uses is X on the ocean.
        // The largest errors (some 1e-3) sit at single coastal points near
        // the pole, where the marching divides by the sheet; the next pass of
        // a step removes them.
        auto ocean_diff = [&](const hc::Plane& a, const hc::Plane& b) {
            double sums[2] = {0, 0}, g[2];
            for (int j = 2; j <= 49; ++j) {
                for (int i = 2; i <= 81; ++i) {
                    if (c.bathyglo.KB(i, j) < 1) continue;
                    sums[0] += a(i, j) - b(i, j);
                    sums[1] += 1;
                }
            }
            MPI_Allreduce(sums, g, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
            const double shift = lfsrf == 1 ? 0.0 : g[0] / g[1];
            double d = 0;
            for (int j = 2; j <= 49; ++j) {
                for (int i = 2; i <= 81; ++i) {
                    if (c.bathyglo.KB(i, j) >= 1) d = nanmax(d, std::fabs(a(i, j) - b(i, j) - shift));
                }
            }
            return gmax(d);
        };
        double xs = 0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) {
                if (c.bathyglo.KB(i, j) >= 1) xs = nanmax(xs, std::fabs(xtrue(i, j)));
            }
        }
        xs = gmax(xs);
        const double dx = ocean_diff(xrep, xtrue);
        e.X.fill(0.0);
        bicgstab(c);
        const double db = ocean_diff(xrep, e.X), dbt = ocean_diff(e.X, xtrue);
        if (root()) {
            std::printf("marching lfsrf=%d: matrices %.2f s, solve %.3f s, |r|/|S| %.3e, ocean max|X - Xtrue| %.3e of "
                        "%.3e, max|X - X(BiCGStab)| %.3e (BiCGStab - Xtrue %.3e)\n",
                        lfsrf, tb, tr, rrep / snorm, dx, xs, db, dbt);
        }
        EXPECT_LT(rrep / snorm, 1.0e-5);
        EXPECT_LT(dx, 1.0e-2 * xs);
        // On this operator BiCGStab's stopping test leaves it farther from
        // the solution than the marching solve (under the rigid lid some 1e-2).
        EXPECT_LT(db, 3.0e-2 * xs);
    }
}

}  // namespace
