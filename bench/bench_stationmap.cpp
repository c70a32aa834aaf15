// The stations on the map: how long 1,000 stations with labels (plus grid, path and home) take
// to redraw, and that a scroll paint inside the cache image stays one copy of it however much
// the overlays hold. Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_stationmap
#include "CountingOverlay.h"
#include "osm/MapControl.h"
#include "stationmap/HomeOverlay.h"
#include "stationmap/LocatorGridOverlay.h"
#include "stationmap/PathOverlay.h"
#include "stationmap/StationsOverlay.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace quendra;
using namespace quendra::stationmap;
using quendra::bench::TCountingOverlay;

namespace {

struct TScene
{
    osm::TMapControl Map;
    QImage Tile{256, 256, QImage::Format_RGB32};
    long TilesAsked = 0;
    TLocatorGridOverlay Grid;
    TPathOverlay Path;
    TStationsOverlay Stations;
    THomeOverlay Home;
    std::vector<TStationMark> Marks;
    std::vector<std::unique_ptr<TCountingOverlay>> Counted;

    TScene()
    {
        // An opaque tile with some content, as the tile storage hands them out.
        Tile.fill(QColor(242, 239, 233));
        QPainter p(&Tile);
        p.setPen(QColor(170, 170, 170));
        for (int i = 0; i < 256; i += 16)
            p.drawLine(0, i, 255, 255 - i);
        p.end();
        Map.OnGetTile = [this](osm::TMapControl&, std::uint32_t, std::uint32_t) {
            ++TilesAsked;
            return &Tile;
        };
        Map.resize(1200, 800);
        Map.show();
        // 1,000 stations spread over Germany, each with a callsign label.
        std::mt19937 random(16);
        std::uniform_real_distribution<double> lon(6.0, 15.0), lat(47.3, 55.0);
        for (int i = 0; i < 1000; ++i)
            Marks.push_back({osm::TGeoPoint{lon(random), lat(random)},
                             QStringLiteral("D%1%2AB").arg(QChar(u'A' + i % 26)).arg(i % 10), i});
        Stations.SetStations(Marks, 0);
        Home.SetHome(osm::TGeoPoint{13.4, 52.5});
        Path.SetEnds(osm::TGeoPoint{13.4, 52.5}, osm::TGeoPoint{-74.0, 40.7});
    }

    void AddOverlays(bool counting)
    {
        for (osm::TMapOverlay* o :
             std::initializer_list<osm::TMapOverlay*>{&Grid, &Path, &Stations, &Home}) {
            if (counting) {
                Counted.push_back(std::make_unique<TCountingOverlay>(*o));
                Map.AddOverlay(*Counted.back());
            } else {
                Map.AddOverlay(*o);
            }
        }
    }

    void Show(int zoom)
    {
        Map.SetZoom(zoom);
        Map.SetCenterPoint(osm::TGeoPoint{10.5, 51.2});
        QCoreApplication::processEvents();
    }
};

// A full redraw of the cache image after the selection changed (the marks are laid out anew),
// tiles from memory; "overlays" 0 is the same redraw with tiles only.
void BM_RedrawAfterChange(benchmark::State& state)
{
    TScene scene;
    if (state.range(1))
        scene.AddOverlays(false);
    scene.Show(int(state.range(0)));
    int selected = 0;
    for (auto _ : state) {
        selected = (selected + 1) % 1000;
        scene.Stations.SetStations(scene.Marks, selected);
        scene.Map.OverlaysChanged();
    }
    // For people to look at: QUENDRA_VIEWS names a folder for the redrawn cache images.
    if (const QString views = qEnvironmentVariable("QUENDRA_VIEWS");
        !views.isEmpty() && state.range(1))
        scene.Map.CacheImage().save(
            QStringLiteral("%1/1000-stationen-zoom%2.png").arg(views).arg(state.range(0)));
    const QSize size = scene.Map.CacheImage().size();
    state.counters["cache_px"] = double(size.width()) * size.height();
    int labels = 0;
    for (std::size_t i = 0; i < scene.Marks.size(); ++i)
        labels += scene.Stations.LabelShown(int(state.range(0)), i);
    state.counters["labels_shown"] = labels;
}
BENCHMARK(BM_RedrawAfterChange)
    ->ArgsProduct({{6, 9, 12}, {0, 1}})
    ->ArgNames({"zoom", "overlays"})
    ->Unit(benchmark::kMillisecond);

// The overlays alone drawing into an image the size of the cache image, layout kept: each one
// (0 grid, 1 path, 2 stations, 3 home) and all of them (4).
void BM_OverlaysDraw(benchmark::State& state)
{
    TScene scene;
    scene.Show(int(state.range(0)));
    const osm::TRect r = scene.Map.CacheImageRect();
    QImage canvas(r.Right - r.Left, r.Bottom - r.Top, QImage::Format_RGB32);
    const QRect area(r.Left, r.Top, canvas.width(), canvas.height());
    std::vector<osm::TMapOverlay*> overlays{&scene.Grid, &scene.Path, &scene.Stations, &scene.Home};
    if (state.range(1) < 4)
        overlays = {overlays[std::size_t(state.range(1))]};
    for (auto _ : state) {
        QPainter p(&canvas);
        for (osm::TMapOverlay* o : overlays) {
            p.save();
            o->Draw(p, scene.Map, area.topLeft(), area);
            p.restore();
        }
    }
}
BENCHMARK(BM_OverlaysDraw)
    ->ArgsProduct({{6, 9, 12}, {0, 1, 2, 3, 4}})
    ->ArgNames({"zoom", "overlay"})
    ->Unit(benchmark::kMillisecond);

// A paint while scrolling inside the cache image: one copy of it, no tile asked for and no
// overlay drawn, with or without overlays.
void BM_ScrollPaint(benchmark::State& state)
{
    TScene scene;
    if (state.range(0))
        scene.AddOverlays(true);
    scene.Show(9);
    scene.Map.viewport()->repaint();
    scene.TilesAsked = 0;
    for (const auto& c : scene.Counted)
        c->Draws = 0;
    int step = 1;
    for (auto _ : state) {
        scene.Map.ScrollMapBy(step, 0);
        step = -step;
        scene.Map.viewport()->repaint();
    }
    long draws = 0;
    for (const auto& c : scene.Counted)
        draws += c->Draws;
    state.counters["tiles_asked"] = double(scene.TilesAsked);
    state.counters["overlay_draws"] = double(draws);
}
BENCHMARK(BM_ScrollPaint)->Arg(0)->Arg(1)->ArgName("overlays")->Unit(benchmark::kMicrosecond);

} // namespace
