// BiCGStab with right preconditioning by the block SIP factorisation of each
// tile. The processes meet only in the operator (a halo exchange of the vector
// it is applied to), the inner products (one sum over all processes each) and
// the closing halo exchange of the solution; the preconditioner sweeps stay on
// the tile. Where all processes share memory, the operator's halo lines and
// the sums go through it (the values those of the transfers and all-reduces).
#include <cblas.h>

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
constexpr int kSumCount = 0, kSumSet = 1, kExchangeCount = 5;

// The sums over all processes of n (1 or 2) values each, in process_sum's
// order. Through the shared memory: sum number k is a message of the sums'
// channel (solver/channel.hpp), this process's values in set k mod 2 of its
// part; each process reads every part once its sender has published k and
// adds in the order. Without it, the values are
// gathered in rank order and every process adds them itself in the same
// order (an all-reduce would add in an order of the library's choosing,
// which on clusters depends on where the processes sit).
void all_sum(Ctx& c, const double* local, int n, double* result) {
    auto& b = c.bicgwork;
    if (b.memory == nullptr) {
        double all[2 * NPROC];
        MPI_Allgather(local, n, MPI_DOUBLE, all, n, MPI_DOUBLE, c.mpicomm.comm3d);
        for (int e = 0; e < n; ++e) result[e] = process_sum(all + e, n);
        return;
    }
    const std::uint64_t k = b.sums.next();
    const int set = kSumSet + 2 * int(k % 2);
    std::memcpy(part(b, b.rank) + set, local, size_t(n) * sizeof(double));
    b.sums.publish(k);
    double v[2][NPROC];
    for (int p = 0; p < NPROC; ++p) {
        b.sums.await(p, k);
        for (int e = 0; e < n; ++e) std::memcpy(&v[e][p], part(b, p) + set + e, sizeof(double));
    }
    for (int e = 0; e < n; ++e) result[e] = process_sum(v[e], 1);
}

// The halo the operator reads: columns 1 and 82 and rows 1 and 50 without
// their corners, which the five-point stencil never reads; each gets the
// neighbour's interior edge values, as the columns-then-rows exchange gives
// there, and a halo line without a neighbour (the walls) keeps what it held.
// The corners keep what they held (docs/solvers.md: the closing exchange of
// X still fills them). Without the corners no line depends on another, so
// the four go in one round: through the shared memory, exchange number k is
// a message of the exchanges' channel, this process's edge lines in set k
// mod 2 of its part, and each process reads its neighbours' lines once they
// have published k; without it, four transfers.
void operator_halo_exchange(Ctx& c, Plane& X) {
    const auto& m = c.mpicomm;
    auto& b = c.bicgwork;
    if (b.memory == nullptr) {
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
    double* mine = edges(b, b.rank, k);
    for (int j = 2; j <= 49; ++j) {
        mine[kWestCol + j - 2] = X(2, j);
        mine[kEastCol + j - 2] = X(81, j);
    }
    std::memcpy(mine + kSouthRow, &X(2, 2), NXI * sizeof(double));
    std::memcpy(mine + kNorthRow, &X(2, 49), NXI * sizeof(double));
    b.exchanges.publish(k);
    b.exchanges.await(m.ieast, k);
    const double* east = edges(b, m.ieast, k);
    for (int j = 2; j <= 49; ++j) X(82, j) = east[kWestCol + j - 2];
    b.exchanges.await(m.iwest, k);
    const double* west = edges(b, m.iwest, k);
    for (int j = 2; j <= 49; ++j) X(1, j) = west[kEastCol + j - 2];
    if (m.inorth != MPI_PROC_NULL) {
        b.exchanges.await(m.inorth, k);
        std::memcpy(&X(2, 50), edges(b, m.inorth, k) + kSouthRow, NXI * sizeof(double));
    }
    if (m.isouth != MPI_PROC_NULL) {
        b.exchanges.await(m.isouth, k);
        std::memcpy(&X(2, 1), edges(b, m.isouth, k) + kNorthRow, NXI * sizeof(double));
    }
}

}  // namespace

