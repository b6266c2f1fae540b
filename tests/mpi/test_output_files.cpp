// The model's output files across the 24 tiles: the restart set and its
// temporary names, the save control with its backup, the topography file,
// the history means and the bred-vector rescaling.
#include <gtest/gtest.h>
#include <pnetcdf.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "io/io.hpp"
#include "io/log.hpp"
#include "io/output.hpp"
#include "main/model.hpp"
#include "mpi_fixture.hpp"

using namespace hc;
using hc::test::ctx;
using hc::test::gcol;
using hc::test::grow;

namespace {

// A value that names global point (gi, gj) (from 1), level k and field n.
double tag(int gi, int gj, int k, int n = 0) { return gi + 1000.0 * gj + 1.0e6 * k + 1.0e8 * n; }

// True when stat succeeds on the path, whether it names a file or a directory; used to check that
// temporaries and the journal are gone and that a history file was created.
bool exists(const std::string& p) {
    struct stat sb;
    return stat(p.c_str(), &sb) == 0;
}

// The layout of one netCDF file as header() reads it: dims and lens run in parallel in
// dimension-id order, and vars, types and shapes run in parallel in variable-id order, so index n
// of each of the last three describes the same variable.
struct Header {
    std::vector<std::string> dims;
    std::vector<MPI_Offset> lens;
    std::vector<std::string> vars;
    std::vector<nc_type> types;
    std::vector<std::string> shapes;  // dimension names joined by ',' (slowest first)
};

// The file's dimensions and variables in their order, read by this process alone.
Header header(const std::string& path) {
    // Opened with MPI_COMM_SELF, so each process reads the header on its own and no other process
    // has to join the call; if the open fails the Header comes back empty and the caller's
    // comparisons fail on empty lists.
    Header h;
    int ncid = -1;
    if (ncmpi_open(MPI_COMM_SELF, path.c_str(), NC_NOWRITE, MPI_INFO_NULL, &ncid) != NC_NOERR) return h;
    int nd = 0, nv = 0;
    ncmpi_inq_ndims(ncid, &nd);
    ncmpi_inq_nvars(ncid, &nv);
    char name[NC_MAX_NAME + 1];
    for (int d = 0; d < nd; ++d) {
        MPI_Offset len = 0;
        ncmpi_inq_dim(ncid, d, name, &len);
        h.dims.push_back(name);
        h.lens.push_back(len);
    }
    for (int v = 0; v < nv; ++v) {
        nc_type t;
        int ndims = 0, dimids[8] = {}, natts = 0;
        ncmpi_inq_varndims(ncid, v, &ndims);
        // dimids holds 8 ids, so a variable with more dimensions is left out entirely; vars, types
        // and shapes then stay aligned with each other but no longer with variable ids.
        if (ndims > 8) continue;
        ncmpi_inq_var(ncid, v, name, &t, &ndims, dimids, &natts);
        h.vars.push_back(name);
        h.types.push_back(t);
        std::string s;
        // Dimension ids index h.dims, which was filled for every id above; names are joined in
        // declared order, so a restart array stored as "longitude,latitude,month" has month
        // varying fastest in memory.
        for (int d = 0; d < ndims; ++d) s += (d ? "," : "") + h.dims[dimids[d]];
        h.shapes.push_back(s);
    }
    ncmpi_close(ncid);
    return h;
}

// This process's block of a double variable, read collectively.
std::vector<double> block(Ctx& c, const std::string& path, const char* var, std::vector<MPI_Offset> start,
                          std::vector<MPI_Offset> count) {
    // The element count is the product of count, e.g. {80, 48, 12} gives 46080 doubles; they start
    // at -999 so any element the read leaves unfilled shows up as a mismatch.
    MPI_Offset n = 1;
    for (auto x : count) n *= x;
    std::vector<double> out(n, -999.0);
    int ncid = -1, vid = -1;
    // The open and the get_vara_all are collective on comm3d, so every process must call block for
    // the same file and variable at the same point, each passing its own start.
    EXPECT_EQ(ncmpi_open(c.mpicomm.comm3d, path.c_str(), NC_NOWRITE, MPI_INFO_NULL, &ncid), NC_NOERR) << path;
    EXPECT_EQ(ncmpi_inq_varid(ncid, var, &vid), NC_NOERR) << var;
    EXPECT_EQ(ncmpi_get_vara_double_all(ncid, vid, start.data(), count.data(), out.data()), NC_NOERR) << var;
    ncmpi_close(ncid);
    return out;
}

// Every member the restart set holds gets a value naming its place.
void fill_state(Ctx& c, int shift) {
    auto& b = c.bglo;
    auto& g = c.cgridglo;
    // Eighteen 3-D fields take field numbers 0..17 (plus shift) in this order, which kFieldNo
    // refers to. With gi up to 320, gj up to 288 and k at most 41, tag keeps points, levels and
    // fields apart: tag(3, 2, 5, 1) = 3 + 2000 + 5e6 + 1e8 = 105002003.
    Field* f3[18] = {&b.U1, &b.U2, &b.ULF, &b.V1, &b.V2, &b.VLF, &b.T1, &b.T2, &b.TLF,
                     &b.S1, &b.S2, &b.SLF, &b.P, &g.U, &g.V, &b.C1, &b.C2, &b.CLF};
    // Points 1..NX by 1..NY are set, halo included; the file checks read only the interior, from
    // local index 2 upward.
    for (int n = 0; n < 18; ++n)
        for (int k = 1; k <= KM; ++k)
            for (int j = 1; j <= NY; ++j)
                for (int i = 1; i <= NX; ++i) (*f3[n])(i, j, k) = tag(gcol(c, i), grow(c, j), k, n + shift);
    // W has one more level (KMP1, the faces) and takes field number 30 plus shift, so the
    // per-field file "wc" is checked against 30.
    for (int k = 1; k <= KMP1; ++k)
        for (int j = 1; j <= NY; ++j)
            for (int i = 1; i <= NX; ++i) g.W(i, j, k) = tag(gcol(c, i), grow(c, j), k, 30 + shift);
    // X and P0 use the fixed field numbers 40 and 41 whatever the shift.
    for (int j = 1; j <= NY; ++j)
        for (int i = 1; i <= NX; ++i) {
            c.sevp.X(i, j) = tag(gcol(c, i), grow(c, j), 0, 40);
            b.P0(i, j) = tag(gcol(c, i), grow(c, j), 0, 41);
        }
    // QAVG and TNUDGE are indexed 1..NXI, 1..NYI without a halo, so their point (i, j) is tagged
    // with the model point (i + 1, j + 1); month m takes the level slot of tag.
    for (int m = 1; m <= NMONTH; ++m)
        for (int j = 1; j <= NYI; ++j)
            for (int i = 1; i <= NXI; ++i) {
                c.climatglo.QAVG(i, j, m) = tag(gcol(c, i + 1), grow(c, j + 1), m, 42);
                if (m == 1) c.climatglo.TNUDGE(i, j) = tag(gcol(c, i + 1), grow(c, j + 1), 0, 43);
            }
    // Months 1..12 get 10..120, which the layout test reads back as ns[0] = 10 and ns[11] = 120.
    for (int m = 1; m <= NMONTH; ++m) c.climatglo.NSOMBO(m) = 10 * m;
    // The step count records the shift, so a later read of itf tells which fill_state call the
    // saved set came from: 1234 for shift 0, 1314 for shift 80.
    c.scaglo.itf = 1234 + shift;
    c.scaglo.days = 25.5;
    c.controglo.evap = 1.5, c.controglo.qsum = -2.5, c.controglo.olde = 3.25, c.controglo.oldq = 4.0;
}

// File tag of each per-field restart file, data/<tag>.nc; kVars gives the variable inside it and
// kFieldNo its fill_state number, all three in the same order. "uc", "wc", "vc" come in the order
// u, w, v, so entry 14 is W and entry 15 is V.
const char* kTags[19] = {"u1", "u2", "ul", "v1", "v2", "vl", "t1", "t2", "tl", "s1",
                         "s2", "sl", "pp", "uc", "wc", "vc", "c1", "c2", "cl"};
const char* kVars[19] = {"u1", "u2", "ulf", "v1", "v2", "vlf", "t1", "t2", "tlf", "s1",
                         "s2", "slf", "p", "u", "w", "v", "c1", "c2", "clf"};
// Field number of each file in fill_state's numbering.
const int kFieldNo[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 30, 14, 15, 16, 17};

// The step count of the restart set in place, read collectively.
int saved_itf(Ctx& c) {
    // Collective on comm3d, with no status checks: if the file or variable is missing, itf stays
    // 0.
    int ncid = -1, v = -1, itf = 0;
    ncmpi_open(c.mpicomm.comm3d, "data/rerun.nc", NC_NOWRITE, MPI_INFO_NULL, &ncid);
    ncmpi_inq_varid(ncid, "itf", &v);
    ncmpi_get_var_int_all(ncid, v, &itf);
    ncmpi_close(ncid);
    return itf;
}

// The temporary name of each of the 19 field files and of rerun.nc, and the journal, must all be
// gone after a completed save or settle; the messages elsewhere show data/u2.nc.tmp as the
// temporary name of data/u2.nc.
void expect_no_temporaries() {
    for (const char* t : kTags) EXPECT_FALSE(exists(restart_temp_name(std::string("data/") + t + ".nc"))) << t;
    EXPECT_FALSE(exists(restart_temp_name("data/rerun.nc")));
    EXPECT_FALSE(exists("data/restart.journal"));
}

}  // namespace

