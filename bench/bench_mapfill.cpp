// The map as the user meets it, through the real main window (offscreen) and a local tile server
// sending map-like 64-colour tiles:
//   warm   window shown -> every visible tile on screen, all tiles in the file cache, each run a
//          program start of its own; the UI thread's tile work in that time against plain
//          decodes of the visible tiles
//   cold   the same with an empty cache and 50 ms per tile, against ceil(visible / 3) x 50 ms;
//          which tiles were asked for, and whether the visible ones came first
//   stall  the longest the UI thread does not come round (a 1 ms heartbeat timer) during a cold
//          start from a 0 ms server and during a fast pan that brings about 120 new tiles, with
//          the thread's own CPU time in that gap (a busy machine stretches the wall time)
//   pan    RSS over a pan across 10,000 tiles and over the same pan twice more, the tile server
//          in a process of its own (bench_tileserver)
//   renew  a warm start whose tiles are all stale and confirmed by the server (304), against
//          the same start with fresh tiles: the longest the UI thread does not come round and
//          its time in handling arrived answers
//   goaway a cold start from an HTTP/2 server that ends every connection with GOAWAY after four
//          requests: the share of the tiles of the home view and of the cache image around it
//          (what a small move shows) in memory to be drawn 2 s and 15 s after the window is
//          shown, the map left alone
// "On screen" is read from the window's backing store after each paint of the map, so a tile
// counts only once its pixels are there. Medians of --runs N (default 7) runs.
//   peer   warm, on the X display (DISPLAY), each run followed by one of a native GTK tile widget
//          (bench_peer_osmgpsmap, built where libosmgpsmap-1.0-dev is installed)
//   build/bench/bench_mapfill [warm|cold|stall|pan|renew|goaway|all|peer] [--runs N]
#include "app/MainUnit.h"
#include "app/RecordingDialogs.h"
#include "fakes/FakeTileServer.h"
#include "fakes/GoawayTileServer.h"
#include "osm/MapControl.h"
#include "osm/PixelMemory.h"
#include "osm/TileStorage.h"
#include "osm/TilesProvider.h"

#include <QApplication>
#include <QBackingStore>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quendra;
using fakes::FakeTileServer;

namespace {

constexpr double HomeLong = 13.4;
constexpr double HomeLat = 52.5;
constexpr int HomeZoom = 13;

double Now()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "median (min-max)"
std::string Spread(const std::vector<double>& v)
{
    if (v.empty())
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", Median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return text;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double RssMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').at(0).toDouble() / 1024.0;
    return -1;
}

// The tile as the map must show it.
const QImage& ExpectedTile(unsigned x, unsigned y)
{
    static std::map<unsigned, QImage> decoded;
    QImage& image = decoded[(x % 8) * 8 + y % 8];
    if (image.isNull())
        // Qt's own PNG reader: the check neither trusts nor warms up the map's decoder.
        image = QImage::fromData(FakeTileServer::OsmLikePng(HomeZoom, x, y), "PNG")
                    .convertToFormat(QImage::Format_RGB32);
    return image;
}

// Sample points of a tile; a placeholder or another tile differs in at least one.
constexpr QPoint Samples[] = {{37, 41}, {200, 90}, {90, 210}, {220, 220}, {128, 128}, {5, 250}};

// One window over one cache folder and one server. The heartbeat and the paint watch run from
// the moment the window is shown.
class TRun
{
public:
    TRun(const FakeTileServer& server, const QString& folder) : TRun(server.BaseUrl(), folder) {}
    // TilePath: the server's folder of the tiles ("/cache" answers conditional requests).
    // CaFile: the authority of a TLS server (TileCaFile).
    TRun(const std::string& serverUrl, const QString& folder,
         const QString& TilePath = QStringLiteral("/osm"), const QString& CaFile = QString())
    {
        QFile settings(folder + QStringLiteral("/settings.xml"));
        settings.open(QIODevice::WriteOnly);
        settings.write(QStringLiteral("<Configuration><MainForm>"
                                      "<hqth_long_edit.Text>%1</hqth_long_edit.Text>"
                                      "<hqth_lat_edit.Text>%2</hqth_lat_edit.Text>"
                                      "</MainForm><Services><TileUrlTemplate>%3</TileUrlTemplate>"
                                      "<TileCaFile>%4</TileCaFile></Services></Configuration>")
                           .arg(HomeLong)
                           .arg(HomeLat)
                           .arg(TileTemplate(serverUrl, TilePath), CaFile)
                           .toUtf8());
        settings.close();
        Form = std::make_unique<TMainForm>(folder);
        Form->resize(1400, 1000);
        Map = Form->findChild<osm::TMapControl*>(QStringLiteral("mMap"));
        WrapTileEvents();
        Map->viewport()->installEventFilter(&FWatch);
        FWatch.Run = this;
        FHeartbeat.setTimerType(Qt::PreciseTimer);
        FHeartbeat.setInterval(1);
        QObject::connect(&FHeartbeat, &QTimer::timeout, [this] {
            const double now = Now();
            const double cpu = ThreadCpuMs();
            if (FLastBeat > 0) {
                MaxGap = std::max(MaxGap, now - FLastBeat);
                MaxCpuGap = std::max(MaxCpuGap, cpu - FLastCpu);
                if (HomeSeen > 0 && FLastBeat >= HomeSeen) {
                    MaxGapAtHome = std::max(MaxGapAtHome, now - FLastBeat);
                    MaxCpuGapAtHome = std::max(MaxCpuGapAtHome, cpu - FLastCpu);
                }
            }
            FLastBeat = now;
            FLastCpu = cpu;
        });
    }
    ~TRun() { Form.reset(); }

