// Selection of the surface-pressure solver at start-up.
#include "comm/comm.hpp"
#include "io/io.hpp"
#include "io/log.hpp"
#include "solver/solver.hpp"
#include "util/format.hpp"

namespace hc {

namespace {

void init_marching(Ctx& c) {
    const bool root = c.mpicomm.myid == 0;
    if (root) fmt::out((fmt::Line() << "evp solver").str());
    // Nothing is read for the marching solver: its coefficients (closed
    // faces as a thin sheet of the surface layer, so that every marched
    // row has a north coefficient) and influence matrices are built from
    // the grid.
    const double t0 = MPI_Wtime();
    build_surface_pressure_operator(c, true);
    build_marching_matrices(c);
    const double t1 = MPI_Wtime();
    if (root) fmt::out("marching solver: influence matrices built in " + fmt::F(t1 - t0, 8, 2) + " s");
}

void solve_marching(Ctx& c) {
    auto& e = c.sevp;
    // The marching result does not depend on the X it starts from, but its
    // round-off scales with it (the rows it starts from are marched through
    // the polar sub-blocks): from the previous pass's X, some thousand times
    // the solution a later pass seeks, that error alone was a few 1e-3 cm/s
    // on closed faces. Each solve starts from zero.
    e.X.fill(0.0);
    rep(c, e.AL, e.AB, e.AC, e.AR, e.AT, e.RINV, e.RINV1, e.DUM0, e.evpq, e.evpe, e.evpg, e.S, e.X, e.IE);
}

void init_bicgstab(Ctx& c) {
    if (c.mpicomm.myid == 0) fmt::out((fmt::Line() << "bi-cgstab solver").str());
    rdnc_evp(c);
    open_bicg_share(c);
}

void solve_bicgstab(Ctx& c) {
    auto& e = c.sevp;
    auto& b = c.bicg;
    p_bicgstab_le(c, e.AB, e.AL, e.AC, e.AR, e.AT, e.S, e.X, e.cb, e.cl, e.cc, e.cr, e.ct, b.bicg_r, b.bicg_rhat,
                  b.bicg_p, b.bicg_v, b.bicg_s, b.bicg_t, b.bicg_y, b.bicg_z);
}

// The passes of the latest solve, on the steps whose passes are logged and
// after any restart.
void log_bicgstab(Ctx& c, bool due) {
    const bool restarted = c.bicgwork.restarted != 0;
    if (restarted || due) {
        log_line(c, " bi-cgstab passes=" + fmt::I(c.bicgwork.passes, 6) +
                        (restarted ? " (restarted once after a breakdown)" : ""));
    }
}

}  // namespace

SurfaceSolver surface_solver(i32 lsolver) {
    switch (lsolver) {
        case 1:
            return {init_marching, solve_marching, nullptr, close_row_share};
        case 2:
            return {init_bicgstab, solve_bicgstab, log_bicgstab, close_bicg_share};
        default:
            return {};
    }
}

void init_solver(Ctx& c) {
    c.solver = surface_solver(c.controglo.lsolver);
    if (c.solver.init == nullptr) {
        if (c.mpicomm.myid == 0)
            fmt::out((fmt::Line() << "lsolver=" << c.controglo.lsolver << " (incorrect solver)").str());
        stop_run(c);
    }
    c.solver.init(c);
}

}  // namespace hc
