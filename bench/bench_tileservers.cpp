// Tile supply against misbehaving servers: how long closing the download queue takes while every
// worker is stuck in a dripping or stalling transfer, and what the queue and the storage together
// hold in memory after a few hundred tiles from a normal server and from one that answers every
// tile with a decompression bomb. Run the memory cases one per process (--benchmark_filter), as
// the peak (VmHWM) only grows within a process.
#include "osm/NetworkRequestCurl.h"
#include "osm/TileStorage.h"
#include "osm/TilesProviderOSM.h"

#include "fakes/FakeTileServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<TNetworkRequestQueue> MakeQueue(const FakeTileServer& server, const char* folder)
{
    return std::make_unique<TNetworkRequestQueue>(
        4, 3, &CurlRequest,
        std::make_unique<TOSMTilesProvider>(
            QString::fromStdString(server.BaseUrl() + folder + "/{z}/{x}/{y}.png")));
}

// "VmRSS:" or "VmHWM:" of this process in MB.
double ProcessMB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').at(0).toDouble() /
                   1024.0;
    return -1;
}

// Arg 0: a server dripping a byte every second; 1: one that stalls halfway. Every one of the
// three workers is inside such a transfer when the queue is destroyed; the time is that of the
// destruction alone.
void BM_CloseWhileTransfersHang(benchmark::State& state)
{
    FakeTileServer server;
    const char* folder = state.range(0) == 0 ? "/drip" : "/stall";
    for (auto _ : state) {
        auto queue = MakeQueue(server, folder);
        queue->SetOnGotTileBgThr(
            [](const TTile&, std::unique_ptr<QByteArray>, const QString&, const THttpResponse&) {});
        server.ResetCounts();
        for (unsigned i = 0; i < 12; ++i)
            queue->RequestTile(TTile{9, i, 0});
        while (server.RequestCount() < 3)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(200ms); // well inside the transfers
        const auto start = std::chrono::steady_clock::now();
        queue.reset();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(folder);
}
BENCHMARK(BM_CloseWhileTransfersHang)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The real queue and storage (50,000,000-byte budget, files written) as the window runs them:
// 600 distinct tiles, each answer stored on this thread. Arg 0: a normal server; 1: every tile a
// 2 KB PNG of 4096 x 4096 pixels. Counters: RSS before and after, its growth, the peak.
void BM_MemoryAgainstServer(benchmark::State& state)
{
    FakeTileServer server;
    const char* folder = state.range(0) == 0 ? "" : "/bomb";
    for (auto _ : state) {
        QTemporaryDir dir;
        TTileStorage storage(50'000'000, QStringLiteral("%d/%d/%d.png"));
        storage.SetFileCacheBaseDir(dir.path());
        auto queue = MakeQueue(server, folder);
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::pair<TTile, std::unique_ptr<QByteArray>>> arrived;
        int answers = 0;
        queue->SetOnGotTileBgThr([&](const TTile& t, std::unique_ptr<QByteArray> ms, const QString&,
                                     const THttpResponse&) {
            std::lock_guard lock(m);
            arrived.emplace_back(t, std::move(ms));
            ++answers;
            cv.notify_all();
        });
        const double before = ProcessMB("VmRSS:");
        constexpr int total = 600;
        int stored = 0, refused = 0, failed = 0, handled = 0;
        for (unsigned round = 0; round < total / 30; ++round) {
            for (unsigned x = 0; x < 6; ++x)
                for (unsigned y = 0; y < 5; ++y)
                    queue->RequestTile(TTile{15, round * 6 + x, y});
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return answers >= int(round + 1) * 30; });
            auto batch = std::move(arrived);
            arrived.clear();
            lock.unlock();
            for (auto& [tile, ms] : batch) {
                ++handled;
                if (!ms) {
                    ++failed;
                    continue;
                }
                try {
                    storage.StoreTile(tile, ms);
                    storage.GetTile(tile);
                    ++stored;
                } catch (const std::exception&) {
                    ++refused;
                }
            }
        }
        const double after = ProcessMB("VmRSS:");
        state.counters["rss_before_MB"] = before;
        state.counters["rss_after_MB"] = after;
        state.counters["rss_growth_MB"] = after - before;
        state.counters["peak_MB"] = ProcessMB("VmHWM:");
        state.counters["stored"] = stored;
        state.counters["refused"] = refused;
        state.counters["failed"] = failed;
        state.counters["handled"] = handled;
    }
    state.SetLabel(state.range(0) == 0 ? "normal server" : "bomb server");
}
BENCHMARK(BM_MemoryAgainstServer)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
