// The free surface on the model itself, 24 ranks: a flat basin 5500 m deep
// without land, one temperature and salinity profile everywhere, no wind and
// no rotation, so that a small sea-surface bump is the only motion. The bump enters
// through a restart set that the test writes with the model's own writer
// after a cold start, and the model restarts from it and steps as its time
// loop does.
//  - Every step: the change of P0 / g equals the surface motion that the
//    final face velocities carry (-W(1) over the step, tau = dt / 2),
//    less the mean that stage 20 removes, on every column; and the area
//    integral of P0 changes only by that removal (the volume is kept).
//  - The bump, broad in latitude, splits into two waves; the crest of the
//    eastward one travels along the equator within 3 percent of the crest of
//    the continuous problem, which runs at sqrt(g H) but for the sideways
//    spreading of a bump of finite width (1 percent here).
//  - The wave's energy never grows, and it decays as the linear time scheme
//    says: the implicit surface pressure (about 3/4 (omega tau)^2 a step)
//    and the Robert-Asselin filter, worked out for the bump's spectrum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.hpp"
#include "io/io.hpp"
#include "io/log.hpp"
#include "mpi_fixture.hpp"
#include "prep.hpp"
#include "start_up.hpp"
#include "solver/solver.hpp"
#include "util/blowup.hpp"

