// Map control painting: a full redraw of the cache image (the view jumped out of it) and a paint
// while scrolling inside it, which must stay one copy of the cache image plus the labels. The
// tiles are real map-like tiles, decoded and made bitmaps as the storage makes them.
#include "osm/MapControl.h"
#include "osm/TileStorage.h"
#include "osm/TilesProviderOSM.h"

#include "fakes/FakeTileServer.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <vector>

using namespace quendra::osm;

namespace {

// The bitmaps of the 64 map-like tile variants in the given format (the storage's own when
// none), as the bitmap cache holds them.
std::vector<QImage> TileBitmaps(std::optional<QImage::Format> Format = std::nullopt)
{
    std::vector<QImage> bitmaps;
    for (unsigned v = 0; v < 64; ++v) {
        const QImage image =
            DecodeTilePng(quendra::fakes::FakeTileServer::OsmLikePng(13, v / 8, v % 8));
        bitmaps.push_back(Format ? image.convertToFormat(*Format) : PngToBitmap(image));
    }
    return bitmaps;
}

// A 1280 x 800 map at zoom 13 whose tiles come from memory, as from the storage's bitmap cache.
struct TMapFixture
{
    explicit TMapFixture(bool WithTiles, std::optional<QImage::Format> Format = std::nullopt)
        : tiles(TileBitmaps(Format))
    {
        map.setFrameShape(QFrame::NoFrame);
        map.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        map.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        map.resize(1280, 800);
        map.show();
        QApplication::processEvents();
        map.SetTilesProvider(std::make_unique<TOSMTilesProvider>());
        if (WithTiles)
            map.OnGetTile = [this](TMapControl&, std::uint32_t x, std::uint32_t y) {
                return &tiles[(x % 8) * 8 + y % 8];
            };
        map.SetZoom(13);
        map.ScrollMapTo(1'100'000, 700'000);
        Paint();
    }

    void Paint()
    {
        map.viewport()->render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }

    std::vector<QImage> tiles;
    QImage screen{1280, 800, QImage::Format_RGB32};
    TMapControl map;
};

// The view jumps out of the cache image and the whole cache image is drawn anew (10 x 10 tiles).
// Arg 0: the storage's bitmaps; 1: premultiplied ARGB bitmaps, as the storage made them before;
// 2: nobody has tiles, every tile is a placeholder.
void BM_RedrawCacheImage(benchmark::State& state)
{
    const int kind = int(state.range(0));
    TMapFixture f(kind != 2,
                  kind == 1 ? std::optional(QImage::Format_ARGB32_Premultiplied) : std::nullopt);
    bool away = false;
    for (auto _ : state) {
        away = !away;
        f.map.ScrollMapTo(away ? 1'200'000 : 1'100'000, 700'000);
        f.Paint();
        benchmark::DoNotOptimize(f.map.CacheImage().constBits()); // the rest of it, too
    }
    static const char* const names[] = {"storage bitmaps", "premultiplied bitmaps", "placeholders"};
    state.SetLabel(QStringLiteral("%1 x %2 cache, %3")
                       .arg(f.map.CacheImage().width())
                       .arg(f.map.CacheImage().height())
                       .arg(QLatin1String(names[kind]))
                       .toStdString());
}
BENCHMARK(BM_RedrawCacheImage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The paint right after the jump: what the user waits for before the view shows again.
void BM_PaintAfterJump(benchmark::State& state)
{
    TMapFixture f(true);
    bool away = false;
    for (auto _ : state) {
        away = !away;
        f.map.ScrollMapTo(away ? 1'200'000 : 1'100'000, 700'000);
        f.Paint();
        state.PauseTiming();
        benchmark::DoNotOptimize(f.map.CacheImage().constBits());
        state.ResumeTiming();
    }
    state.SetLabel("1280 x 800 view, storage bitmaps");
}
BENCHMARK(BM_PaintAfterJump)->Unit(benchmark::kMillisecond);

void BM_PaintWhileScrolling(benchmark::State& state)
{
    TMapFixture f(true);
    int step = 0;
    for (auto _ : state) {
        step = (step + 7) % 700; // stays inside the cache image
        f.map.ScrollMapTo(1'100'000 + step, 700'000 + step / 2);
        f.Paint();
    }
    state.SetLabel("1280 x 800 view");
}
BENCHMARK(BM_PaintWhileScrolling)->Unit(benchmark::kMicrosecond);

// A paint with marks: Arg(0) marks spread evenly over an area Arg(1) times the view in each
// direction, so about Arg(0) / Arg(1)^2 of them are drawn, each a circle with a caption.
void BM_PaintWithMarks(benchmark::State& state)
{
    TMapFixture f(true);
    const auto count = int(state.range(0));
    const auto spread = int(state.range(1));
    const TRect view = f.map.ViewRect();
    const int w = (view.Right - view.Left) * spread;
    const int h = (view.Bottom - view.Top) * spread;
    const int columns = 40;
    f.map.MapMarks().BeginUpdate();
    for (int i = 0; i < count; ++i) {
        const QPoint at(view.Left + (i % columns) * w / columns + 7,
                        view.Top + (i / columns) * h / ((count + columns - 1) / columns) + 5);
        f.map.MapMarks().Add(f.map.MapToGeoCoords(at),
                             state.range(2) ? QStringLiteral("DL%1").arg(i) : QString(), 0);
    }
    f.map.MapMarks().EndUpdate();
    int step = 0;
    for (auto _ : state) {
        step = (step + 7) % 700;
        f.map.ScrollMapTo(1'100'000 + step, 700'000 + step / 2);
        f.Paint();
    }
    state.SetLabel(QStringLiteral("%1 marks, view 1/%2 of their area")
                       .arg(count)
                       .arg(spread * spread)
                       .toStdString());
}
BENCHMARK(BM_PaintWithMarks)
    ->Args({0, 1, 1})
    ->Args({1000, 1, 1})
    ->Args({1000, 1, 0})
    ->Args({10000, 4, 1})
    ->Unit(benchmark::kMicrosecond);

// The picture of the visible map as the save command makes it: tiles from memory, 100 marks,
// copyright and scale line.
void BM_SaveViewToBitmap(benchmark::State& state)
{
    TMapFixture f(true);
    const TRect view = f.map.ViewRect();
    for (int i = 0; i < 100; ++i)
        f.map.MapMarks().Add(f.map.MapToGeoCoords(QPoint(view.Left + 12 * i, view.Top + 8 * i)),
                             QStringLiteral("DL%1").arg(i), 0);
    for (auto _ : state) {
        QImage image = f.map.SaveToBitmap(view, {}, true);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("1280 x 800 view, 100 marks");
}
BENCHMARK(BM_SaveViewToBitmap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
