// The run configuration "prepglo/data/rundata.nc": scalars, texts and the
// per-process-row and per-process-column blocks of the metric vectors.
#include <cmath>
#include <string>
#include <utility>

#include "comm/comm.hpp"
#include "io/io.hpp"
#include "io/nc.hpp"
#include "io/readers.hpp"
#include "util/finite.hpp"
#include "util/format.hpp"

namespace hc {

// Every process reads the same scalars and texts, then its own blocks of the metric vectors,
// chosen by its process row py and its process column px.
void rdnc_rundata(Ctx& c) {
    auto& k = c.controglo;
    auto& s = c.scaglo;
    auto& m = c.metricglo;
    auto& b = c.bglo;
    const int py = c.mpicomm.myidy, px = c.mpicomm.myidx;
    const nc::Slab one = nc::single();
    nc::Input f(c, "prepglo/data/rundata.nc");

    // One buffer serves both texts: "case" takes 5 characters and "describ" 63. Both fit in its 64
    // places, and set copies exactly that many.
    char text[64] = {};
    f.get_text("case", nc::vector_block(5, 0), text);
    c.title.case_.set(text, 5);
    f.get_text("describ", nc::vector_block(63, 0), text);
    c.title.describ.set(text, 63);

    f.get("dt", one, &k.dt);
    f.get("tlz", one, &k.tlz);
    f.get("b", one, &k.b);
    f.get("g", one, &k.g);
    f.get("dm0", one, &k.dm0);
    f.get("de0", one, &k.de0);
    f.get("dmz0", one, &k.dmz0);
    f.get("rzmx", one, &k.rzmx);
    f.get("drag", one, &k.drag);
    f.get("fltw", one, &k.fltw);
    f.get("daodt", one, &k.daodt);
    f.get("odt", one, &s.odt);
    f.get("prn", one, &s.prn);
    f.get("orzmx", one, &s.orzmx);
    f.get("ofltw", one, &s.ofltw);
    f.get("rawf", one, &k.rawf);

    f.get("ktrm", one, &k.ktrm);
    f.get("lrstrt", one, &k.lrstrt);
    f.get("mxit", one, &k.mxit);
    f.get("isav", one, &k.isav);
    f.get("mxsav", one, &k.mxsav);
    f.get("lopen", one, &k.lopen);
    f.get("lmovi", one, &k.lmovi);
    f.get("mvi", one, &k.mvi);
    f.get("lfsrf", one, &k.lfsrf);
    f.get("lsolver", one, &k.lsolver);
    f.get("lprecon", one, &k.lprecon);

    // Per-row vectors of 48, 49 or 50 values per block, at block index py. Only xdeg is split by
    // process column, in blocks of 82.
    const nc::Slab r48 = nc::vector_block(48, py), r49 = nc::vector_block(49, py), r50 = nc::vector_block(50, py);
    f.get("f", r48, b.F.data());
    f.get("tanphi", r48, b.TANPHI.data());
    f.get("csv", r49, m.CSV.data());
    f.get("ocsv", r49, m.ocsv.data());
    f.get("dxv", r49, m.dxv.data());
    f.get("odxv", r49, m.odxv.data());
    f.get("dyv", r49, m.dyv.data());
    f.get("odyv", r49, m.ODYV.data());
    f.get("y", r50, m.y.data());
    f.get("ydeg", r50, m.YDEG.data());
    f.get("yv", r50, m.yv.data());
    f.get("yvdeg", r50, m.yvdeg.data());
    f.get("cs", r50, m.cs.data());
    f.get("ocs", r50, m.OCS.data());
    f.get("dx", r50, m.DX.data());
    f.get("odx", r50, m.ODX.data());
    f.get("dy", r50, m.DY.data());
    f.get("ody", r50, m.ODY.data());
    f.get("xdeg", nc::vector_block(82, px), m.XDEG.data());
    f.close();
}

// Truncation after a small addition. A daodt of 71.99995 becomes 72.00005, which gives 72, while
// 72.5 gives 72.
i32 steps_per_day(double daodt) {
    // 1.0e-4 in single precision: a daodt stored just below a whole number counts as that number.
    return static_cast<i32>(daodt + 9.999999747378752e-05);
}

// The checks run in a fixed order, and only the first refused value is named.
std::string refused_run_value(const Ctx& c) {
    const auto& k = c.controglo;
    const auto& s = c.scaglo;
    auto item = [](const char* name, double v) { return name + (fmt::Line() << "=" << v).str(); };
    auto integer = [](const char* name, long long v) { return std::string(name) + " = " + std::to_string(v); };
    // The real parameters that a computation uses.
    const std::pair<const char*, double> reals[9] = {{"dt", k.dt},       {"g", k.g},       {"dm0", k.dm0},
                                                     {"drag", k.drag},   {"fltw", k.fltw}, {"daodt", k.daodt},
                                                     {"odt", s.odt},     {"orzmx", s.orzmx}, {"rawf", k.rawf}};
    // A NaN or an infinity fails isfinite, so the later comparisons see only finite values.
    for (const auto& [name, v] : reals)
        if (!std::isfinite(v)) return item(name, v) + " is not a finite number";
    // A dt of 0 is refused as well as a negative one.
    if (!(k.dt > 0.0)) return item("dt", k.dt) + " is not a positive time step";
    // 10800 days of steps (the backup period) must be counted in 32 bits.
    if (!(k.daodt > 0.0 && k.daodt < 198841.0))
        return item("daodt", k.daodt) + " steps per day is outside what the model counts (0 < daodt < 198841)";
    // Only 0 and 1 are accepted. Any other integer, negative ones included, is refused.
    if (k.lfsrf != 0 && k.lfsrf != 1)
        return integer("lfsrf", k.lfsrf) + " is not a surface of the model (0 rigid lid, 1 free surface)";
    // This value comes from read_bred_switch, which set_rundata calls before this check.
    if (c.bred.lbred != 0 && c.bred.lbred != 1)
        return integer("lbred", c.bred.lbred) + " is not a save mode of the model (0 restart set, 1 bred vectors)";
    return {};
}

// nday is derived from daodt before the check and read_bred_switch must run before
// refused_run_value, which reads c.bred.lbred. The check comes last, after all values are in
// place.
void set_rundata(Ctx& c) {
    rdnc_rundata(c);
    c.scaglo.nday = steps_per_day(c.controglo.daodt);
    read_bred_switch(c);
    // Every process holds the same values: all refuse them together.
    const std::string why = refused_run_value(c);
    if (!why.empty()) {
        // Only process 0 prints the message, but every process calls stop_run.
        if (c.mpicomm.myid == 0) fmt::out(" prepglo/data/rundata.nc: " + why + "; run stopped");
        stop_run(c);
    }
}

}  // namespace hc