// The set written here, with itf 1234, is the earlier set that NonFiniteStateNotSaved expects to
// survive, so these tests rely on running in file order.
TEST(OutputRestart, SetLayoutAndValues) {
    Ctx& c = ctx();
    // myidx and myidy are this tile's column and row; each tile owns 80 longitudes and 48
    // latitudes, so 4 by 6 tiles cover the 320 by 288 grid.
    const int px = c.mpicomm.myidx, py = c.mpicomm.myidy;
    fill_state(c, 0);
    write_rerun(c);
    expect_no_temporaries();

    Header h = header("data/rerun.nc");
    // rerun.nc holds only scalar, 2-D and monthly arrays; each 3-D field goes to its own file,
    // checked further down.
    EXPECT_EQ(h.dims, (std::vector<std::string>{"latitude", "longitude", "month", "global"}));
    EXPECT_EQ(h.lens, (std::vector<MPI_Offset>{288, 320, 12, 1}));
    // Positions matter below: 0 is itf, 1 days, 6 nsombo, 7 x, 9 qvag.
    EXPECT_EQ(h.vars, (std::vector<std::string>{"itf", "days", "evap", "qsum", "olde", "oldq", "nsombo", "x", "p0",
                                                "qvag", "tnudge", "pbar", "pvar", "xbar", "ucli", "vcli", "rmsv"}));
    EXPECT_EQ(h.types[0], NC_INT);
    EXPECT_EQ(h.types[6], NC_INT);
    EXPECT_EQ(h.types[1], NC_DOUBLE);
    // Slowest first, so month varies fastest, then latitude, then longitude: the reverse of the
    // model's (i, j, m) indexing.
    EXPECT_EQ(h.shapes[9], "longitude,latitude,month");
    EXPECT_EQ(h.shapes[7], "longitude,latitude");

    // Scalars and counts, identical from every process.
    {
        // Every process reads the same scalars collectively and checks them itself, so a process
        // that got a different value fails on its own.
        int ncid = -1, v = -1, itf = 0, ns[12] = {};
        double sc[5] = {};
        ncmpi_open(c.mpicomm.comm3d, "data/rerun.nc", NC_NOWRITE, MPI_INFO_NULL, &ncid);
        ncmpi_inq_varid(ncid, "itf", &v);
        ncmpi_get_var_int_all(ncid, v, &itf);
        const char* names[5] = {"days", "evap", "qsum", "olde", "oldq"};
        for (int n = 0; n < 5; ++n) {
            ncmpi_inq_varid(ncid, names[n], &v);
            ncmpi_get_var_double_all(ncid, v, &sc[n]);
        }
        ncmpi_inq_varid(ncid, "nsombo", &v);
        ncmpi_get_var_int_all(ncid, v, ns);
        ncmpi_close(ncid);
        EXPECT_EQ(itf, 1234);
        // sc[1] (evap) and sc[3] (olde) are read but not checked.
        EXPECT_EQ(sc[0], 25.5);
        EXPECT_EQ(sc[2], -2.5);
        EXPECT_EQ(sc[4], 4.0);
        EXPECT_EQ(ns[0], 10);
        EXPECT_EQ(ns[11], 120);
    }
    // 2-D and monthly blocks: latitude (month) fastest, halo never stored.
    auto x = block(c, "data/rerun.nc", "x", {80 * px, 48 * py}, {80, 48});
    auto q = block(c, "data/rerun.nc", "qvag", {80 * px, 48 * py, 0}, {80, 48, 12});
    auto tn = block(c, "data/rerun.nc", "tnudge", {80 * px, 48 * py}, {80, 48});
    auto pv = block(c, "data/rerun.nc", "rmsv", {80 * px, 48 * py}, {80, 48});
    // x[0] is the tile's first interior point (2, 2), local halo index 1 never being stored; x[1]
    // steps one latitude, and x[48] one longitude after all 48 latitudes.
    EXPECT_EQ(x[0], c.sevp.X(2, 2));
    EXPECT_EQ(x[1], c.sevp.X(2, 3));
    EXPECT_EQ(x[48], c.sevp.X(3, 2));
    // QAVG has no halo, so the first stored point is (1, 1); q[1] is the next month at that point.
    EXPECT_EQ(q[1], c.climatglo.QAVG(1, 1, 2));
    // The last element, 12 * 48 * 80 - 1 = 46079, is month 12 at the tile's last point (80, 48).
    EXPECT_EQ(q[12 * 48 * 80 - 1], c.climatglo.QAVG(80, 48, 12));
    EXPECT_EQ(tn[48 * 80 - 1], c.climatglo.TNUDGE(80, 48));
    // fill_state never sets rmsv, and the test expects its stored value to be zero.
    EXPECT_EQ(pv[100], 0.0);

    // Every per-field file: its dimensions, its variable, and this process's block.
    for (int f = 0; f < 19; ++f) {
        const std::string path = std::string("data/") + kTags[f] + ".nc";
        // Entry 14 is W, stored on the 41 level faces; every other field has 40 levels.
        const int nk = f == 14 ? 41 : 40;
        Header hf = header(path);
        EXPECT_EQ(hf.dims, (std::vector<std::string>{"level", "latitude", "longitude"})) << path;
        EXPECT_EQ(hf.lens, (std::vector<MPI_Offset>{nk, 288, 320})) << path;
        EXPECT_EQ(hf.vars, std::vector<std::string>{kVars[f]}) << path;
        // Slowest first again, so level varies fastest: the loops below walk i, then j, then k
        // innermost to match the order of v.
        EXPECT_EQ(hf.shapes.at(0), "longitude,latitude,level") << path;
        auto v = block(c, path, kVars[f], {80 * px, 48 * py, 0}, {80, 48, nk});
        int n = 0, bad = 0;
        for (int i = 2; i <= 81; ++i)
            for (int j = 2; j <= 49; ++j)
                for (int k = 1; k <= nk; ++k)
                    if (v[n++] != tag(gcol(c, i), grow(c, j), k, kFieldNo[f])) ++bad;
        EXPECT_EQ(bad, 0) << path;
    }
    // The test expects c.pnetcdf.ncn3(1) to hold 40 after the write.
    EXPECT_EQ(c.pnetcdf.ncn3(1), 40);

    // Leaves the model arrays at shift 0 for the next test.
    fill_state(c, 0);
}

