// Included by every file that tests values for being finite (the blow-up
// stop, the check before a save, the solvers' breakdown tests, the run
// configuration, the formatting of NaN). Those tests need IEEE arithmetic:
// a compiler told that no value is ever a NaN or an infinity deletes them,
// and a run that has blown up would go on and be saved. Such a build is
// refused here (CMakeLists.txt refuses the flags as well).
#pragma once

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Halocline must not be built with -ffast-math or -ffinite-math-only: its tests for values that are not finite (blow-up stop, the check before a save) would be compiled away"
#endif
