// BiCGStab with right preconditioning by the block SIP factorisation of each
// tile. The processes meet only in the operator (a halo exchange of the vector
// it is applied to), the inner products (one sum over all processes each) and
// the closing halo exchange of the solution; the preconditioner sweeps stay on
// the tile. Where all processes share memory, the operator's halo lines and
// the sums go through it (the values those of the transfers and all-reduces).
#include <cblas.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "comm/comm.hpp"
#include "solver/solver.hpp"
#include "util/finite.hpp"
#include "util/format.hpp"

namespace hc {

namespace {

// Single-precision bounds of the stopping test, widened to double.
constexpr double kStartBound = 1.0000000116860974e-07;  // 1.0e-7: no pass at all below it

}  // namespace

void solver_halo_exchange(Ctx& c, Plane& X) { exchange_lines(c, X.data(), c.mpicomm.col2d, c.mpicomm.row2d); }

namespace {

// The interior sum of A1 A2 on this tile, j outer and i inner, from 0.0.
double local_inprod(const Plane& A1, const Plane& A2) {
    double sum = 0.0;
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) sum += A1(i, j) * A2(i, j);
    }
    return sum;
}

}  // namespace

double process_sum(const double* v, int stride) {
    static_assert(NPROC == 24, "the order of the sum is that of 24 processes");
    constexpr int leaves = 16, pairs = NPROC - leaves;
    double leaf[leaves];
    for (int l = 0; l < leaves; ++l)
        leaf[l] = l < pairs ? v[2 * l * stride] + v[(2 * l + 1) * stride] : v[(l + pairs) * stride];
    for (int d = 1; d < leaves; d *= 2) {
        for (int l = 0; l < leaves; l += 2 * d) leaf[l] = leaf[l] + leaf[l + d];
    }
    return leaf[0];
}