namespace {

// p_sqprod that also makes the tile's interior sums of B D[n] for the first
// N planes D, each in local_inprod's order (j outer, i inner, from 0.0) and
// with its products, taken as each value of B is made: the sums cost no pass
// of their own.
template <int N>
void sqprod_with_sums(Ctx& c, IPlane& AB, IPlane& AL, IPlane& AC, IPlane& AR, ATPlane& AT, Plane& X, Plane& B,
                      const Plane* const* D, double* sum) {
    operator_halo_exchange(c, X);
    const Plane* d[N + 1] = {};
    for (int n = 0; n < N; ++n) d[n] = D[n];
    double s[N + 1] = {};
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) {
            const double b = AB(i - 1, j - 1) * X(i, j - 1) + AL(i - 1, j - 1) * X(i - 1, j) +
                             AC(i - 1, j - 1) * X(i, j) + AR(i - 1, j - 1) * X(i + 1, j) + AT(i - 1, j) * X(i, j + 1);
            B(i, j) = b;
            for (int n = 0; n < N; ++n) s[n] += b * (*d[n])(i, j);
        }
    }
    for (int n = 0; n < N; ++n) sum[n] = s[n];
}

}  // namespace

void open_bicg_share(Ctx& c) {
    auto& b = c.bicgwork;
    if (b.win != MPI_WIN_NULL) return;
    auto& m = c.mpicomm;
    MPI_Comm_rank(m.comm3d, &b.rank);
    constexpr MPI_Aint bytes = MPI_Aint(NPROC) * kSharePart * sizeof(std::uint64_t);
    b.memory = static_cast<std::uint64_t*>(open_shared_window(c, m.comm3d, bytes, b.win));
    // Every process takes part in every sum, three to a core: the waits yield.
    b.sums = b.exchanges = ShareChannel();
    if (b.memory == nullptr) return;
    b.sums = ShareChannel(b.memory + kSumCount, kSharePart, b.rank, ShareWait::yield);
    b.exchanges = ShareChannel(b.memory + kExchangeCount, kSharePart, b.rank, ShareWait::yield);
}

void close_bicg_share(Ctx& c) {
    auto& b = c.bicgwork;
    if (b.win == MPI_WIN_NULL) return;
    MPI_Win_free(&b.win);
    b.memory = nullptr;
    b.sums = b.exchanges = ShareChannel();
}

// The exchange is a rendezvous of its own: no barrier before it (the values
// a transfer delivers do not depend on when the processes arrive).
void p_sqprod(Ctx& c, IPlane& AB, IPlane& AL, IPlane& AC, IPlane& AR, ATPlane& AT, Plane& X, Plane& B) {
    const Plane* none[1] = {nullptr};
    double unused[1];
    sqprod_with_sums<0>(c, AB, AL, AC, AR, AT, X, B, none, unused);
}

// The sum needs no barrier before it: it depends only on the operands, not
// on when the processes arrive.
void p_inprod(Ctx& c, Plane& A1, Plane& A2, double& result) {
    const double sum = local_inprod(A1, A2);
    all_sum(c, &sum, 1, &result);
}

namespace {

// Two inner products whose operands are ready together, (A1, A2) into r1 and
// (B1, B2) into r2, in one all-reduce of two doubles. Each element of the
// all-reduce is summed over the processes exactly as the one-double
// all-reduce of p_inprod sums it (docs/solvers.md), so r1 and r2 are p_inprod's.
// The two tile sums go in one pass, each in local_inprod's order.
void inprod_pair(Ctx& c, const Plane& A1, const Plane& A2, const Plane& B1, const Plane& B2, double& r1,
                 double& r2) {
    double sum[2] = {0.0, 0.0};
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) {
            sum[0] += A1(i, j) * A2(i, j);
            sum[1] += B1(i, j) * B2(i, j);
        }
    }
    double result[2];
    all_sum(c, sum, 2, result);
    r1 = result[0];
    r2 = result[1];
}

}  // namespace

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

// r = S - A X on the interior (A X first refreshes the halo of X), r̂ = r,
// p = v = 0: the start of the iteration from the X it is given. Returns the
// residual norm; rho is (r, r̂) for the first pass, which is (r, r) itself,
// product for product, since r̂ is a copy of r.
double start_iteration(Ctx& c, IPlane& AB, IPlane& AL, IPlane& AC, IPlane& AR, ATPlane& AT, IPlane& S, Plane& X,
                       Plane& r, Plane& rhat, Plane& p, Plane& v, double& rho) {
    p.fill(0.0);
    v.fill(0.0);
    p_sqprod(c, AB, AL, AC, AR, AT, X, r);
    for (int j = 2; j <= 49; ++j) {
        for (int i = 2; i <= 81; ++i) r(i, j) = S(i - 1, j - 1) - r(i, j);
    }
    cblas_dcopy(PLANE, r.data(), 1, rhat.data(), 1);
    double rr = 0.0;
    p_inprod(c, r, r, rr);
    rho = rr;
    return std::sqrt(rr);
}

}  // namespace

