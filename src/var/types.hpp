// The shapes the state blocks are built of: integer widths and the tile
// arrays. The context (state.hpp) and the subsystems' own work areas (each
// subsystem's work.hpp) both use them, so they sit below either.
#pragma once

#include <cstdint>

#include "const/grid.hpp"
#include "var/array.hpp"

namespace hc {

using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// 82 x 50 (x 40 ...) tile arrays of doubles, halo included.
using Plane = Mat<double, NX, NY>;
using Field = Box<double, NX, NY, KM>;
using FieldW = Box<double, NX, NY, KMP1>;
// 80 x 48 (x ...) interior-only arrays: index 1 is tile column or row 2.
using IPlane = Mat<double, NXI, NYI>;
using IField39 = Box<double, NXI, NYI, KMM1>;
using IMonthly = Box<double, NXI, NYI, NMONTH>;

// The marching solver's influence-matrix slabs and residual rows (block sevp,
// state.hpp, tells their layout): shares of NEVPQ entries of a 320-entry row.
inline constexpr int NEVPQ = 54;
using RinvSlabs = Arr<double, Rg<1, NEVPQ>, Rg<1, NX>, Rg<1, NPROC_ROWS>, Rg<1, 12>>;
using Rinv1Slabs = Arr<double, Rg<1, NEVPQ>, Rg<1, NX>, Rg<1, NPROC_ROWS>, Rg<0, 12>>;
using EvpqRow = Vec<double, NEVPQ>;
using EvpgRow = Vec<double, NEVPQ * NPROC_ROWS>;

}  // namespace hc
