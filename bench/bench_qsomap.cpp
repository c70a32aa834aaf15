// The logged QSOs on the map: 10,000 QSOs with locators, labels and band colours, against the
// station layer's 1,000 stations. A full redraw of the cache image with either layer, and a
// scroll paint inside the cache image, which must stay one copy of it (no overlay drawn, no
// tile asked for). Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_qsomap
#include "CountingOverlay.h"
#include "geo/LocatorCentre.h"
#include "osm/MapControl.h"
#include "stationmap/QsosOverlay.h"
#include "stationmap/StationsOverlay.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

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
    TQsosOverlay Qsos;
    TStationsOverlay Stations;
    std::vector<TQsoMark> QsoMarks;
    std::vector<TStationMark> StationMarks;
    std::unique_ptr<TCountingOverlay> Counted;

    TScene()
    {
        Tile.fill(QColor(242, 239, 233));
        Map.OnGetTile = [this](osm::TMapControl&, std::uint32_t, std::uint32_t) {
            ++TilesAsked;
            return &Tile;
        };
        Map.resize(1200, 800);
        Map.show();
        // 10,000 QSOs with six-character locators over Europe, on the bands of the band table.
        static const char* bands[] = {"160 M", "80 M", "40 M",  "20 M",  "15 M", "10 M",
                                      "6 M",   "2 M",  "70 cm", "23 cm", "13 cm"};
        std::mt19937 random(26);
        std::uniform_int_distribution<int> field(0, 3), square(0, 9), sub(0, 23), band(0, 10);
        for (int i = 0; i < 10000; ++i) {
            const QString locator = QString(QChar(u'I' + field(random))) +
                                    QChar(u'M' + field(random) % 3) + QChar(u'0' + square(random)) +
                                    QChar(u'0' + square(random)) + QChar(u'a' + sub(random)) +
                                    QChar(u'a' + sub(random));
            QsoMarks.push_back({*LocatorCentre(locator),
                                QStringLiteral("DL%1%2%3")
                                    .arg(i % 10)
                                    .arg(QChar(u'A' + i % 26))
                                    .arg(QChar(u'A' + i / 26 % 26)),
                                QString::fromLatin1(bands[band(random)]), i});
        }
        std::uniform_real_distribution<double> lon(6.0, 15.0), lat(47.3, 55.0);
        for (int i = 0; i < 1000; ++i)
            StationMarks.push_back({osm::TGeoPoint{lon(random), lat(random)},
                                    QStringLiteral("D%1%2AB").arg(QChar(u'A' + i % 26)).arg(i % 10),
                                    i});
        Qsos.SetQsos(QsoMarks);
        Stations.SetStations(StationMarks, 0);
    }

    void Show(int zoom)
    {
        Map.SetZoom(zoom);
        Map.SetCenterPoint(osm::TGeoPoint{10.5, 51.2});
        QCoreApplication::processEvents();
    }
};

// The view redrawn after the layer's content changed (laid out anew) and painted at once:
// layer 0 the 10,000 QSOs, 1 the 1,000 stations (the budget), 2 tiles only.
void BM_RedrawAfterChange(benchmark::State& state)
{
    TScene scene;
    const int layer = int(state.range(1));
    if (layer == 0)
        scene.Map.AddOverlay(scene.Qsos);
    else if (layer == 1)
        scene.Map.AddOverlay(scene.Stations);
    scene.Show(int(state.range(0)));
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        if (layer == 0) {
            // A changed log: every mark taken again, one moved to another row.
            std::vector<TQsoMark> marks = scene.QsoMarks;
            marks[std::size_t(turn % 10000)].Row = -turn;
            scene.Qsos.SetQsos(std::move(marks));
        } else if (layer == 1) {
            scene.Stations.SetStations(scene.StationMarks, turn % 1000);
        }
        scene.Map.OverlaysChanged();
        scene.Map.viewport()->repaint();
    }
    if (const QString views = qEnvironmentVariable("QUENDRA_VIEWS"); !views.isEmpty() && layer == 0)
        scene.Map.CacheImage().save(
            QStringLiteral("%1/10000-qsos-zoom%2.png").arg(views).arg(state.range(0)));
    if (layer == 0) {
        int labels = 0;
        for (std::size_t i = 0; i < scene.QsoMarks.size(); ++i)
            labels += scene.Qsos.LabelShown(int(state.range(0)), i);
        state.counters["labels_shown"] = labels;
    }
    if (layer < 2)
        scene.Map.RemoveOverlay(layer == 0 ? static_cast<osm::TMapOverlay&>(scene.Qsos)
                                           : static_cast<osm::TMapOverlay&>(scene.Stations));
}
BENCHMARK(BM_RedrawAfterChange)
    ->ArgsProduct({{6, 9, 12}, {0, 1, 2}})
    ->ArgNames({"zoom", "layer"})
    ->Unit(benchmark::kMillisecond);

// The layer alone drawn over the whole cache image, laid out anew each time: layer 0 the
// 10,000 QSOs, 1 the 1,000 stations.
void BM_LayerDrawsCacheImage(benchmark::State& state)
{
    TScene scene;
    scene.Show(int(state.range(0)));
    const osm::TRect r = scene.Map.CacheImageRect();
    QImage canvas(r.Right - r.Left, r.Bottom - r.Top, QImage::Format_RGB32);
    const QRect area(r.Left, r.Top, canvas.width(), canvas.height());
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        osm::TMapOverlay* layer = nullptr;
        if (state.range(1) == 0) {
            std::vector<TQsoMark> marks = scene.QsoMarks;
            marks[std::size_t(turn % 10000)].Row = -turn;
            scene.Qsos.SetQsos(std::move(marks));
            layer = &scene.Qsos;
        } else {
            scene.Stations.SetStations(scene.StationMarks, turn % 1000);
            layer = &scene.Stations;
        }
        QPainter p(&canvas);
        layer->Draw(p, scene.Map, area.topLeft(), area);
    }
}
BENCHMARK(BM_LayerDrawsCacheImage)
    ->ArgsProduct({{6, 9, 12}, {0, 1}})
    ->ArgNames({"zoom", "layer"})
    ->Unit(benchmark::kMillisecond);

// A paint while scrolling inside the cache image with the 10,000 QSOs shown.
void BM_ScrollPaint(benchmark::State& state)
{
    TScene scene;
    scene.Counted = std::make_unique<TCountingOverlay>(scene.Qsos);
    scene.Map.AddOverlay(*scene.Counted);
    scene.Show(9);
    scene.Map.viewport()->repaint();
    scene.TilesAsked = 0;
    scene.Counted->Draws = 0;
    int step = 1;
    for (auto _ : state) {
        scene.Map.ScrollMapBy(step, 0);
        step = -step;
        scene.Map.viewport()->repaint();
    }
    state.counters["tiles_asked"] = double(scene.TilesAsked);
    state.counters["overlay_draws"] = double(scene.Counted->Draws);
    scene.Map.RemoveOverlay(*scene.Counted);
}
BENCHMARK(BM_ScrollPaint)->Unit(benchmark::kMicrosecond);

} // namespace
