// Packing orders, running means, history names and the save schedule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/output.hpp"
#include "main/model.hpp"

using namespace hc;

namespace {

// Encodes a point's indices into one value, with i in the units, j in hundreds, k in ten-thousands
// and month m in millions, so a packed value tells where it came from; tag(2, 2, 1) is 1010202.
double tag(int i, int j, int k, int m = 1) { return i + 100.0 * j + 1.0e4 * k + 1.0e6 * m; }

}  // namespace

// Each packer's first values and its last value tell its loop order and offsets.
TEST(OutputPack, OrdersAndOffsets) {
    const int ni = 5, nj = 4, nk = 3, nm = 2;
    std::vector<double> fd(ni * nj * nk * nm);
    std::vector<i16> fi(ni * nj * nk);
    for (int m = 1; m <= nm; ++m)
        for (int k = 1; k <= nk; ++k)
            for (int j = 1; j <= nj; ++j)
                for (int i = 1; i <= ni; ++i) {
                    fd[(i - 1) + ni * (j - 1) + ni * nj * (k - 1) + ni * nj * nk * (m - 1)] = tag(i, j, k, m);
                    if (m == 1) fi[(i - 1) + ni * (j - 1) + ni * nj * (k - 1)] = i16(-(i + 10 * j + 100 * k));
                }
    // A 3 x 2 block at offsets (1, 1).
    std::vector<double> r(3 * 2 * nk * nm);
    // A 3 x 2 block of nk = 3 levels at offsets (1, 1) starts at point (2, 2); with level fastest,
    // j steps every 3 values and i every 6, and r[17] is the last of the 18 values.
    mtx2rvec(fd.data(), r.data(), ni, nj, 3, 2, nk, 1, 1);
    EXPECT_EQ(r[0], tag(2, 2, 1));
    EXPECT_EQ(r[1], tag(2, 2, 2));  // level fastest
    EXPECT_EQ(r[3], tag(2, 3, 1));  // then j
    EXPECT_EQ(r[6], tag(3, 2, 1));  // i slowest
    EXPECT_EQ(r[17], tag(4, 3, 3));

    // The same block in the reverse order: i steps every value, j every 3 values and level every
    // 6.
    mtx2rvec2(fd.data(), r.data(), ni, nj, 3, 2, nk, 1, 1);
    EXPECT_EQ(r[0], tag(2, 2, 1));
    EXPECT_EQ(r[1], tag(3, 2, 1));  // i fastest
    EXPECT_EQ(r[3], tag(2, 3, 1));
    EXPECT_EQ(r[6], tag(2, 2, 2));  // level slowest
    EXPECT_EQ(r[17], tag(4, 3, 3));

    // Months outer, only mk = 2 of the 3 levels.
    mtx2rvec_m(fd.data(), r.data(), ni, nj, nk, 3, 2, 2, nm, 1, 1);
    // With 3 x 2 points and mk = 2 levels, a month takes 12 values, so r[12] starts month 2;
    // inside a month i runs fastest and level slowest, so r[6] is level 2.
    EXPECT_EQ(r[6], tag(2, 2, 2, 1));
    EXPECT_EQ(r[12], tag(2, 2, 1, 2));
    EXPECT_EQ(r[23], tag(4, 3, 2, 2));

    std::vector<i32> ri(3 * 2 * nk);
    // The i16 packer runs i fastest, as ri[1] shows, which is the order of mtx2rvec2 and not of
    // mtx2rvec.
    mtx2ivec(fi.data(), ri.data(), ni, nj, 3, 2, nk, 1, 1);
    EXPECT_EQ(ri[0], -(2 + 20 + 100));  // sign-extended
    EXPECT_EQ(ri[1], -(3 + 20 + 100));
    EXPECT_EQ(ri[17], -(4 + 30 + 300));
}

TEST(OutputPack, MaskedInteriorAndPlane) {
    auto f = std::make_unique<Field>("F");
    auto m = std::make_unique<Box<i16, NX, NY, KM>>("M");
    for (int k = 1; k <= KM; ++k)
        for (int j = 1; j <= NY; ++j)
            for (int i = 1; i <= NX; ++i) {
                (*f)(i, j, k) = tag(i, j, k);
                (*m)(i, j, k) = (i + j) % 2;
            }
    // The interior is 80 by 48 points, with i from 2 to 81 and j from 2 to 49, so r[80] begins row
    // j = 3; the mask (i + j) % 2 makes points with an even sum land, which packs as 0.
    std::vector<double> r(KM * INTERIOR);
    mtx2vec_c(*f, *m, r.data());
    EXPECT_EQ(r[0], 0.0);            // (2, 2): land
    EXPECT_EQ(r[1], tag(3, 2, 1));  // i fastest over the interior only
    EXPECT_EQ(r[80], tag(2, 3, 1));
    EXPECT_EQ(r[INTERIOR], 0.0);
    EXPECT_EQ(r[KM * INTERIOR - 1], 0.0);  // (81, 49)
    EXPECT_EQ(r[KM * INTERIOR - 2], tag(80, 49, 40));

    // The 2-D plane of the restart file: latitude fastest.
    std::vector<double> d(INTERIOR);
    // mtx2dvec reads level 1 of the raw array with j fastest, so d[48] starts i = 3 after a full
    // column of 48 points.
    mtx2dvec(f->data(), d.data());
    EXPECT_EQ(d[0], tag(2, 2, 1));
    EXPECT_EQ(d[1], tag(2, 3, 1));
    EXPECT_EQ(d[48], tag(3, 2, 1));
}

