// Tile archives: the copyright line of a long attribution; a warm fill of one screen of tiles from an archive against the same tiles from
// the file cache (both as the window loads a paint's tiles: on all cores, into empty memory
// caches, files and archive pages in the system's cache), and the throughput of saving a region
// against the bound of three workers at 50 ms per tile.
#include "osm/MBTiles.h"
#include "osm/RegionDownload.h"
#include "osm/TileArchive.h"
#include "osm/TileStorage.h"

#include "fakes/FakeTileServer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;

namespace {

const QString Pattern = QStringLiteral("%d/%d/%d.png");

// The cache image of a 1920 x 1200 view at zoom 13 with its margin: 10 x 7 tiles.
std::vector<TTile> ScreenTiles()
{
    std::vector<TTile> tiles;
    for (std::uint32_t y = 2684; y < 2691; ++y)
        for (std::uint32_t x = 4396; x < 4406; ++x)
            tiles.push_back(TTile{13, x, y});
    return tiles;
}

struct TFixture
{
    TFixture()
    {
        TMBTilesWriter writer(Dir.filePath("screen.mbtiles"), QStringLiteral("bench"));
        for (const TTile& tile : Tiles) {
            const QByteArray png = FakeTileServer::OsmLikePng(tile.Zoom, tile.ParameterX, tile.ParameterY);
            const QString path = Dir.filePath(QStringLiteral("files/%1/%2/%3.png")
                                                  .arg(tile.Zoom)
                                                  .arg(tile.ParameterX)
                                                  .arg(tile.ParameterY));
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(png);
            writer.WriteTile(tile, png);
        }
        writer.Finish(QStringLiteral("bench"), QString(), std::nullopt);
    }
    QTemporaryDir Dir;
    std::vector<TTile> Tiles = ScreenTiles();
};

TFixture& Fixture()
{
    static TFixture fixture;
    return fixture;
}

void BM_WarmFillFromFileCache(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state) {
        TTileStorage storage(50'000'000, Pattern);
        storage.SetFileCacheBaseDir(f.Dir.filePath("files"));
        storage.LoadTiles(f.Tiles);
        benchmark::DoNotOptimize(storage.GetTile(f.Tiles.back()));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * f.Tiles.size()));
}
BENCHMARK(BM_WarmFillFromFileCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarmFillFromArchive(benchmark::State& state)
{
    TFixture& f = Fixture();
    const TMBTilesArchive archive(f.Dir.filePath("screen.mbtiles")); // opened once, as the window does
    for (auto _ : state) {
        TTileStorage storage(50'000'000, Pattern);
        storage.SetFileCacheBaseDir(f.Dir.filePath("none"));
        std::vector<std::optional<TPreparedTile>> loaded = LoadArchiveTiles(archive, f.Tiles);
        for (std::size_t i = 0; i < loaded.size(); ++i)
            if (loaded[i])
                storage.KeepDecodedTile(f.Tiles[i], std::move(*loaded[i]));
        benchmark::DoNotOptimize(storage.GetTile(f.Tiles.back()));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * f.Tiles.size()));
}
BENCHMARK(BM_WarmFillFromArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copyright line of an archive whose attribution row is 200,000 numeric entities (1 MB): read
// at every start before the window shows.
void BM_AttributionOf200000Entities(benchmark::State& state)
{
    const QString value = QStringLiteral("&#169; ") + QStringLiteral("&#65;").repeated(200'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainAttribution(value));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * value.size() * 2);
}
BENCHMARK(BM_AttributionOf200000Entities)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tiles per second into a new archive from a server answering each tile after 50 ms; three
// workers cannot do better than 60 a second.
void BM_RegionDownload(benchmark::State& state)
{
    FakeTileServer server;
    server.SetLatencyMs(50);
    const QString urlTemplate =
        QString::fromStdString(server.BaseUrl()) + QStringLiteral("/osm/{z}/{x}/{y}.png");
    const TRegion region{TGeoRect{TGeoPoint{9.85, 50.59}, TGeoPoint{10.13, 50.41}}, 10, 14}; // 267 tiles
    {
        // Once untimed: the server renders its tiles at their first request.
        QTemporaryDir dir;
        TRegionDownload warm(dir.filePath("w.mbtiles"), region, urlTemplate, QString());
        warm.Start();
        warm.Wait();
    }
    double tiles = 0;
    double seconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        TRegionDownload job(dir.filePath("r.mbtiles"), region, urlTemplate, QString());
        const auto start = std::chrono::steady_clock::now();
        job.Start();
        job.Wait();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tiles += double(job.Progress().Done);
    }
    const double rate = tiles / seconds;
    state.counters["tiles"] = double(RegionTileCount(region));
    state.counters["tiles_per_s"] = rate;
    state.counters["of_bound"] = rate / (3 * 1000.0 / 50);
}
BENCHMARK(BM_RegionDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