    static QString TileTemplate(const std::string& serverUrl,
                                const QString& TilePath = QStringLiteral("/osm"))
    {
        return QString::fromStdString(serverUrl) + TilePath + QStringLiteral("/{z}/{x}/{y}.png");
    }

    void Show()
    {
        Shown = Now();
        FHeartbeat.start();
        FLastBeat = 0;
        Form->show();
    }

    // Runs the window until every visible tile of the home view is on screen.
    bool RunUntilDrawn(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (Drawn < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        return Drawn >= 0;
    }

    void Settle(int ms)
    {
        for (QDeadlineTimer t(ms); !t.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Tiles the view shows at least a pixel of.
    std::vector<std::pair<unsigned, unsigned>> VisibleTiles() const
    {
        const osm::TRect v = Map->ViewRect();
        std::vector<std::pair<unsigned, unsigned>> tiles;
        for (int x = v.Left / 256; x * 256 < v.Right; ++x)
            for (int y = v.Top / 256; y * 256 < v.Bottom; ++y)
                tiles.emplace_back(unsigned(x), unsigned(y));
        return tiles;
    }

    // Is every visible tile of the current view on screen, pixel for pixel at the samples?
    bool ViewOnScreen() const
    {
        if (Map->Zoom() != HomeZoom)
            return false;
        auto* store = Form->backingStore();
        if (!store || store->paintDevice()->devType() != QInternal::Image)
            return false;
        const QImage& screen = *static_cast<const QImage*>(store->paintDevice());
        const osm::TRect v = Map->ViewRect();
        const QPoint viewportAt = Map->viewport()->mapTo(Form.get(), QPoint(0, 0));
        const qreal dpr = screen.devicePixelRatio();
        for (const auto& [x, y] : VisibleTiles()) {
            const QImage& tile = ExpectedTile(x, y);
            for (const QPoint s : Samples) {
                const QPoint inView = QPoint(int(x) * 256 - v.Left, int(y) * 256 - v.Top) + s;
                // Not where the labels (bottom corners) or a mark at the centre may cover it.
                const QRect port = Map->viewport()->rect();
                const QRect centre(port.center() - QPoint(40, 30), QSize(220, 60));
                if (!port.adjusted(0, 0, 0, -40).contains(inView) || centre.contains(inView))
                    continue;
                const QPoint onScreen = (viewportAt + inView) * dpr;
                if (!screen.rect().contains(onScreen) ||
                    (screen.pixel(onScreen) & 0xffffff) != (tile.pixel(s) & 0xffffff)) {
                    if (getenv("BENCH_DEBUG"))
                        std::printf("tile %u,%u sample %d,%d: %08x vs %08x\n", x, y, s.x(), s.y(),
                                    screen.pixel(onScreen), tile.pixel(s));
                    return false;
                }
            }
        }
        return true;
    }

    bool AtHome() const
    {
        if (Map->Zoom() != HomeZoom)
            return false;
        const osm::TGeoPoint c = Map->CenterPoint();
        return std::abs(c.Long - HomeLong) < 0.01 && std::abs(c.Lat - HomeLat) < 0.01;
    }

    std::unique_ptr<TMainForm> Form;
    osm::TMapControl* Map = nullptr;
    double Shown = 0;
    double Drawn = -1; // ms after Show when the home view was first wholly on screen
    double MaxGap = 0; // longest heartbeat gap, ms
    // The same from the first paint at home on: while the tiles come, the start-up work done.
    double MaxGapAtHome = 0;
    double HomeSeen = 0;
    // The UI thread's own CPU time in those gaps: the work, without the time other processes
    // of a busy machine took the core.
    double MaxCpuGap = 0;
    double MaxCpuGapAtHome = 0;
    double TileWork = 0; // ms spent in the map's tile events and in handling arrived tiles
    int TileCalls = 0;   // tile events asked
    int Arrivals = 0;    // arrival events handled
    double ArrivalWork = 0; // ms of TileWork spent in arrival events
    bool WatchPaints = true;

private:
    // Times the map's tile events and the window's arrival events: the UI thread's tile work.
    void WrapTileEvents()
    {
        if (Map->OnGetTile) {
            auto inner = Map->OnGetTile;
            Map->OnGetTile = [this, inner](osm::TMapControl& m, std::uint32_t x,
                                           std::uint32_t y) -> const QImage* {
                const double t = Now();
                const QImage* r = inner(m, x, y);
                TileWork += Now() - t;
                ++TileCalls;
                return r;
            };
        }
        if (Map->OnDrawTile) {
            auto inner = Map->OnDrawTile;
            Map->OnDrawTile = [this, inner](osm::TMapControl& m, std::uint32_t x, std::uint32_t y,
                                            const QPoint& p, QPainter& c, bool& h) {
                const double t = Now();
                inner(m, x, y, p, c, h);
                TileWork += Now() - t;
                ++TileCalls;
            };
        }
        // Tiles loaded together for a paint: the UI thread waits for them, so it is its work.
        if (Map->OnPrepareTiles) {
            auto inner = Map->OnPrepareTiles;
            Map->OnPrepareTiles =
                [this, inner](osm::TMapControl& m,
                              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& t) {
                    const double start = Now();
                    inner(m, t);
                    TileWork += Now() - start;
                };
        }
        Form->installEventFilter(&FArrivals);
        FArrivals.Run = this;
    }

    struct TPaintWatch : QObject
    {
        TRun* Run = nullptr;
        bool Inside = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Paint || !Run->WatchPaints || Inside)
                return false;
            // Sent on past this filter to the map's own handling; then we look.
            Inside = true;
            QCoreApplication::sendEvent(watched, event);
            Inside = false;
            // The paint's end, not the check's: the check is ours, not the map's.
            const double painted = Now();
            if (Run->HomeSeen == 0 && Run->AtHome())
                Run->HomeSeen = painted;
            if (Run->Drawn < 0 && Run->AtHome() && Run->ViewOnScreen())
                Run->Drawn = painted - Run->Shown;
            return true;
        }
    } FWatch;

    struct TArrivalWatch : QObject
    {
        TRun* Run = nullptr;
        bool Inside = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched != Run->Form.get() || event->type() != QEvent::Type(QEvent::User + 200))
                return false;
            if (Inside)
                return false;
            const double t = Now();
            Inside = true;
            QCoreApplication::sendEvent(watched, event);
            Inside = false;
            Run->TileWork += Now() - t;
            Run->ArrivalWork += Now() - t;
            ++Run->Arrivals;
            return true;
        }
    } FArrivals;