namespace {

using hc::test::ctx;
using hc::test::gcol;
using hc::test::start_up;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 6.371e8;  // cm, the sphere of the grid
constexpr double kDt = 300.0;        // leapfrog step 2 tau, s
constexpr int kDaodt = 576;          // tau = 150 s: c tau is a fifth of a zonal spacing at the equator
constexpr double kAmp = 1.0;         // cm
constexpr double kSigmaX = 5.0e7;    // cm, e-folding half widths of the bump
constexpr double kSigmaY = 3.0e8;
constexpr double kLon0 = 180.0;      // centre: on the equator
constexpr int kSteps = 80;
constexpr int kFirst = 44;  // the eastward wave has left the westward one (c t > 3 sigma_x)

bool root() { return ctx().mpicomm.myid == 0; }

double gsum(double v) {
    double g = 0;
    MPI_Allreduce(&v, &g, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return g;
}
double gmax(double v) {
    double g = 0;
    if (std::isnan(v)) v = HUGE_VAL;
    MPI_Allreduce(&v, &g, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return g;
}

// Sea-surface height of the bump at longitude, latitude (degrees), cm.
double bump(double lon, double lat) {
    const double x = kRadius * (lon - kLon0) * kPi / 180.0, y = kRadius * lat * kPi / 180.0;
    return kAmp * std::exp(-(x * x) / (kSigmaX * kSigmaX) - (y * y) / (kSigmaY * kSigmaY));
}

// Area of the cells of tile row j (cm^2): the weights under which the
// divergence of the face velocities sums to zero.
double area(const hc::Ctx& c, int j) { return 1.0 / (c.metricglo.ODX(j) * c.metricglo.ODY(j)); }

// The energy of one Fourier mode of the linear, non-rotating problem under
// the model's time scheme, step by step: the momentum update over 2 tau with
// the surface pressure of the step, the passes (backward pressure over 2 tau,
// surface moved over tau by the new velocity), the Robert-Asselin-Williams
// filter. Starts at rest with eta = 1; returns the energy after each step,
// relative to the start.
std::vector<double> mode_energy(double k, double g, double h, double tau, double fltw, double rawf, int steps) {
    using cd = std::complex<double>;
    const cd ik(0.0, k);
    const double dt = 2.0 * tau;
    cd u1 = 0.0, ulf = 0.0, eta = 1.0;
    std::vector<double> e(steps + 1);
    e[0] = 1.0;
    for (int n = 1; n <= steps; ++n) {
        cd u2 = u1 - dt * ik * g * eta;
        const cd deta = -tau * h * ik * u2 / (1.0 + tau * h * dt * g * k * k);
        u2 = u2 - dt * ik * g * deta;
        eta = eta + deta;
        const cd d = fltw * (0.5 * (u1 + u2) - ulf);
        u1 = ulf + rawf * d;
        ulf = u2 + (rawf - 1.0) * d;
        e[n] = (g * std::norm(eta) + h * std::norm(u2)) / g;
    }
    return e;
}

// Position of the crest of the eastward wave on the bump's axis at time t for
// the continuous problem on a plane (eta_tt = c^2 grad^2 eta from rest): the
// Fourier integral of the Gaussian's spectrum times cos(c |k| t), evaluated
// on a 1 km grid within 300 km of c t. A bump of finite meridional width
// carries its crest a little ahead of c t as the wave spreads sideways.
double continuous_crest(double c, double t) {
    const int nkx = 400, nky = 200, nx = 601;
    const double kxmax = 8.0 / kSigmaX, kymax = 8.0 / kSigmaY, dkx = kxmax / nkx, dky = kymax / nky;
    std::vector<double> prof(nx, 0.0);
    for (int a = 0; a < nkx; ++a) {
        const double kx = (a + 0.5) * dkx;
        for (int b = 0; b < nky; ++b) {
            const double ky = (b + 0.5) * dky;
            const double w = std::exp(-0.25 * (kx * kx * kSigmaX * kSigmaX + ky * ky * kSigmaY * kSigmaY)) *
                             std::cos(c * t * std::sqrt(kx * kx + ky * ky));
            for (int m = 0; m < nx; ++m) prof[m] += w * std::cos(kx * (c * t + (m - 300) * 1.0e5));
        }
    }
    int best = 1;
    for (int m = 1; m < nx - 1; ++m) {
        if (prof[m] > prof[best]) best = m;
    }
    const double a = prof[best - 1], b = prof[best], d = prof[best + 1];
    return c * t + (best - 300 + 0.5 * (a - d) / (a - 2.0 * b + d)) * 1.0e5;
}

}  // namespace

TEST(FreeSurface, GravityWaveOnTheModel) {
    hc::Ctx& c = ctx();
    static hc::test::RemovesOnPass cleanup;
    int ok = 1;
    if (root()) {
        cleanup.path = (std::filesystem::current_path() / "basin").string();
        prep::Case cs;
        prep::Options o;
        o.out = "basin";
        o.no_land = true;
        o.uniform_climate = true;
        o.no_wind = true;
        o.sets = {{"lfsrf", "1"}, {"lsolver", "2"}, {"lrstrt", "1"}, {"mxit", "100000"},
                  {"dt", std::to_string(kDt)}, {"daodt", std::to_string(kDaodt)}};
        std::string err;
        ok = prep::build_case(o, cs, err) && prep::write_run_directory(cs, err);
        if (!ok) std::printf("%s\n", err.c_str());
    }
    MPI_Bcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(chdir("basin/work"), 0);

    // A cold start at rest; the bump is put on its surface and the restart
    // set written from it.
    start_up(c, true);
    auto& P0 = c.bglo.P0;
    const double g = c.controglo.g;
    for (int j = 1; j <= hc::NY; ++j) {
        for (int i = 1; i <= hc::NX; ++i) P0(i, j) = g * bump(c.metricglo.XDEG(i), c.metricglo.YDEG(j));
    }
    c.scaglo.itf = 1;  // a set saved after one step (a set of day 0 is refused)
    c.scaglo.days = 1.0 / c.controglo.daodt;
    hc::write_rerun(c);
    MPI_Barrier(MPI_COMM_WORLD);

    // The model starts again from the set.
    P0.fill(0.0);
    c.sevp.X.fill(0.0);
    start_up(c, false);
    ASSERT_EQ(c.controglo.lrstrt, 1);
    // A basin that does not rotate: near the equator the beta effect alone
    // slows the part of the bump that is not a Kelvin wave by some percent.
    c.bglo.F.fill(0.0);
    double depth = 0;
    for (int k = 1; k <= hc::KM; ++k) depth += 1.0 / c.zfsglo.ODZ(k);
    const double speed = std::sqrt(g * depth);
    const double tau = 86400.0 / c.controglo.daodt;
    {
        double d = 0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) d = std::max(d, std::fabs(P0(i, j) - g * bump(c.metricglo.XDEG(i), c.metricglo.YDEG(j))));
        }
        ASSERT_LE(gmax(d), 1e-12 * g) << "the restart set did not bring the bump";
    }