namespace {

// Process p's part of the shared memory, and its edge lines of exchange k.
std::uint64_t* part(Bicgwork& b, int p) { return b.memory + size_t(kSharePart) * size_t(p); }
double* edges(Bicgwork& b, int p, std::uint64_t k) {
    return reinterpret_cast<double*>(part(b, p) + kShareHead + (k % 2) * kShareEdges);
}
constexpr int kSumCount = 0, kSumSet = 1, kExchangeCount = 5, kHandoffCount = 6;

// A process's slot of the shared memory: the outcome of its group's solve
// (on the lead's), then the planes of its tile as each_plane lists them (ten
// of the interior, AT, and nine whole planes).
constexpr size_t kSlotHead = 8;
constexpr size_t kSlotWords =
    kSlotHead + 10 * size_t(IPlane::size) + size_t(ATPlane::size) + 9 * size_t(Plane::size);

// One tile the iteration works on: its rank in comm3d, its neighbours' (east,
// west, north, south; MPI_PROC_NULL at a wall) and its planes.
struct Tile {
    int rank = 0, east = MPI_PROC_NULL, west = MPI_PROC_NULL, north = MPI_PROC_NULL, south = MPI_PROC_NULL;
    IPlane *AB = nullptr, *AL = nullptr, *AC = nullptr, *AR = nullptr;
    ATPlane* AT = nullptr;
    IPlane *cb = nullptr, *cl = nullptr, *cc = nullptr, *cr = nullptr, *ct = nullptr, *S = nullptr;
    Plane *X = nullptr, *r = nullptr, *rhat = nullptr, *p = nullptr, *v = nullptr, *s = nullptr, *t = nullptr,
          *y = nullptr, *z = nullptr;
};
using TilePlane = Plane* Tile::*;

// This process's own tile: its rank and neighbours, no planes yet.
Tile own_tile(Ctx& c) {
    const auto& m = c.mpicomm;
    Tile t;
    t.rank = c.bicgwork.rank;
    t.east = m.ieast, t.west = m.iwest, t.north = m.inorth, t.south = m.isouth;
    return t;
}

// The sums over all processes of count (1 or 2) values each, in
// process_sum's order: local[g] are the values of tile T[g]. Through the
// shared memory: sum number k is a message of the sums' channel
// (solver/channel.hpp), a tile's values in set k mod 2 of its part; each
// process reads every part once it is published (by the tile's process or
// the lead of its group) and adds in the order. Without it, the values are
// gathered in rank order and every process adds them itself in the same
// order (an all-reduce would add in an order of the library's choosing,
// which on clusters depends on where the processes sit).
void all_sum(Ctx& c, const Tile* T, int n, const double (*local)[2], int count, double* result) {
    auto& b = c.bicgwork;
    if (b.memory == nullptr) {
        double all[2 * NPROC];
        MPI_Allgather(local[0], count, MPI_DOUBLE, all, count, MPI_DOUBLE, c.mpicomm.comm3d);
        for (int e = 0; e < count; ++e) result[e] = process_sum(all + e, count);
        return;
    }
    const std::uint64_t k = b.sums.next();
    const int set = kSumSet + 2 * int(k % 2);
    for (int g = 0; g < n; ++g) {
        std::memcpy(part(b, T[g].rank) + set, local[g], size_t(count) * sizeof(double));
        b.sums.publish_for(T[g].rank, k);
    }
    double v[2][NPROC];
    for (int p = 0; p < NPROC; ++p) {
        b.sums.await(p, k);
        for (int e = 0; e < count; ++e) std::memcpy(&v[e][p], part(b, p) + set + e, sizeof(double));
    }
    for (int e = 0; e < count; ++e) result[e] = process_sum(v[e], 1);
}

// The halo the operator reads of plane `which` of the tiles: columns 1 and
// 82 and rows 1 and 50 without their corners, which the five-point stencil
// never reads; each gets the neighbour's interior edge values, as the
// columns-then-rows exchange gives there, and a halo line without a
// neighbour (the walls) keeps what it held. The corners keep what they held
// (docs/solvers.md: the closing exchange of X still fills them). Without the
// corners no line depends on another, so the four go in one round: through
// the shared memory, exchange number k is a message of the exchanges'
// channel, a tile's edge lines in set k mod 2 of its part, and each tile's
// halo is read from its neighbours' parts once they are published; without
// it, four transfers.
void operator_halo_exchange(Ctx& c, const Tile* T, int n, TilePlane which) {
    auto& b = c.bicgwork;
    if (b.memory == nullptr) {
        Plane& X = *(T[0].*which);
        const auto& m = c.mpicomm;
        const LineTransfer t[4] = {{&X(2, 2), m.iwest, &X(82, 2), m.ieast, 1, m.col2d_in},
                                   {&X(81, 2), m.ieast, &X(1, 2), m.iwest, 1, m.col2d_in},
                                   {&X(2, 2), m.isouth, &X(2, 50), m.inorth, NXI},
                                   {&X(2, 49), m.inorth, &X(2, 1), m.isouth, NXI}};
        transfer_round(c, t, 4, MPI_DOUBLE);
        return;
    }
    // A part's edge lines: column 2, column 81, row 2, row 49.
    constexpr int kWestCol = 0, kEastCol = NYI, kSouthRow = 2 * NYI, kNorthRow = 2 * NYI + NXI;
    const std::uint64_t k = b.exchanges.next();
    for (int g = 0; g < n; ++g) {
        const Plane& X = *(T[g].*which);
        double* mine = edges(b, T[g].rank, k);
        for (int j = 2; j <= 49; ++j) {
            mine[kWestCol + j - 2] = X(2, j);
            mine[kEastCol + j - 2] = X(81, j);
        }
        std::memcpy(mine + kSouthRow, &X(2, 2), NXI * sizeof(double));
        std::memcpy(mine + kNorthRow, &X(2, 49), NXI * sizeof(double));
        b.exchanges.publish_for(T[g].rank, k);
    }
    for (int g = 0; g < n; ++g) {
        Plane& X = *(T[g].*which);
        b.exchanges.await(T[g].east, k);
        const double* east = edges(b, T[g].east, k);
        for (int j = 2; j <= 49; ++j) X(82, j) = east[kWestCol + j - 2];
        b.exchanges.await(T[g].west, k);
        const double* west = edges(b, T[g].west, k);
        for (int j = 2; j <= 49; ++j) X(1, j) = west[kEastCol + j - 2];
        if (T[g].north != MPI_PROC_NULL) {
            b.exchanges.await(T[g].north, k);
            std::memcpy(&X(2, 50), edges(b, T[g].north, k) + kSouthRow, NXI * sizeof(double));
        }
        if (T[g].south != MPI_PROC_NULL) {
            b.exchanges.await(T[g].south, k);
            std::memcpy(&X(2, 1), edges(b, T[g].south, k) + kNorthRow, NXI * sizeof(double));
        }
    }
}

// Plane out = A in on the interior of each tile (the halo of in refreshed
// first), and sum[g][e] the tile's interior sum of out D_e for the first N
// planes D of `with`, each in local_inprod's order (j outer, i inner, from
// 0.0) and with its products, taken as each value of out is made: the sums
// cost no pass of their own.
template <int N>
void products(Ctx& c, const Tile* T, int n, TilePlane in, TilePlane out, const TilePlane* with,
              double (*sum)[2]) {
    operator_halo_exchange(c, T, n, in);
    for (int g = 0; g < n; ++g) {
        const Tile& e = T[g];
        const IPlane &AB = *e.AB, &AL = *e.AL, &AC = *e.AC, &AR = *e.AR;
        const ATPlane& AT = *e.AT;
        const Plane& X = *(e.*in);
        Plane& B = *(e.*out);
        const Plane* d[N + 1] = {};
        for (int k = 0; k < N; ++k) d[k] = e.*with[k];
        double s[N + 1] = {};
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) {
                const double b = AB(i - 1, j - 1) * X(i, j - 1) + AL(i - 1, j - 1) * X(i - 1, j) +
                                 AC(i - 1, j - 1) * X(i, j) + AR(i - 1, j - 1) * X(i + 1, j) +
                                 AT(i - 1, j) * X(i, j + 1);
                B(i, j) = b;
                for (int k = 0; k < N; ++k) s[k] += b * (*d[k])(i, j);
            }
        }
        for (int k = 0; k < N; ++k) sum[g][k] = s[k];
    }
}