// A state that is not finite anywhere in what the set stores (on one process
// only) is not saved: the previous set stays, nothing is left behind.
TEST(OutputRestart, NonFiniteStateNotSaved) {
    Ctx& c = ctx();
    // Each case makes one value non-finite on a single rank; since the files are written
    // collectively, write_rerun must refuse on every rank.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        int rank;
        double* at;
        double value;
    };
    const Case cases[] = {
        {"qvag", 7, &c.climatglo.QAVG(3, 4, 5), nan},
        {"w at the bottom face", 20, &c.cgridglo.W(81, 49, KMP1), inf},
        {"days", 0, &c.scaglo.days, nan},
        {"rmsv", 23, &c.tavgglo.rmsv(2, 2), -inf},
        {"c1", 11, &c.bglo.C1(40, 30, 40), nan},
    };
    for (const Case& cs : cases) {
        // Shift 60 would store itf 1294, so finding 1234 afterwards shows the earlier set was not
        // replaced.
        fill_state(c, 60);
        // The value is restored before the next case, so only one bad value is present at a time.
        const double keep = *cs.at;
        if (c.mpicomm.myid == cs.rank) *cs.at = cs.value;
        // stdout is captured and its message checked on rank 0 only.
        if (c.mpicomm.myid == 0) testing::internal::CaptureStdout();
        write_rerun(c);
        if (c.mpicomm.myid == 0) {
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(out, " restart set not saved: the state holds values that are not finite; the previous files "
                           "are kept\n")
                << cs.what;
        }
        *cs.at = keep;
        expect_no_temporaries();
        // saved_itf is collective, so every rank makes this check.
        EXPECT_EQ(saved_itf(c), 1234) << cs.what;
    }
    fill_state(c, 0);
}

// A rename that fails half-way through the commit makes the save "not
// saved" and says so; the journal left behind completes that save before
// the next one writes, which then goes through.
TEST(OutputRestart, FailedRenameCompletedByTheNextSave) {
    Ctx& c = ctx();
    const bool root = c.mpicomm.myid == 0;
    // A non-empty directory at data/u2.nc makes the rename of the temporary onto it fail, while
    // the real u2.nc is kept aside under .keep.
    if (root) {
        std::rename("data/u2.nc", "data/u2.nc.keep");
        mkdir("data/u2.nc", 0755);
        std::ofstream("data/u2.nc/in-the-way") << "x";
    }
    // No rank may start the save before the directory is in place.
    MPI_Barrier(c.mpicomm.comm3d);
    fill_state(c, 70);
    if (root) testing::internal::CaptureStdout();
    write_rerun(c);
    if (root) {
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" cannot move data/u2.nc.tmp to data/u2.nc: "), std::string::npos) << out;
        EXPECT_NE(out.find(" restart set not saved: the files are moved into place from data/restart.journal at "
                           "the next save or start\n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(exists("data/restart.journal"));
        // Removing the directory and the kept file leaves no u2.nc at all, so completing the
        // journal at the next save can move the temporary into place.
        std::filesystem::remove_all("data/u2.nc");
        std::filesystem::remove("data/u2.nc.keep");
    }
    MPI_Barrier(c.mpicomm.comm3d);
    // One value: the tile's first interior point at level 1.
    auto u1 = block(c, "data/u1.nc", "u1", {80 * c.mpicomm.myidx, 48 * c.mpicomm.myidy, 0}, {1, 1, 1});
    // u1 is renamed before u2 in the commit, so it already holds the shift-70 save: field number 0
    // + 70.
    EXPECT_EQ(u1[0], tag(gcol(c, 2), grow(c, 2), 1, 70));  // moved before the failure

    fill_state(c, 80);
    if (root) testing::internal::CaptureStdout();
    // This save first finishes the journal left by the failed one, then writes and commits its own
    // set.
    write_rerun(c);
    if (root) {
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, " restart files: the interrupted save recorded in data/restart.journal was completed; the "
                       "new files are in place\n")
            << out;
        EXPECT_FALSE(exists("data/restart.journal"));
    }
    expect_no_temporaries();
    // 1234 + 80 = 1314, the itf of the shift-80 state.
    EXPECT_EQ(saved_itf(c), 1234 + 80);
    auto u2 = block(c, "data/u2.nc", "u2", {80 * c.mpicomm.myidx, 48 * c.mpicomm.myidy, 0}, {1, 1, 1});
    // u2 is field 1, so the shift-80 save gives field number 81; the shift-70 value the journal
    // moved in has been replaced.
    EXPECT_EQ(u2[0], tag(gcol(c, 2), grow(c, 2), 1, 81));
    fill_state(c, 0);
    // Rewrites the set at shift 0 (itf 1234) for the tests that follow.
    write_rerun(c);
}

