// The Robert-Asselin-Williams time filter of the three time levels.
#pragma once

#include "var/state.hpp"

namespace hc {

// With halos (the filter stage, right after the exchange of X2) the halo
// points that the exchanges fill are filtered as well, except T's.
void modified_filter(Ctx& c, bool halos = false);

}  // namespace hc