Binding this_binding() {
    Binding w;
#ifdef __linux__
    static_assert(sizeof(cpu_set_t) == sizeof w.cpus);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        w.known = 1;
        w.count = CPU_COUNT(&set);
        std::memcpy(w.cpus, &set, sizeof set);
    }
#endif
    return w;
}

}  // namespace

void bicg_group(const Binding* all, int rank, int* group, int& ngroup) {
    const Binding& mine = all[rank];
    ngroup = 1;
    group[0] = rank;
    if (!mine.known || mine.count < 1) return;
    int same[NPROC], n = 0, at = 0;
    for (int q = 0; q < NPROC; ++q) {
        if (all[q].known && std::memcmp(all[q].cpus, mine.cpus, sizeof mine.cpus) == 0) {
            if (q == rank) at = n;
            same[n++] = q;
        }
    }
    if (n <= mine.count) return;
    const int groups = std::max(mine.count, (n + kGroupMax - 1) / kGroupMax);
    const int id = at * groups / n;
    ngroup = 0;
    for (int i = 0; i < n; ++i)
        if (i * groups / n == id) group[ngroup++] = same[i];
}

void open_bicg_share(Ctx& c) {
    auto& b = c.bicgwork;
    if (b.win != MPI_WIN_NULL) return;
    auto& m = c.mpicomm;
    MPI_Comm_rank(m.comm3d, &b.rank);
    constexpr MPI_Aint bytes =
        MPI_Aint(NPROC) * kSharePart * sizeof(std::uint64_t) + MPI_Aint(NPROC) * MPI_Aint(kSlotWords) * sizeof(double);
    b.memory = static_cast<std::uint64_t*>(open_shared_window(c, m.comm3d, bytes, b.win));
    b.sums = b.exchanges = b.handoff = ShareChannel();
    b.ngroup = 1;
    b.group[0] = b.rank;
    if (b.memory == nullptr) return;
    // Every process takes part in every sum, three to a core: the waits yield.
    b.sums = ShareChannel(b.memory + kSumCount, kSharePart, b.rank, ShareWait::yield);
    b.exchanges = ShareChannel(b.memory + kExchangeCount, kSharePart, b.rank, ShareWait::yield);
    // Processes bound to fewer processors than they are solve in groups: one
    // process a processor works, so that the meetings of the iteration no
    // longer wait for a processor to pass from one process to the next.
    const Binding mine = this_binding();
    Binding all[NPROC];
    MPI_Allgather(&mine, int(sizeof mine), MPI_BYTE, all, int(sizeof mine), MPI_BYTE, m.comm3d);
    const int near[4] = {m.ieast, m.iwest, m.inorth, m.isouth};
    int nears[NPROC][4];
    MPI_Allgather(near, 4, MPI_INT, nears, 4, MPI_INT, m.comm3d);
    bicg_group(all, b.rank, b.group, b.ngroup);
    for (int g = 0; g < b.ngroup; ++g) std::memcpy(b.neighbours[g], nears[b.group[g]], sizeof nears[0]);
    // The lead waits for the others of its processor (they must run to hand
    // their planes over); the others sleep until it is done.
    b.handoff = ShareChannel(b.memory + kHandoffCount, kSharePart, b.rank,
                             b.group[0] == b.rank ? ShareWait::yield : ShareWait::sleep);
}

