#include "osm/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quendra::osm {

namespace {

class THelpers
{
public:
    static THelpers& Instance()
    {
        static THelpers helpers;
        return helpers;
    }

    void Run(std::size_t Count, const std::function<void(std::size_t)>& Work)
    {
        const std::lock_guard turn(FTurn);
        {
            const std::lock_guard lock(FMutex);
            FWork = &Work;
            FCount = Count;
            FNext = 0;
            FOpen = true;
            ++FBatch;
        }
        FWake.notify_all();
        Take(Work, Count);
        // Every index is taken. A helper that has not come yet must not start now, and the
        // caller does not wait for it to wake: only for what helpers are in the middle of.
        std::unique_lock lock(FMutex);
        FOpen = false;
        FDone.wait(lock, [this] { return FActive == 0; });
        FWork = nullptr;
    }

private:
    THelpers()
    {
        // A view's tiles (16 to 30) decode as quickly on four threads as on all cores, and
        // every further thread costs its stack and a heap arena of its own for good.
        const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        for (unsigned i = 1; i < cores; ++i)
            FThreads.emplace_back([this] { Help(); });
    }
    ~THelpers()
    {
        {
            const std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }

    void Take(const std::function<void(std::size_t)>& Work, std::size_t Count)
    {
        for (std::size_t i; (i = FNext.fetch_add(1)) < Count;)
            Work(i);
    }

    void Help()
    {
        std::uint64_t seen = 0;
        for (;;) {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [&] { return FStop || (FOpen && FBatch != seen); });
            if (FStop)
                return;
            seen = FBatch;
            ++FActive;
            const auto* work = FWork;
            const std::size_t count = FCount;
            lock.unlock();
            Take(*work, count);
            lock.lock();
            if (--FActive == 0)
                FDone.notify_one();
        }
    }

    std::mutex FTurn; // one batch at a time
    std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FDone;
    const std::function<void(std::size_t)>* FWork = nullptr;
    std::size_t FCount = 0;
    std::atomic<std::size_t> FNext{0};
    std::size_t FActive = 0; // helpers inside the current batch
    bool FOpen = false;      // helpers may still join the current batch
    std::uint64_t FBatch = 0;
    bool FStop = false;
    std::vector<std::thread> FThreads;
};

} // namespace

void ParallelFor(std::size_t Count, const std::function<void(std::size_t)>& Work)
{
    if (Count == 0)
        return;
    if (Count == 1) {
        Work(0);
        return;
    }
    THelpers::Instance().Run(Count, Work);
}

} // namespace quendra::osm
