// Tile supply: decoding and storing a tile, looking one up at every level of the storage, and
// tiles per second through the download queue from a loopback server, with the connections it
// opened.
#include "osm/NetworkRequestCurl.h"
#include "osm/TileStorage.h"
#include "osm/TilesProviderOSM.h"

#include "fakes/FakeTileServer.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;

namespace {

const QString Pattern = QStringLiteral("%d/%d/%d.png");

// The tile bytes of a kind: 0 a 4-colour test pattern, 1 RGB, 2 a map-like 64-colour tile of
// 5-8 KB as tile servers send them.
QByteArray Png(int kind, unsigned x = 4400)
{
    return kind == 2 ? FakeTileServer::OsmLikePng(13, x, 2687)
                     : FakeTileServer::TilePng(13, x, 2687, kind == 0);
}
const char* const KindNames[] = {"4-colour pattern", "rgb", "64-colour map tile"};

void BM_DecodePng(benchmark::State& state)
{
    const QByteArray png = Png(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodePng(png));
    state.SetLabel(QStringLiteral("%1, %2 bytes")
                       .arg(QLatin1String(KindNames[state.range(0)]))
                       .arg(png.size())
                       .toStdString());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * png.size());
}
BENCHMARK(BM_DecodePng)->Arg(0)->Arg(1)->Arg(2);

// The bitmap the map draws made from a decoded map tile. Arg 0: PngToBitmap; 1: Qt's general
// conversion to the same RGB32; 2: Qt's conversion to premultiplied ARGB, the bitmaps of before.
void BM_PngToBitmap(benchmark::State& state)
{
    const QImage image = DecodeTilePng(Png(2));
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(PngToBitmap(image));
            break;
        case 1:
            benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_RGB32));
            break;
        default:
            benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
    static const char* const names[] = {"PngToBitmap", "Qt to RGB32", "Qt to premultiplied"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_PngToBitmap)->Arg(0)->Arg(1)->Arg(2);

// StoreTile: decode, write the file (Arg 1) or not (Arg 0), fill the caches.
void BM_StoreTile(benchmark::State& state)
{
    QTemporaryDir dir;
    TTileStorage storage(50'000'000, Pattern);
    storage.SetFileCacheBaseDir(dir.path());
    if (state.range(0) == 0)
        storage.SetOption(TTileStorageOption::tsoNoFileCache, true);
    const QByteArray png = Png(2);
    unsigned x = 0;
    for (auto _ : state) {
        auto ms = std::make_unique<QByteArray>(png);
        storage.StoreTile(TTile{13, x++ % 512, 2687}, ms);
    }
    state.SetLabel(state.range(0) ? "map tile, with file" : "map tile, memory only");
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
        auto ms = std::make_unique<QByteArray>(Png(2));
        TTileStorage writer(50'000'000, Pattern);
        writer.SetFileCacheBaseDir(dir.path());
        writer.StoreTile(tile, ms);
        if (level < 3) {
            ms = std::make_unique<QByteArray>(Png(2));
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
// 3 workers as the window uses it, from a server of map-like tiles. Args: added server latency
// in ms; 1 = with a connection pool shared by the workers, 0 = each worker's own connections
// only; what is done with each tile: 0 nothing, 1 stored on the receiving (UI) thread as a whole
// (decode, file, caches), 2 decoded and written on the download thread and only put into the
// memory caches on the UI thread, as the window does. Counter ui_us_per_tile: the UI thread's
// time per tile.
void BM_QueueThroughput(benchmark::State& state)
{
    FakeTileServer server;
    server.SetLatencyMs(int(state.range(0)));
    TCurlConnectionPool pool;
    QTemporaryDir dir;
    TTileStorage storage(50'000'000, Pattern);
    storage.SetFileCacheBaseDir(dir.path());
    const TTileFileTarget target = storage.FileTarget();
    const int work = int(state.range(2));
    std::mutex m;
    std::condition_variable cv;
    struct TArrived
    {
        TTile Tile;
        std::unique_ptr<QByteArray> Ms;
        std::optional<TPreparedTile> Prepared;
    };
    std::vector<TArrived> arrived;
    int done = 0, failed = 0;
    TNetworkRequestQueue queue(4, 3, &CurlRequest,
                               std::make_unique<TOSMTilesProvider>(QString::fromStdString(
                                   server.BaseUrl() + "/osm/{z}/{x}/{y}.png")));
    if (state.range(1))
        queue.RequestProps().Additional = &pool;
    queue.SetOnGotTileBgThr([&](const TTile& tile, std::unique_ptr<QByteArray> ms, const QString&,
                                const THttpResponse& response) {
        TArrived a{tile, std::move(ms), std::nullopt};
        if (work == 2 && a.Ms)
            a.Prepared = PrepareTile(tile, *a.Ms, response.Freshness, target);
        std::lock_guard lock(m);
        failed += a.Ms ? 0 : 1;
        arrived.push_back(std::move(a));
        ++done;
        cv.notify_all();
    });
    unsigned round = 0;
    constexpr int perRound = 30;
    double uiSeconds = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(m);
            done = 0;
        }
        for (unsigned x = 0; x < 6; ++x)
            for (unsigned y = 0; y < 5; ++y)
                queue.RequestTile(TTile{15, round * 6 + x, y});
        ++round;
        // The receiving thread takes the tiles as they come, like the window's event loop.
        for (int taken = 0; taken < perRound;) {
            std::vector<TArrived> batch;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return !arrived.empty(); });
                batch.swap(arrived);
            }
            const auto start = std::chrono::steady_clock::now();
            for (TArrived& a : batch) {
                ++taken;
                if (!a.Ms || work == 0)
                    continue;
                if (work == 1)
                    storage.StoreTile(a.Tile, a.Ms);
                else
                    storage.StorePreparedTile(a.Tile, a.Ms, std::move(*a.Prepared));
            }
            uiSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const double tiles = double(state.iterations()) * perRound;
    state.SetItemsProcessed(std::int64_t(tiles));
    state.counters["tiles/s"] = benchmark::Counter(tiles, benchmark::Counter::kIsRate);
    state.counters["ui_us_per_tile"] = uiSeconds * 1e6 / tiles;
    state.counters["connections"] = double(server.ConnectionCount());
    state.counters["requests"] = server.RequestCount();
    state.counters["failed"] = failed;
    static const char* const names[] = {"downloads only", "stored on the UI thread",
                                        "prepared on the download thread"};
    state.SetLabel(names[work]);
}
BENCHMARK(BM_QueueThroughput)
    ->ArgsProduct({{0, 50}, {0, 1}, {0}})
    ->ArgsProduct({{0}, {1}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The map-like tiles are drawn with text, which needs a GUI application.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
