/*
 * Checks the calendar's step-to-day conversion, the fmt helpers for fixed-width and free-format
 * output, and the floating-point mode, each against literal expected values, so a change in
 * rounding, padding, overflow marking or denormal handling shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "main/model.hpp"
#include "util/format.hpp"
#include "util/fp_mode.hpp"

using namespace hc;

// At 48 steps a day, 17280 steps make 360 days, which is day 0 of year 2. The cases just below fix
// where the year turns: 17277 steps are still day 360 of year 1, while 17279 are already day 0 of
// year 2.
TEST(Calendar, StepsOfAYearWithFortyEightStepsADay) {
    struct Case {
        int itf;
        double days;
        int iyear, iday;
    } cases[] = {
        {48, 1.0, 1, 1},          {1440, 30.0, 1, 30},     {17277, 17277 / 48.0, 1, 360},
        {17279, 17279 / 48.0, 2, 0}, {17280, 360.0, 2, 0},  {1, 1 / 48.0, 1, 0},
        {34560, 720.0, 3, 0},     {17328, 361.0, 2, 1},
    };
    for (const auto& k : cases) {
        Calendar cal = calendar(k.itf, 48.0);
        EXPECT_EQ(cal.days, k.days) << "itf " << k.itf;
        EXPECT_EQ(cal.iyear, k.iyear) << "itf " << k.itf;
        EXPECT_EQ(cal.iday, k.iday) << "itf " << k.itf;
    }
}

// A value too wide for its field fills the whole width with asterisks, so 123456 in five columns
// gives five of them; -0.0004 rounded to three decimals prints with no minus sign.
TEST(Format, FixedFields) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmt::I(42, 5), "   42"},
        {fmt::I(-42, 5), "  -42"},
        {fmt::I(123456, 5), "*****"},
        {fmt::I0(5, 3), "005"},
        {fmt::I0(30, 3), "030"},
        {fmt::I0(1000, 3), "***"},
        {fmt::F(3.14159, 8, 3), "   3.142"},
        {fmt::F(-0.0004, 8, 3), "   0.000"},
        {fmt::F(12345.678, 8, 3), "********"},
        {fmt::F(nan, 8, 3), "     NaN"},
        {fmt::E(0.00125, 10, 2), "  1.25E-03"},
        {fmt::E(-123456.0, 12, 4), " -1.2346E+05"},
        {fmt::E(1.0, 5, 2), "*****"},
        {fmt::E(nan, 9, 2), "      NaN"},
        {fmt::A("abc", 5), "abc  "},
        {fmt::A("abcdefg", 5), "abcde"},
        {fmt::F(1e30, 8, 3), "********"},
    };
    for (const auto& k : cases) EXPECT_EQ(k.got, k.want);
}

// Line puts one space before each item, so a string that starts with a space shows two; free_item
// drops the point from integral values and keeps enough digits to read the double back exactly.
TEST(Format, FreeFormatLine) {
    EXPECT_EQ((fmt::Line() << "mxit,itf,days" << 10 << 0 << 0.0).str(), " mxit,itf,days 10 0 0");
    EXPECT_EQ((fmt::Line() << "ng0=" << 24 << " is not equal to nproc=" << 23).str(),
              " ng0= 24  is not equal to nproc= 23");
    EXPECT_EQ(fmt::free_item(0.1), "0.1");
    EXPECT_EQ(fmt::free_item(1.0 / 3.0), "0.3333333333333333");
    EXPECT_EQ(fmt::free_item(1.25e-7), "1.25E-07");
    EXPECT_EQ(fmt::free_item(1940.0), "1940");
    EXPECT_EQ(fmt::free_item(40.0), "40");
    EXPECT_EQ(fmt::free_item(1940.5), "1940.5");
    EXPECT_EQ(fmt::free_item(-0.020833333333333332), "-0.020833333333333332");
    EXPECT_EQ(std::strtod(fmt::free_item(2.0 / 3.0e20).c_str(), nullptr), 2.0 / 3.0e20);
}

// The run's floating-point mode (set by the test program's main, as by the
// model's): a denormal result becomes zero, and a denormal operand counts as
// zero, so the smallest normal number plus one stays that number.
TEST(FpMode, DenormalsFlushedAndReadAsZero) {
    if (!set_fp_mode()) GTEST_SKIP() << "this processor has no flush-to-zero control";
    // volatile keeps the compiler from folding these products and sums at compile time, where the
    // runtime mode would not apply.
    volatile double tiny = std::numeric_limits<double>::min();
    volatile double half = 0.5;
    EXPECT_EQ(tiny * half, 0.0);
    const std::uint64_t bits = 1;  // the smallest denormal
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    volatile double den = d;
    EXPECT_EQ(den + tiny, tiny);
}