// The running mean touches the interior only, of exactly nk levels.
TEST(OutputPack, RunningMeanInteriorOnly) {
    auto src = std::make_unique<FieldW>("S");
    auto acc = std::make_unique<FieldW>("A");
    src->fill(2.0);
    acc->fill(1.0);
    // With the accumulator at 1, the source at 2 and weight 0.25, the interior becomes 1.5; halo
    // points at i = 1 or 82, at j = 50, and the level past KM keep 1.
    timeavg(src->data(), acc->data(), KM, 0.25);
    EXPECT_EQ((*acc)(2, 2, 1), 1.5);
    EXPECT_EQ((*acc)(81, 49, 40), 1.5);
    EXPECT_EQ((*acc)(1, 2, 1), 1.0);
    EXPECT_EQ((*acc)(82, 49, 1), 1.0);
    EXPECT_EQ((*acc)(2, 50, 1), 1.0);
    EXPECT_EQ((*acc)(2, 2, 41), 1.0);
}

// History names at the period ends of a run of daodt = nday steps per day.
TEST(OutputNames, HistoryFilesFromTheCalendar) {
    struct Case {
        int nday, days;
        const char* name;
    };
    const Case cases[] = {{1, 30, "../output/d001_030.nc"},
                          {48, 30, "../output/d001_030.nc"},
                          {48, 360, "../output/d002_000.nc"},
                          {48, 390, "../output/d002_030.nc"},
                          {4, 720, "../output/d003_000.nc"}};
    for (const Case& t : cases) {
        // calendar takes the step count days * nday; 360 days turn into day 0 of year 2, so the
        // name carries year 2 and day 000 rather than day 360.
        Calendar k = calendar(t.days * t.nday, t.nday);
        EXPECT_EQ(hist_name(k.iyear, k.iday), t.name) << t.nday << " " << t.days;
    }
    // A year past 999 widens the field instead of filling it with asterisks.
    EXPECT_EQ(hist_name(1000, 30), "../output/d1000_030.nc");
    // zero_padded pads to at least the width but, unlike fmt::I0, never marks overflow.
    EXPECT_EQ(zero_padded(7, 3), "007");
    EXPECT_EQ(zero_padded(12345, 3), "12345");
}

TEST(OutputSave, ScheduleTable) {
    struct Case {
        i32 itf, nday, last;
        bool save, backup;
    };
    // The cases show a save every 30 days (30 * nday steps) and at the last step. backup_due holds
    // at multiples of 10800 days of steps, so 10800 steps at 2 a day (5400 days) bring no backup.
    // With nday 0, only the last step saves.
    const Case cases[] = {
        {30, 1, 60, true, false},      {31, 1, 60, false, false},  {60, 1, 60, true, false},
        {45, 1, 45, true, false},      {44, 1, 45, false, false},  {1, 1, 1, true, false},
        {120, 4, 500, true, false},    {10800, 1, 20000, true, true}, {21600, 2, 30000, true, true},
        {10800, 2, 30000, true, false}, {10830, 2, 30000, false, false}, {5, 0, 7, false, false},    {7, 0, 7, true, false},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(save_due(t.itf, 30, t.nday, t.last), t.save) << t.itf << " " << t.nday << " " << t.last;
        EXPECT_EQ(backup_due(t.itf, t.nday), t.backup) << t.itf << " " << t.nday;
    }
}

TEST(OutputSave, BackupNamesAndFiles) {
    EXPECT_EQ(backup_dir(30), "opt030");
    EXPECT_EQ(backup_dir(1234), "opt1234");
    const std::vector<std::string> files = backup_files();
    ASSERT_EQ(files.size(), 21u);
    EXPECT_EQ(files.front(), "data/rerun.nc");
    EXPECT_EQ(files[1], "data/u1.nc");
    EXPECT_EQ(files.back(), "data/initial.nc");
    for (const char* f : {"data/wc.nc", "data/cl.nc", "data/pp.nc"})
        EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
}

// The backup copies every file into its directory, or says which copy failed,
// naming the directory, and nothing that claims success is printed.
TEST(OutputSave, BackupCopyAndItsFailure) {
    namespace fs = std::filesystem;
    const fs::path home = fs::current_path();
    // The process id keeps the directory apart from other runs. The test moves the working
    // directory into it because backup_files gives relative names.
    const fs::path dir = fs::temp_directory_path() / ("hc-backup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::current_path(dir);
    const std::vector<std::string> files = backup_files();
    // data/initial.nc is left out so that the first copy fails on it.
    for (const std::string& f : files)
        if (f != "data/initial.nc") std::ofstream(f) << "set " << f;

    testing::internal::CaptureStdout();
    EXPECT_FALSE(copy_backup("opt030"));
    std::string out = testing::internal::GetCapturedStdout();
    // rfind at position 0 checks that the output starts with the message.
    EXPECT_EQ(out.rfind(" backup opt030 not complete: cannot copy data/initial.nc to opt030/initial.nc: ", 0), 0u)
        << out;

    std::ofstream("data/initial.nc") << "means";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(copy_backup("opt030"));  // into the directory the failed copy made
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const std::string& f : files) {
        std::ifstream a(f), b("opt030/" + fs::path(f).filename().string());
        std::string ta, tb;
        std::getline(a, ta), std::getline(b, tb);
        EXPECT_EQ(ta, tb) << f;
    }

    // A regular file named opt060 stands where the backup directory would be made.
    std::ofstream("opt060") << "a file in the directory's place";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(copy_backup("opt060"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(" backup opt060 not made: cannot make the directory: ", 0), 0u) << out;
    // The working directory is restored before the removal, so later tests run from where they
    // started.
    fs::current_path(home);
    fs::remove_all(dir);
}