    QTimer FHeartbeat;
    double FLastBeat = 0;
    double FLastCpu = 0;
};

// Tile files of zoom 1, of the 10 x 10 corner at zoom 13 and of 16 x 16 tiles around home, as
// earlier runs leave them.
void FillCache(const QString& folder, const FakeTileServer& server,
               const QString& TilePath = QStringLiteral("/osm"))
{
    const QString base = folder + QStringLiteral("/Map/") +
                         osm::TileCacheFolderName(TRun::TileTemplate(server.BaseUrl(), TilePath));
    const auto put = [&](unsigned z, unsigned x, unsigned y) {
        const QString dir = base + QStringLiteral("/%1/%2").arg(z).arg(x);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/%1.png").arg(y));
        f.open(QIODevice::WriteOnly);
        f.write(FakeTileServer::OsmLikePng(z, x, y));
    };
    for (unsigned x = 0; x < 2; ++x)
        for (unsigned y = 0; y < 2; ++y)
            put(1, x, y);
    for (unsigned x = 0; x < 10; ++x)
        for (unsigned y = 0; y < 10; ++y)
            put(HomeZoom, x, y);
    const auto hx = unsigned(osm::LongitudeToMapX(HomeZoom, HomeLong) / 256);
    const auto hy = unsigned(osm::LatitudeToMapY(HomeZoom, HomeLat) / 256);
    for (unsigned x = hx - 8; x < hx + 8; ++x)
        for (unsigned y = hy - 8; y < hy + 8; ++y)
            put(HomeZoom, x, y);
}

double PlainDecodesMs(const std::vector<std::pair<unsigned, unsigned>>& tiles)
{
    std::vector<QByteArray> pngs;
    for (const auto& [x, y] : tiles)
        pngs.push_back(FakeTileServer::OsmLikePng(HomeZoom, x, y));
    const double t = Now();
    for (const QByteArray& png : pngs)
        osm::DecodeTilePng(png);
    return Now() - t;
}

