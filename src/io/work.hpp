// The file subsystem's own work areas: the bred-vector mode's fields and
// the packing and read buffers of the model-state files. Only src/io uses
// them; the context (var/state.hpp) holds one of each, and this header uses
// nothing above var/types.hpp so that it can.
#pragma once

#include "var/types.hpp"

namespace hc {

// Persistent work of the bred-vector mode.
struct Bredwork {
    Field UB{"UB"}, VB{"VB"}, TB{"TB"}, SB{"SB"};  // rescbred
    Field IUB{"UB"}, IVB{"VB"};                    // initbred's own
};

// Persistent packing buffers of the restart, initial-state and history
// writers: one tile block of up to 41 levels, and one 2-D block.
struct Outwork {
    Vec<double, KMP1 * INTERIOR> RBF{"RBF"};
    Vec<double, INTERIOR> DBF{"DBF"};
};

// Read buffer of the model-state readers (restart set, per-field files,
// initial state, gas exchange): one block of up to 41 levels of the interior.
struct Statereadbuf {
    Vec<double, KMP1 * INTERIOR> buf{"RBUF"};
};

}  // namespace hc