// With the window over the whole grid, the velocity perturbation of levels
// 1..30 is scaled to the target; T and S follow with the same factor; the
// perturbation below level 30 and on land is removed.
TEST(OutputBred, RescalingAndInitialWindow) {
    Ctx& c = ctx();
    auto& b = c.bglo;
    auto& bt = c.bathyglo;
    // About one point in five is land: global (4, 3) at level 3 sums to 10, a multiple of 5, so IN
    // is 0 there.
    for (int k = 1; k <= KM; ++k)
        for (int j = 1; j <= NY; ++j)
            for (int i = 1; i <= NX; ++i) bt.IN(i, j, k) = (gcol(c, i) + grow(c, j) + k) % 5 == 0 ? 0 : 1;
    // The control: the set of the test before, or a new one when run alone.
    fill_state(c, 0);
    // The perturbation is measured against the set in data/; after fill_state(c, 0) the model
    // arrays match it, so the increments below are the whole perturbation.
    if (!exists("data/u1.nc")) write_rerun(c);
    // Global count of water points of levels 1..30 gives the expected size.
    double wet = 0.0, wet_all = 0.0;
    // Only interior points of levels 1..30 count; the sum is made global so every rank computes
    // the same factor.
    for (int k = 1; k <= 30; ++k)
        for (int j = 2; j <= 49; ++j)
            for (int i = 2; i <= 81; ++i) wet += bt.IN(i, j, k);
    MPI_Allreduce(&wet, &wet_all, 1, MPI_DOUBLE, MPI_SUM, c.mpicomm.comm3d);

    // A window of ones over every point with target 3 for level 1; ke2norm and kelnorm are targets
    // too, but nothing below gives level 2 or the kel fields a velocity perturbation inside levels
    // 1..30, so their size is 0.
    c.bred.IBRED.fill(1);
    c.bred.ke1norm = 3.0;
    c.bred.ke2norm = 1.0;
    c.bred.kelnorm = 2.0;
    for (int k = 1; k <= KM; ++k)
        for (int j = 2; j <= 49; ++j)
            for (int i = 2; i <= 81; ++i) {
                // U1 gains 2 at every point and level, so each water point of levels 1..30 adds 2
                // * 2 = 4 to the squared size.
                b.U1(i, j, k) += 2.0;  // size 4 per water point
                b.T1(i, j, k) += 1.0;
                b.S1(i, j, k) -= 1.0;
                // VLF is perturbed only below level 30, where the scheme removes perturbations, so
                // its size over levels 1..30 is 0.
                if (k > 30) b.VLF(i, j, k) += 7.0;  // outside the scheme only
                b.T2(i, j, k) += 0.5;              // level 2: no velocity perturbation
            }
    if (c.mpicomm.myid == 0) testing::internal::CaptureStdout();
    rescbred(c);
    std::string out;
    if (c.mpicomm.myid == 0) out = testing::internal::GetCapturedStdout();

    // The size is sqrt(4 * wet_all) and the target 3, so with wet_all = 10000 the size is 200 and
    // the factor 0.015; U1 then ends at tag + 0.03 on water points of levels 1..30.
    const double factor = 3.0 / std::sqrt(4.0 * wet_all);
    int bad = 0, nan = 0;
    for (int k = 1; k <= KM; ++k)
        for (int j = 2; j <= 49; ++j)
            for (int i = 2; i <= 81; ++i) {
                const int gi = gcol(c, i), gj = grow(c, j);
                // in is 0 below level 30 and on land, where every perturbation is expected to be
                // gone.
                const double in = (k <= 30) ? bt.IN(i, j, k) : 0.0;
                // Relative tolerance with 1 added, so values near zero are compared absolutely.
                auto near = [](double a, double e) { return std::fabs(a - e) <= 1e-9 * (1 + std::fabs(e)); };
                if (!near(b.U1(i, j, k), tag(gi, gj, k, 0) + in * factor * 2.0)) ++bad;
                if (!near(b.T1(i, j, k), tag(gi, gj, k, 6) + in * factor * 1.0)) ++bad;
                if (!near(b.S1(i, j, k), tag(gi, gj, k, 9) - in * factor * 1.0)) ++bad;
                // Exact equality: all of VLF's perturbation lies below level 30, so the control
                // value must come back unchanged.
                if (b.VLF(i, j, k) != tag(gi, gj, k, 5)) ++bad;
                // Level 2 has no size: its temperature keeps the perturbation unscaled above level 31.
                if (!near(b.T2(i, j, k), tag(gi, gj, k, 7) + in * 0.5)) ++bad;
                // A zero size must not produce 0 / 0; NaN anywhere in U2 or T2 is counted.
                if (std::isnan(b.U2(i, j, k)) || std::isnan(b.T2(i, j, k))) ++nan;
            }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(nan, 0);
    if (c.mpicomm.myid == 0) {
        EXPECT_NE(out.find(" bred ke1 factor ="), std::string::npos) << out;
        EXPECT_NE(out.find(" bred ke2: perturbation size 0 gives no finite factor; kept unscaled"), std::string::npos)
            << out;
        EXPECT_NE(out.find(" bred kel: perturbation size 0"), std::string::npos) << out;
    }

    // Bred mode through the save control at the first and last step of a
    // run: initbred takes an empty window on this grid (every target zero,
    // the model arrays left holding the control), the save step rescales
    // without a factor and writes no restart set.
    fill_state(c, 0);
    // A single perturbation, in U2, for the run through the save control.
    c.bglo.U2(5, 5, 5) += 1.0;
    c.bred.IBRED.fill(1);
    c.bred.ke2norm = 9.0;
    c.bred.lbred = 1;
    // itf 1 with mxit 1 makes this step the last, so restart is expected to return true.
    c.scaglo.itf = 1;
    c.scaglo.nday = 1;
    c.fullopt.noutd = 30;
    c.controglo.mxit = 1;
    if (c.mpicomm.myid == 0) testing::internal::CaptureStdout();
    EXPECT_TRUE(restart(c));
    if (c.mpicomm.myid == 0) out = testing::internal::GetCapturedStdout();
    c.bred.lbred = 0;
    int ones = 0;
    // IBRED is counted over the interior grid: no ones means the window initbred chose is empty.
    for (int j = 1; j <= NYI; ++j)
        for (int i = 1; i <= NXI; ++i) ones += c.bred.IBRED(i, j);
    EXPECT_EQ(ones, 0);
    EXPECT_EQ(c.bred.ke1norm, 0.0);
    EXPECT_EQ(c.bred.ke2norm, 0.0);
    EXPECT_EQ(c.bred.kelnorm, 0.0);
    // The U2 perturbation is removed, leaving the control's value, field number 1.
    EXPECT_EQ(c.bglo.U2(5, 5, 5), tag(gcol(c, 5), grow(c, 5), 5, 1));
    if (c.mpicomm.myid == 0) {
        // rfind from position 0 can only match at the start, so this checks that the output begins
        // with these lines.
        EXPECT_EQ(out.rfind(" bred ke1 factor = 0 bred ke1 =  0\n bred ke2 factor = 0 bred ke2 =  0\n"
                            " bred kelf factor = 0 bred kelf =  0\n write rerun file\n",
                            0),
                  0u)
            << out;
        EXPECT_NE(out.find(" bred kel: perturbation size 0 gives no finite factor; kept unscaled"), std::string::npos);
    }
    int ncid = -1, v = -1, itf = 0;
    ncmpi_open(c.mpicomm.comm3d, "data/rerun.nc", NC_NOWRITE, MPI_INFO_NULL, &ncid);
    ncmpi_inq_varid(ncid, "itf", &v);
    ncmpi_get_var_int_all(ncid, v, &itf);
    ncmpi_close(ncid);
    // The step-1 state is not stored: rerun.nc keeps an earlier itf.
    EXPECT_NE(itf, 1);
}

// The switch is an optional variable of the configuration file.
TEST(OutputBred, SwitchFromTheConfiguration) {
    Ctx& c = ctx();
    // Only rank 0 creates the directory; the barrier keeps the others from creating the file
    // before it exists.
    if (c.mpicomm.myid == 0) std::filesystem::create_directories("prepglo/data");
    MPI_Barrier(c.mpicomm.comm3d);
    for (int lbred : {-1, 1}) {
        int ncid = -1, d = -1, v = -1;
        // Created collectively with one int variable set to 1: in the first pass it is mxit, so
        // the file has no lbred variable at all.
        ncmpi_create(c.mpicomm.comm3d, "prepglo/data/rundata.nc", NC_64BIT_OFFSET, MPI_INFO_NULL, &ncid);
        ncmpi_def_dim(ncid, "global", 1, &d);
        ncmpi_def_var(ncid, lbred < 0 ? "mxit" : "lbred", NC_INT, 1, &d, &v);
        ncmpi_enddef(ncid);
        const int one = 1;
        ncmpi_put_var_int_all(ncid, v, &one);
        ncmpi_close(ncid);
        // 7 is neither expected result, so the check proves read_bred_switch wrote lbred: 0 when
        // the variable is absent, its value when present.
        c.bred.lbred = 7;
        read_bred_switch(c);
        EXPECT_EQ(c.bred.lbred, lbred < 0 ? 0 : 1);
    }
    c.bred.lbred = 0;
}

