// The tracer budget on the model itself, 24 ranks: the global case with land,
// winds and flow, prepared by the preparation tool, run by the model's own
// time loop with the budget switched on, its table "data/budget.txt" read
// back. The inventory of heat, salt and CFC that the step keeps changes by
// exactly the source terms the table lists (docs/physics.md):
//  - rigid lid, every source acting (the short calendar, so that the learned
//    correction is updated after 29 steps and the freezing limit acts): the
//    CFC residual over 96 steps is at most 1e-10 of the integrated air-sea
//    flux, with no surface term; heat and salt close at round-off of the
//    inventory on every step and over the run;
//  - free surface: the same, the flux through the moving surface a term of
//    its own that the residual is checked against;
//  - no sources (restoring rates, learned correction and gas transfer set to
//    zero after the start-up, a CFC field given by the temperature): every
//    source term zero but the freezing limit, and the inventories constant
//    to round-off.
// After every step, the halos that the next opening exchange leaves out are
// checked to hold what that exchange would bring.
// One case per program run: each is registered as a test of its own
// (tests/CMakeLists.txt). HC_BUDGET_STEPS, when set, shortens the runs (to
// watch a planted leak fail quickly).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "mpi_fixture.hpp"
#include "comm/comm.hpp"
#include "driver/driver.hpp"
#include "io/io.hpp"
#include "physics/cfc.hpp"
#include "prep.hpp"
#include "start_up.hpp"
#include "util/blowup.hpp"

namespace {

using hc::test::ctx;

// The table: the columns by name, one row of numbers per step.
struct Table {
    std::map<std::string, int> col;
    std::vector<std::vector<double>> rows;
    double at(int r, const std::string& name) const { return rows[r][col.at(name)]; }
    double sum(const std::string& name) const {
        double s = 0;
        for (const auto& row : rows) s += row[col.at(name)];
        return s;
    }
    double max_abs(const std::string& name) const {
        double m = 0;
        for (const auto& row : rows) m = std::fmax(m, std::fabs(row[col.at(name)]));
        return m;
    }
};

Table read_table(const char* path) {
    Table t;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        if (line.rfind("# itf", 0) == 0) {
            std::string name;
            in >> name;  // '#'
            for (int n = 0; in >> name; ++n) t.col[name] = n;
        } else if (!line.empty() && line[0] != '#') {
            std::vector<double> row;
            for (std::string v; in >> v;) row.push_back(std::strtod(v.c_str(), nullptr));
            t.rows.push_back(row);
        }
    }
    return t;
}

int steps(int n) {
    const char* e = std::getenv("HC_BUDGET_STEPS");
    return e ? std::atoi(e) : n;
}

// The halos that the opening exchange leaves to the filter stage (of every
// X2 and of U1, V1, ULF, VLF, SLF, CLF) hold what an exchange brings: the
// fields exchanged once more, in place, are unchanged to the bit. Returns
// the number of values that changed, over all processes.
long halos_not_current(hc::Ctx& c) {
    auto& b = c.bglo;
    hc::Field* f[] = {&b.U2, &b.V2, &b.T2, &b.S2, &b.C2, &b.U1, &b.V1, &b.ULF, &b.VLF, &b.SLF, &b.CLF};
    std::vector<std::vector<double>> before;
    for (hc::Field* x : f) before.emplace_back(x->data(), x->data() + hc::Field::size);
    hc::exchange_fields(c, f, 11);
    long changed = 0;
    for (size_t n = 0; n < before.size(); ++n)
        changed += long(std::memcmp(before[n].data(), f[n]->data(), hc::Field::bytes()) != 0);
    long all = 0;
    MPI_Allreduce(&changed, &all, 1, MPI_LONG, MPI_SUM, c.mpicomm.comm3d);
    return all;
}