void close_bicg_share(Ctx& c) {
    auto& b = c.bicgwork;
    if (b.win == MPI_WIN_NULL) return;
    MPI_Win_free(&b.win);
    b.memory = nullptr;
    b.sums = b.exchanges = b.handoff = ShareChannel();
    b.ngroup = 1;
    b.group[0] = b.rank;
}

// The exchange is a rendezvous of its own: no barrier before it (the values
// a transfer delivers do not depend on when the processes arrive).
void p_sqprod(Ctx& c, IPlane& AB, IPlane& AL, IPlane& AC, IPlane& AR, ATPlane& AT, Plane& X, Plane& B) {
    Tile t = own_tile(c);
    t.AB = &AB, t.AL = &AL, t.AC = &AC, t.AR = &AR, t.AT = &AT, t.X = &X, t.r = &B;
    double unused[1][2];
    products<0>(c, &t, 1, &Tile::X, &Tile::r, nullptr, unused);
}

// The sum needs no barrier before it: it depends only on the operands, not
// on when the processes arrive.
void p_inprod(Ctx& c, Plane& A1, Plane& A2, double& result) {
    const Tile t = own_tile(c);
    const double sum[1][2] = {{local_inprod(A1, A2), 0.0}};
    all_sum(c, &t, 1, sum, 1, &result);
}


