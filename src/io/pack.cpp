// Packing of tile blocks into the order in which the output files store them,
// and the running means of the history.
#include "io/io.hpp"
#include "io/output.hpp"

namespace hc {

// Copies the mi x mj x nk block whose first point is (oi+1, oj+1) with the level innermost, so the
// level runs fastest. The view is indexed from 1 and n is raised before each store, so the first
// value lands in r(1). For example, mi = 2, mj = 1, nk = 2 and oi = oj = 1 give r(1) = f(2,2,1),
// r(2) = f(2,2,2), r(3) = f(3,2,1) and r(4) = f(3,2,2).
void mtx2rvec(const double* FD, double* RBF, int ni, int nj, int mi, int mj, int nk, int oi, int oj) {
    auto f = View<const double, 3>::shape(FD, {ni, nj, nk}, "FD");
    auto r = View<double, 1>::shape(RBF, {mi * mj * nk}, "RBF");
    int n = 0;
    for (int i = oi + 1; i <= oi + mi; ++i)
        for (int j = oj + 1; j <= oj + mj; ++j)
            for (int k = 1; k <= nk; ++k) r(++n) = f(i, j, k);
}

// The NXI x NYI block at offset (1, 1) of one NX x NY level. Because i is the outer loop here, j
// runs fastest.
void mtx2dvec(const double* FD, double* DBF) { mtx2rvec(FD, DBF, NX, NY, NXI, NYI, 1, 1, 1); }

// Same block as mtx2rvec in the reverse order. With mi = 2, mj = 1 and nk = 2 this gives r(1) =
// f(oi+1,oj+1,1), r(2) = f(oi+2,oj+1,1) and r(3) = f(oi+1,oj+1,2).
void mtx2rvec2(const double* FD, double* RBF, int ni, int nj, int mi, int mj, int nk, int oi, int oj) {
    auto f = View<const double, 3>::shape(FD, {ni, nj, nk}, "FD");
    auto r = View<double, 1>::shape(RBF, {mi * mj * nk}, "RBF");
    int n = 0;
    for (int k = 1; k <= nk; ++k)
        for (int j = oj + 1; j <= oj + mj; ++j)
            for (int i = oi + 1; i <= oi + mi; ++i) r(++n) = f(i, j, k);
}

// Only levels 1..mk of the nk declared levels are copied, and RBF holds mi*mj*mk*nm values with
// the month outermost.
void mtx2rvec_m(const double* FD, double* RBF, int ni, int nj, int nk, int mi, int mj, int mk, int nm, int oi,
                int oj) {
    auto f = View<const double, 4>::shape(FD, {ni, nj, nk, nm}, "FD");
    auto r = View<double, 1>::shape(RBF, {mi * mj * mk * nm}, "RBF");
    int n = 0;
    for (int m = 1; m <= nm; ++m)
        for (int k = 1; k <= mk; ++k)
            for (int j = oj + 1; j <= oj + mj; ++j)
                for (int i = oi + 1; i <= oi + mi; ++i) r(++n) = f(i, j, k, m);
}

// Each i16 is widened to i32 by the assignment, in the same order as mtx2rvec2.
void mtx2ivec(const i16* FD, i32* RBF, int ni, int nj, int mi, int mj, int nk, int oi, int oj) {
    auto f = View<const i16, 3>::shape(FD, {ni, nj, nk}, "FD");
    auto r = View<i32, 1>::shape(RBF, {mi * mj * nk}, "RBF");
    int n = 0;
    for (int k = 1; k <= nk; ++k)
        for (int j = oj + 1; j <= oj + mj; ++j)
            for (int i = oi + 1; i <= oi + mi; ++i) r(++n) = f(i, j, k);
}

namespace {

// Covers the interior i = 2..NX-1 and j = 2..NY-1 of each level, INTERIOR values per level. A mask
// of 0 gives 0 for any finite field value.
template <class F, class M>
void masked_interior(const F& FLD, const M& MASK, double* RBF, int nk) {
    auto r = View<double, 1>::shape(RBF, {nk * INTERIOR}, "RBF");
    int n = 0;
    for (int k = 1; k <= nk; ++k)
        for (int j = 2; j <= NY - 1; ++j)
            for (int i = 2; i <= NX - 1; ++i) r(++n) = static_cast<double>(MASK(i, j, k)) * FLD(i, j, k);
}

}  // namespace

void mtx2vec_c(const Field& FLD, const Box<i16, NX, NY, KM>& MASK, double* RBF) {
    masked_interior(FLD, MASK, RBF, KM);
}
// Identical to mtx2vec_c.
void mtx2dec_c(const Field& FLD, const Box<i16, NX, NY, KM>& MASK, double* RBF) { mtx2vec_c(FLD, MASK, RBF); }
// The face field has KMP1 levels, so RBFW must hold KMP1 * INTERIOR values.
void mtx2vec_f(const FieldW& FLD, const Box<i16, NX, NY, KMP1>& MASK, double* RBFW) {
    masked_interior(FLD, MASK, RBFW, KMP1);
}

// The pointer is the start of one row, and only elements 1..NX-2 are updated, so the first and
// last columns of the row are left as they are.
void mean_row(const double* SRC, double* ACC, double w) {
    // The mean and the field are distinct arrays (ivdep), so the run is a
    // plain elementwise update that the compiler vectorizes.
#pragma GCC ivdep
    for (int i = 1; i <= NX - 2; ++i) ACC[i] = w * SRC[i] + ACC[i];
}

void timeavg(const double* SRC, double* ACC, int nk, double weight) {
    // Interior points of every level: runs of NX - 2 contiguous values.
    for (int k = 0; k < nk; ++k)
        for (int j = 1; j <= NY - 2; ++j) {
            // Offset of row j of level k in an array with i fastest, then j, then k, all from 0.
            // Rows 0 and NY-1 are skipped. For k = 0 and j = 1, o = NX, and ACC[NX+1..2NX-2] are
            // updated.
            const long o = (long(k) * NY + j) * NX;
            mean_row(SRC + o, ACC + o, weight);
        }
}

// Identical to timeavg.
void timeavgd(const double* SRC, double* ACC, int nk, double weight) { timeavg(SRC, ACC, nk, weight); }

}  // namespace hc