// Prepares the global case in DIR, switches the budget on, starts the model
// cold there (fix runs between the start-up and the first step) and runs
// the model's time loop for nsteps; process 0 returns the table.
template <class Fix>
Table run_case(const std::string& dir, int lfsrf, bool short_periods, int nsteps, Fix fix) {
    hc::Ctx& c = ctx();
    static hc::test::RemovesOnPass cleanup;
    int ok = 1;
    if (c.mpicomm.myid == 0) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        cleanup.path = (std::filesystem::current_path() / dir).string();
        prep::Case cs;
        prep::Options o;
        o.out = dir;
        o.short_periods = short_periods;
        o.sets = {{"lfsrf", std::to_string(lfsrf)}, {"mxit", std::to_string(nsteps)}};
        std::string err;
        ok = prep::build_case(o, cs, err) && prep::write_run_directory(cs, err);
        if (!ok) std::printf("%s\n", err.c_str());
        if (ok) ok = std::ofstream(dir + "/work/data/budget.on").good();
    }
    MPI_Bcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD);
    EXPECT_EQ(ok, 1);
    if (!ok) return {};
    EXPECT_EQ(chdir((dir + "/work").c_str()), 0);
    hc::test::start_up(c, true);
    EXPECT_TRUE(c.budget.on);
    fix(c);
    // The model's time loop (hc::run, whose last save ends the program).
    auto& s = c.scaglo;
    s.it0 = s.itf;
    c.fullopt.noutd = hc::NOUTD;
    c.fullopt.wavg = 1.0 / static_cast<double>(static_cast<hc::i32>(hc::NOUTD * s.nday));
    for (s.itf = 1; s.itf <= nsteps; ++s.itf) {
        const hc::Calendar cal = hc::calendar(s.itf, c.controglo.daodt);
        s.days = cal.days;
        s.iyear = cal.iyear;
        s.iday = cal.iday;
        MPI_Barrier(c.mpicomm.comm3d);
        hc::fsglo(c);
        MPI_Barrier(c.mpicomm.comm3d);
        hc::check_blowup(c);
        hc::write_hist(c);
        EXPECT_EQ(halos_not_current(c), 0) << "step " << s.itf;
    }
    std::fflush(c.budget.out);
    MPI_Barrier(MPI_COMM_WORLD);
    Table t;
    if (c.mpicomm.myid == 0) t = read_table("data/budget.txt");
    EXPECT_EQ(chdir("../.."), 0);
    return t;
}

// Round-off of the inventory: a step's residual is far below 1e-16 of it
// (some 1e-18 on this case), a coast face left open for one tracer or a
// land value in a water stencil puts in orders of magnitude more.
constexpr double kStepRoundOff = 1e-16;

// Heat and salt: every step's residual and the run's within round-off of the
// inventory.
void expect_closes(const Table& t, const char* x) {
    const std::string p = std::string(x) + ".";
    const double inv = std::fabs(t.at(0, p + "inventory"));
    for (size_t r = 0; r < t.rows.size(); ++r)
        EXPECT_LE(std::fabs(t.at(int(r), p + "residual")), kStepRoundOff * inv) << x << " step " << r + 1;
    EXPECT_LE(std::fabs(t.sum(p + "residual")), 10 * kStepRoundOff * inv) << x;
}

// CFC from zero: the residual over the run at most 1e-10 of the integrated
// air-sea flux, and no step's residual more than that of its own flux.
void expect_cfc_closes(const Table& t) {
    const double flux = t.sum("C.airsea");
    EXPECT_GT(flux, 0.0);
    EXPECT_LE(std::fabs(t.sum("C.residual")), 1e-10 * flux);
    for (size_t r = 0; r < t.rows.size(); ++r)
        EXPECT_LE(std::fabs(t.at(int(r), "C.residual")), 1e-10 * t.at(int(r), "C.airsea")) << "step " << r + 1;
}

}  // namespace