void p_bicgstab_le(Ctx& c, IPlane& AB, IPlane& AL, IPlane& AC, IPlane& AR, ATPlane& AT, IPlane& S, Plane& X,
                   IPlane& cb, IPlane& cl, IPlane& cc, IPlane& cr, IPlane& ct, Plane& r, Plane& rhat, Plane& p,
                   Plane& v, Plane& s, Plane& t, Plane& y, Plane& z) {
    double rho_old = 1.0, alpha = 1.0, omega = 1.0;
    double rho = 0.0, beta = 0.0, r0n = 0.0, rn = 0.0, tmp = 0.0;
    // (r, r̂) for the next pass, formed with the residual norm of this one: r
    // does not change in between, and a pass that ends the solve leaves it unused.
    double rho_next = 0.0;
    i32 it = 0;
    c.bicgwork.passes = 0;
    c.bicgwork.restarted = 0;

    r0n = start_iteration(c, AB, AL, AC, AR, AT, S, X, r, rhat, p, v, rho_next);

    // A right-hand side that is not finite comes from a state that has blown
    // up: X is left as it was and the step's blow-up check reports the state.
    if (!(r0n < kStartBound) && std::isfinite(r0n)) {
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
                cblas_daxpy(PLANE, -omega, v.data(), 1, p.data(), 1);
                cblas_dscal(PLANE, beta, p.data(), 1);
                cblas_daxpy(PLANE, 1.0, r.data(), 1, p.data(), 1);
                p_sipsqelim(cb, cl, cc, cr, ct, p, y);
                const Plane* with_v[1] = {&rhat};
                double local[1];
                sqprod_with_sums<1>(c, AB, AL, AC, AR, AT, y, v, with_v, local);
                all_sum(c, local, 1, &tmp);
                if (unusable(tmp)) broke = true;
            }
            if (!broke) {
                alpha = rho / tmp;
                cblas_dcopy(PLANE, r.data(), 1, s.data(), 1);
                cblas_daxpy(PLANE, -alpha, v.data(), 1, s.data(), 1);
                p_sipsqelim(cb, cl, cc, cr, ct, s, z);
                const Plane* with_t[2] = {&t, &s};
                double local[2], sums[2];
                sqprod_with_sums<2>(c, AB, AL, AC, AR, AT, z, t, with_t, local);
                all_sum(c, local, 2, sums);
                const double tt = sums[0], ts = sums[1];
                if (!std::isfinite(tt) || !std::isfinite(ts) || !std::isfinite(alpha)) {
                    broke = true;
                } else {
                    // t = 0: s = 0 (the half step solved the system) or A M^-1 s = 0;
                    // take the half step, and restart unless it met the test.
                    omega = tt == 0.0 ? 0.0 : ts / tt;
                    cblas_daxpy(PLANE, alpha, y.data(), 1, X.data(), 1);
                    cblas_daxpy(PLANE, omega, z.data(), 1, X.data(), 1);
                    cblas_dcopy(PLANE, s.data(), 1, r.data(), 1);
                    cblas_daxpy(PLANE, -omega, t.data(), 1, r.data(), 1);
                    inprod_pair(c, r, r, r, rhat, tmp, rho_next);
                    rn = std::sqrt(tmp);
                    rho_old = rho;
                    if (!std::isfinite(rn)) broke = true;
                    if (tt == 0.0 && bicg_stopping_test(rn, r0n, it) == BicgNext::pass_again) broke = true;
                }
            }
            if (broke) {
                if (c.bicgwork.restarted != 0) {
                    if (c.mpicomm.myid == 0) {
                        fmt::out((fmt::Line() << "bi-cgstab: breakdown at itf=" << c.scaglo.itf << "pass=" << it
                                              << "after a restart; run stopped")
                                     .str());
                    }
                    stop_run(c);
                }
                c.bicgwork.restarted = 1;
                rho_old = alpha = omega = 1.0;
                rn = start_iteration(c, AB, AL, AC, AR, AT, S, X, r, rhat, p, v, rho_next);
                if (!std::isfinite(rn)) continue;  // the next pass meets it as a second breakdown
                if (rn < kStartBound) break;
                continue;
            }

            const BicgNext next = bicg_stopping_test(rn, r0n, it);
            if (next == BicgNext::pass_again) continue;
            // A solve stagnating above the absolute bound is cut off; the
            // iterate reached is kept and the step goes on with it.
            if (next == BicgNext::cut_off && c.mpicomm.myid == 0) {
                fmt::out((fmt::Line() << "bi-cgstab: no convergence at itf=" << c.scaglo.itf << "after" << it
                                      << "passes, residual=" << rn)
                             .str());
            }
            break;
        }
        MPI_Barrier(c.mpicomm.comm3d);
    }
    c.bicgwork.passes = it;
    solver_halo_exchange(c, X);
}

}  // namespace hc
