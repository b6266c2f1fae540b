// The time filter's own state: what the level loop has filtered of the
// tracers ahead of the filter stage. Only src/filter uses it; the context
// (var/state.hpp) holds one, and this header uses nothing above
// var/types.hpp so that it can.
#pragma once

namespace hc {

// early: the level loop has filtered the interiors of T, S and C at levels
// 2..KM, rows 2..last_row, each row as soon as it was updated; bad: whether
// it met a value that is not finite there. The filter stage filters the rest
// and clears it.
struct Filterwork {
    bool early = false;
    bool bad = false;
    int last_row = 0;
};

}  // namespace hc
