#include "solver/channel.hpp"

#include <sched.h>
#include <time.h>

#include <bit>
#include <climits>

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

// The 32 low bits of a counter, the word a sleeping wait watches: a counter
// that moves changes them (it moves by less than 2^32 while one waits).
[[maybe_unused]] std::uint32_t* low_word(std::uint64_t* counter) {
    return reinterpret_cast<std::uint32_t*>(counter) + (std::endian::native == std::endian::big ? 1 : 0);
}

// Sleeps while the counter's low word still holds `seen` (or, where the
// system offers no such wait, some 100 us).
void sleep_while(std::uint64_t* counter, std::uint64_t seen) {
#ifdef __linux__
    syscall(SYS_futex, low_word(counter), FUTEX_WAIT, static_cast<std::uint32_t>(seen), nullptr, nullptr, 0);
#else
    (void)counter;
    (void)seen;
    const timespec nap{0, 100000};
    nanosleep(&nap, nullptr);
#endif
}

}  // namespace

void ShareChannel::publish_and_wake(std::uint64_t n) const {
    publish(n);
#ifdef __linux__
    syscall(SYS_futex, low_word(&counters_[std::size_t(self_) * stride_]), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
#endif
}

void ShareChannel::await(int p, std::uint64_t n) const {
    ShareCounter seq(counters_[std::size_t(p) * stride_]);
    if (wait_ == ShareWait::sleep) {
        for (std::uint64_t v = seq.load(std::memory_order_acquire); v < n; v = seq.load(std::memory_order_acquire))
            sleep_while(&counters_[std::size_t(p) * stride_], v);
        return;
    }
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
