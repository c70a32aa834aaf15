// Tile supply: decoding and storing a tile, looking one up at every level of the storage, and
// tiles per second through the download queue from a loopback server, with the connections it
// opened.
#include "osm/NetworkRequestCurl.h"
#include "osm/TileStorage.h"
#include "osm/TilesProviderOSM.h"

#include "fakes/FakeTileServer.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;

namespace {

const QString Pattern = QStringLiteral("%d/%d/%d.png");

void BM_DecodePng(benchmark::State& state)
{
    const QByteArray png = FakeTileServer::TilePng(13, 4400, 2687, state.range(0) == 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodePng(png));
    state.SetLabel(state.range(0) == 0 ? "palette" : "rgb");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * png.size());
}
BENCHMARK(BM_DecodePng)->Arg(0)->Arg(1);

// StoreTile: decode, write the file (Arg 1) or not (Arg 0), fill the caches.
void BM_StoreTile(benchmark::State& state)
{
    QTemporaryDir dir;
    TTileStorage storage(50'000'000, Pattern);
    storage.SetFileCacheBaseDir(dir.path());
    if (state.range(0) == 0)
        storage.SetOption(TTileStorageOption::tsoNoFileCache, true);
    const QByteArray png = FakeTileServer::TilePng(13, 4400, 2687);
    unsigned x = 0;
    for (auto _ : state) {
        auto ms = std::make_unique<QByteArray>(png);
        storage.StoreTile(TTile{13, x++ % 512, 2687}, ms);
    }
    state.SetLabel(state.range(0) ? "with file" : "memory only");
}
BENCHMARK(BM_StoreTile)->Arg(0)->Arg(1);

// GetTile served by one level: 0 bitmap cache, 1 decoded-image cache, 2 raw-bytes cache,
// 3 file. The levels above the one measured get no room, so every lookup reaches it.
void BM_GetTile(benchmark::State& state)
{
    const int level = int(state.range(0));
    static const char* const names[] = {"bitmap", "decoded image", "raw bytes", "file"};
    const TCacheLimits limits[] = {
        {10, 10'000'000, 100, 10'000'000},
        {0, 10'000'000, 100, 10'000'000},
        {0, 0, 0, 10'000'000},
        {0, 0, 0, 0},
    };
    QTemporaryDir dir;
    TTileStorage storage(limits[level], Pattern);
    storage.SetFileCacheBaseDir(dir.path());
    if (level < 3)
        storage.SetOption(TTileStorageOption::tsoNoFileCache, true);
    const TTile tile{13, 4400, 2687};
    {
        auto ms = std::make_unique<QByteArray>(FakeTileServer::TilePng(13, 4400, 2687));
        TTileStorage writer(50'000'000, Pattern);
        writer.SetFileCacheBaseDir(dir.path());
        writer.StoreTile(tile, ms);
        if (level < 3) {
            ms = std::make_unique<QByteArray>(FakeTileServer::TilePng(13, 4400, 2687));
            storage.StoreTile(tile, ms);
        }
    }
    for (auto _ : state) {
        const QImage* bitmap = storage.GetTile(tile);
        if (!bitmap)
            state.SkipWithError("tile not found");
        benchmark::DoNotOptimize(bitmap);
    }
    state.SetLabel(names[level]);
}
BENCHMARK(BM_GetTile)->DenseRange(0, 3);

// A screenful of tiles (6 x 5) through the queue with the libcurl engine, 4 tasks per worker and
// 3 workers as the window uses it. Args: added server latency in ms; 1 = with a connection pool
// shared by the workers, 0 = each worker's own connections only.
void BM_QueueThroughput(benchmark::State& state)
{
    FakeTileServer server;
    server.SetLatencyMs(int(state.range(0)));
    TCurlConnectionPool pool;
    std::mutex m;
    std::condition_variable cv;
    int done = 0, failed = 0;
    TNetworkRequestQueue queue(4, 3, &CurlRequest,
                               std::make_unique<TOSMTilesProvider>(
                                   QString::fromStdString(server.BaseUrl() + "/{z}/{x}/{y}.png")));
    if (state.range(1))
        queue.RequestProps().Additional = &pool;
    queue.SetOnGotTileBgThr(
        [&](const TTile&, std::unique_ptr<QByteArray> ms, const QString&, const THttpResponse&) {
            std::lock_guard lock(m);
            ++done;
            failed += ms ? 0 : 1;
            cv.notify_all();
        });
    unsigned round = 0;
    constexpr int perRound = 30;
    for (auto _ : state) {
        {
            std::lock_guard lock(m);
            done = 0;
        }
        for (unsigned x = 0; x < 6; ++x)
            for (unsigned y = 0; y < 5; ++y)
                queue.RequestTile(TTile{15, round * 6 + x, y});
        ++round;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done >= perRound; });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * perRound);
    state.counters["tiles/s"] =
        benchmark::Counter(double(state.iterations()) * perRound, benchmark::Counter::kIsRate);
    state.counters["connections"] = double(server.ConnectionCount());
    state.counters["requests"] = server.RequestCount();
    state.counters["failed"] = failed;
}
BENCHMARK(BM_QueueThroughput)
    ->ArgsProduct({{0, 50}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
