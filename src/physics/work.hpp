// The parametrizations' own state: what the CFC surface flux keeps from one
// call to the next. Only src/physics uses it; the context (var/state.hpp)
// holds it, and this header uses nothing above var/types.hpp so that it can.
#pragma once

#include "var/types.hpp"

namespace hc {

// Persistent data of the CFC surface flux.
struct Cfcstate {
    bool FIRST_CALL = true;
    IMonthly FICE{"FICE"};
    IMonthly XKW{"XKW"};
    IMonthly PATM{"PATM"};
    Vec<double, 99> YEAR{"YEAR"};
    Mat<double, 99, 2> P11{"P11"};
    Mat<double, 99, 2> P12{"P12"};
    IPlane RLAT{"RLAT"};
    Vec<double, 2> PNORTH{"PNORTH"};
    Vec<double, 2> PSOUTH{"PSOUTH"};
    Box<double, NXI, NYI, 2> CFCATM{"CFCATM"};
    i32 INDX1 = 0, INDX2 = 0;
    double DAY0 = 0;
    i32 MONTH = 0;
    double STMAX = 0, SSMAX = 0, CMAX = 0, CFCMAX = 0, KWMAX = 0, SCMAX = 0, ALPHAMAX = 0, XKWMAX = 0;
    double STMIN = 0, SSMIN = 0, CMIN = 0, CFCMIN = 0, KWMIN = 0, SCMIN = 0, ALPHAMIN = 0, XKWMIN = 0;
    bool held_last_year = false;  // the history's last year is being held (reported once)
    // cfc_interp
    Vec<double, 40000> XINTP{"XINTP"};
    i32 IENTRY = 0;
};

}  // namespace hc
