// The communication subsystem's own buffers: those of the packed exchanges
// and of the grouped one-point exchange. Only src/comm uses them; the
// context (var/state.hpp) holds one of each, and this header uses nothing
// above var/types.hpp so that it can.
#pragma once

#include "var/types.hpp"

namespace hc {

// Persistent buffers of the packed exchanges: per member, eight buffers.
template <int NSLOT_EW, int NSLOT_NS>
struct PeriBuffers {
    Vec<double, NSLOT_EW> SBW{"SBW"}, SBE{"SBE"}, RBW{"RBW"}, RBE{"RBE"};
    Vec<double, NSLOT_NS> SBN{"SBN"}, SBS{"SBS"}, RBN{"RBN"}, RBS{"RBS"};
};
struct Peri {
    PeriBuffers<4000, 6560> ts;
    PeriBuffers<8000, 13120> uv;
    PeriBuffers<28000, 45920> all;
    PeriBuffers<100, 164> scr;
};

// Pack buffers of the grouped one-point halo exchange of up to NGROUP_FIELDS
// three-dimensional fields (one line of every level of every field).
inline constexpr int NGROUP_FIELDS = 16;
struct Groupwork {
    using Lines = Arr<double, Rg<1, NX>, Rg<1, KM>, Rg<1, NGROUP_FIELDS>>;
    // send/recv: the west- and southward lines, send2/recv2: the east- and
    // northward ones (both directions of an axis travel in one round).
    Lines send{"group_send"}, recv{"group_recv"}, send2{"group_send2"}, recv2{"group_recv2"};
};

}  // namespace hc
