// The surface-pressure solvers' own state: the choice of solver, BiCGStab's
// pass report and shared memory, and the marching solver's copies of its
// process row and relay buffers. Only src/solver reads and writes it; the
// context (var/state.hpp) holds one of each, and this header uses nothing
// above var/types.hpp so that it can.
#pragma once

#include <mpi.h>

#include <cstdint>

#include "solver/channel.hpp"
#include "var/types.hpp"

namespace hc {

struct Ctx;

// The surface-pressure solver of the run, chosen once by init_solver from
// lsolver (surface_solver); with none chosen the step solves nothing and X
// stays as it is.
struct SurfaceSolver {
    // Builds or reads what the solver needs, and names it on standard output.
    void (*init)(Ctx& c) = nullptr;
    // X of block sevp from its S: rep, or p_bicgstab_le on block bicg.
    void (*solve)(Ctx& c) = nullptr;
    // The latest solve's line of the per-process log, if it has one; due:
    // the step logs its passes.
    void (*log)(Ctx& c, bool due) = nullptr;
    // Gives back what init opened (shared memory).
    void (*close)(Ctx& c) = nullptr;
};

// Words (8 bytes) of a process's part of the memory BiCGStab's processes
// share: a line of kShareHead (the counter of the sums, two sets of two
// values, the counter of the operator's exchanges, the counter of a grouped
// solve's hand-over), then two sets of the four edge lines of the vector its
// neighbours read (the columns 2 and 81 and the rows 2 and 49 of the
// interior). The processes' slots for the hand-over follow the 24 parts.
inline constexpr int kShareHead = 8;
inline constexpr int kShareEdges = 2 * NYI + 2 * NXI;
inline constexpr int kSharePart = kShareHead + 2 * kShareEdges;

// The most tiles one process solves BiCGStab for: its own and those of the
// processes that share its processor and sleep through the solve.
inline constexpr int kGroupMax = 4;

// The planes of a tile of another process of the group: its operator,
// preconditioner and right-hand side, taken at the start of every solve, and
// its iterate and work planes, taken then and handed back at the end.
struct Bicgtile {
    IPlane AB{"grp_AB"}, AL{"grp_AL"}, AC{"grp_AC"}, AR{"grp_AR"};
    Mat<double, NXI, NYI + 1> AT{"grp_AT"};
    IPlane cb{"grp_cb"}, cl{"grp_cl"}, cc{"grp_cc"}, cr{"grp_cr"}, ct{"grp_ct"};
    IPlane S{"grp_S"};
    Plane X{"grp_X"}, r{"grp_r"}, rhat{"grp_rhat"}, p{"grp_p"}, v{"grp_v"}, s{"grp_s"}, t{"grp_t"}, y{"grp_y"},
        z{"grp_z"};
};

struct Bicgwork {
    // Passes of the latest solve (restarts included) and whether it had to
    // restart after a breakdown; the solver's line of the per-process log.
    i32 passes = 0;
    i32 restarted = 0;
    // Where all the processes of comm3d share memory (open_bicg_share): the
    // inner products' sums and the operator's halo lines go through it, a
    // part of kSharePart words a process, instead of all-reduces and
    // transfers, each kind a channel of its own; rank is this process's
    // place in comm3d. memory is null where they share none.
    MPI_Win win = MPI_WIN_NULL;
    std::uint64_t* memory = nullptr;
    int rank = 0;
    ShareChannel sums, exchanges;
    // The group of processes this one belongs to (open_bicg_share): the
    // processes bound to one processor, more than it has, solve as one. The
    // first of the group (its lead) makes the iteration for the tiles of all
    // of them, in comm3d ranks group[0..ngroup-1]; the others hand their
    // planes over through the shared memory (their slots) and sleep until it
    // hands them back (the channel handoff). A process alone is its own
    // group. neighbours[g] are group[g]'s east, west, north and south.
    int group[kGroupMax] = {};
    int ngroup = 1;
    int neighbours[kGroupMax][4] = {};
    ShareChannel handoff;
    Bicgtile tile[kGroupMax - 1];
};

// The marching solver's copies of the other three tiles of its process row,
// so that each process marches the whole row itself and a sub-block needs no
// transfer within the row but its corrected rows (docs/solvers.md); the other
// tiles' slabs serve where the row's processes share no memory. Tile q of the
// row (tile column q, the rank in commx) is at tile[q]; the process's own
// tile stays in block sevp and its slot here is unused.
struct Marchtile {
    // Fixed with the influence matrices (build_marching_matrices).
    IPlane AL{"row_AL"}, AB{"row_AB"}, AC{"row_AC"}, AR{"row_AR"};
    Mat<double, NXI, 49> AT{"row_AT"};
    RinvSlabs RINV{"row_RINV"};
    Rinv1Slabs RINV1{"row_RINV1"};
    // Taken at the start of every solve, and the solve's work.
    IPlane S{"row_S"};
    Plane X{"row_X"};
    Mat<double, NX, 12> DUM0{"row_DUM0"};
    Vec<double, NX> evpe{"row_evpe"};
};
struct Marchwork {
    Marchtile tile[NPROC_COLS];
    // S and X of every tile of the row, gathered at the start of a solve.
    Vec<double, NXI * NYI + NX * NY> send{"march_send"};
    Arr<double, Rg<1, NXI * NYI + NX * NY>, Rg<0, NPROC_COLS - 1>> recv{"march_recv"};
    // The halo row of every tile of the row handed between process rows.
    Mat<double, NX, NPROC_COLS> relay{"march_relay"};
    // The six shares' products of one influence-matrix correction.
    Mat<double, NX, NPROC_ROWS> part{"part"};
    // Where the four processes of the row share memory (open_row_share):
    // each corrects its own tile and the row's corrected rows pass through
    // share_rows (two sets of four rows of NX), each process announcing its
    // row on the channel, whose counters lie a cache line apart. share_rows
    // is null where they do not; every process then corrects all four tiles
    // itself. share_state (two sets of the four tiles' S and X, as send
    // holds them) takes the place of the gather at the start of a solve;
    // both kinds are messages of the one channel.
    MPI_Win share_win = MPI_WIN_NULL;
    double* share_rows = nullptr;
    double* share_state = nullptr;
    ShareChannel channel;
};

}  // namespace hc
