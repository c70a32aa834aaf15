// The DX cluster on the window's thread. Reading: spot lines of both layouts, skimmer spots and
// listings, parsed on one core (the goal: 200,000 lines a second). A burst: 1,000 spots at once,
// as a node that floods sends them, each stage the window's thread runs for it (read and parse,
// the list's one batch, the map layer's redraw, the list's repaint) and all of it over a real
// connection, with the longest the event loop was held up while it came (the goal: one frame,
// 16.7 ms, per 100 ms at most). Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_cluster
#include "cluster/ClusterController.h"
#include "cluster/ClusterDock.h"
#include "fakes/FakeClusterNode.h"
#include "osm/MapControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <random>

using namespace quendra;
using namespace quendra::cluster;
using quendra::fakes::FakeClusterNode;

namespace {

constexpr int kBurst = 1000;

// A thousand lines as a busy evening brings them: most are spots of the usual layout, some of
// the wide one, skimmers, microwaves, listings and the odd report.
std::vector<QByteArray> EveningLines(int Count)
{
    std::mt19937 random(36);
    std::uniform_int_distribution<int> pick(0, 99), digit(0, 9), letter(0, 25);
    static const double bands[] = {1830,  3520,  7010,  10120, 14020, 14074,
                                   18080, 21020, 24900, 28020, 50100, 144300};
    std::vector<QByteArray> lines;
    for (int i = 0; i < Count; ++i) {
        QByteArray call = QByteArray(1, char('A' + letter(random))) + char('A' + letter(random)) +
                          char('0' + digit(random)) + char('A' + letter(random)) +
                          char('A' + letter(random)) + char('A' + letter(random));
        const double khz = bands[pick(random) % 12] + pick(random) * 0.1;
        const int kind = pick(random);
        if (kind < 60)
            lines.push_back(
                FakeClusterNode::SpotLine("DL1ABC", khz, call, "CW 599 tnx JO62", "2015Z", "JO62"));
        else if (kind < 85)
            lines.push_back(
                FakeClusterNode::WideSpotLine("W3OA-#", khz, call, "CW  8 dB 27 WPM CQ", "1658Z"));
        else if (kind < 90)
            lines.push_back(FakeClusterNode::SpotLine("EA4K", 10489550.0, call, "QO-100", "2017Z"));
        else if (kind < 97)
            lines.push_back("  " + QByteArray::number(khz, 'f', 1) + "  " + call +
                            "       2-Jan-2027 2015Z CW 599 tnx             <DL1ABC>");
        else
            lines.push_back("WWV de W0MU <18>:   SFI=67, A=6, K=1, No Storms -> No Storms");
    }
    return lines;
}

void BM_ParseLines(benchmark::State& state)
{
    const std::vector<QByteArray> lines = EveningLines(1000);
    std::size_t spots = 0;
    for (auto _ : state)
        for (const QByteArray& line : lines) {
            const TClusterLine parsed =
                ParseClusterLine(std::string_view(line.constData(), std::size_t(line.size())));
            spots += parsed.Kind == TLineKind::lkSpot;
            benchmark::DoNotOptimize(parsed);
        }
    state.SetItemsProcessed(std::int64_t(state.iterations() * lines.size()));
    benchmark::DoNotOptimize(spots);
}
BENCHMARK(BM_ParseLines)->Unit(benchmark::kMicrosecond);

TSpotInfo Lookup(const QString& Call, const QString&, const TModeGuess&)
{
    // Spread over the world by the call's letters, as an entity's point would be.
    const double lon = (Call.at(0).unicode() - 'A') * 13.8 - 179;
    const double lat = (Call.at(1).unicode() - 'A') * 5.6 - 70;
    return {QStringLiteral("Land"), TSpotStatus(1 + Call.at(3).unicode() % 4),
            osm::TGeoPoint{lon, lat}};
}

// The window as the cluster needs it: the map with the layer, the dock with the list.
struct TScene
{
    osm::TMapControl Map;
    QImage Tile{256, 256, QImage::Format_RGB32};
    TClusterController Cluster;
    TClusterDock Dock{Cluster.Client(), Cluster.Model(), nullptr};

