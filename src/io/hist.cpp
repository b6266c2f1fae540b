// The twelve running means and the history file of every 30-day period.
#include "io/io.hpp"
#include "io/nc.hpp"
#include "io/output.hpp"
#include "util/format.hpp"

namespace hc {

namespace {

// Adds the step's share to the running means that no stage of the step has
// added (c.histavg.added, see means_accumulate).
void accumulate(Ctx& c, double w) {
    auto& h = c.histavg;
    auto& b = c.bglo;
    if ((h.added & kMeansDensity) == 0) {
        timeavg(b.P.data(), h.PAVG.data(), KM, w);
        timeavgd(b.RHO.data(), h.RHOAVG.data(), KM, w);
    }
    if ((h.added & kMeansNewLevel) == 0) {
        timeavg(b.U2.data(), h.UAVG.data(), KM, w);
        timeavg(b.V2.data(), h.VAVG.data(), KM, w);
        timeavg(b.T2.data(), h.TAVG.data(), KM, w);
        timeavg(b.S2.data(), h.SAVG.data(), KM, w);
        timeavg(b.C2.data(), h.CFCAVG.data(), KM, w);
    }
    if ((h.added & kMeansViscosity) == 0) {
        timeavg(c.filterglo.DMX.data(), h.DMXAVG.data(), KM, w);
        timeavg(c.filterglo.DMY.data(), h.DMYAVG.data(), KM, w);
    }
    if ((h.added & kMeansW) == 0) timeavg(c.cgridglo.W.data(), h.WCAVG.data(), KMP1, w);
    if ((h.added & kMeansMixing) == 0)
        for (int k = 1; k <= KMM1; ++k) mixing_means_of_interface(c, k, w);
    h.added = 0;
}

// The name the period's means are written under: the period's own name, an
// earlier file of that name moved aside first; when the earlier file cannot
// be moved, the first free numbered name beside it, said once. Process 0
// decides; every process gets the name.
std::string target_name(Ctx& c, const std::string& name) {
    int aside = 0;  // 0: the period's own name, n: name + "." + n
    if (c.mpicomm.myid == 0 && !keep_earlier(name)) {
        aside = 1;
        while (path_exists(name + "." + std::to_string(aside))) ++aside;
        fmt::out(" the means of this period go to " + name + "." + std::to_string(aside) + " instead");
    }
    MPI_Bcast(&aside, 1, MPI_INT, 0, c.mpicomm.comm3d);
    return aside == 0 ? name : name + "." + std::to_string(aside);
}

void write_file(Ctx& c) {
    auto& q = c.pnetcdf2;
    auto& h = c.histavg;
    auto& bt = c.bathyglo;
    const std::string name = target_name(c, hist_name(c.scaglo.iyear, c.scaglo.iday));
    // No means are ever dropped quietly: a file that cannot be written stops the run.
    nc::Output f(c, name, "the means of this period are not saved");
    const int ncid = f.id();
    int dc = 0, df = 0, dlat = 0, dlon = 0, dmon = 0;
    f.check(ncmpi_def_dim(ncid, "level-center", KM, &dc));
    f.check(ncmpi_def_dim(ncid, "level-face", KMP1, &df));
    f.check(ncmpi_def_dim(ncid, "latitude", JMT, &dlat));
    f.check(ncmpi_def_dim(ncid, "longitude", IMT, &dlon));
    f.check(ncmpi_def_dim(ncid, "month", NMONTH, &dmon));

    enum { PR, UV, VV, TE, SA, DMX, DMY, RHO, CFC, WV, HV, EV, QA, NVAR };
    const char* names[NVAR] = {"pressure", "u-velocity", "v-velocity", "temperature", "salinity",
                               "dmx",      "dmy",        "rho",        "cfc11",       "w-velocity",
                               "hv",       "ev",         "qavg"};
    int vid[NVAR] = {};
    for (int n = 0; n < NVAR; ++n) {
        const int first = n >= WV && n <= EV ? df : (n == QA ? dmon : dc);
        const int dims[3] = {first, dlat, dlon};
        f.check(ncmpi_def_var(ncid, names[n], NC_DOUBLE, 3, dims, &vid[n]));
    }
    f.enddef();

    double* rbf = c.outwork.RBF.data();
    const nc::Slab s3 = nc::from_vectors(q.fst3, q.fcn3);
    const nc::Slab sw = nc::from_vectors(q.fst3, q.fcnw);
    const nc::Slab sm = nc::from_vectors(q.fstm, q.fcnm);
    struct Centre {
        int var;
        const Field* acc;
    };
    const Centre centres[9] = {{PR, &h.PAVG},   {UV, &h.UAVG},   {VV, &h.VAVG},   {TE, &h.TAVG},   {SA, &h.SAVG},
                               {CFC, &h.CFCAVG}, {DMX, &h.DMXAVG}, {DMY, &h.DMYAVG}, {RHO, &h.RHOAVG}};
    for (const Centre& v : centres) {
        if (v.var == RHO)
            mtx2dec_c(*v.acc, bt.IN, rbf);
        else
            mtx2vec_c(*v.acc, bt.IN, rbf);
        f.check(ncmpi_put_vara_double_all(ncid, vid[v.var], s3.start, s3.count, rbf));
    }
    const std::pair<int, const FieldW*> faces[3] = {{WV, &h.WCAVG}, {HV, &h.HVAVG}, {EV, &h.EVAVG}};
    for (const auto& [var, acc] : faces) {
        mtx2vec_f(*acc, bt.IW, rbf);
        f.check(ncmpi_put_vara_double_all(ncid, vid[var], sw.start, sw.count, rbf));
    }
    mtx2rvec2(c.climatglo.QAVG.data(), rbf, NXI, NYI, NXI, NYI, NMONTH, 0, 0);
    f.check(ncmpi_put_vara_double_all(ncid, vid[QA], sm.start, sm.count, rbf));
    f.close();
}

void clear_means(Ctx& c) {
    auto& h = c.histavg;
    for (Field* f : {&h.PAVG, &h.UAVG, &h.VAVG, &h.TAVG, &h.CFCAVG, &h.SAVG, &h.DMXAVG, &h.DMYAVG, &h.RHOAVG})
        f->fill(0.0);
    for (FieldW* f : {&h.WCAVG, &h.EVAVG, &h.HVAVG}) f->fill(0.0);
}

}  // namespace

void mixing_means_of_interface(Ctx& c, int k, double w) {
    auto& h = c.histavg;
    auto& b = c.bglo;
    // Face k + 1 of the means takes interface k of the interior-only EV, HV.
    for (int j = 2; j <= NY - 1; ++j)
#pragma GCC ivdep
        for (int i = 2; i <= NX - 1; ++i) {
            h.EVAVG(i, j, k + 1) = w * b.EV(i - 1, j - 1, k) + h.EVAVG(i, j, k + 1);
            h.HVAVG(i, j, k + 1) = w * b.HV(i - 1, j - 1, k) + h.HVAVG(i, j, k + 1);
        }
}

bool means_accumulate(const Ctx& c) {
    // With fewer than one whole step per day no period ever closes.
    return c.fullopt.noutd * c.scaglo.nday >= 1;
}

void write_hist(Ctx& c) {
    auto& s = c.scaglo;
    const i32 period = c.fullopt.noutd * s.nday;
    if (!means_accumulate(c)) return;
    accumulate(c, c.fullopt.wavg);
    if (s.itf % period != 0) return;
    // A run restarted inside a period has summed only its own part of it: that
    // mean is not written, and the next period starts from zero.
    if (s.itf - s.it0 < period) {
        if (c.mpicomm.myid == 0)
            fmt::out((fmt::Line() << "history of day" << s.iday << "of year" << s.iyear
                                  << "not written: the run began inside its period")
                         .str());
        clear_means(c);
        return;
    }

    if (c.mpicomm.myid == 0) fmt::out((fmt::Line() << "write output").str());
    write_file(c);
    clear_means(c);
}

}  // namespace hc