// Step 10800 of a run of one step per day backs the set up into opt030,
// step 21600 into opt060; the last step ends the run without a log line.
TEST(OutputSave, BackupLogAndEnd) {
    Ctx& c = ctx();
    // init_io runs only when c.io.log is not yet set.
    if (!c.io.log) init_io(c);
    // Small stand-ins for the files of the set: the copy is what is tested.
    std::vector<std::string> files = {"rerun.nc", "initial.nc"};
    // 21 files in all: rerun.nc, initial.nc and the 19 per-field files.
    for (const char* t : kTags) files.push_back(std::string(t) + ".nc");
    auto stand_ins = [&](const std::string& text) {
        if (c.mpicomm.myid == 0)
            for (const auto& f : files) std::ofstream("data/" + f) << text << f;
        MPI_Barrier(c.mpicomm.comm3d);
    };
    if (c.mpicomm.myid == 0) {
        // Backups from earlier runs are removed first; then an opt030 holding "earlier" is made
        // for the backup to move aside.
        for (const char* d : {"opt030", "opt030.1", "opt060"}) std::filesystem::remove_all(d);
        // An earlier run's backup of the same number is kept aside.
        std::filesystem::create_directory("opt030");
        std::ofstream("opt030/rerun.nc") << "earlier";
    }
    stand_ins("first:");
    c.fullopt.noutd = 30;
    c.scaglo.nday = 1;
    c.controglo.mxit = 21601;
    c.bred.lbred = 2;  // neither a save nor the rescaling: the set stays as written
    c.scaglo.iday = 30, c.scaglo.iyear = 31;

    if (c.mpicomm.myid == 0) testing::internal::CaptureStdout();
    // Of the four calls, three print " write rerun file"; the backup into opt030 is expected at
    // step 10800 and into opt060 at 21600.
    c.scaglo.itf = 10799;
    EXPECT_FALSE(restart(c));
    c.scaglo.itf = 10800;
    EXPECT_FALSE(restart(c));
    std::string out;
    if (c.mpicomm.myid == 0) out = testing::internal::GetCapturedStdout();
    // New contents between the two backups, so opt030 and opt060 can be told apart.
    stand_ins("second:");
    if (c.mpicomm.myid == 0) testing::internal::CaptureStdout();
    c.scaglo.itf = 21600;
    c.scaglo.iyear = 61;
    EXPECT_FALSE(restart(c));
    c.scaglo.itf = 21601;
    c.scaglo.iday = 31;
    // 21601 equals mxit, so this is the last step and restart returns true.
    EXPECT_TRUE(restart(c));
    if (c.mpicomm.myid == 0) {
        out += testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, " write rerun file\n earlier opt030 moved to opt030.1\n saving rerun files in opt 30\n"
                       " write rerun file\n saving rerun files in opt 60\n write rerun file\n");
        std::ifstream earlier("opt030.1/rerun.nc");
        std::string kept;
        earlier >> kept;
        // The earlier backup was moved whole to opt030.1, not overwritten.
        EXPECT_EQ(kept, "earlier");
        for (const char* dir : {"opt030", "opt060"})
            for (const auto& f : files) {
                std::ifstream copy(std::string(dir) + "/" + f);
                std::string text;
                copy >> text;
                EXPECT_EQ(text, (std::string(dir) == "opt030" ? "first:" : "second:") + f) << dir;
            }
    }
    // Flushes buffered log lines so the file can be read back; every rank reads it.
    log_flush(c);
    std::ifstream log(std::string("data/glo") + c.grdglo.name);
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 3u);
    // None of the last three lines names day 31, so the final call, made with iday 31, logged
    // nothing.
    EXPECT_EQ(lines[lines.size() - 3], "save at day  30, year 31");
    EXPECT_EQ(lines[lines.size() - 2], "save at day  30, year 31");
    EXPECT_EQ(lines[lines.size() - 1], "save at day  30, year 61");
    c.bred.lbred = 0;
    // All ranks finish reading before rank 0 removes the backups.
    MPI_Barrier(c.mpicomm.comm3d);
    if (c.mpicomm.myid == 0)
        for (const char* d : {"opt030", "opt030.1", "opt060"}) std::filesystem::remove_all(d);
}

// Two saves in one run, at the ends of days 30 and 60: the second set
// replaces the first whole, and no temporary file is left.
TEST(OutputSave, SecondSaveReplacesTheFirst) {
    Ctx& c = ctx();
    const int px = c.mpicomm.myidx, py = c.mpicomm.myidy;
    c.fullopt.noutd = 30;
    c.scaglo.nday = 1;
    // mxit 100 is never reached, so restart returns false at both saves.
    c.controglo.mxit = 100;
    c.bred.lbred = 0;
    // Reads the saved itf and the first value of the tile's block of one per-field file; both
    // reads are collective.
    auto saved = [&](const char* tag_name, const char* var) {
        int ncid = -1, v = -1, itf = 0;
        ncmpi_open(c.mpicomm.comm3d, "data/rerun.nc", NC_NOWRITE, MPI_INFO_NULL, &ncid);
        ncmpi_inq_varid(ncid, "itf", &v);
        ncmpi_get_var_int_all(ncid, v, &itf);
        ncmpi_close(ncid);
        auto f = block(c, std::string("data/") + tag_name + ".nc", var, {80 * px, 48 * py, 0}, {1, 1, 1});
        return std::make_pair(itf, f[0]);
    };
    for (int n : {1, 2}) {
        // Shift 3, then 6: the second set must carry itf 60 and field numbers 3 higher in every
        // file checked.
        fill_state(c, 3 * n);
        c.scaglo.itf = 30 * n;
        if (c.mpicomm.myid == 0) testing::internal::CaptureStdout();
        EXPECT_FALSE(restart(c));
        if (c.mpicomm.myid == 0) {
            EXPECT_EQ(testing::internal::GetCapturedStdout(), " write rerun file\n");
        }
        expect_no_temporaries();
        const auto [itf, t1] = saved("t1", "t1");
        EXPECT_EQ(itf, 30 * n);
        // t1 is field 6, so the expected number is 6 + 3n; wc holds W, field 30 + 3n.
        EXPECT_EQ(t1, tag(gcol(c, 2), grow(c, 2), 1, 6 + 3 * n));
        EXPECT_EQ(saved("wc", "w").second, tag(gcol(c, 2), grow(c, 2), 1, 30 + 3 * n));
    }
    fill_state(c, 0);
}