// The visible tiles' files decoded in this fresh process, as the map's first paint decodes them:
// the first decodes of a program pay for loading the decoder's code as well. Prints "RESULT ms".
int DecodeRun(const QString& tileFolder, const QStringList& range)
{
    std::vector<QByteArray> pngs;
    for (int x = range.value(0).toInt(); x <= range.value(2).toInt(); ++x)
        for (int y = range.value(1).toInt(); y <= range.value(3).toInt(); ++y) {
            QFile file(tileFolder + QStringLiteral("/%1/%2/%3.png").arg(HomeZoom).arg(x).arg(y));
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            pngs.push_back(file.readAll());
        }
    const double t = Now();
    for (const QByteArray& png : pngs)
        osm::DecodeTilePng(png);
    std::printf("RESULT %f\n", Now() - t);
    return 0;
}

// Time this process spent making the expected tiles before the window was made: not the map's.
double CheckPreparationMs = 0;

// One warm start in this (fresh) process: prints "RESULT fill work calls decodes visible width
// height x0 y0 x1 y1 drawn-at check": the map's size on screen, the range of visible tiles, the
// steady clock's time of the drawing and CheckPreparationMs.
int WarmRun(const QString& folder, const std::string& serverUrl)
{
    TRun run(serverUrl, folder);
    run.Show();
    if (!run.RunUntilDrawn(10000)) {
        std::printf("warm: the home view never came (zoom %d, at home %d, on screen %d)\n",
                    run.Map->Zoom(), run.AtHome(), run.ViewOnScreen());
        return 1;
    }
    const auto tiles = run.VisibleTiles();
    std::printf("RESULT %f %f %d %f %d %d %d %u %u %u %u %f %f\n", run.Drawn, run.TileWork,
                run.TileCalls, PlainDecodesMs(tiles), int(tiles.size()),
                run.Map->viewport()->width(), run.Map->viewport()->height(), tiles.front().first,
                tiles.front().second, tiles.back().first, tiles.back().second,
                run.Shown + run.Drawn, CheckPreparationMs);
    return 0;
}

// Runs a program and gives the numbers of its "RESULT" line; empty when it failed.
std::vector<double> RunForResult(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    child.waitForFinished(30000);
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("RESULT ");
    if (at < 0) {
        std::printf("%s failed: %s%s\n", qPrintable(program), out.constData(),
                    child.readAllStandardError().constData());
        return {};
    }
    std::vector<double> numbers;
    for (const QByteArray& f : out.mid(at + 7).split('\n').at(0).split(' '))
        numbers.push_back(f.toDouble());
    return numbers;
}

// Every run a program start of its own, as the user has it: nothing of an earlier run is left
// in memory. With peer, on the X display, each run of ours followed by one of a native GTK tile
// widget (bench_peer_osmgpsmap) over the same tile files and a map of the same size.
void Warm(int runs, bool peer)
{
    FakeTileServer server;
    QTemporaryDir dir;
    FillCache(dir.path(), server);
    const QString tileFolder = dir.path() + QStringLiteral("/Map/") +
                               osm::TileCacheFolderName(TRun::TileTemplate(server.BaseUrl()));
    const QString peerProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_peer_osmgpsmap");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (peer) {
        if (!environment.contains(QStringLiteral("DISPLAY")) || !QFile::exists(peerProgram)) {
            std::printf("peer: needs an X display (DISPLAY) and %s (libosmgpsmap-1.0-dev)\n",
                        qPrintable(peerProgram));
            return;
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    std::vector<double> fill, work, decodes, calls, peerFill, freshDecodes, launch, peerLaunch;
    int visible = 0;
    int peerVisible = 0;
    for (int i = 0; i < runs; ++i) {
        const double oursLaunched = Now();
        const auto ours = RunForResult(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--warm-run"), dir.path(), QString::fromStdString(server.BaseUrl())},
            environment);
        if (ours.size() < 13)
            continue;
        launch.push_back(ours[11] - oursLaunched - ours[12]);
        fill.push_back(ours[0]);
        work.push_back(ours[1]);
        calls.push_back(ours[2]);
        decodes.push_back(ours[3]);
        visible = int(ours[4]);
        const auto fresh =
            RunForResult(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--decode-run"), tileFolder, QString::number(ours[7]),
                          QString::number(ours[8]), QString::number(ours[9]),
                          QString::number(ours[10])},
                         environment);
        if (!fresh.empty())
            freshDecodes.push_back(fresh[0]);
        if (!peer)
            continue;
        const double theirsLaunched = Now();
        const auto theirs = RunForResult(
            peerProgram,
            {tileFolder, QString::number(HomeLat), QString::number(HomeLong),
             QString::number(HomeZoom), QString::number(int(ours[5])),
             QString::number(int(ours[6]))},
            environment);
        if (theirs.size() >= 4) {
            peerFill.push_back(theirs[0]);
            peerVisible = int(theirs[1]);
            peerLaunch.push_back(theirs[2] - theirsLaunched - theirs[3]);
        }
    }
    std::printf("warm start, all tiles in the file cache (%d runs, each a fresh process, %d "
                "visible tiles%s):\n",
                int(fill.size()), visible, peer ? ", on the X display" : "");
    std::printf("  window shown -> every visible tile drawn   %s\n", Spread(fill).c_str());
    if (peer) {
        std::printf("  the same, osm-gps-map (%d visible tiles)  %s\n", peerVisible,
                    Spread(peerFill).c_str());
        std::printf("  ours / peer                                 %8.2f\n",
                    Median(fill) / std::max(0.001, Median(peerFill)));
    }
    // From starting the program to the same moment, less what the check made beforehand.
    std::printf("  launch -> every visible tile drawn         %s\n", Spread(launch).c_str());
    if (peer) {
        std::printf("  the same, osm-gps-map                      %s\n", Spread(peerLaunch).c_str());
        std::printf("  ours / peer                                 %8.2f\n",
                    Median(launch) / std::max(0.001, Median(peerLaunch)));
    }
    std::printf("  UI-thread tile work in that time            %8.1f ms (%.0f tile events)\n",
                Median(work), Median(calls));
    std::printf("  plain decodes of the visible tiles, in a fresh process %5.1f ms\n",
                Median(freshDecodes));
    std::printf("  the same, decoded again in the warmed-up process       %5.1f ms\n",
                Median(decodes));
    std::printf("  tile work / plain decodes (fresh process)   %8.2f\n",
                Median(work) / std::max(0.001, Median(freshDecodes)));
    std::printf("  requests to the server                      %8d\n", server.RequestCount());
}

