// Parts of the learned surface flux correction that work on the tile alone,
// apart from the collective steps of the monthly update.
#pragma once

#include <cmath>

#include "var/state.hpp"

namespace hc {

// Freezing point of sea water at the surface (C) for salinity s (psu), the
// practical-salinity formula of Millero (1978) at zero pressure: -1.92 C at
// 35 psu. Negative salinities count as fresh water.
inline double sea_water_freezing_point(double s) {
    const double sp = s > 0.0 ? s : 0.0;
    return (-0.0575 * sp + 1.710523e-3 * (sp * std::sqrt(sp))) - 2.154996e-4 * (sp * sp);
}

// The monthly update up to its global sum: the sample count, the update of the
// ending month's correction, the reset of the nudging sum and the year-one
// carry-over. Leaves this tile's area-weighted sum of the next month's
// correction in qsum.
void monthly_flux_update_tile(Ctx& c);

}  // namespace hc