// What a killed save leaves in data/ (stand-in files: "old" for the set in
// place, "new" for the save's temporary files), put right at the next start:
// a whole journal completes the save, anything else restores the previous set.
TEST(OutputCommit, InterruptedSaveSettled) {
    Ctx& c = ctx();
    const bool root = c.mpicomm.myid == 0;
    // The 19 field files plus rerun.nc, 20 paths, in the order the journal lists them, rerun.nc
    // last.
    std::vector<std::string> set;
    for (const char* t : kTags) set.push_back(std::string("data/") + t + ".nc");
    set.push_back("data/rerun.nc");
    const std::string journal = "data/restart.journal";
    // Reads one word, enough for "old" or "new".
    auto text = [](const std::string& p) {
        std::ifstream f(p);
        std::string s;
        f >> s;
        return s;
    };
    auto write = [](const std::string& p, const std::string& s) { std::ofstream(p) << s << "\n"; };
    struct Case {
        const char* what;
        int renamed;         // files of the set already moved into place
        int temporaries;     // temporary files written (after the renamed ones)
        const char* ending;  // journal's last line; null: no journal
        const char* extra;   // a further journal line
        bool ok;
        const char* want;    // content of every file of the set afterwards
        const char* message;
    };
    // E.g. "whole journal, 7 renamed": files 0..6 already hold "new", files 7..19 have "new"
    // temporaries and the journal ends with "end", so settling finishes the 13 renames. "journal
    // cut short" has no "end" line, its last line being the last path.
    const Case cases[] = {
        {"whole journal, 7 renamed", 7, 13, "end", nullptr, true, "new",
         " restart files: the interrupted save recorded in data/restart.journal was completed; the new files are in "
         "place\n"},
        {"whole journal, all renamed", 20, 0, "end", nullptr, true, "new",
         " restart files: the interrupted save recorded in data/restart.journal was completed; the new files are in "
         "place\n"},
        {"journal cut short", 0, 20, "data/rerun.nc", nullptr, true, "old",
         " restart files: 20 temporary files of an unfinished save removed; the previous files are kept\n"},
        {"no journal, some written", 0, 3, nullptr, nullptr, true, "old",
         " restart files: 3 temporary files of an unfinished save removed; the previous files are kept\n"},
        {"journal naming another file", 0, 20, "end", "data/brinex_gasx.nc", true, "old",
         " restart files: 20 temporary files of an unfinished save removed; the previous files are kept\n"},
        {"nothing left behind", 0, 0, nullptr, nullptr, true, "old", ""},
        {"a rename that fails", 0, 20, "end", nullptr, false, nullptr, nullptr},
    };
    for (const Case& cs : cases) {
        if (root) {
            // remove_all clears the directory the failing case puts at data/rerun.nc.
            std::filesystem::remove_all("data/rerun.nc");
            for (int f = 0; f < 20; ++f) {
                // The first cs.renamed files hold "new"; the next cs.temporaries have a "new"
                // temporary beside their "old" file.
                write(set[f], f < cs.renamed ? "new" : "old");
                if (f >= cs.renamed && f < cs.renamed + cs.temporaries) write(restart_temp_name(set[f]), "new");
            }
            // A temporary and a file outside the set; settling must leave both as written.
            write("data/brinex_gasx.nc.tmp", "new");
            write("data/brinex_gasx.nc", "old");
            if (cs.ending) {
                std::ofstream j(journal);
                for (const auto& p : set) j << p << "\n";
                if (cs.extra) j << cs.extra << "\n";
                // Only the ending "end" adds the closing line; any other ending leaves the journal
                // ending on its last path.
                if (std::string(cs.ending) == "end") j << "end\n";
            }
            if (!cs.ok) {  // a directory in the way of the last rename
                // A non-empty directory at data/rerun.nc, the journal's last file, makes that
                // rename fail after the others.
                std::filesystem::remove("data/rerun.nc");
                std::filesystem::create_directories("data/rerun.nc/in-the-way");
            }
            testing::internal::CaptureStdout();
        }
        MPI_Barrier(c.mpicomm.comm3d);
        // Called on every rank and checked on each, so every rank must report the same outcome.
        const bool ok = settle_restart_files(c);
        EXPECT_EQ(ok, cs.ok) << cs.what;
        if (root) {
            const std::string out = testing::internal::GetCapturedStdout();
            if (cs.message) {
                EXPECT_EQ(out, cs.message) << cs.what;
            }
            if (!cs.ok) {
                EXPECT_NE(out.find(" cannot move data/rerun.nc.tmp to data/rerun.nc: "), std::string::npos) << out;
            }
            // want is null only for the failing rename: then file contents are not checked and the
            // journal must stay for a later attempt.
            if (cs.want) {
                for (const auto& p : set) EXPECT_EQ(text(p), cs.want) << cs.what << ": " << p;
                EXPECT_FALSE(exists(journal)) << cs.what;
                for (const auto& p : set) EXPECT_FALSE(exists(restart_temp_name(p))) << cs.what << ": " << p;
            } else {
                EXPECT_TRUE(exists(journal)) << cs.what;
            }
            // Files outside the restart set are never moved.
            EXPECT_EQ(text("data/brinex_gasx.nc"), "old") << cs.what;
            EXPECT_EQ(text("data/brinex_gasx.nc.tmp"), "new") << cs.what;
            // Clears what this case made before the next one.
            std::filesystem::remove_all("data/rerun.nc");
            std::filesystem::remove(journal);
            for (const auto& p : set) std::filesystem::remove(restart_temp_name(p));
            std::filesystem::remove("data/brinex_gasx.nc");
            std::filesystem::remove("data/brinex_gasx.nc.tmp");
        }
        MPI_Barrier(c.mpicomm.comm3d);
    }
}

TEST(OutputTopo, DimensionsOrderAndValues) {
    Ctx& c = ctx();
    const int px = c.mpicomm.myidx, py = c.mpicomm.myidy;
    // mkdir's result is not checked, so an existing directory is accepted.
    if (c.mpicomm.myid == 0) mkdir("../output", 0755);
    MPI_Barrier(c.mpicomm.comm3d);
    // Z holds 10, 20, ...; the checks below expect lev_f[0] = 10 = Z(1), lev_f[40] = 810 = Z(81)
    // and lev_c[0] = 20 = Z(2).
    for (int n = 1; n <= NZT; ++n) c.zfsglo.Z(n) = 10.0 * n;
    for (int j = 1; j <= NY; ++j) c.metricglo.YDEG(j) = grow(c, j) * 0.5;
    for (int i = 1; i <= NX; ++i) c.metricglo.XDEG(i) = gcol(c, i) * 1.125;
    auto& bt = c.bathyglo;
    for (int j = 1; j <= NY; ++j)
        for (int i = 1; i <= NX; ++i) {
            const int gi = gcol(c, i), gj = grow(c, j);
            // KB runs 0..40; IW is 1 from level 1 down to KB, so a column with KB 0 is land
            // throughout.
            bt.KB(i, j) = i16((gi + gj) % 41);
            c.nudging.S_NUDGE(i, j) = tag(gi, gj, 0, 1);
            c.nudging.T_NUDGE(i, j) = tag(gi, gj, 0, 2);
            for (int k = 1; k <= KMP1; ++k) {
                // HMEAN_NUDGE is set on all KMP1 levels, while the file stores it on the 40 level
                // centres.
                c.nudging.HMEAN_NUDGE(i, j, k) = tag(gi, gj, k, 3);
                bt.IW(i, j, k) = i16(k <= bt.KB(i, j) ? 1 : 0);
                if (k <= KM) bt.IN(i, j, k) = bt.IW(i, j, k);
                if (k <= KM)
                    for (int m = 1; m <= NMONTH; ++m) {
                        c.climatglo.SCLIS(i, j, k, m) = tag(gi, gj, k, m + 10);
                        c.climatglo.TCLIS(i, j, k, m) = -tag(gi, gj, k, m + 10);
                    }
            }
        }
    for (int m = 1; m <= NMONTH; ++m)
        for (int j = 1; j <= NYI; ++j)
            for (int i = 1; i <= NXI; ++i) c.windsglo.TAUX(i, j, m) = tag(gcol(c, i + 1), grow(c, j + 1), m, 4);
    write_topo(c);

    Header h = header("../output/topo.nc");
    EXPECT_EQ(h.dims, (std::vector<std::string>{"level-center", "level-face", "latitude", "longitude", "month"}));
    EXPECT_EQ(h.lens, (std::vector<MPI_Offset>{40, 41, 288, 320, 12}));
    EXPECT_EQ(h.vars, (std::vector<std::string>{"lev_c", "lev_f", "lat", "lon", "s_nudge", "t_nudge", "hmean_nudge",
                                                "taux", "tauy", "sclis", "tclis", "kb", "mask", "mask_w"}));
    // Unlike the restart files, topo.nc stores longitude fastest.
    EXPECT_EQ(h.shapes[9], "month,level-center,latitude,longitude");
    EXPECT_EQ(h.shapes[6], "level-center,latitude,longitude");
    EXPECT_EQ(h.types[11], NC_INT);
    EXPECT_EQ(h.types[13], NC_INT);

    auto levf = block(c, "../output/topo.nc", "lev_f", {0}, {41});
    auto levc = block(c, "../output/topo.nc", "lev_c", {0}, {40});
    EXPECT_EQ(levf[40], 810.0);  // the bottom of level 40
    EXPECT_EQ(levf[0], 10.0);
    EXPECT_EQ(levc[0], 20.0);
    auto lat = block(c, "../output/topo.nc", "lat", {0}, {288});
    auto lon = block(c, "../output/topo.nc", "lon", {0}, {320});
    EXPECT_EQ(lat[287], 288 * 0.5);
    EXPECT_EQ(lon[0], 1.125);
    // Longitude fastest; no mask applied.
    auto hm = block(c, "../output/topo.nc", "hmean_nudge", {39, 48 * py, 80 * px}, {1, 48, 80});
    EXPECT_EQ(hm[1], tag(gcol(c, 3), grow(c, 2), 40, 3));
    // Month index 11 is month 12 and level index 39 level 40, so the field number is 12 + 10 = 22;
    // sc[80] starts the next latitude row.
    auto sc = block(c, "../output/topo.nc", "sclis", {11, 39, 48 * py, 80 * px}, {1, 1, 48, 80});
    EXPECT_EQ(sc[80], tag(gcol(c, 2), grow(c, 3), 40, 22));
    auto tx = block(c, "../output/topo.nc", "taux", {2, 48 * py, 80 * px}, {1, 48, 80});
    // Month index 2 is month 3; TAUX(1, 1, 3) is the tile's first stored point.
    EXPECT_EQ(tx[0], c.windsglo.TAUX(1, 1, 3));
    // 48 * 80 = 3840 ints; kb is stored as NC_INT though KB holds i16.
    std::vector<int> kb(3840);
    int ncid = -1, v = -1;
    ncmpi_open(c.mpicomm.comm3d, "../output/topo.nc", NC_NOWRITE, MPI_INFO_NULL, &ncid);
    ncmpi_inq_varid(ncid, "kb", &v);
    MPI_Offset st[2] = {48 * py, 80 * px}, cn[2] = {48, 80};
    ncmpi_get_vara_int_all(ncid, v, st, cn, kb.data());
    ncmpi_close(ncid);
    // kb[81] is row 1, column 1 of the block counting from 0, i.e. model point (3, 3).
    EXPECT_EQ(kb[81], bt.KB(3, 3));
    MPI_Barrier(c.mpicomm.comm3d);
    // After the barrier every rank has closed the file.
    if (c.mpicomm.myid == 0) std::remove("../output/topo.nc");
}