void Cold(int runs)
{
    FakeTileServer server;
    server.SetLatencyMs(50);
    std::vector<double> fill, bound, work, perTile;
    std::vector<int> total, outside, firstVisible, totalAll, outsideAll;
    int visible = 0;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        server.ResetCounts();
        TRun run(server, dir.path());
        run.Show();
        if (!run.RunUntilDrawn(20000)) {
            std::printf("cold: run %d never drew the home view (zoom %d, at home %d, on screen %d, "
                        "%d requests, %d arrivals)\n",
                        i, run.Map->Zoom(), run.AtHome(), run.ViewOnScreen(), server.RequestCount(),
                        run.Arrivals);
            continue;
        }
        fill.push_back(run.Drawn);
        const auto tiles = run.VisibleTiles();
        visible = int(tiles.size());
        bound.push_back(std::ceil(visible / 3.0) * 50);
        const int arrivedByNow = server.RequestCount();
        work.push_back(run.TileWork);
        perTile.push_back(run.TileWork / std::max(1, arrivedByNow));

        // What was asked for: tiles outside the final cache image, and the place of the
        // visible tiles in the order of requests.
        const osm::TRect cache = run.Map->CacheImageRect();
        const std::set<std::pair<unsigned, unsigned>> shown(tiles.begin(), tiles.end());
        int out = 0, lastVisible = 0, n = 0;
        for (const std::string& path : server.Paths()) {
            unsigned z = 0, x = 0, y = 0;
            if (std::sscanf(path.c_str(), "/osm/%u/%u/%u.png", &z, &x, &y) != 3)
                continue;
            ++n;
            if (z != HomeZoom || int(x) * 256 < cache.Left || int(x) * 256 >= cache.Right ||
                int(y) * 256 < cache.Top || int(y) * 256 >= cache.Bottom)
                ++out;
            if (z == HomeZoom && shown.count({x, y}))
                lastVisible = n;
        }
        total.push_back(n);
        outside.push_back(out);
        firstVisible.push_back(lastVisible);
        // Everything the start asks for, once the cache image is complete.
        run.WatchPaints = false;
        run.Settle(2500);
        int all = 0, allOutside = 0;
        for (const std::string& path : server.Paths()) {
            unsigned z = 0, x = 0, y = 0;
            if (std::sscanf(path.c_str(), "/osm/%u/%u/%u.png", &z, &x, &y) != 3)
                continue;
            ++all;
            allOutside += z != HomeZoom || int(x) * 256 < cache.Left ||
                          int(x) * 256 >= cache.Right || int(y) * 256 < cache.Top ||
                          int(y) * 256 >= cache.Bottom;
        }
        totalAll.push_back(all);
        outsideAll.push_back(allOutside);
    }
    const auto medianInt = [](const std::vector<int>& v) {
        return Median(std::vector<double>(v.begin(), v.end()));
    };
    std::printf("cold fill, empty cache, 50 ms per tile (%d runs, %d visible tiles):\n",
                int(fill.size()), visible);
    std::printf("  window shown -> every visible tile drawn   %s\n", Spread(fill).c_str());
    std::printf("  3-worker bound ceil(visible / 3) x 50 ms    %8.1f ms\n", Median(bound));
    std::printf("  fill / bound                                %8.2f\n",
                Median(fill) / std::max(1.0, Median(bound)));
    std::printf("  requests when drawn                         %8.0f\n", medianInt(total));
    std::printf("  of them outside the final cache image       %8.0f\n", medianInt(outside));
    std::printf("  position of the last visible tile's request %8.0f (visible first: %s)\n",
                medianInt(firstVisible), medianInt(firstVisible) <= visible ? "yes" : "no");
    std::printf("  UI-thread tile work until drawn             %8.1f ms (%.3f ms per request)\n",
                Median(work), Median(perTile));
    std::printf(
        "  requests of the whole start (2.5 s later)   %8.0f, %.0f outside the cache image\n",
        medianInt(totalAll), medianInt(outsideAll));
}

