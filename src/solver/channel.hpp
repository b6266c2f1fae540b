// The solvers' channel through memory their processes share: each process
// owns a counter in the shared memory and says by it that its message is
// written, the others wait until it does. BiCGStab's sums and halo lines
// and the marching solver's rows and start state all pass this way.
//
// The rules, for every use:
// - Messages are numbered 1, 2, ... (next()); message n's values go into
//   set n mod 2 of the sender's slots, written before publish(n).
// - publish(n) stores the sender's counter with release order and await(p,
//   n) loads p's with acquire order: once await(p, n) returns, every value p
//   wrote before publish(n) is visible to the waiting process.
// - A set is written again two messages later, at n + 2, and must by then
//   be read: a process reads only the sets of processes it awaits itself at
//   every message, and publishes n + 1 only after it has read message n; so
//   a sender that has awaited n + 1 from all of its readers writes n + 2
//   over a set none of them still reads.
// - A counter is an atomic operation on plain memory: sound between
//   processes only because it takes no lock (a lock would live in one
//   process's memory) and the word is aligned (open_shared_window checks
//   the window's base).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hc {

using ShareCounter = std::atomic_ref<std::uint64_t>;
static_assert(ShareCounter::is_always_lock_free, "counters shared between processes must be lock-free");

// How a wait passes the time while the counter it reads is behind.
enum class ShareWait {
    // Yields the core at every test: for meetings of all the processes,
    // three to a core, where the one waited for is often on the waiting
    // one's core (BiCGStab's sums; spinning first made its step a third
    // slower).
    yield,
    // Spins on pauses for some 40 us, then yields between tests: for
    // processes that arrive within microseconds of one another, each with a
    // core of its own, where a yield from the start costs a system call and
    // a pass of the scheduler every time (the marching solver's rows).
    spin,
    // Sleeps in the system until the counter moves (where the system offers
    // such a wait; elsewhere it naps some 100 us between tests), for a
    // process that waits out the whole of another's long work on its own
    // processor (the members of a BiCGStab group): the sender wakes it with
    // publish_and_wake.
    sleep,
};

class ShareChannel {
public:
    // Closed: the processes share no memory.
    ShareChannel() = default;
    // Process p's counter is counters[p * stride]; this process is self.
    ShareChannel(std::uint64_t* counters, std::size_t stride, int self, ShareWait wait)
        : counters_(counters), stride_(stride), self_(self), wait_(wait) {}

    bool open() const { return counters_ != nullptr; }
    // The number of this process's next message.
    std::uint64_t next() { return ++sent_; }
    // The number of its latest message; the numbering goes on from n when
    // another process has sent this one's messages up to n for it.
    std::uint64_t sent() const { return sent_; }
    void continue_from(std::uint64_t n) { sent_ = n; }
    // Message n of this process is written.
    void publish(std::uint64_t n) const {
        ShareCounter(counters_[std::size_t(self_) * stride_]).store(n, std::memory_order_release);
    }
    // Message n of process p, which this process sends for it.
    void publish_for(int p, std::uint64_t n) const {
        ShareCounter(counters_[std::size_t(p) * stride_]).store(n, std::memory_order_release);
    }
    // publish(n), and wakes the processes that sleep awaiting it.
    void publish_and_wake(std::uint64_t n) const;
    // Returns once process p has published message n.
    void await(int p, std::uint64_t n) const;

private:
    std::uint64_t* counters_ = nullptr;
    std::size_t stride_ = 0;
    int self_ = 0;
    ShareWait wait_ = ShareWait::yield;
    std::uint64_t sent_ = 0;
};

}  // namespace hc
