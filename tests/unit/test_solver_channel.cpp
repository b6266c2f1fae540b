// The solvers' channel through shared memory, with two threads in the place
// of two processes: each process's counter in its own place, and a long
// exchange of messages in both directions over two sets, as the solvers use
// it, with either wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "solver/channel.hpp"

using namespace hc;

TEST(ShareChannel, CountersApartAndMessagesInOrder) {
    constexpr std::size_t kStride = 8;
    constexpr std::uint64_t kMessages = 20000;
    for (const ShareWait wait : {ShareWait::yield, ShareWait::spin}) {
        alignas(64) std::uint64_t counters[2 * kStride] = {};
        // Two sets of one slot for each of the two processes.
        std::uint64_t slot[2][2] = {};
        ShareChannel a(counters, kStride, 0, wait), b(counters, kStride, 1, wait);

        // Process 1's counter is word kStride; nothing else moves.
        const std::uint64_t first = b.next();
        slot[first % 2][1] = 7;
        b.publish(first);
        ASSERT_EQ(counters[kStride], first);
        ASSERT_EQ(counters[0], 0u);
        a.await(1, first);
        EXPECT_EQ(slot[first % 2][1], 7u);
        const std::uint64_t mine = a.next();
        a.publish(mine);
        b.await(0, mine);

        // Each message carries its number and that of the other side's
        // message it answers; a set written over before it was read, or read
        // before it was written, shows as a wrong number.
        std::uint64_t bad_a = 0, bad_b = 0;
        auto side = [&](ShareChannel& ch, int self, std::uint64_t& bad) {
            for (std::uint64_t k = 0; k < kMessages; ++k) {
                const std::uint64_t n = ch.next();
                slot[n % 2][self] = n;
                ch.publish(n);
                ch.await(1 - self, n);
                if (slot[n % 2][1 - self] != n) ++bad;
            }
        };
        std::thread other([&] { side(b, 1, bad_b); });
        side(a, 0, bad_a);
        other.join();
        EXPECT_EQ(bad_a, 0u);
        EXPECT_EQ(bad_b, 0u);
        EXPECT_EQ(counters[0], kMessages + 1);
        EXPECT_EQ(counters[kStride], kMessages + 1);
    }
}

// The hand-over of a grouped solve: one side hands its values over and
// sleeps until the other, waiting by yielding, hands them back changed and
// wakes it; a wake that missed the sleeper would leave it asleep for good.
// The lead also publishes a message for the other's own counter, which the
// other's numbering then goes on from.
TEST(ShareChannel, SleeperWokenByEveryHandBack) {
    constexpr std::size_t kStride = 8;
    constexpr std::uint64_t kRounds = 5000;
    alignas(64) std::uint64_t counters[2 * kStride] = {};
    std::uint64_t value = 0, bad = 0;
    ShareChannel lead(counters, kStride, 0, ShareWait::yield), member(counters, kStride, 1, ShareWait::sleep);
    std::thread other([&] {
        for (std::uint64_t k = 1; k <= kRounds; ++k) {
            const std::uint64_t n = member.next();
            value = 2 * n;
            member.publish(n);
            member.await(0, n);
            if (value != 2 * n + 1) ++bad;
        }
    });
    for (std::uint64_t k = 1; k <= kRounds; ++k) {
        const std::uint64_t n = lead.next();
        lead.await(1, n);
        value = value + 1;
        lead.publish_and_wake(n);
    }
    other.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(counters[0], kRounds);

    lead.publish_for(1, kRounds + 7);
    EXPECT_EQ(counters[kStride], kRounds + 7);
    member.continue_from(kRounds + 7);
    EXPECT_EQ(member.next(), kRounds + 8);
}