// Thirty steps of one step per day give one file holding the mean of the
// steps: every one of the twelve means under its own name (each field holds
// values of its own), land written as zero; "qavg" is the correction as held
// at the step of the write, although it changes from step to step.
TEST(OutputHistory, MeanOfAPeriod) {
    Ctx& c = ctx();
    const int px = c.mpicomm.myidx, py = c.mpicomm.myidy;
    if (c.mpicomm.myid == 0) mkdir("../output", 0755);
    // A file left over would make the first check in the loop fail.
    if (c.mpicomm.myid == 0) std::remove("../output/d001_030.nc");
    MPI_Barrier(c.mpicomm.comm3d);
    auto& b = c.bglo;
    auto& bt = c.bathyglo;
    for (int k = 1; k <= KMP1; ++k)
        for (int j = 1; j <= NY; ++j)
            for (int i = 1; i <= NX; ++i) {
                // About one point in seven is land, for IW and IN alike.
                const bool land = (gcol(c, i) + grow(c, j) + k) % 7 == 0;
                bt.IW(i, j, k) = land ? 0 : 1;
                if (k <= KM) bt.IN(i, j, k) = land ? 0 : 1;
            }
    c.fullopt.noutd = 30;
    c.scaglo.nday = 1;
    c.controglo.daodt = 1.0;
    // wavg 1/30 weights each of the 30 steps in the mean.
    c.fullopt.wavg = 1.0 / 30.0;
    struct Centre {
        const char* var;
        Field* f;
    };
    const Centre centres[9] = {{"pressure", &b.P},    {"u-velocity", &b.U2},      {"v-velocity", &b.V2},
                               {"temperature", &b.T2}, {"salinity", &b.S2},        {"dmx", &c.filterglo.DMX},
                               {"dmy", &c.filterglo.DMY}, {"rho", &b.RHO},          {"cfc11", &b.C2}};

    for (int itf = 1; itf <= 30; ++itf) {
        // The file must not exist until the 30th write_hist call.
        EXPECT_FALSE(exists("../output/d001_030.nc")) << itf;
        c.scaglo.itf = itf;
        // calendar turns the step and daodt into year, day and days for the write.
        Calendar k = calendar(itf, c.controglo.daodt);
        c.scaglo.iyear = k.iyear, c.scaglo.iday = k.iday, c.scaglo.days = k.days;
        // Centre field n steps through itf from its own tag; EV and HV hold
        // their interface number, apart by 50; W is constant; QAVG changes.
        for (int n = 0; n < 9; ++n)
            for (int kk = 1; kk <= KM; ++kk)
                for (int j = 1; j <= NY; ++j)
                    for (int i = 1; i <= NX; ++i) (*centres[n].f)(i, j, kk) = tag(gcol(c, i), grow(c, j), kk, n) + itf;
        // EV and HV interface kk appears at face kk + 1 in the file.
        for (int kk = 1; kk <= KMM1; ++kk)
            for (int j = 1; j <= NYI; ++j)
                for (int i = 1; i <= NXI; ++i) {
                    b.EV(i, j, kk) = 100.0 * kk + itf;
                    b.HV(i, j, kk) = 100.0 * kk + 50.0 + itf;
                }
        // W is the same at every step, so its mean is -0.5 on water faces.
        c.cgridglo.W.fill(-0.5);
        for (int m = 1; m <= NMONTH; ++m)
            for (int j = 1; j <= NYI; ++j)
                for (int i = 1; i <= NXI; ++i) c.climatglo.QAVG(i, j, m) = -tag(gcol(c, i + 1), grow(c, j + 1), m) - itf;
        write_hist(c);
        // Every rank checks exists only after this step's write is complete on all ranks.
        MPI_Barrier(c.mpicomm.comm3d);
    }
    const std::string f = "../output/d001_030.nc";
    ASSERT_TRUE(exists(f));
    Header h = header(f);
    EXPECT_EQ(h.dims, (std::vector<std::string>{"level-center", "level-face", "latitude", "longitude", "month"}));
    EXPECT_EQ(h.vars, (std::vector<std::string>{"pressure", "u-velocity", "v-velocity", "temperature", "salinity",
                                                "dmx", "dmy", "rho", "cfc11", "w-velocity", "hv", "ev", "qavg"}));
    EXPECT_EQ(h.shapes[11], "level-face,latitude,longitude");
    EXPECT_EQ(h.shapes[12], "month,latitude,longitude");

    for (int v = 0; v < 9; ++v) {
        auto t = block(c, f, centres[v].var, {0, 48 * py, 80 * px}, {40, 48, 80});
        int n = 0, bad_t = 0, bad_land = 0;
        for (int k = 1; k <= KM; ++k)
            for (int j = 2; j <= 49; ++j)
                for (int i = 2; i <= 81; ++i, ++n) {
                    // The mean of 1..30 is (1 + 30) / 2 = 15.5, added to the field's tag.
                    const double want = tag(gcol(c, i), grow(c, j), k, v) + 15.5;
                    // Land points must read exactly 0.0.
                    if (bt.IN(i, j, k) == 0) {
                        if (t[n] != 0.0) ++bad_land;
                    } else if (std::fabs(t[n] - want) > 1e-9 * std::fabs(want)) {
                        ++bad_t;
                    }
                }
        EXPECT_EQ(bad_t, 0) << centres[v].var;
        EXPECT_EQ(bad_land, 0) << centres[v].var;
    }
    auto ev = block(c, f, "ev", {0, 48 * py, 80 * px}, {41, 48, 80});
    auto hv = block(c, f, "hv", {0, 48 * py, 80 * px}, {41, 48, 80});
    auto w = block(c, f, "w-velocity", {0, 48 * py, 80 * px}, {41, 48, 80});
    auto q = block(c, f, "qavg", {0, 48 * py, 80 * px}, {12, 48, 80});
    int bad_ev = 0, bad_hv = 0, bad_w = 0, n = 0;
    for (int k = 1; k <= KMP1; ++k)
        for (int j = 2; j <= 49; ++j)
            for (int i = 2; i <= 81; ++i, ++n) {
                // Faces 1 and KMP1 have no EV or HV and are expected to be zero.
                const bool inner = k != 1 && k != KMP1;
                // Face k holds interface k - 1: on water, face 3 expects 100 * 2 + 15.5 = 215.5
                // for ev and 265.5 for hv.
                const double want_ev = inner ? bt.IW(i, j, k) * (100.0 * (k - 1) + 15.5) : 0.0;
                const double want_hv = inner ? bt.IW(i, j, k) * (100.0 * (k - 1) + 65.5) : 0.0;
                if (std::fabs(ev[n] - want_ev) > 1e-9 * (1 + want_ev)) ++bad_ev;
                if (std::fabs(hv[n] - want_hv) > 1e-9 * (1 + want_hv)) ++bad_hv;
                if (std::fabs(w[n] - bt.IW(i, j, k) * -0.5) > 1e-12) ++bad_w;
            }
    EXPECT_EQ(bad_ev, 0);
    EXPECT_EQ(bad_hv, 0);
    EXPECT_EQ(bad_w, 0);
    int bad_q = 0;
    n = 0;
    // QAVG at step itf was -tag - itf; the file holds the step-30 value, -tag - 30, on land too.
    for (int m = 1; m <= NMONTH; ++m)
        for (int j = 1; j <= 48; ++j)
            for (int i = 1; i <= 80; ++i, ++n)
                if (q[n] != -tag(gcol(c, i + 1), grow(c, j + 1), m) - 30.0) ++bad_q;  // unmasked, as held at step 30
    EXPECT_EQ(bad_q, 0);
    // The means start again from zero.
    EXPECT_EQ(c.histavg.TAVG(10, 10, 5), 0.0);
    // EVAVG is started again as well.
    EXPECT_EQ(c.histavg.EVAVG(10, 10, 5), 0.0);
    MPI_Barrier(c.mpicomm.comm3d);
    if (c.mpicomm.myid == 0) std::remove(f.c_str());

}

