// The topography file "../output/topo.nc": grid, relaxation rates, wind
// stress, climatologies, bottom level and masks, written once per run.
#include <vector>

#include "io/io.hpp"
#include "io/nc.hpp"
#include "io/output.hpp"

namespace hc {

void write_topo(Ctx& c) {
    auto& m = c.mpicomm;
    auto& q = c.pnetcdf2;

    // Lat and lon keep the interior points 2..NY-1 and 2..NX-1 in 0-based arrays. The Z array
    // mixes faces and centres: centre k is Z(2k) and face k is Z(2k-1), so level 1 reads face Z(1)
    // and centre Z(2).
    double levc[KM], levf[KMP1], lat[NYI], lon[NXI];
    for (int j = 2; j <= NY - 1; ++j) lat[j - 2] = c.metricglo.YDEG(j);
    for (int i = 2; i <= NX - 1; ++i) lon[i - 2] = c.metricglo.XDEG(i);
    for (int k = 1; k <= KM; ++k) levc[k - 1] = c.zfsglo.Z(2 * k);
    for (int k = 1; k <= KMP1; ++k) levf[k - 1] = c.zfsglo.Z(2 * k - 1);

    // The first output file of a run: one that cannot be written stops it.
    nc::Output f(c, "../output/topo.nc", "no step was made");
    const int ncid = f.id();

    // Latitude and longitude are sized JMT and IMT for the whole grid. Each process fills only its
    // NYI by NXI block of them.
    int dc = 0, df = 0, dlat = 0, dlon = 0, dmon = 0;
    f.check(ncmpi_def_dim(ncid, "level-center", KM, &dc));
    f.check(ncmpi_def_dim(ncid, "level-face", KMP1, &df));
    f.check(ncmpi_def_dim(ncid, "latitude", JMT, &dlat));
    f.check(ncmpi_def_dim(ncid, "longitude", IMT, &dlon));
    f.check(ncmpi_def_dim(ncid, "month", NMONTH, &dmon));

    struct Def {
        const char* name;
        nc_type type;
        int ndims;
        int dims[4];
    };
    // The position of each entry here is its vid index, and the putd and puti calls below use
    // those indices by number. Moving an entry sends a field into the wrong variable.
    const Def defs[14] = {
        {"lev_c", NC_DOUBLE, 1, {dc}},
        {"lev_f", NC_DOUBLE, 1, {df}},
        {"lat", NC_DOUBLE, 1, {dlat}},
        {"lon", NC_DOUBLE, 1, {dlon}},
        {"s_nudge", NC_DOUBLE, 2, {dlat, dlon}},
        {"t_nudge", NC_DOUBLE, 2, {dlat, dlon}},
        {"hmean_nudge", NC_DOUBLE, 3, {dc, dlat, dlon}},
        {"taux", NC_DOUBLE, 3, {dmon, dlat, dlon}},
        {"tauy", NC_DOUBLE, 3, {dmon, dlat, dlon}},
        {"sclis", NC_DOUBLE, 4, {dmon, dc, dlat, dlon}},
        {"tclis", NC_DOUBLE, 4, {dmon, dc, dlat, dlon}},
        {"kb", NC_INT, 2, {dlat, dlon}},
        {"mask", NC_INT, 3, {dc, dlat, dlon}},
        {"mask_w", NC_INT, 3, {df, dlat, dlon}},
    };
    int vid[14] = {};
    for (int n = 0; n < 14; ++n) f.check(ncmpi_def_var(ncid, defs[n].name, defs[n].type, defs[n].ndims, defs[n].dims, &vid[n]));
    // Every variable must be defined before enddef. All writes come after it.
    f.enddef();

    const int px = m.myidx, py = m.myidy;
    // The level vectors use block 0 on every process. Lat and lon use the block for the process's
    // py and px.
    auto whole = [](int n) { return nc::vector_block(n, 0); };
    const nc::Slab s2 = nc::from_vectors(q.fst2, q.fcn2);
    const nc::Slab s3 = nc::from_vectors(q.fst3, q.fcn3);
    const nc::Slab sw = nc::from_vectors(q.fst3, q.fcnw);
    const nc::Slab sm = nc::from_vectors(q.fstm, q.fcnm);
    // Month and level are written in full. The horizontal start is taken from the lat and lon
    // entries of the 3-D slab, so the 4-D block sits on the same tile.
    nc::Slab s4;
    s4.ndims = 4;
    s4.start[0] = 0, s4.count[0] = NMONTH;
    s4.start[1] = 0, s4.count[1] = KM;
    s4.start[2] = s3.start[1], s4.count[2] = NYI;
    s4.start[3] = s3.start[2], s4.count[3] = NXI;

    // The put_vara_*_all writes are collective. Every process must make each call in the same
    // order, or the writes do not match up.
    auto putd = [&](int n, const nc::Slab& s, const double* v) {
        f.check(ncmpi_put_vara_double_all(ncid, vid[n], s.start, s.count, v));
    };
    auto puti = [&](int n, const nc::Slab& s, const i32* v) {
        f.check(ncmpi_put_vara_int_all(ncid, vid[n], s.start, s.count, v));
    };
    putd(0, whole(KM), levc);
    putd(1, whole(KMP1), levf);
    putd(2, nc::vector_block(NYI, py), lat);
    putd(3, nc::vector_block(NXI, px), lon);

    // Written once at start-up: the buffers live for this call only.
    std::vector<double> rbf(std::size_t(NMONTH) * KM * INTERIOR);
    std::vector<i32> ibf(std::size_t(KMP1) * INTERIOR);
    auto& nu = c.nudging;
    mtx2rvec2(nu.S_NUDGE.data(), rbf.data(), NX, NY, NXI, NYI, 1, 1, 1);
    putd(4, s2, rbf.data());
    mtx2rvec2(nu.T_NUDGE.data(), rbf.data(), NX, NY, NXI, NYI, 1, 1, 1);
    putd(5, s2, rbf.data());
    mtx2rvec2(nu.HMEAN_NUDGE.data(), rbf.data(), NX, NY, NXI, NYI, KM, 1, 1);
    putd(6, s3, rbf.data());
    // The wind stress arrays are already stored at interior size, so they take offsets 0. The
    // nudging fields are stored at NX by NY and take offset 1.
    mtx2rvec2(c.windsglo.TAUX.data(), rbf.data(), NXI, NYI, NXI, NYI, NMONTH, 0, 0);
    putd(7, sm, rbf.data());
    mtx2rvec2(c.windsglo.TAUY.data(), rbf.data(), NXI, NYI, NXI, NYI, NMONTH, 0, 0);
    putd(8, sm, rbf.data());
    mtx2rvec_m(c.climatglo.SCLIS.data(), rbf.data(), NX, NY, KM, NXI, NYI, KM, NMONTH, 1, 1);
    putd(9, s4, rbf.data());
    mtx2rvec_m(c.climatglo.TCLIS.data(), rbf.data(), NX, NY, KM, NXI, NYI, KM, NMONTH, 1, 1);
    putd(10, s4, rbf.data());
    auto& bt = c.bathyglo;
    mtx2ivec(bt.KB.data(), ibf.data(), NX, NY, NXI, NYI, 1, 1, 1);
    puti(11, s2, ibf.data());
    mtx2ivec(bt.IN.data(), ibf.data(), NX, NY, NXI, NYI, KM, 1, 1);
    puti(12, s3, ibf.data());
    mtx2ivec(bt.IW.data(), ibf.data(), NX, NY, NXI, NYI, KMP1, 1, 1);
    puti(13, sw, ibf.data());
    f.close();
}

}  // namespace hc