// The sweeps of the three preconditioner variants differ only in where they
// scale and which factors pass a value on; the orders and edge rules agree.
//
// The forward sweep visits the points row by row (j up, i up); a visited
// point is scaled (where the variant scales) and passes its value on to its
// east and north neighbours, each of which subtracts factor times value. A
// point thus receives, in this order, the term of its south neighbour (the
// row before) and that of its west neighbour, and is then scaled; the
// backward sweep mirrors it (j down, i down: the north term, then the east
// one). Each point is computed here in that form, reading its two finished
// neighbours, which gives every point the same operations in the same order.
// A point needs only its south and west neighbours, so the rows of a band of
// kBand rows go together, each a point behind the row below it: the band's
// rows are kBand chains of dependent operations the processor overlaps,
// where one row after another would leave it waiting for each result.
namespace {

enum class Sweep { sip, lu, sq };

constexpr int kBand = 4;
static_assert(NYI % kBand == 0, "the sweeps take the rows in whole bands");

// Point (i, j) of the forward sweep from its south neighbour and from west,
// the value of its west neighbour (unused at i = 2).
template <bool kScale>
inline double forward_point(const IPlane& east, const IPlane& north, const IPlane& cc, Plane& BH, int i, int j,
                            double west) {
    double x = BH(i, j);
    if (j > 2) x = x - north(i - 1, j - 2) * BH(i, j - 1);
    if (i > 2) x = x - east(i - 2, j - 1) * west;
    if (kScale) x = x * cc(i - 1, j - 1);
    BH(i, j) = x;
    return x;
}

// Point (i, j) of the backward sweep from its north neighbour and from east,
// the value of its east neighbour (unused at i = 81).
template <bool kScale>
inline double backward_point(const IPlane& cr, const IPlane& ct, const IPlane& cc, Plane& BH, int i, int j,
                             double east) {
    double x = BH(i, j);
    if (j < 49) x = x - ct(i - 1, j) * BH(i, j + 1);
    if (i < 81) x = x - cr(i, j - 1) * east;
    if (kScale) x = x * cc(i - 1, j - 1);
    BH(i, j) = x;
    return x;
}

// The band's row r (row j0 + r forward, j0 - r backward) visits at step s
// column 2 + s - r (forward) or 81 - s + r (backward), when it lies on the
// tile; each row carries the value of the point it visited last.
template <bool kScale>
void forward_sweep(const IPlane& east, const IPlane& north, const IPlane& cc, Plane& BH) {
    for (int j0 = 2; j0 <= 49; j0 += kBand) {
        double last[kBand] = {};
        for (int s = 0; s < kBand - 1; ++s)
            for (int r = 0; r <= s; ++r) last[r] = forward_point<kScale>(east, north, cc, BH, 2 + s - r, j0 + r, last[r]);
        for (int s = kBand - 1; s < NXI; ++s)
            [&]<int... r>(std::integer_sequence<int, r...>) {
                ((last[r] = forward_point<kScale>(east, north, cc, BH, 2 + s - r, j0 + r, last[r])), ...);
            }(std::make_integer_sequence<int, kBand>{});
        for (int s = NXI; s < NXI + kBand - 1; ++s)
            for (int r = s - NXI + 1; r < kBand; ++r)
                last[r] = forward_point<kScale>(east, north, cc, BH, 2 + s - r, j0 + r, last[r]);
    }
}

template <bool kScale>
void backward_sweep(const IPlane& cr, const IPlane& ct, const IPlane& cc, Plane& BH) {
    for (int j0 = 49; j0 >= 2; j0 -= kBand) {
        double last[kBand] = {};
        for (int s = 0; s < kBand - 1; ++s)
            for (int r = 0; r <= s; ++r) last[r] = backward_point<kScale>(cr, ct, cc, BH, 81 - s + r, j0 - r, last[r]);
        for (int s = kBand - 1; s < NXI; ++s)
            [&]<int... r>(std::integer_sequence<int, r...>) {
                ((last[r] = backward_point<kScale>(cr, ct, cc, BH, 81 - s + r, j0 - r, last[r])), ...);
            }(std::make_integer_sequence<int, kBand>{});
        for (int s = NXI; s < NXI + kBand - 1; ++s)
            for (int r = s - NXI + 1; r < kBand; ++r)
                last[r] = backward_point<kScale>(cr, ct, cc, BH, 81 - s + r, j0 - r, last[r]);
    }
}

void sweeps(Sweep kind, IPlane& cb, IPlane& cl, IPlane& cc, IPlane& cr, IPlane& ct, Plane& in, Plane& BH) {
    cblas_dcopy(PLANE, in.data(), 1, BH.data(), 1);
    const IPlane& east = kind == Sweep::sq ? cr : cl;
    const IPlane& north = kind == Sweep::sq ? ct : cb;
    if (kind != Sweep::lu)
        forward_sweep<true>(east, north, cc, BH);
    else
        forward_sweep<false>(east, north, cc, BH);
    if (kind != Sweep::sip)
        backward_sweep<true>(cr, ct, cc, BH);
    else
        backward_sweep<false>(cr, ct, cc, BH);
}

}  // namespace

void p_sipsqelim(IPlane& cb, IPlane& cl, IPlane& cc, IPlane& cr, IPlane& ct, Plane& in, Plane& BH) {
    sweeps(Sweep::sip, cb, cl, cc, cr, ct, in, BH);
}

void p_lusqelim(IPlane& cb, IPlane& cl, IPlane& cc, IPlane& cr, IPlane& ct, Plane& in, Plane& BH) {
    sweeps(Sweep::lu, cb, cl, cc, cr, ct, in, BH);
}

void p_sqelim(IPlane& unused1, IPlane& unused2, IPlane& cc, IPlane& cr, IPlane& ct, Plane& in, Plane& BH) {
    sweeps(Sweep::sq, unused1, unused2, cc, cr, ct, in, BH);
}