    // Area weights, the bump's volume (the undisturbed level lies that far
    // below the level whose area mean is zero), the zonal position of every
    // global column east of the bump's centre.
    double wsum = 0, vol = 0;
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) {
            wsum += area(c, j);
            vol += area(c, j) * P0(i, j) / g;
        }
    }
    wsum = gsum(wsum);
    vol = gsum(vol);
    auto surface = [&](int i, int j, double p0mean) { return (P0(i, j) - p0mean) / g + vol / wsum; };
    auto area_mean = [&]() {
        double s = 0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) s += area(c, j) * P0(i, j);
        }
        return gsum(s) / wsum;
    };
    // Position (cm east of the centre, along the equator) of the crest of the
    // eastward wave: the surface of the two rows beside the equator, gathered
    // along the whole circle, its largest value east of the centre and a
    // parabola through it and its two neighbours. The bump is broad in
    // latitude, so near the equator the wave is a plane wave.
    auto east_crest = [&]() {
        std::vector<double> row(hc::IMT, 0.0), all(hc::IMT);
        for (int j = 2; j <= 49; ++j) {
            if (std::fabs(c.metricglo.YDEG(j)) > 0.5) continue;
            for (int i = 2; i <= 81; ++i) row[80 * c.mpicomm.myidx + i - 2] += 0.5 * P0(i, j) / g;
        }
        MPI_Allreduce(row.data(), all.data(), hc::IMT, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
        const double dlon = 360.0 / hc::IMT;
        int best = -1;
        for (int i = 0; i < hc::IMT; ++i) {
            const double east = (i + 0.5) * dlon - kLon0;  // column centres at (i + 1/2) dlon
            if (east > 0.0 && east <= 90.0 && (best < 0 || all[i] > all[best])) best = i;
        }
        const double a = all[best - 1], b = all[best], d = all[best + 1];
        const double shift = 0.5 * (a - d) / (a - 2.0 * b + d);
        return kRadius * ((best + 0.5 + shift) * dlon - kLon0) * kPi / 180.0;
    };
    auto energy = [&]() {
        const double pm = area_mean();
        double e = 0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) {
                const double eta = surface(i, j, pm);
                double ke = 0;
                for (int k = 1; k <= hc::KM; ++k) {
                    const double u = c.bglo.U2(i, j, k), v = c.bglo.V2(i, j, k);
                    ke += (u * u + v * v) / c.zfsglo.ODZ(k);
                }
                e += area(c, j) * (g * eta * eta + ke);
            }
        }
        return 0.5 * gsum(e);
    };

    // The model's time loop, with the step's balance checked around each step.
    auto& s = c.scaglo;
    s.it0 = s.itf;
    c.fullopt.noutd = hc::NOUTD;
    c.fullopt.wavg = 1.0 / static_cast<double>(static_cast<hc::i32>(hc::NOUTD * s.nday));
    std::vector<double> en(kSteps + 1), xc(kSteps + 1);
    en[0] = energy();
    xc[0] = east_crest();
    hc::Plane before;
    double kin = 0, kin_scale = 0, vol_err = 0, vol_scale = 0;
    for (s.itf = 1; s.itf <= kSteps; ++s.itf) {
        const hc::Calendar cal = hc::calendar(s.itf, c.controglo.daodt);
        s.days = cal.days;
        s.iyear = cal.iyear;
        s.iday = cal.iday;
        before = P0;
        double pmean = 0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) pmean += P0(i, j);
        }
        pmean = gsum(pmean) / 92160.0;
        MPI_Barrier(c.mpicomm.comm3d);
        hc::fsglo(c);
        MPI_Barrier(c.mpicomm.comm3d);
        hc::check_blowup(c);
        hc::write_hist(c);

        // What stage 20 removed: the plain mean of P0 after the passes, which
        // moved it by -g tau W(1).
        const auto& W = c.cgridglo.W;
        double wmean = 0, wint = 0, wabs = 0, dint = 0, pabs = 0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) {
                wmean += W(i, j, 1);
                wint += area(c, j) * W(i, j, 1);
                wabs += area(c, j) * std::fabs(W(i, j, 1));
                dint += area(c, j) * (P0(i, j) - before(i, j));
                pabs += area(c, j) * std::fabs(P0(i, j));
            }
        }
        wmean = gsum(wmean) / 92160.0;
        const double removed = pmean - g * tau * wmean;
        double e = 0, sc = 0;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) {
                const double moved = (P0(i, j) - before(i, j) + removed) / g;  // cm, by the passes
                e = std::max(e, std::fabs(moved + tau * W(i, j, 1)));
                sc = std::max(sc, std::fabs(tau * W(i, j, 1)));
            }
        }
        kin = std::max(kin, gmax(e));
        kin_scale = std::max(kin_scale, gmax(sc));
        // Volume: the area integral of P0 changes by the removal alone.
        vol_err = std::max(vol_err, std::fabs(gsum(dint) + removed * wsum));
        vol_scale = std::max(vol_scale, gsum(pabs));
        ASSERT_LE(std::fabs(gsum(wint)), 1e-12 * gsum(wabs)) << "step " << s.itf;
        en[s.itf] = energy();
        xc[s.itf] = east_crest();
    }

    // The kinematic condition to the solver's tolerance: BiCGStab leaves at
    // most 1e-9 cm/s of residual (the absolute bound of its stopping test).
    if (root()) {
        std::printf("kinematic condition: largest |dP0/g + tau W(1)| %.3e cm of |tau W(1)| up to %.3e cm; "
                    "area integral of P0 off the removal by %.3e of %.3e\n",
                    kin, kin_scale, vol_err, vol_scale);
    }
    EXPECT_LE(kin, 10.0 * tau * 9.999999717180685e-10);
    EXPECT_GT(kin_scale, 1e3 * kin);
    // What the passes add to P0 integrates to g tau times the area integral
    // of the last solve's residual; BiCGStab's absolute bound bounds that.
    EXPECT_LE(vol_err, g * tau * wsum * 9.999999717180685e-10);

    // The speed of the eastward crest between step kFirst and the last, on the
    // model and in the continuous problem.
    const double measured = (xc[kSteps] - xc[kFirst]) / ((kSteps - kFirst) * tau);
    const double exact =
        (continuous_crest(speed, kSteps * tau) - continuous_crest(speed, kFirst * tau)) / ((kSteps - kFirst) * tau);
    if (root()) {
        std::printf("wave: sqrt(g H) = %.1f cm/s, eastward crest speed %.1f cm/s (%+.2f%%), continuous "
                    "problem's crest %.1f cm/s (%+.2f%%); crest at step %d %.0f km, at step %d %.0f km\n",
                    speed, measured, 100.0 * (measured / speed - 1.0), exact, 100.0 * (exact / speed - 1.0), kFirst,
                    xc[kFirst] / 1e5, kSteps, xc[kSteps] / 1e5);
    }
    // The crest on the model runs within 3% of the continuous problem's, whose
    // crest runs 1% ahead of sqrt(g H) (the sideways spreading); a wrong g or
    // depth in the operator, or a lost pass, falls far outside it.
    EXPECT_NEAR(measured / exact, 1.0, 0.03);
    EXPECT_NEAR(exact / speed, 1.0, 0.02);

    // Energy: never above the start, and decaying as the time scheme says
    // for the bump's spectrum (2-D Gaussian, energy density exp(-(kx sx)^2 / 2
    // - (ky sy)^2 / 2)), within a tenth of the predicted loss.
    std::vector<double> pred(kSteps + 1, 0.0), nofilter(kSteps + 1, 0.0);
    double wtot = 0;
    const int nk = 60;
    for (int a = 0; a < nk; ++a) {
        for (int b = 0; b < nk; ++b) {
            const double kx = (a + 0.5) * 4.0 / (kSigmaX * nk), ky = (b + 0.5) * 4.0 / (kSigmaY * nk);
            const double w = std::exp(-0.5 * (kx * kx * kSigmaX * kSigmaX + ky * ky * kSigmaY * kSigmaY));
            const double k = std::sqrt(kx * kx + ky * ky);
            const auto e1 = mode_energy(k, g, depth, tau, c.controglo.fltw, c.controglo.rawf, kSteps);
            const auto e0 = mode_energy(k, g, depth, tau, 0.0, 1.0, kSteps);
            for (int n = 0; n <= kSteps; ++n) pred[n] += w * e1[n], nofilter[n] += w * e0[n];
            wtot += w;
        }
    }
    double top = 0;
    for (int n = 1; n <= kSteps; ++n) top = std::max(top, en[n] / en[0]);
    const double ratio = en[kSteps] / en[0], want = pred[kSteps] / wtot;
    if (root()) {
        std::printf("energy after %d steps: %.4f of the start (time scheme: %.4f, of which the implicit surface "
                    "alone %.4f); largest ratio on the way %.5f\n",
                    kSteps, ratio, want, nofilter[kSteps] / wtot, top);
    }
    EXPECT_LE(top, 1.0 + 1e-3);
    EXPECT_NEAR(1.0 - ratio, 1.0 - want, 0.1 * (1.0 - want));
}
