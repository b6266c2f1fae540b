// The step's own work areas: the face interpolation's work array, the
// level loop's line buffers and the tracer budget. Only src/driver uses them
// (src/main closes the budget's file); the context (var/state.hpp) holds one
// of each, and this header uses nothing above var/types.hpp so that it can.
#pragma once

#include <cstdio>
#include <vector>

#include "var/types.hpp"

namespace hc {

// Work array of the face interpolation, persistent between steps.
struct Cgridwork {
    Field SCR1{"SCR1"};
};

// Whether the last filter stage left the halos of U1, V1, ULF, VLF, SLF,
// CLF and of every X2 as the opening exchange would make them (it filtered
// them from X2 just exchanged): false until a step's filter stage has run,
// so the first step of a run exchanges all sixteen fields.
struct Openwork {
    bool halos_current = false;
};

// The lines beyond the halo that the level loop reads from the neighbours,
// of all levels at once: per level, slot 1 the pressure differences (XP
// column or YP row), slots 2..6 the X2 lines of U, V, S, T, C. Send buffers
// hold this tile's lines, receive buffers the neighbour's. West: columns sent
// west (XP column 2, X2 column 3), received from the east; east: columns 80
// sent east, received from the west; south: rows sent south (YP row 2, X2
// row 3), received from the north; north: rows 48 sent north, received from
// the south.
inline constexpr int NLEVEL_LINES = 6;

struct Levelwork {
    using Cols = Arr<double, Rg<1, NY>, Rg<1, NLEVEL_LINES>, Rg<1, KM>>;
    using Rows = Arr<double, Rg<1, NX>, Rg<1, NLEVEL_LINES>, Rg<1, KM>>;
    Cols west_s{"west_s"}, west_r{"west_r"}, east_s{"east_s"}, east_r{"east_r"};
    Rows south_s{"south_s"}, south_r{"south_r"}, north_s{"north_s"}, north_r{"north_r"};
    // While the level loop runs: it filters the tracers' rows 2..filter_last
    // of levels 2..KM as it updates them (0: it filters none), and keeps in
    // keep (S, T, C) the filtered level n of the level it updated last as it
    // was before, for the vertical fluxes of the level below.
    // filter_bad: a value not finite among the rows filtered.
    int filter_last = 0;
    bool filter_bad = false;
    Box<double, NX, NY, 3> keep{"keep"};
};

// The tracer budget (src/driver/budget.cpp, docs/physics.md): on for the
// whole run when "data/budget.on" exists at start-up, and then the only
// owner of memory of its own (allocated at start-up); off, it holds nothing.
// For heat (T), salt (S) and CFC (C): the step's source terms of the kept
// inventory and the copies of the levels they are measured against.
inline constexpr int NBUDGET_TRACERS = 3;
enum BudgetTerm : int { kInventory, kChange, kSurface, kAirSea, kRestoring, kFreezing, kCorrection, kRelaxation,
                        kOpen, kResidual, NBUDGET_TERMS };
struct Budget {
    bool on = false;
    bool have_last = false;
    double w1 = 0, w2 = 0;  // weights of X1 and XLF in the kept inventory
    // X1 and XLF of T, S, C as the last step left them (six fields).
    std::vector<double> last;
    // Level 1 of one field before a surface stage; the warming of the
    // freezing limit; row 49 of T2, S2, C2 (all levels) before the open boundary.
    std::vector<double> plane, warming, row;
    double term[NBUDGET_TRACERS][NBUDGET_TERMS] = {};
    std::FILE* out = nullptr;  // "data/budget.txt", process 0
};

}  // namespace hc