// An earlier history file that cannot be moved aside (made immutable here,
// which needs root and a file system with the attribute; skipped otherwise)
// stays as it is, and the period's means go to the first free numbered name,
// said once: nothing is lost.
TEST(OutputHistory, EarlierFileThatCannotMove) {
    Ctx& c = ctx();
    const bool root = c.mpicomm.myid == 0;
    const std::string f = "../output/d001_030.nc";
    // pinned becomes 1 only when chattr +i succeeds, which needs root and a file system with the
    // attribute.
    int pinned = 0;
    if (root) {
        std::ofstream(f) << "earlier";
        std::ofstream(f + ".1") << "earliest";
        // chattr's messages are discarded; only its exit status matters.
        pinned = std::system(("chattr +i " + f + " 2>/dev/null").c_str()) == 0;
    }
    // Every rank learns the result, so either all ranks skip or all call write_hist, which is
    // collective.
    MPI_Bcast(&pinned, 1, MPI_INT, 0, c.mpicomm.comm3d);
    // The immutable flag is cleared before the removal, which it would otherwise block; the
    // barriers keep ranks from running ahead of the file work.
    auto tidy = [&] {
        MPI_Barrier(c.mpicomm.comm3d);
        if (root) {
            if (pinned) std::system(("chattr -i " + f).c_str());
            for (const char* x : {"", ".1", ".2"}) std::filesystem::remove(f + x);
        }
        MPI_Barrier(c.mpicomm.comm3d);
    };
    // tidy runs before the skip, since GTEST_SKIP returns from the test.
    if (!pinned) {
        tidy();
        GTEST_SKIP() << "chattr +i is not available here";
    }
    c.fullopt.noutd = 30;
    c.scaglo.nday = 1;
    // itf 30 with noutd 30 and nday 1 makes this call write the history file.
    c.scaglo.itf = 30;
    c.scaglo.iyear = 1, c.scaglo.iday = 30;
    if (root) testing::internal::CaptureStdout();
    write_hist(c);
    if (root) {
        const std::string out = testing::internal::GetCapturedStdout();
        // .1 is taken, so .2 is the first free name; the move fails and the means go to .2
        // instead.
        EXPECT_EQ(out, " write output\n cannot move the earlier ../output/d001_030.nc to ../output/d001_030.nc.2: "
                       "Operation not permitted\n the means of this period go to ../output/d001_030.nc.2 instead\n");
        std::ifstream in(f);
        std::string s;
        in >> s;
        // The immutable file still holds its first word.
        EXPECT_EQ(s, "earlier");
    }
    Header h = header(f + ".2");
    // The means file has all 13 variables.
    EXPECT_EQ(h.vars.size(), 13u);
    EXPECT_EQ(c.histavg.TAVG(10, 10, 5), 0.0);  // written, so started again
    tidy();
}

// A history file of the same name from an earlier run is moved aside under
// the first free number, with one line, before the new one is written.
TEST(OutputHistory, EarlierFileKept) {
    Ctx& c = ctx();
    const bool root = c.mpicomm.myid == 0;
    const std::string f = "../output/d001_030.nc";
    if (root) {
        // .2 is removed so it is the first free number, .1 being taken.
        std::filesystem::remove(f + ".2");
        std::ofstream(f) << "earlier";
        std::ofstream(f + ".1") << "earliest";
    }
    MPI_Barrier(c.mpicomm.comm3d);
    c.fullopt.noutd = 30;
    c.scaglo.nday = 1;
    c.scaglo.itf = 30;
    c.scaglo.iyear = 1, c.scaglo.iday = 30;
    if (root) testing::internal::CaptureStdout();
    write_hist(c);
    if (root) {
        const std::string out = testing::internal::GetCapturedStdout();
        // One line for the move, after " write output".
        EXPECT_EQ(out, " write output\n earlier ../output/d001_030.nc moved to ../output/d001_030.nc.2\n");
        auto first = [](const std::string& p) {
            std::ifstream in(p);
            std::string s;
            in >> s;
            return s;
        };
        EXPECT_EQ(first(f + ".1"), "earliest");
        EXPECT_EQ(first(f + ".2"), "earlier");
    }
    // The new file takes the original name.
    Header h = header(f);
    EXPECT_EQ(h.vars.size(), 13u);
    MPI_Barrier(c.mpicomm.comm3d);
    if (root)
        for (const char* x : {"", ".1", ".2"}) std::filesystem::remove(f + x);
    MPI_Barrier(c.mpicomm.comm3d);
}
