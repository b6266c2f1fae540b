/*
 * The compile-time branch chooses the processor's controls, and these registers belong to the
 * calling thread.
 */
#include "util/fp_mode.hpp"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif
#include <stdint.h>

namespace hc {

bool set_fp_mode() {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    return true;
#elif defined(__aarch64__)
    uint64_t fpcr = 0;
    // The value is read first and only FZ is set, so the rounding mode and the other FPCR bits
    // stay as they were.
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= uint64_t{1} << 24;  // FZ
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
    return true;
#else
    return false;
#endif
}

}  // namespace hc
