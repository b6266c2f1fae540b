// The Robert-Asselin-Williams time filter of the three time levels.
#pragma once

#include "var/state.hpp"

namespace hc {

// With halos (the filter stage, right after the exchange of X2) the halo
// points that the exchanges fill are filtered as well, except T's.
// After tracers_filtered_early it leaves alone what the level loop
// filtered.
void modified_filter(Ctx& c, bool halos = false);

// Row j (2..NY-1) of level k of tracer n (0 T, 1 S, 2 C), interior columns,
// filtered as modified_filter filters it, its mean added on the steps that
// add to the means; true when its new level holds a value that is not
// finite. For the level loop, which then says with tracers_filtered_early
// that it filtered rows 2..last_row of levels 2..KM of all three (bad: a
// value not finite among them).
bool filter_tracer_row(Ctx& c, int n, int j, int k);
void tracers_filtered_early(Ctx& c, int last_row, bool bad);

}  // namespace hc