namespace {

// A divisor of the iteration that cannot be used: zero or not finite.
inline bool unusable(double d) { return d == 0.0 || !std::isfinite(d); }

// What a solve ended with, as the lead of a group hands it to the others.
struct Outcome {
    i32 passes = 0;
    i32 restarted = 0;
    i32 ran = 0;      // the iteration ran (the right-hand side was not below the start bound)
    i32 stop = 0;     // a breakdown after the restart: the run stops
    i32 cut_off = 0;  // stagnated above the absolute bound
    double rn = 0.0;  // the last residual norm
    // The lead's latest messages of the sums and the exchanges, which it sent
    // for the whole group: the others' numbering goes on from them.
    std::uint64_t sums = 0, exchanges = 0;
};

// r = S - A X on the interior (A X first refreshes the halo of X), r̂ = r,
// p = v = 0 on each tile: the start of the iteration from the X it is given.
// Returns the residual norm; rho is (r, r̂) for the first pass, which is
// (r, r) itself, product for product, since r̂ is a copy of r.
double start_iteration(Ctx& c, const Tile* T, int n, double& rho) {
    double unused[kGroupMax][2], local[kGroupMax][2] = {};
    for (int g = 0; g < n; ++g) {
        T[g].p->fill(0.0);
        T[g].v->fill(0.0);
    }
    products<0>(c, T, n, &Tile::X, &Tile::r, nullptr, unused);
    for (int g = 0; g < n; ++g) {
        Plane& r = *T[g].r;
        const IPlane& S = *T[g].S;
        for (int j = 2; j <= 49; ++j) {
            for (int i = 2; i <= 81; ++i) r(i, j) = S(i - 1, j - 1) - r(i, j);
        }
        cblas_dcopy(PLANE, r.data(), 1, T[g].rhat->data(), 1);
        local[g][0] = local_inprod(r, r);
    }
    double rr = 0.0;
    all_sum(c, T, n, local, 1, &rr);
    rho = rr;
    return std::sqrt(rr);
}

// The iteration on the tiles T[0..n-1], each step of a pass made on every
// tile before the next (the tiles meet only in the operator's halo lines and
// the sums, whose values do not depend on which process makes them).
Outcome iterate(Ctx& c, const Tile* T, int n) {
    Outcome o;
    double rho_old = 1.0, alpha = 1.0, omega = 1.0;
    double rho = 0.0, beta = 0.0, r0n = 0.0, rn = 0.0, tmp = 0.0;
    // (r, r̂) for the next pass, formed with the residual norm of this one: r
    // does not change in between, and a pass that ends the solve leaves it unused.
    double rho_next = 0.0;
    double local[kGroupMax][2] = {};
    i32 it = 0;

    r0n = start_iteration(c, T, n, rho_next);

    // A right-hand side that is not finite comes from a state that has blown
    // up: X is left as it was and the step's blow-up check reports the state.
    if (!(r0n < kStartBound) && std::isfinite(r0n)) {
        o.ran = 1;
        for (;;) {
            ++it;
            // A breakdown (a divisor zero or not finite) is met before X is
            // changed in the pass, except for (t, t) = 0, where the half step
            // X + alpha y is still sound and is taken. The iteration restarts
            // once from the X reached with a fresh shadow residual; a second
            // breakdown stops the run before X can carry a value that is not
            // a number into P0.
            bool broke = false;
            rho = rho_next;
            if (unusable(rho)) {
                broke = true;
            } else {
                beta = (rho / rho_old) * (alpha / omega);
                for (int g = 0; g < n; ++g) {
                    const Tile& e = T[g];
                    cblas_daxpy(PLANE, -omega, e.v->data(), 1, e.p->data(), 1);
                    cblas_dscal(PLANE, beta, e.p->data(), 1);
                    cblas_daxpy(PLANE, 1.0, e.r->data(), 1, e.p->data(), 1);
                    p_sipsqelim(*e.cb, *e.cl, *e.cc, *e.cr, *e.ct, *e.p, *e.y);
                }
                const TilePlane with_v[1] = {&Tile::rhat};
                products<1>(c, T, n, &Tile::y, &Tile::v, with_v, local);
                all_sum(c, T, n, local, 1, &tmp);
                if (unusable(tmp)) broke = true;
            }
            if (!broke) {
                alpha = rho / tmp;
                for (int g = 0; g < n; ++g) {
                    const Tile& e = T[g];
                    cblas_dcopy(PLANE, e.r->data(), 1, e.s->data(), 1);
                    cblas_daxpy(PLANE, -alpha, e.v->data(), 1, e.s->data(), 1);
                    p_sipsqelim(*e.cb, *e.cl, *e.cc, *e.cr, *e.ct, *e.s, *e.z);
                }
                const TilePlane with_t[2] = {&Tile::t, &Tile::s};
                double sums[2];
                products<2>(c, T, n, &Tile::z, &Tile::t, with_t, local);
                all_sum(c, T, n, local, 2, sums);
                const double tt = sums[0], ts = sums[1];
                if (!std::isfinite(tt) || !std::isfinite(ts) || !std::isfinite(alpha)) {
                    broke = true;
                } else {
                    // t = 0: s = 0 (the half step solved the system) or A M^-1 s = 0;
                    // take the half step, and restart unless it met the test.
                    omega = tt == 0.0 ? 0.0 : ts / tt;
                    for (int g = 0; g < n; ++g) {
                        const Tile& e = T[g];
                        cblas_daxpy(PLANE, alpha, e.y->data(), 1, e.X->data(), 1);
                        cblas_daxpy(PLANE, omega, e.z->data(), 1, e.X->data(), 1);
                        cblas_dcopy(PLANE, e.s->data(), 1, e.r->data(), 1);
                        cblas_daxpy(PLANE, -omega, e.t->data(), 1, e.r->data(), 1);
                        // (r, r) and (r, r̂) in one pass, each in local_inprod's order.
                        const Plane &r = *e.r, &rhat = *e.rhat;
                        double rr = 0.0, rh = 0.0;
                        for (int j = 2; j <= 49; ++j) {
                            for (int i = 2; i <= 81; ++i) {
                                rr += r(i, j) * r(i, j);
                                rh += r(i, j) * rhat(i, j);
                            }
                        }
                        local[g][0] = rr;
                        local[g][1] = rh;
                    }
                    double pair[2];
                    all_sum(c, T, n, local, 2, pair);
                    tmp = pair[0];
                    rho_next = pair[1];
                    rn = std::sqrt(tmp);
                    rho_old = rho;
                    if (!std::isfinite(rn)) broke = true;
                    if (tt == 0.0 && bicg_stopping_test(rn, r0n, it) == BicgNext::pass_again) broke = true;
                }
            }
            if (broke) {
                if (o.restarted != 0) {
                    o.stop = 1;
                    break;
                }
                o.restarted = 1;
                rho_old = alpha = omega = 1.0;
                rn = start_iteration(c, T, n, rho_next);
                if (!std::isfinite(rn)) continue;  // the next pass meets it as a second breakdown
                if (rn < kStartBound) break;
                continue;
            }

            const BicgNext next = bicg_stopping_test(rn, r0n, it);
            if (next == BicgNext::pass_again) continue;
            // A solve stagnating above the absolute bound is cut off; the
            // iterate reached is kept and the step goes on with it.
            o.cut_off = next == BicgNext::cut_off ? 1 : 0;
            break;
        }
    }
    o.passes = it;
    o.rn = rn;
    return o;
}

static_assert(sizeof(Outcome) <= kSlotHead * sizeof(double), "the outcome fits the slot's head");

double* slot(Bicgwork& b, int p) {
    return reinterpret_cast<double*>(b.memory + size_t(NPROC) * kSharePart) + size_t(p) * kSlotWords;
}

// Each plane of tile t with its length, in the slot's order; `back` for those
// the solve changes (X and the work planes), which the lead hands back.
template <class F>
void each_plane(const Tile& t, F f) {
    for (IPlane* q : {t.AB, t.AL, t.AC, t.AR}) f(q->data(), IPlane::size, false);
    f(t.AT->data(), ATPlane::size, false);
    for (IPlane* q : {t.cb, t.cl, t.cc, t.cr, t.ct, t.S}) f(q->data(), IPlane::size, false);
    for (Plane* q : {t.X, t.r, t.rhat, t.p, t.v, t.s, t.t, t.y, t.z}) f(q->data(), Plane::size, true);
}

// Copies the planes of tile t into slot `to` (all, or those handed back).
void put_planes(const Tile& t, double* to, bool only_back) {
    double* at = to + kSlotHead;
    each_plane(t, [&](double* q, size_t len, bool back) {
        if (back || !only_back) std::memcpy(at, q, len * sizeof(double));
        at += len;
    });
}

// Copies the planes of tile t from slot `from` (all, or those handed back).
void get_planes(const Tile& t, const double* from, bool only_back) {
    const double* at = from + kSlotHead;
    each_plane(t, [&](double* q, size_t len, bool back) {
        if (back || !only_back) std::memcpy(q, at, len * sizeof(double));
        at += len;
    });
}

// The lead's solve: the planes of the group's other processes taken from
// their slots (each waited for: it runs on this processor), the iteration
// for all the tiles, the planes handed back and the others woken.
Outcome lead_group(Ctx& c, const Tile& own) {
    auto& b = c.bicgwork;
    Tile T[kGroupMax];
    T[0] = own;
    const std::uint64_t k = b.handoff.next();
    for (int g = 1; g < b.ngroup; ++g) {
        Bicgtile& w = b.tile[g - 1];
        Tile& e = T[g];
        e.rank = b.group[g];
        e.east = b.neighbours[g][0], e.west = b.neighbours[g][1];
        e.north = b.neighbours[g][2], e.south = b.neighbours[g][3];
        e.AB = &w.AB, e.AL = &w.AL, e.AC = &w.AC, e.AR = &w.AR, e.AT = &w.AT;
        e.cb = &w.cb, e.cl = &w.cl, e.cc = &w.cc, e.cr = &w.cr, e.ct = &w.ct, e.S = &w.S;
        e.X = &w.X, e.r = &w.r, e.rhat = &w.rhat, e.p = &w.p, e.v = &w.v, e.s = &w.s, e.t = &w.t, e.y = &w.y;
        e.z = &w.z;
        b.handoff.await(e.rank, k);
        get_planes(e, slot(b, e.rank), false);
    }
    Outcome o = iterate(c, T, b.ngroup);
    o.sums = b.sums.sent();
    o.exchanges = b.exchanges.sent();
    for (int g = 1; g < b.ngroup; ++g) put_planes(T[g], slot(b, T[g].rank), true);
    std::memcpy(slot(b, b.rank), &o, sizeof o);
    b.handoff.publish_and_wake(k);
    return o;
}

// A process of a group other than its lead: its planes handed to the lead,
// asleep until they come back with the outcome.
Outcome join_group(Ctx& c, const Tile& own) {
    auto& b = c.bicgwork;
    const std::uint64_t k = b.handoff.next();
    put_planes(own, slot(b, b.rank), false);
    b.handoff.publish(k);
    b.handoff.await(b.group[0], k);
    get_planes(own, slot(b, b.rank), true);
    Outcome o;
    std::memcpy(static_cast<void*>(&o), slot(b, b.group[0]), sizeof o);
    b.sums.continue_from(o.sums);
    b.exchanges.continue_from(o.exchanges);
    return o;
}

}  // namespace

