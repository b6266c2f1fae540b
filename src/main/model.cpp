#include "main/model.hpp"

#include <cblas.h>

#include <limits>
#include <string>

#include "comm/comm.hpp"
#include "driver/budget.hpp"
#include "driver/driver.hpp"
#include "driver/probe.hpp"
#include "io/io.hpp"
#include "io/log.hpp"
#include "solver/solver.hpp"
#include "util/blowup.hpp"
#include "util/format.hpp"
#include "util/rawfile.hpp"

namespace hc {

void init(Ctx& c) {
    // The model runs one thread per process: the BLAS computes on the
    // caller's thread (the pthread build of OpenBLAS would otherwise hand
    // parts of a product to its worker threads, one per core, contending
    // with the other 23 processes). Set before the first BLAS call.
    openblas_set_num_threads(1);
    init_comm(c);
    mpi_grid_gen(c);
    init_io(c);
    // What a killed save left in data/ is put right before anything reads or
    // writes the restart set.
    if (!settle_restart_files(c)) {
        if (c.mpicomm.myid == 0) fmt::out(" restart files in data/ not usable; run stopped");
        stop_run(c);
    }
    set_up(c);
}

void set_up(Ctx& c, bool cold) {
    set_windmix(c);
    set_rundata(c);
    if (cold) c.controglo.lrstrt = 0;
    set_zkb(c);
    set_surfwinds(c);
    set_area(c);
    set_ts_nudging(c);
    set_lateral_mixing(c);
    set_extra_vertical_eddy_viscosity(c);
    init_solver(c);
    set_seasonal_data(c);
    write_topo(c);
    eliminate_spurious_values(c);
    open_budget(c);
    // The state was just set: the first step's opening exchange brings every
    // field's halo.
    c.openwork.halos_current = false;
}

Calendar calendar(i32 itf, double daodt) {
    Calendar k{};
    k.days = itf / daodt;
    double x = k.days / 360.0;
    int n = static_cast<int>(x + 9.999999747378752e-05);  // 1.0e-4 in single precision
    k.iyear = n + 1;
    k.iday = static_cast<int>((x - n) * 360.0 + 0.10000000149011612);  // 0.1 in single precision
    return k;
}

void run(Ctx& c) {
    auto& s = c.scaglo;
    auto& t = c.timer.t;
    if (c.mpicomm.myid == 0) fmt::out((fmt::Line() << "mxit,itf,days" << c.controglo.mxit << s.itf << s.days).str());
    s.it0 = s.itf;
    c.fullopt.noutd = NOUTD;
    c.fullopt.wavg = 1.0 / static_cast<double>(static_cast<i32>(NOUTD * s.nday));
    for (int n = 1; n <= 10; ++n) t(n) = 0.0;
    t(Timer::kLoopMark) = MPI_Wtime();

    // A run makes mxit steps. A restarted run goes on counting from the step
    // its restart set was written at, so its calendar (the CFC record, the
    // monthly correction and its ten-year rule, the names of the history
    // files, the backups) continues the run it restarts; a cold start counts
    // from 1.
    const i32 mxit = c.controglo.mxit;
    if (mxit >= 1 && s.it0 > std::numeric_limits<i32>::max() - mxit) {
        if (c.mpicomm.myid == 0)
            fmt::out((fmt::Line() << "mxit =" << mxit << "steps after step" << s.it0
                                  << "go past the step counter's range; run stopped")
                         .str());
        stop_run(c);
    }
    s.itf = s.it0 + 1;
    if (mxit >= 1) {
        while (s.itf <= s.it0 + mxit) {
            double now = MPI_Wtime();
            t(Timer::kLoopTime) = t(Timer::kLoopTime) - t(Timer::kLoopMark) + now;
            t(Timer::kLoopMark) = MPI_Wtime();
            Calendar k = calendar(s.itf, c.controglo.daodt);
            s.days = k.days;
            s.iyear = k.iyear;
            s.iday = k.iday;
            MPI_Barrier(c.mpicomm.comm3d);
            fsglo(c);
            MPI_Barrier(c.mpicomm.comm3d);
            check_blowup(c);
            probe_step(c, StepPoint::kStepEnd);
            write_hist(c);
            if (restart(c)) return;
            s.itf = s.itf + 1;
        }
        return;
    }
    t(Timer::kLoopTime) = t(Timer::kLoopTime) - t(Timer::kLoopMark) + MPI_Wtime();
    const RawPart rec{c.timer.t.data(), decltype(c.timer.t)::bytes()};
    write_raw_record(std::string("data/timer") + c.grdglo.name, &rec, 1);
}

void finalize(Ctx& c) {
    if (c.solver.close != nullptr) c.solver.close(c);
    if (c.budget.out) std::fclose(c.budget.out);
    c.mpicomm.ierr = MPI_Finalize();
}

}  // namespace hc
