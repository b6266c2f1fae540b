#include "solver/channel.hpp"

#include <sched.h>

namespace hc {

namespace {

// Pauses (some 20 ns each on x86) a spinning wait makes before it yields the
// core.
constexpr long kSpinPauses = 2048;

// One turn of a spinning wait: the processor's hint that the thread spins
// (less power, and the core's other hardware thread gets the pipeline).
// Processors without a known hint spin bare; the wait still yields the core
// every 64 turns past the spin.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7)
    asm volatile("yield" ::: "memory");
#elif defined(__powerpc64__) || defined(__powerpc__)
    asm volatile("or 1,1,1\n\tor 2,2,2" ::: "memory");  // thread priority low, then back to medium
#endif
}

}  // namespace

void ShareChannel::await(int p, std::uint64_t n) const {
    ShareCounter seq(counters_[std::size_t(p) * stride_]);
    if (wait_ == ShareWait::yield) {
        while (seq.load(std::memory_order_acquire) < n) sched_yield();
        return;
    }
    for (long k = 1; seq.load(std::memory_order_acquire) < n; ++k) {
        if (k > kSpinPauses && k % 64 == 0)
            sched_yield();
        else
            spin_pause();
    }
}

}  // namespace hc