    TScene()
    {
        Tile.fill(QColor(242, 239, 233));
        Map.OnGetTile = [this](osm::TMapControl&, std::uint32_t, std::uint32_t) { return &Tile; };
        Map.resize(1200, 800);
        Map.show();
        Map.SetZoom(3);
        Map.SetCenterPoint(osm::TGeoPoint{10.0, 40.0});
        Map.AddOverlay(Cluster.Overlay());
        Cluster.SetHome(osm::TGeoPoint{10.0, 51.0});
        Cluster.SetLookup(Lookup);
        QObject::connect(&Cluster, &TClusterController::MapChanged, &Map,
                         [this] { Map.OverlaysChanged(); });
        Dock.resize(800, 600);
        Dock.show();
        QCoreApplication::processEvents();
    }
    ~TScene() { Map.RemoveOverlay(Cluster.Overlay()); }
};

std::vector<TSpot> BurstSpots(int Turn)
{
    std::vector<TSpot> spots;
    for (const QByteArray& line : EveningLines(kBurst)) {
        TClusterLine parsed =
            ParseClusterLine(std::string_view(line.constData(), std::size_t(line.size())));
        if (parsed.Kind == TLineKind::lkSpot || parsed.Kind == TLineKind::lkListing) {
            parsed.Spot.Call += QString::number(Turn % 7); // new rows each turn
            spots.push_back(parsed.Spot);
        }
    }
    return spots;
}

// The list's one batch for the burst: merged, looked up, sorted, cut to 500 rows; the layer
// takes its marks (the map is not drawn here).
void BM_BurstListBatch(benchmark::State& state)
{
    TScene scene;
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<TSpot> spots = BurstSpots(++turn);
        state.ResumeTiming();
        for (const TSpot& spot : spots)
            scene.Cluster.Model().Add(spot);
        scene.Cluster.Model().Flush();
    }
    state.counters["rows"] = scene.Cluster.Model().VisibleCount();
    state.counters["marks"] = double(scene.Cluster.Overlay().Spots().size());
}
BENCHMARK(BM_BurstListBatch)->Unit(benchmark::kMillisecond);

// What the window paints after the batch: 0 the map (the layer laid out anew, the cache image
// with tiles and every overlay drawn), 1 the list (the table taken anew, the selection kept).
void BM_BurstRepaint(benchmark::State& state)
{
    TScene scene;
    QWidget* painted = state.range(0) == 0 ? scene.Map.viewport() : scene.Dock.Spots().viewport();
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const TSpot& spot : BurstSpots(++turn))
            scene.Cluster.Model().Add(spot);
        scene.Cluster.Model().Flush();
        state.ResumeTiming();
        painted->repaint();
    }
}
BENCHMARK(BM_BurstRepaint)->Arg(0)->Arg(1)->ArgName("list")->Unit(benchmark::kMillisecond);

// All of it over a real connection: the fake node sends the burst in one go; the window's
// thread reads, parses, batches, redraws the map and the list. Reported: the time until the
// last spot is listed and drawn, and the longest the event loop was held up (a 1 ms timer's
// longest gap).
void BM_BurstOverTheNetwork(benchmark::State& state)
{
    TScene scene;
    FakeClusterNode node;
    scene.Cluster.Client().Start(
        {QStringLiteral("127.0.0.1"), node.Port(), QStringLiteral("DL1ABC"), {}});
    while (!scene.Cluster.Client().LoggedIn())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    double longest = 0;
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        QByteArray burst;
        const QByteArray last = "LAST" + QByteArray::number(turn);
        for (const QByteArray& line : EveningLines(kBurst))
            burst += line + "\r\n";
        burst += FakeClusterNode::SpotLine("DL1ABC", 14025.0, last, "CW", "2015Z") + "\r\n";
        QElapsedTimer gap, whole;
        double worst = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            worst = std::max(worst, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        const auto done = [&] {
            const TSpotListModel& model = scene.Cluster.Model();
            return model.VisibleCount() > 0 &&
                   model.Visible(0).Spot.Call == QString::fromLatin1(last);
        };
        whole.start();
        gap.start();
        probe.start();
        node.Send(burst);
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The frame after the batch: the map and the list painted.
        scene.Map.viewport()->repaint();
        scene.Dock.Spots().viewport()->repaint();
        probe.stop();
        const double total = double(whole.nsecsElapsed()) / 1e6;
        state.SetIterationTime(total / 1000);
        longest = std::max(longest, worst);
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["batches"] = scene.Cluster.Model().Batches();
    scene.Cluster.Client().Stop();
}
BENCHMARK(BM_BurstOverTheNetwork)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
