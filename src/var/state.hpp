// The model's state blocks and the context object that holds them.
//
// Each process holds exactly one Ctx for the whole run (made once at start-up,
// zero in every member), and every procedure reaches the blocks through it.
// Members keep the order, types, shapes and index ranges of the model's
// storage areas; arrays are first-index-fastest and contiguous, so the halo
// datatypes stride through them (82 between rows, 4100 between levels) and the
// raw records write them as they lie in memory.
//
// This header declares the system's state: the blocks the subsystems share
// and read one another's results through. Work areas that only one subsystem
// uses (its buffers, its persistent work, its shared-memory windows) are
// declared in that subsystem's work.hpp (comm, driver, io, physics, solver);
// those headers use only var/types.hpp, and this one includes them so that
// the context can hold one of each (docs/foundation.md).
#pragma once

#include <mpi.h>

#include <cstdio>

#include "comm/work.hpp"
#include "driver/work.hpp"
#include "filter/work.hpp"
#include "io/work.hpp"
#include "physics/work.hpp"
#include "solver/work.hpp"
#include "var/types.hpp"

namespace hc {

// bglo: the prognostic fields.
struct Bglo {
    Field RHO{"RHO"};
    Plane PX{"PX"};
    Plane PY{"PY"};
    Field U1{"U1"};
    Field U2{"U2"};
    Field V1{"V1"};
    Field V2{"V2"};
    Field S1{"S1"};
    Field S2{"S2"};
    Field T1{"T1"};
    Field T2{"T2"};
    Plane P0{"P0"};
    Field P{"P"};
    Field ULF{"ULF"};
    Field VLF{"VLF"};
    Field SLF{"SLF"};
    Field TLF{"TLF"};
    IField39 EV{"EV"};
    IField39 HV{"HV"};
    Vec<double, NYI> F{"F"};
    Vec<double, NYI> TANPHI{"TANPHI"};
    Field C1{"C1"};
    Field C2{"C2"};
    Field CLF{"CLF"};
};

// cgridglo: face velocities of the C grid.
struct Cgridglo {
    Field U{"U"};
    Field V{"V"};
    FieldW W{"W"};
};

// bathyglo: bottom level and masks (16-bit), 1 on water or an open face.
struct Bathyglo {
    Mat<i16, NX, NY> KB{"KB"};
    Arr<i16, Rg<0, 83>, Rg<1, NY>> IU0{"IU0"};
    Arr<i16, Rg<1, NX>, Rg<0, 50>> IV0{"IV0"};
    Box<i16, NX, NY, KM> IN{"IN"};
    Arr<i16, Rg<0, 83>, Rg<1, NY>, Rg<1, KM>> IU{"IU"};
    Arr<i16, Rg<1, NX>, Rg<0, 50>, Rg<1, KM>> IV{"IV"};
    Box<i16, NX, NY, KMP1> IW{"IW"};
};

// zfsglo: the vertical grid.
struct Zfsglo {
    Vec<double, NZT> Z{"Z"};
    Vec<double, KM> ODZ{"ODZ"};
    Vec<double, KMP1> ODZW{"ODZW"};
};

// metricglo: horizontal metrics per tile row (50), face row (49) or column (82).
struct Metricglo {
    Vec<double, KM> A{"A"};
    Vec<double, NY> y{"y"};
    Vec<double, NY> yv{"yv"};
    Vec<double, NY> yvdeg{"yvdeg"};
    Vec<double, NY> YDEG{"YDEG"};
    Vec<double, NX> XDEG{"XDEG"};
    Vec<double, NY> cs{"cs"};
    Vec<double, NY - 1> CSV{"CSV"};
    Vec<double, NY> OCS{"OCS"};
    Vec<double, NY - 1> ocsv{"ocsv"};
    Vec<double, NY> DX{"DX"};
    Vec<double, NY - 1> dxv{"dxv"};
    Vec<double, NY> ODX{"ODX"};
    Vec<double, NY - 1> odxv{"odxv"};
    Vec<double, NY> DY{"DY"};
    Vec<double, NY - 1> dyv{"dyv"};
    Vec<double, NY> ODY{"ODY"};
    Vec<double, NY - 1> ODYV{"ODYV"};
};

// controglo: run parameters and four scalars of the restart set.
struct Controglo {
    double evap = 0, qsum = 0, olde = 0, oldq = 0;
    double dt = 0, tlz = 0, b = 0, g = 0, dm0 = 0, de0 = 0, dmz0 = 0, rzmx = 0, drag = 0, fltw = 0, daodt = 0;
    i32 ktrm = 0, mvi = 0, mxit = 0, isav = 0, mxsav = 0, lrstrt = 0, lopen = 0, lmovi = 0, lfsrf = 0, lsolver = 0;
    double rawf = 0;
    i32 lprecon = 0;
};

// scaglo: run-wide scalars and the calendar.
struct Scaglo {
    double odt = 0, prn = 0, days = 0, orzmx = 0, ofltw = 0, qfac = 0;
    i32 iday = 0, iyear = 0, itf = 0, it0 = 0, nday = 0;
    i32 nwet = 0;  // global number of wet surface points (derived by set_surfwinds)
};

// title: case name and description.
struct Title {
    Text<5> case_;
    Text<63> describ;
};

// climatglo: climatology and the learned surface flux correction.
struct Climatglo {
    IPlane TNUDGE{"TNUDGE"};
    IMonthly QAVG{"QAVG"};
    Arr<double, Rg<1, NX>, Rg<1, NY>, Rg<1, KM>, Rg<1, NMONTH>> TCLIS{"TCLIS"};
    Arr<double, Rg<1, NX>, Rg<1, NY>, Rg<1, KM>, Rg<1, NMONTH>> SCLIS{"SCLIS"};
    Vec<i32, NMONTH> NSOMBO{"NSOMBO"};
    Field TCLIM{"TCLIM"};
    Field SCLIM{"SCLIM"};
};

// klimatglo: month interpolation of the current step.
struct Klimatglo {
    double wnext = 0, wthis = 0;
    i32 mnext = 0, mthis = 0;
};

// nudging: relaxation rates.
struct Nudging {
    FieldW HMEAN_NUDGE{"HMEAN_NUDGE"};
    Plane T_NUDGE{"T_NUDGE"};
    Plane S_NUDGE{"S_NUDGE"};
};

// windsglo: monthly wind stress, interior-only, month last.
struct Windsglo {
    IMonthly TAUX{"TAUX"};
    IMonthly TAUY{"TAUY"};
};

// windmxglo: background vertical mixing at the 39 interfaces.
struct Windmxglo {
    Vec<double, KMM1> vbk{"vbk"};
    Vec<double, KMM1> hbk{"hbk"};
};

// tauglo: extra vertical viscosity at the interior interfaces.
struct Tauglo {
    IField39 ADD{"ADD"};
};

// filterglo: lateral viscosities.
struct Filterglo {
    Field DMX{"DMX"};
    Field DMY{"DMY"};
};

// scratchglo: shared work space, 42 planes of 82 x 50.
struct Scratchglo {
    Box<double, NX, NY, NSCR> SCR{"SCR"};
};

// timer: ten wall-clock slots; also the record of the timer file. The
// slots by name: t(Timer::kStepComm) is slot 3; slot 2 is not used (stays 0).
struct Timer {
    static constexpr int kLoopTime = 1;   // the time loop, accumulated
    static constexpr int kStepComm = 3;   // communication inside the step, accumulated
    static constexpr int kElliptic = 4;   // the step's elliptic phase, accumulated
    static constexpr int kMarchComm = 5;  // communication inside the marching solver, accumulated
    static constexpr int kSolveTime = 6;  // the latest solve's duration, logged
    static constexpr int kSolveMark = 7;  // start mark of a solve
    static constexpr int kMarchMark = 8;  // mark inside the marching solver
    static constexpr int kPhaseMark = 9;  // start mark of a timed phase of the step
    static constexpr int kLoopMark = 10;  // mark of the time loop
    Vec<double, 10> t{"timer"};
};

// fullopt: averaging period and per-step averaging weight.
struct Fullopt {
    i32 noutd = 0;
    double wavg = 0;
};

// flxglo: face fluxes of one level, for U, V, S, T, C in this order.
struct FluxSet {
    Arr<double, Rg<1, 81>, Rg<1, NYI>> XX;
    Arr<double, Rg<1, NXI>, Rg<1, 49>> XY;
    Arr<double, Rg<1, NXI>, Rg<1, NYI>, Rg<1, 2>> XZ;
    explicit FluxSet(const char* x, const char* y, const char* z) : XX(x), XY(y), XZ(z) {}
};
struct Flxglo {
    FluxSet U{"UX", "UY", "UZ"};
    FluxSet V{"VX", "VY", "VZ"};
    FluxSet S{"SX", "SY", "SZ"};
    FluxSet T{"TX", "TY", "TZ"};
    FluxSet C{"CFCX", "CFCY", "CFCZ"};
};

// blank: face pressure differences and per-level viscosity copies.
struct Blank {
    Arr<double, Rg<0, 82>, Rg<1, NY>> XP{"XP"};
    Arr<double, Rg<1, NX>, Rg<0, 50>> YP{"YP"};
    Arr<double, Rg<1, 81>, Rg<1, NY>> DHX{"DHX"};
    Arr<double, Rg<1, NX>, Rg<1, 49>> DHY{"DHY"};
};

// sevp: the surface-pressure system and the marching solver's storage.
// A residual row of 320 entries is cut into six shares of 54 (the last
// padded with zeros, so evpg carries 4 zero entries after the 320 of the
// row). An influence matrix of sub-block m maps share r of a residual row to
// the 82 points of a tile row by its 54 x 82 slab (m, r); a process holds,
// for its own tile columns, the slabs of every share of the sub-blocks its
// process row marches: RINV(:, :, r, h) of sub-block 12 p + h, RINV1(:, :, r,
// l) of sub-block 12 p + l (l = 0: the last one of the process row below;
// slabs of sub-blocks 0 and 72 are zero and unused).
struct Sevp {
    RinvSlabs RINV{"RINV"};
    Rinv1Slabs RINV1{"RINV1"};
    Mat<double, NX, 12> DUM0{"DUM0"};
    EvpqRow evpq{"evpq"};
    Vec<double, NX> evpe{"evpe"};
    EvpgRow evpg{"evpg"};
    Plane X{"X"};
    IPlane AL{"AL"};
    IPlane AB{"AB"};
    IPlane AC{"AC"};
    IPlane AR{"AR"};
    Mat<double, NXI, 49> AT{"AT"};
    IPlane S{"S"};
    Vec<i32, 12> IE{"IE"};
    IPlane cl{"cl"};
    IPlane cb{"cb"};
    IPlane cc{"cc"};
    IPlane cr{"cr"};
    IPlane ct{"ct"};
};

// bicg: the BiCGStab work vectors.
struct Bicg {
    Plane bicg_r{"bicg_r"};
    Plane bicg_rhat{"bicg_rhat"};
    Plane bicg_p{"bicg_p"};
    Plane bicg_v{"bicg_v"};
    Plane bicg_s{"bicg_s"};
    Plane bicg_t{"bicg_t"};
    Plane bicg_y{"bicg_y"};
    Plane bicg_z{"bicg_z"};
};

// histavg: the twelve running means of the history files.
struct Histavg {
    Field PAVG{"PAVG"};
    Field UAVG{"UAVG"};
    Field VAVG{"VAVG"};
    Field TAVG{"TAVG"};
    Field CFCAVG{"CFCAVG"};
    Field SAVG{"SAVG"};
    FieldW WCAVG{"WCAVG"};
    FieldW EVAVG{"EVAVG"};
    FieldW HVAVG{"HVAVG"};
    Field DMXAVG{"DMXAVG"};
    Field DMYAVG{"DMYAVG"};
    Field RHOAVG{"RHOAVG"};
    // The means a stage of this step has added while it had the fields at
    // hand (bits, see means_accumulate); the history call after the step
    // adds the others and clears them.
    i32 added = 0;
};

// tavgglo: six planes carried through the restart set only.
struct Tavgglo {
    Plane pbar{"pbar"};
    Plane pvar{"pvar"};
    Plane xbar{"xbar"};
    Plane ucli{"ucli"};
    Plane vcli{"vcli"};
    Plane rmsv{"rmsv"};
};

// bred: the bred-vector switch, window and target norms.
struct Bred {
    i32 lbred = 0;
    Mat<i16, NXI, NYI> IBRED{"IBRED"};
    double ke1norm = 0, ke2norm = 0, kelnorm = 0;
};

// mpicomm: communicators, ranks, neighbours, datatypes, face-row bounds.
// The handles are the C binding's types; their order is the block's.
struct Mpicomm {
    MPI_Comm comm3d = MPI_COMM_NULL, comm2d = MPI_COMM_NULL, commx = MPI_COMM_NULL, commy = MPI_COMM_NULL;
    i32 myid = 0, myidx = 0, myidy = 0;
    i32 inorth = 0, ieast = 0, isouth = 0, iwest = 0;
    MPI_Datatype col3d = MPI_DATATYPE_NULL, row3d = MPI_DATATYPE_NULL, col2d = MPI_DATATYPE_NULL,
                 row2d = MPI_DATATYPE_NULL;
    MPI_Datatype col2d_in = MPI_DATATYPE_NULL;  // the 48 interior points of a plane's column
    i32 jbeg = 0, jend = 0;
    i32 ierr = 0;
    Vec<i32, 14> NPX{"NPX"};
    Vec<i32, 14> NPY{"NPY"};
    MPI_Status istatus{};
};

// mpi_vtype: the eight halo datatypes vtype(1..8).
struct MpiVtype {
    MPI_Datatype vtype[9] = {};  // vtype[1..8]; [0] unused
};

// grdglo: the 7-character tile name, e.g. 002_005.
struct Grdglo {
    char name[8] = {};
};

// pnetcdf, pnetcdf2: file slab vectors, fastest dimension first, from 1.
struct Pnetcdf {
    Vec<i64, 6> NN{"NN"};
    Vec<i64, 3> nst3{"nst3"};
    Vec<i64, 3> ncn3{"ncn3"};
    Vec<i64, 3> nstm{"nstm"};
    Vec<i64, 3> ncnm{"ncnm"};
    Vec<i64, 2> nst2{"nst2"};
    Vec<i64, 2> ncn2{"ncn2"};
    Vec<i64, 2> ione{"ione"};
};
struct Pnetcdf2 {
    Vec<i64, 3> fst3{"fst3"};
    Vec<i64, 3> fcn3{"fcn3"};
    Vec<i64, 3> fstm{"fstm"};
    Vec<i64, 3> fcnm{"fcnm"};
    Vec<i64, 2> fst2{"fst2"};
    Vec<i64, 2> fcn2{"fcn2"};
    Vec<i64, 3> fcnw{"fcnw"};
};

// Location pairs of the latest rangerle: (i, j) of the minimum and maximum.
struct Ranger {
    i32 ijlo[2] = {0, 0};
    i32 ijhi[2] = {0, 0};
};

// What the time filter found in the unfiltered new level it reads (the
// interior of U2, V2, T2, S2 and C2): the blow-up check after the step takes
// it instead of reading those fields once more, and clears `seen`.
struct Newlevel {
    i32 seen = 0;
    i32 nonfinite = 0;
};

// Per-process log and process-wide I/O handles.
struct Iostate {
    std::FILE* log = nullptr;  // "data/glo" + tile name, open for the whole run
};

// The one context object of a process: every state block, reached by every
// procedure, and each subsystem's own work areas. Allocate it once (it is
// large) and never copy it.
struct Ctx {
    Bglo bglo;
    Cgridglo cgridglo;
    Bathyglo bathyglo;
    Zfsglo zfsglo;
    Metricglo metricglo;
    Controglo controglo;
    Scaglo scaglo;
    Title title;
    Climatglo climatglo;
    Klimatglo klimatglo;
    Nudging nudging;
    Windsglo windsglo;
    Windmxglo windmxglo;
    Tauglo tauglo;
    Filterglo filterglo;
    Scratchglo scratchglo;
    Timer timer;
    Fullopt fullopt;
    Flxglo flxglo;
    Blank blank;
    Sevp sevp;
    Bicg bicg;
    Histavg histavg;
    Tavgglo tavgglo;
    Bred bred;
    Mpicomm mpicomm;
    MpiVtype mpi_vtype;
    Grdglo grdglo;
    Pnetcdf pnetcdf;
    Pnetcdf2 pnetcdf2;
    Ranger ranger;
    Newlevel newlevel;
    Iostate io;

    // Each subsystem's own, declared in its work.hpp.
    Peri peri;               // comm
    Groupwork groupwork;     // comm
    Cgridwork cgridwork;     // driver
    Levelwork levelwork;     // driver
    Openwork openwork;       // driver
    Budget budget;           // driver
    Filterwork filterwork;   // filter
    Cfcstate cfc;            // physics
    SurfaceSolver solver;    // solver
    Bicgwork bicgwork;       // solver
    Marchwork marchwork;     // solver
    Bredwork bredwork;       // io
    Outwork outwork;         // io
    Statereadbuf stateread;  // io

    Ctx() = default;
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;

    // The context is some 140 MB a process: it is kept in memory of 2 MB pages
    // where the system grants them, so that zeroing it at start-up takes one
    // page fault per 2 MB instead of per 4 KB (24 processes zeroing 3.3 GB in
    // 4 KB pages took 2 to 3.5 s of the start-up).
    static void* operator new(std::size_t n);
    static void operator delete(void* p);
};

// Makes the context of this process: every member zero.
Ctx* make_ctx();

}  // namespace hc