void Goaway(int runs)
{
    std::vector<double> early, late, earlyCache, lateCache;
    int visible = 0, cached = 0;
    for (int i = 0; i < runs; ++i) {
        fakes::GoawayTileServer server(4);
        QTemporaryDir dir;
        TRun run(server.BaseUrl(), dir.path(), QString(), server.CaFile());
        run.WatchPaints = false;
        run.Show();
        // Percent of the tiles of Area (map pixels at the home zoom) in memory, to be drawn.
        const auto share = [&](const osm::TRect& Area, int& Count) {
            const osm::TTileStorage& storage = run.Form->Tiles();
            int there = 0;
            Count = 0;
            for (int x = Area.Left / 256; x * 256 < Area.Right; ++x)
                for (int y = Area.Top / 256; y * 256 < Area.Bottom; ++y) {
                    const osm::TTile tile{osm::TMapZoomLevel(HomeZoom), unsigned(x), unsigned(y)};
                    ++Count;
                    there += storage.BmpCache().Find(tile) || storage.PngCache().Find(tile) ||
                             storage.StmCache().Find(tile);
                }
            return run.AtHome() ? 100.0 * there / std::max(1, Count) : 0.0;
        };
        run.Settle(2000);
        early.push_back(share(run.Map->ViewRect(), visible));
        earlyCache.push_back(share(run.Map->CacheImageRect(), cached));
        run.Settle(13000);
        late.push_back(share(run.Map->ViewRect(), visible));
        lateCache.push_back(share(run.Map->CacheImageRect(), cached));
    }
    const auto percent = [](const std::vector<double>& v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f %% (%.0f-%.0f)", Median(v),
                      *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    std::printf("GOAWAY after every 4th request, HTTP/2 over TLS (%d runs, %d visible tiles, %d in "
                "the cache image):\n",
                runs, visible, cached);
    std::printf("  view's tiles there 2 s after shown          %s\n", percent(early).c_str());
    std::printf("  view's tiles there 15 s after shown         %s\n", percent(late).c_str());
    std::printf("  cache image's tiles there 2 s after shown   %s\n", percent(earlyCache).c_str());
    std::printf("  cache image's tiles there 15 s after shown  %s\n", percent(lateCache).c_str());
}

void Stall(int runs)
{
    FakeTileServer server;
    std::vector<double> start, arriving, pan, startCpu, arrivingCpu, panCpu;
    std::vector<double> panTiles;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        server.ResetCounts();
        TRun run(server, dir.path());
        run.Show();
        if (!run.RunUntilDrawn(20000))
            continue;
        run.Settle(300); // the rest of the cache image arrives too
        start.push_back(run.MaxGap);
        arriving.push_back(run.MaxGapAtHome);
        startCpu.push_back(run.MaxCpuGap);
        arrivingCpu.push_back(run.MaxCpuGapAtHome);

        // A fast drag: 48 pixels to the right and 24 down every 16 ms for a second, the way a
        // hand throws the map; the new tiles come from the server as they are asked for.
        run.WatchPaints = false;
        const int before = server.RequestCount();
        run.MaxGap = 0;
        run.MaxCpuGap = 0;
        for (int step = 0; step < 60; ++step) {
            run.Map->ScrollMapBy(48, 24);
            run.Settle(16);
        }
        run.Settle(500);
        pan.push_back(run.MaxGap);
        panCpu.push_back(run.MaxCpuGap);
        panTiles.push_back(server.RequestCount() - before);
    }
    std::printf(
        "UI stalls (%d runs), 0 ms server, longest time the UI thread did not come round:\n",
        int(start.size()));
    std::printf("  (wall time; in brackets the UI thread's own CPU time in that gap)\n");
    std::printf("  cold start, window shown until every tile   %8.1f ms (%.1f)\n", Median(start),
                Median(startCpu));
    std::printf("  drawn + 300 ms; of that while tiles arrive  %8.1f ms (%.1f)\n", Median(arriving),
                Median(arrivingCpu));
    std::printf("  fast pan, %3.0f new tiles                    %8.1f ms (%.1f)\n",
                Median(panTiles), Median(pan), Median(panCpu));
}

