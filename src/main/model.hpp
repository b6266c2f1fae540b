// The main program: start-up, time loop, calendar, wall-clock slots, stop.
#pragma once

#include "util/fp_mode.hpp"
#include "var/state.hpp"

namespace hc {

void init(Ctx& c);
// The part of init after the process grid, the log and the restart files:
// configuration, grid, coefficients, solver, state, budget switch. With cold
// set the run starts cold whatever the configuration says (for test programs
// that prepare a run directory).
void set_up(Ctx& c, bool cold = false);
void run(Ctx& c);
void finalize(Ctx& c);

// The calendar of step itf: days, year (from 1) and day of the 360-day year.
struct Calendar {
    double days;
    i32 iyear;
    i32 iday;
};
Calendar calendar(i32 itf, double daodt);

}  // namespace hc
