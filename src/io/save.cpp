// Save control at the end of every step: the restart save (or the
// bred-vector rescaling in its place), the 30-year backup of the restart set
// and the end of the run.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "comm/comm.hpp"
#include "io/io.hpp"
#include "io/log.hpp"
#include "io/output.hpp"
#include "util/format.hpp"

namespace hc {

std::string zero_padded(long long v, int w) {
    const int digits = static_cast<int>(std::to_string(v < 0 ? -v : v).size()) + (v < 0 ? 1 : 0);
    return fmt::I0(v, digits > w ? digits : w);
}

std::string hist_name(i32 iyear, i32 iday) {
    return "../output/d" + zero_padded(iyear, 3) + "_" + zero_padded(iday, 3) + ".nc";
}

// A run with fewer than one whole step per day has no save periods: it saves
// only at its last step and never backs up.
bool save_due(i32 itf, i32 noutd, i32 nday, i32 last) {
    const i32 period = noutd * nday;
    return (period >= 1 && itf % period == 0) || itf == last;
}

bool backup_due(i32 itf, i32 nday) {
    const i32 period = 10800 * nday;
    return period >= 1 && itf % period == 0;
}

std::string backup_dir(i32 yyy) { return "opt" + zero_padded(yyy, 3); }

std::vector<std::string> backup_files() {
    // The whole restart set and the annual-mean file that a restart reads with it.
    std::vector<std::string> files{"data/rerun.nc"};
    for (const RestartFile& f : kRestartFiles) files.push_back(std::string("data/") + f.tag + ".nc");
    files.push_back("data/initial.nc");
    return files;
}

bool copy_backup(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directory(dir, ec);
    if (ec) {
        fmt::out(" backup " + dir + " not made: cannot make the directory: " + ec.message());
        return false;
    }
    for (const std::string& f : backup_files()) {
        const fs::path to = fs::path(dir) / fs::path(f).filename();
        fs::copy_file(f, to, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fmt::out(" backup " + dir + " not complete: cannot copy " + f + " to " + to.string() + ": " +
                     ec.message());
            return false;
        }
    }
    return true;
}

bool restart(Ctx& c) {
    auto& s = c.scaglo;
    auto& m = c.mpicomm;
    // The bred-vector mode takes its window and target sizes at the first
    // step of every run.
    if (c.bred.lbred == 1 && s.itf == s.it0 + 1) initbred(c);

    const i32 last = s.it0 + c.controglo.mxit;
    if (save_due(s.itf, c.fullopt.noutd, s.nday, last)) {
        if (m.myid == 0) fmt::out((fmt::Line() << "write rerun file").str());
        if (c.bred.lbred == 1) rescbred(c);
        if (c.bred.lbred == 0) write_rerun(c);
    }

    if (backup_due(s.itf, s.nday)) {
        i32 flag = 1;
        const i32 yyy = s.itf / (360 * s.nday);
        if (m.myid == 0) {
            // An earlier run's backup of the same number is kept under a
            // numbered name; if it cannot be moved, no backup goes into it.
            // A backup that fails is said, naming the directory; the run goes
            // on (its restart set in data/ is whole).
            const std::string dir = backup_dir(yyy);
            if (!keep_earlier(dir))
                fmt::out(" backup " + dir + " not made");
            else if (copy_backup(dir))
                fmt::out((fmt::Line() << "saving rerun files in opt" << yyy).str());
            flag = 0;
        }
        MPI_Bcast(&flag, 1, MPI_INT, 0, m.comm3d);
    }

    if (s.itf >= last) return true;
    log_line(c, "save at day" + fmt::I(s.iday, 4) + ", year" + fmt::I(s.iyear, 3));
    return false;
}

}  // namespace hc