TEST(TracerBudget, RigidLid) {
    const int n = steps(96);
    const Table t = run_case("budget_rigid", 0, true, n, [](hc::Ctx&) {});
    if (ctx().mpicomm.myid != 0) return;
    ASSERT_EQ(int(t.rows.size()), n);
    expect_cfc_closes(t);
    for (const char* x : {"T", "S", "C"}) EXPECT_EQ(t.max_abs(std::string(x) + ".surface"), 0.0) << x;
    expect_closes(t, "T");
    expect_closes(t, "S");
    // Every source of heat acted, the freezing limit among them (from step 34
    // on, after the first update of the learned correction).
    for (const char* s : {"T.restoring", "T.correction", "T.relaxation", "S.restoring", "S.relaxation"})
        EXPECT_GT(t.max_abs(s), 0.0) << s;
    if (n >= 40) {
        EXPECT_GT(t.max_abs("T.freezing"), 0.0);
    }
}

TEST(TracerBudget, FreeSurface) {
    const int n = steps(96);
    const Table t = run_case("budget_free", 1, true, n, [](hc::Ctx&) {});
    if (ctx().mpicomm.myid != 0) return;
    ASSERT_EQ(int(t.rows.size()), n);
    // The CFC inventory gains what crosses the moving surface besides the
    // air-sea flux: a term of some percent of it, and the residual is
    // checked against it (what the change leaves after the air-sea flux).
    const double surface = t.sum("C.surface");
    EXPECT_GT(std::fabs(surface), 1e-3 * t.sum("C.airsea"));
    EXPECT_LE(std::fabs((t.sum("C.change") - t.sum("C.airsea")) - surface), 1e-10 * t.sum("C.airsea"));
    expect_cfc_closes(t);
    expect_closes(t, "T");
    expect_closes(t, "S");
    EXPECT_GT(t.max_abs("T.surface"), 0.0);
    EXPECT_GT(t.max_abs("S.surface"), 0.0);
}

TEST(TracerBudget, SourcesOff) {
    const int n = steps(48);
    const Table t = run_case("budget_off", 0, false, n, [](hc::Ctx& c) {
        c.nudging.T_NUDGE.fill(0.0);
        c.nudging.S_NUDGE.fill(0.0);
        c.nudging.HMEAN_NUDGE.fill(0.0);
        c.climatglo.QAVG.fill(0.0);
        hc::cfc_first_call(c);
        c.cfc.XKW.fill(0.0);
        // A CFC field that is not zero: the temperature's.
        std::memcpy(c.bglo.C1.data(), c.bglo.T1.data(), hc::Field::bytes());
        std::memcpy(c.bglo.C2.data(), c.bglo.T2.data(), hc::Field::bytes());
        std::memcpy(c.bglo.CLF.data(), c.bglo.TLF.data(), hc::Field::bytes());
    });
    if (ctx().mpicomm.myid != 0) return;
    ASSERT_EQ(int(t.rows.size()), n);
    for (const char* s : {"T.surface", "T.restoring", "T.correction", "T.relaxation", "T.open", "S.surface",
                          "S.restoring", "S.relaxation", "S.open", "C.surface", "C.airsea", "C.open"})
        EXPECT_EQ(t.max_abs(s), 0.0) << s;
    // Constant to round-off: what changes the heat is the freezing limit alone.
    for (const char* x : {"T", "S", "C"}) {
        const std::string p = std::string(x) + ".";
        const double inv = std::fabs(t.at(0, p + "inventory"));
        const double frz = x[0] == 'T' ? t.sum("T.freezing") : 0.0;
        EXPECT_LE(std::fabs(t.sum(p + "change") - frz), 10 * kStepRoundOff * inv) << x;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const double f = x[0] == 'T' ? t.at(int(r), "T.freezing") : 0.0;
            EXPECT_LE(std::fabs(t.at(int(r), p + "change") - f), kStepRoundOff * inv) << x << " step " << r + 1;
        }
    }
}