void p_bicgstab_le(Ctx& c, IPlane& AB, IPlane& AL, IPlane& AC, IPlane& AR, ATPlane& AT, IPlane& S, Plane& X,
                   IPlane& cb, IPlane& cl, IPlane& cc, IPlane& cr, IPlane& ct, Plane& r, Plane& rhat, Plane& p,
                   Plane& v, Plane& s, Plane& t, Plane& y, Plane& z) {
    auto& b = c.bicgwork;
    Tile own = own_tile(c);
    own.AB = &AB, own.AL = &AL, own.AC = &AC, own.AR = &AR, own.AT = &AT;
    own.cb = &cb, own.cl = &cl, own.cc = &cc, own.cr = &cr, own.ct = &ct, own.S = &S;
    own.X = &X, own.r = &r, own.rhat = &rhat, own.p = &p, own.v = &v, own.s = &s, own.t = &t, own.y = &y, own.z = &z;
    b.passes = 0;
    b.restarted = 0;
    const bool alone = b.ngroup == 1 || b.memory == nullptr;
    const Outcome o = alone ? iterate(c, &own, 1) : b.group[0] == b.rank ? lead_group(c, own) : join_group(c, own);
    b.passes = o.passes;
    b.restarted = o.restarted;
    if (o.stop != 0) {
        if (c.mpicomm.myid == 0) {
            fmt::out((fmt::Line() << "bi-cgstab: breakdown at itf=" << c.scaglo.itf << "pass=" << o.passes
                                  << "after a restart; run stopped")
                         .str());
        }
        stop_run(c);
    }
    if (o.cut_off != 0 && c.mpicomm.myid == 0) {
        fmt::out((fmt::Line() << "bi-cgstab: no convergence at itf=" << c.scaglo.itf << "after" << o.passes
                              << "passes, residual=" << o.rn)
                     .str());
    }
    if (o.ran != 0) MPI_Barrier(c.mpicomm.comm3d);
    solver_halo_exchange(c, X);
}

}  // namespace hc
