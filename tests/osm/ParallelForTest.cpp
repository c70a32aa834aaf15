#include "osm/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace quendra::osm;

TEST(ParallelFor, RunsEveryIndexOnceAndReturnsWhenAllAreDone)
{
    for (const std::size_t count : {0u, 1u, 2u, 7u, 300u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::thread::id> by(count);
        ParallelFor(count, [&](std::size_t i) {
            // Some work, so several threads get a share.
            volatile double x = 0;
            for (int k = 0; k < 20000; ++k)
                x = x + k;
            by[i] = std::this_thread::get_id();
            ++runs[i];
        });
        // Written by whichever thread ran it, read here after the return.
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << i;
            EXPECT_NE(by[i], std::thread::id()) << i;
        }
        if (count == 300 && std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(std::set<std::thread::id>(by.begin(), by.end()).size(), 1u);
        }
    }
}

TEST(ParallelFor, CallsFromSeveralThreadsTakeTurns)
{
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&total] {
            for (int round = 0; round < 50; ++round)
                ParallelFor(10, [&total](std::size_t) { ++total; });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 3 * 50 * 10);
}