// A warm start from tiles whose ETags the server still has: all of them stale (eight days old),
// so each is drawn from its file and confirmed with a 304, or all fresh, so none is asked for.
void Renew(int runs)
{
    FakeTileServer server;
    const QString tilePath = QStringLiteral("/cache");
    std::vector<double> gap[2], cpuGap[2], arrivals[2], renewed[2];
    for (int i = 0; i < runs; ++i)
        for (int stale = 0; stale < 2; ++stale) {
            QTemporaryDir dir;
            FillCache(dir.path(), server, tilePath);
            const QDateTime time = QDateTime::currentDateTime().addDays(stale ? -8 : 0);
            for (QDirIterator it(dir.path() + QStringLiteral("/Map"), {QStringLiteral("*.png")},
                                 QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext();) {
                const QString path = it.next();
                // .../<z>/<x>/<y>.png: the ETag the server gives that tile.
                const QStringList parts = path.split(u'/');
                const QString etag = QStringLiteral("\"%1-%2-%3-v1\"")
                                         .arg(parts[parts.size() - 3], parts[parts.size() - 2],
                                              parts.last().chopped(4));
                QFile side(path + QStringLiteral(".meta"));
                side.open(QIODevice::WriteOnly);
                side.write("ETag: " + etag.toUtf8() + "\n");
                side.close();
                QFile tile(path);
                tile.open(QIODevice::ReadWrite);
                tile.setFileTime(time, QFileDevice::FileModificationTime);
            }
            const int before = server.NotModifiedCount();
            TRun run(server.BaseUrl(), dir.path(), tilePath);
            run.Show();
            if (!run.RunUntilDrawn(20000))
                continue;
            // Until every answer is in: the server quiet for 300 ms.
            for (int last = -1, quiet = 0; quiet < 30;) {
                run.Settle(10);
                const int now = server.RequestCount();
                quiet = now == last ? quiet + 1 : 0;
                last = now;
            }
            gap[stale].push_back(run.MaxGap);
            cpuGap[stale].push_back(run.MaxCpuGap);
            arrivals[stale].push_back(run.ArrivalWork);
            renewed[stale].push_back(server.NotModifiedCount() - before);
            server.ResetCounts();
        }
    std::printf("warm start, tiles confirmed by the server (%d runs):\n", int(gap[1].size()));
    std::printf("  (wall time; in brackets the UI thread's own CPU time in that gap)\n");
    for (int stale = 1; stale >= 0; --stale) {
        std::printf("  %s, %3.0f renewed\n", stale ? "stale tiles" : "fresh tiles",
                    Median(renewed[stale]));
        std::printf("    longest UI stall, shown until answered    %8.1f ms (%.1f)\n",
                    Median(gap[stale]), Median(cpuGap[stale]));
        std::printf("    UI thread in arrival handling, in all     %8.1f ms\n",
                    Median(arrivals[stale]));
    }
}

// The tile server in a process of its own, so that its memory is not counted.
class TServerProcess
{
public:
    TServerProcess()
    {
        FProcess.start(QCoreApplication::applicationDirPath() +
                       QStringLiteral("/bench_tileserver"));
        FProcess.waitForReadyRead(10000);
        const QByteArray line = FProcess.readLine().trimmed();
        if (line.startsWith("PORT "))
            Url = "http://127.0.0.1:" + line.mid(5).toStdString();
    }
    ~TServerProcess()
    {
        FProcess.closeWriteChannel();
        FProcess.waitForFinished(5000);
    }
    int RequestCount()
    {
        FProcess.write("count\n");
        while (!FProcess.canReadLine() && FProcess.waitForReadyRead(5000)) {
        }
        return FProcess.readLine().trimmed().toInt();
    }
    std::string Url;

private:
    QProcess FProcess;
};

void Pan()
{
    TServerProcess server;
    if (server.Url.empty()) {
        std::printf("pan: bench_tileserver did not start\n");
        return;
    }
    QTemporaryDir dir;
    TRun run(server.Url, dir.path());
    run.Show();
    if (!run.RunUntilDrawn(20000)) {
        std::printf("pan: the home view never came\n");
        return;
    }
    run.WatchPaints = false;
    run.Settle(500);
    // Steps of a whole cache image (10 tiles) to the right, rows of 10 steps, so every step
    // brings about 100 new tiles; waits at each step until the server is idle.
    const auto pass = [&] {
        const osm::TRect start = run.Map->ViewRect();
        for (int row = 0; row < 10; ++row)
            for (int col = 0; col < 10; ++col) {
                run.Map->ScrollMapTo(start.Left + col * 2560, start.Top + row * 2560);
                int last = -1;
                for (int quiet = 0; quiet < 6;) {
                    run.Settle(10);
                    const int now = server.RequestCount();
                    quiet = now == last ? quiet + 1 : 0;
                    last = now;
                }
            }
        run.Map->ScrollMapTo(start.Left, start.Top);
        run.Settle(200);
    };
    // Where the memory is: the tile pixel pool, and what malloc holds from the system (main
    // arena and the threads' arenas) and of that has handed out.
    std::vector<std::string> where;
    const auto note = [&where, &run] {
        const struct mallinfo2 heap = mallinfo2();
        const osm::TTileStorage& tiles = run.Form->Tiles();
        char line[320];
        std::snprintf(line, sizeof line,
                      "pool %5.1f MB in use (%5.1f MB mapped), malloc holds %5.1f MB (in use "
                      "%5.1f MB, mapped %5.1f MB); "
                      "caches: bytes %zu/%.1f MB, images %zu/%.1f MB, bitmaps %zu/%.1f MB",
                      double(osm::PooledBytesInUse()) / 1048576.0,
                      double(osm::PooledBytes()) / 1048576.0,
                      double(heap.arena + heap.hblkhd) / 1048576.0,
                      double(heap.uordblks + heap.hblkhd) / 1048576.0,
                      double(heap.hblkhd) / 1048576.0, tiles.StmCache().Count(),
                      tiles.StmCache().TotalSize() / 1048576.0, tiles.PngCache().Count(),
                      tiles.PngCache().TotalSize() / 1048576.0, tiles.BmpCache().Count(),
                      tiles.BmpCache().TotalSize() / 1048576.0);
        where.emplace_back(line);
    };
    const double before = RssMB();
    note();
    const int atStart = server.RequestCount();
    pass();
    const int afterFirstRequests = server.RequestCount();
    const double afterFirst = RssMB();
    note();
    pass();
    const double afterSecond = RssMB();
    note();
    const int afterSecondRequests = server.RequestCount();
    pass();
    const double afterThird = RssMB();
    note();
    std::printf("pan over 10 x 10 cache images (%d tiles asked for on the first pass, %d on the "
                "second, %d on the third; the server in a process of its own):\n",
                afterFirstRequests - atStart, afterSecondRequests - afterFirstRequests,
                server.RequestCount() - afterSecondRequests);
    std::printf("  RSS before                                  %8.1f MB\n", before);
    std::printf("  growth over the first pass                  %8.1f MB\n", afterFirst - before);
    std::printf("  growth over the second pass                 %8.1f MB\n",
                afterSecond - afterFirst);
    std::printf("  growth over the third pass                  %8.1f MB\n",
                afterThird - afterSecond);
    const char* const when[] = {"before", "after the first pass", "after the second pass",
                                "after the third pass"};
    for (std::size_t i = 0; i < where.size(); ++i)
        std::printf("  %-22s %s\n", when[i], where[i].c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // A screen as large as a desktop's: the window keeps its size, the map shows 20-30 tiles.
    QTemporaryDir screenDir;
    const QString screens = screenDir.filePath(QStringLiteral("screens.json"));
    {
        QFile f(screens);
        f.open(QIODevice::WriteOnly);
        f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1200,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.toStdString()).c_str(), 0);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    auto log = std::make_shared<test::TDialogLog>();
    SetUserDialogs(std::make_unique<test::TRecordingDialogs>(log));
    std::string what = "all";
    int runs = 7;
    // Before anything here decodes a PNG.
    if (argc == 7 && std::strcmp(argv[1], "--decode-run") == 0)
        return DecodeRun(QString::fromLocal8Bit(argv[2]),
                         {QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                          QString::fromLocal8Bit(argv[5]), QString::fromLocal8Bit(argv[6])});
    // Made here, on the main thread, before any server thread wants one and before a warm run
    // starts its clock: the check must not count as the map's time.
    const double preparing = Now();
    for (unsigned v = 0; v < 64; ++v)
        ExpectedTile(v / 8, v % 8);
    CheckPreparationMs = Now() - preparing;
    if (argc == 4 && std::strcmp(argv[1], "--warm-run") == 0)
        return WarmRun(QString::fromLocal8Bit(argv[2]), argv[3]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            what = argv[i];
    }
    if (what == "warm" || what == "all")
        Warm(runs, false);
    if (what == "peer")
        Warm(runs, true);
    if (what == "cold" || what == "all")
        Cold(runs);
    if (what == "stall" || what == "all")
        Stall(std::max(1, runs / 2));
    if (what == "pan" || what == "all")
        Pan();
    if (what == "renew" || what == "all")
        Renew(std::max(1, runs / 2));
    if (what == "goaway" || what == "all")
        Goaway(std::max(1, runs / 2));
    for (const QString& e : log->Errors)
        std::printf("error shown: %s\n", qPrintable(e));
    return 0;
}
