// The map's speed as a user sees it, measured from outside both programs: the real quendra
// binary and a native GTK tile widget (osm-gps-map in a plain window, bench_peer_osmgpsmap_view),
// each started fresh on a private Xvfb display with the openbox window manager, over the same
// tiles, the same view and the same map size. This program is only an X client: it notes the X
// server's clock when it starts a program, when the window manager maps the window, and takes
// a picture of the window at every drawing the server reports (DAMAGE), dated by the server.
// "Settled" is the first picture whose map area equals the final picture's; the final picture
// is checked against the expected tiles. Runs of the two programs interleave; medians.
//   warm   all tiles in the file cache: launch -> window mapped -> map settled; RSS after it;
//          then a drag (button held, the pointer moved in steps): step -> pixels and how far
//          the map stays behind the pointer
//   cold   empty cache, a local tile server answering each tile 50 ms late: launch -> settled,
//          and at the server first request -> last visible tile sent, against ceil(visible / 3)
//          x 50 ms
//   h2     the cold start from an HTTP/2 server (nghttpd over TLS) with each answer 50 ms late
//          on the line; ours only
//   pan    a long pan, the same path twice over zoom 13 to 15: RSS after each pass, the peak
//   log    the warm start with a logbook of 100,000 QSOs beside the program; with --before
//          PROGRAM the same start of another build of quendra interleaved (in the peer's
//          column), e.g. one from before a change to the start
//   start  the warm start against the floor: the least Qt Widgets program showing the same
//          tiles (bench_floor_view), and the same with quendra's libraries in a form like its
//          window (bench_floor_form); --before PROGRAM adds another build to the rounds
//   build/bench/bench_screen [warm|cold|h2|pan|log|all|start] [--runs N] [--no-peer]
//                            [--before PROGRAM] [--program PROGRAM]
// BENCH_SCREEN_DEBUG=1 tells on standard error what was found (drawings, the map's place,
// requests) and keeps the warm start's folder; a picture that failed the check is saved in /tmp.
#include "ScreenObserver.h"

#include "fakes/FakeTileServer.h"
#include "fakes/Http2TileServer.h"
#include "osm/SlippyMapUtils.h"
#include "osm/TilesProvider.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace quendra;
using namespace quendra::bench;
using fakes::FakeTileServer;

namespace {

constexpr double HomeLong = 13.4;
constexpr double HomeLat = 52.5;
constexpr int HomeZoom = 13;
constexpr int ColdLatencyMs = 50;
constexpr int DragStep = 12; // pixels per pointer step, more than the usual drag distance
constexpr int DragSteps = 10;
// The long pan: drags of this size across the map, each followed by this long for its tiles.
constexpr int PanDragX = 400, PanDragY = 300;
constexpr int PanSettleMs = 250;

double Median(std::vector<double> v)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Spread(const std::vector<double>& v, const char* unit = "ms")
{
    if (v.empty())
        return "-";
    char text[80];
    std::snprintf(text, sizeof text, "%.1f %s (%.1f-%.1f)", Median(v), unit,
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return text;
}

// ---- the tiles and where they must show ----

// The world around home at the home zoom, as the tiles' files hold it: 7 x 7 tiles, less than
// the 8 tiles after which the fake server's tiles repeat, so a patch of it is found once.
class TWorld
{
public:
    TWorld()
    {
        HomeX = osm::LongitudeToMapX(HomeZoom, HomeLong);
        HomeY = osm::LatitudeToMapY(HomeZoom, HomeLat);
        const int hx = HomeX / 256, hy = HomeY / 256;
        Origin = QPoint((hx - 3) * 256, (hy - 3) * 256);
        Image = QImage(7 * 256, 7 * 256, QImage::Format_RGB32);
        for (int tx = 0; tx < 7; ++tx)
            for (int ty = 0; ty < 7; ++ty) {
                // Qt's own PNG reader: the check trusts neither program's decoder.
                const QImage tile =
                    QImage::fromData(FakeTileServer::OsmLikePng(HomeZoom, unsigned(hx - 3 + tx),
                                                                unsigned(hy - 3 + ty)),
                                     "PNG")
                        .convertToFormat(QImage::Format_RGB32);
                for (int y = 0; y < 256; ++y)
                    std::memcpy(Image.scanLine(ty * 256 + y) + tx * 256 * 4, tile.constScanLine(y),
                                256 * 4);
            }
    }
    // The expected pixel at a world position, or 0 outside what is known.
    quint32 At(int x, int y) const
    {
        x -= Origin.x();
        y -= Origin.y();
        if (x < 0 || y < 0 || x >= Image.width() || y >= Image.height())
            return 0;
        return reinterpret_cast<const quint32*>(Image.constScanLine(y))[x];
    }
    int HomeX, HomeY;
    QPoint Origin;
    QImage Image;
};

const TWorld& World()
{
    static const TWorld world;
    return world;
}

quint32 Pixel(const QImage& image, int x, int y)
{
    return reinterpret_cast<const quint32*>(image.constScanLine(y))[x];
}

// Where a picture shows the map: world = window + Offset, inside Rect (window coordinates).
struct TMapPlace
{
    QPoint Offset;
    QRect Rect;
    double Match = 0; // the share of the rectangle's pixels equal to the expected tiles
};

// How much of Rect shows the world at Offset.
double MatchShare(const QImage& picture, QPoint offset, const QRect& rect)
{
    const TWorld& w = World();
    long same = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            same += Pixel(picture, x, y) == w.At(x + offset.x(), y + offset.y());
    return double(same) / std::max<long>(1, long(rect.width()) * rect.height());
}

// Finds the map in a picture: patches of the picture looked for in the world, the offset that
// several agree on, then the rows and columns that show it.
std::optional<TMapPlace> FindMap(const QImage& picture)
{
    const TWorld& w = World();
    std::map<std::pair<int, int>, int> votes;
    std::optional<QPoint> offset;
    constexpr int Patch = 8;
    for (int ay = picture.height() / 4; ay + Patch < picture.height() && !offset; ay += 53)
        for (int ax = 16; ax + Patch < picture.width() && !offset; ax += 61) {
            std::set<quint32> colours;
            for (int y = 0; y < Patch; ++y)
                for (int x = 0; x < Patch; ++x)
                    colours.insert(Pixel(picture, ax + x, ay + y));
            if (colours.size() < 4)
                continue;
            const quint32 first = Pixel(picture, ax, ay);
            int found = 0;
            QPoint at;
            for (int wy = 0; wy + Patch <= w.Image.height() && found < 2; ++wy) {
                const auto* row = reinterpret_cast<const quint32*>(w.Image.constScanLine(wy));
                for (int wx = 0; wx + Patch <= w.Image.width(); ++wx) {
                    if (row[wx] != first)
                        continue;
                    bool same = true;
                    for (int y = 0; y < Patch && same; ++y)
                        for (int x = 0; x < Patch && same; ++x)
                            same = Pixel(picture, ax + x, ay + y) == Pixel(w.Image, wx + x, wy + y);
                    if (same) {
                        ++found;
                        at = QPoint(wx, wy) + w.Origin - QPoint(ax, ay);
                    }
                }
            }
            if (found == 1 && ++votes[{at.x(), at.y()}] == 3)
                offset = at;
        }
    if (getenv("BENCH_SCREEN_DEBUG"))
        for (const auto& [o, n] : votes)
            std::fprintf(stderr, "vote %d,%d: %d\n", o.first, o.second, n);
    if (!offset)
        return std::nullopt;
    // Rows and columns of which most pixels show the world.
    std::vector<int> rows(std::size_t(picture.height())), cols(std::size_t(picture.width()));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (Pixel(picture, x, y) == w.At(x + offset->x(), y + offset->y())) {
                ++rows[std::size_t(y)];
                ++cols[std::size_t(x)];
            }
    const auto longestRun = [](const std::vector<int>& counts, int need) {
        int best = 0, bestAt = 0, run = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            run = counts[i] >= need ? run + 1 : 0;
            if (run > best) {
                best = run;
                bestAt = int(i) - run + 1;
            }
        }
        return std::pair(bestAt, best);
    };
    const auto [top, height] = longestRun(rows, picture.width() / 4);
    const auto [left, width] = longestRun(cols, picture.height() / 4);
    TMapPlace place{*offset, QRect(left, top, width, height)};
    place.Match = MatchShare(picture, place.Offset, place.Rect);
    return place;
}

bool SameArea(const QImage& a, const QImage& b, const QRect& r)
{
    if (a.size() != b.size())
        return false;
    for (int y = r.top(); y <= r.bottom(); ++y)
        if (std::memcmp(a.constScanLine(y) + r.left() * 4, b.constScanLine(y) + r.left() * 4,
                        std::size_t(r.width()) * 4) != 0)
            return false;
    return true;
}

// The tiles a map place shows at least a pixel of.
std::set<std::pair<int, int>> VisibleTiles(const TMapPlace& place)
{
    std::set<std::pair<int, int>> tiles;
    const QPoint tl = place.Rect.topLeft() + place.Offset;
    const QPoint br = place.Rect.bottomRight() + place.Offset;
    for (int x = tl.x() / 256; x <= br.x() / 256; ++x)
        for (int y = tl.y() / 256; y <= br.y() / 256; ++y)
            tiles.insert({x, y});
    return tiles;
}

// The horizontal shift of the map against Place in a picture (the drag moves the map to the
// left): the shift that most sample points agree with, or nothing when none is clear.
std::optional<int> ShiftOf(const QImage& picture, const TMapPlace& place, int from, int to)
{
    const QRect inner = place.Rect.adjusted(place.Rect.width() / 5, place.Rect.height() / 5,
                                            -place.Rect.width() / 5, -place.Rect.height() / 5);
    int best = 0;
    std::optional<int> shift;
    for (int s = from; s <= to; ++s) {
        int same = 0, all = 0;
        for (int y = inner.top(); y < inner.bottom(); y += 7)
            for (int x = inner.left(); x < inner.right(); x += 11) {
                ++all;
                same += Pixel(picture, x, y) ==
                        World().At(x + place.Offset.x() + s, y + place.Offset.y());
            }
        if (same > best && same * 10 >= all * 9) {
            best = same;
            shift = s;
        }
    }
    return shift;
}

// ---- the X display ----

class TDisplay
{
public:
    TDisplay()
    {
        for (int n = 600 + int(getpid() % 200), tries = 0; tries < 40; ++n, ++tries) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            Name = QStringLiteral(":%1").arg(n);
            FServer.start(QStringLiteral("Xvfb"),
                          {Name, QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1920x1200x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
            if (!FServer.waitForStarted())
                throw std::runtime_error("Xvfb does not start");
            Display* x = nullptr;
            for (int i = 0; i < 200 && !x && FServer.state() == QProcess::Running; ++i) {
                QThread::msleep(25);
                x = XOpenDisplay(Name.toLatin1().constData());
            }
            if (!x) {
                FServer.kill();
                FServer.waitForFinished();
                continue;
            }
            QStringList env = QProcess::systemEnvironment();
            env << QStringLiteral("DISPLAY=") + Name;
            FWindowManager.setEnvironment(env);
            FWindowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            if (!FWindowManager.waitForStarted())
                throw std::runtime_error("openbox does not start");
            const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
            for (int i = 0; i < 400; ++i) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type,
                                   &format, &count, &after, &data);
                if (data)
                    XFree(data);
                if (count == 1)
                    break;
                QThread::msleep(25);
            }
            XCloseDisplay(x);
            return;
        }
        throw std::runtime_error("no free X display");
    }
    ~TDisplay()
    {
        for (QProcess* p : {&FWindowManager, &FServer}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }
    QString Name;

private:
    QProcess FServer, FWindowManager;
};

// ---- the two programs ----

// The floor programs and a second quendra binary (an earlier build) only take part in the
// start figures (bench_screen start).
enum class TProgram { Quendra, Peer, Floor, FloorForm, Earlier };
constexpr int ProgramCount = 5;

const char* NameOf(TProgram p)
{
    switch (p) {
    case TProgram::Quendra: return "Quendra";
    case TProgram::Peer: return "peer";
    case TProgram::Floor: return "floor";
    case TProgram::FloorForm: return "floor_form";
    case TProgram::Earlier: return "before";
    }
    return "?";
}

long Kilobytes(pid_t pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').at(0).toLong();
    return -1;
}

// Minor page faults and CPU time (ms) of a process so far, all its live threads.
std::pair<double, double> FaultsAndCpu(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces: state is field 3.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return {-1, -1};
    // Run time of every thread in ns (schedstat), finer than the clock ticks of stat.
    double ns = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
        if (sched.open(QIODevice::ReadOnly))
            ns += sched.readAll().split(' ').value(0).toDouble();
    }
    return {f[7].toDouble(), ns / 1e6};
}

void End(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Everything one start of one program needs.
struct TSetup
{
    QStringList Arguments;
    QStringList Environment;
    QString Dir;
};

QStringList BaseEnvironment(const QString& display, const QString& home)
{
    // No proxy, no session bus, the same for both programs.
    return {QStringLiteral("DISPLAY=") + display,
            QStringLiteral("HOME=") + home,
            QStringLiteral("PATH=/usr/bin:/bin"),
            QStringLiteral("LANG=de_DE.UTF-8"),
            QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
            QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
            QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache"),
            QStringLiteral("XDG_RUNTIME_DIR=") + home + QStringLiteral("/run")};
}

QString TileTemplate(const std::string& baseUrl)
{
    return QString::fromStdString(baseUrl) + QStringLiteral("/osm/{z}/{x}/{y}.png");
}

// A copy of the program in a folder of its own (it keeps its files beside itself), its
// settings: home, and the tile server.
QString MakeQuendraFolder(const QString& folder, const QString& program, const QString& tiles,
                          const QString& caFile = QString())
{
    QDir().mkpath(folder + QStringLiteral("/home/run"));
    QFile::setPermissions(folder + QStringLiteral("/home/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString copy = folder + QStringLiteral("/quendra");
    QFile::remove(copy);
    QFile::copy(program, copy);
    QFile settings(folder + QStringLiteral("/settings.xml"));
    settings.open(QIODevice::WriteOnly);
    settings.write(QStringLiteral("<Configuration><MainForm>"
                                  "<hqth_long_edit.Text>%1</hqth_long_edit.Text>"
                                  "<hqth_lat_edit.Text>%2</hqth_lat_edit.Text>"
                                  "</MainForm><Services><TileUrlTemplate>%3</TileUrlTemplate>"
                                  "<TileCaFile>%4</TileCaFile></Services></Configuration>")
                       .arg(HomeLong)
                       .arg(HomeLat)
                       .arg(tiles, caFile)
                       .toUtf8());
    return copy;
}

void PutTiles(const QString& base)
{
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
    const auto hx = unsigned(World().HomeX / 256), hy = unsigned(World().HomeY / 256);
    for (unsigned x = hx - 6; x <= hx + 6; ++x)
        for (unsigned y = hy - 6; y <= hy + 6; ++y)
            put(HomeZoom, x, y);
}

struct TRun
{
    bool Ok = false;
    std::string Failure;
    double Mapped = 0, Settled = 0; // from launch
    QSize Window;
    double RssMB = 0;
    double Faults = 0, CpuMs = 0; // once settled
    int Visible = 0;
    double Match = 0;
    bool FirstFullMoved = false; // the first picture with all tiles differs from the final one
    QSize Map;
    // Drag.
    std::vector<double> StepToPixels;
    std::vector<double> Behind;
    // Long pan: RSS after each pass of the same path, the peak over both.
    double RssPass1MB = 0, RssPass2MB = 0, PeakMB = 0;
    // Cold.
    double FirstRequestToLastVisibleSent = 0;
    double FirstRequestToSettled = 0;
    double FirstVisibleRequestAfterMap = 0;
    int Requests = 0;
};

class TBench
{
public:
    TBench(const QString& quendra, const QString& peer, bool withPeer)
        : FQuendra(quendra), FPeer(peer), FWithPeer(withPeer && QFile::exists(peer)),
          FObserver(FDisplay.Name)
    {
        if (withPeer && !FWithPeer)
            std::printf("no peer: %s is missing (libosmgpsmap-1.0-dev)\n", qPrintable(peer));
    }

    bool WithPeer() const { return FWithPeer; }
    QString Peer() const { return FPeer; }

    // What follows a start once the map settled.
    enum class TAfter { Nothing, Drag, LongPan };

    // One start; Until: how long after the window's map the pictures are taken. After: then a
    // drag with the button held, or the long pan.
    TRun Start(TProgram program, const TSetup& setup, int untilMs, TAfter after,
               TServerTime* mappedAt = nullptr, TServerTime* launchedAt = nullptr)
    {
        TRun run;
        TServerTime launched = 0;
        const pid_t pid = FObserver.Launch(setup.Arguments, setup.Environment, setup.Dir, launched);
        if (launchedAt)
            *launchedAt = launched;
        if (!FObserver.WaitForWindow(pid, 20000)) {
            End(pid);
            run.Failure = "no window";
            return run;
        }
        if (mappedAt)
            *mappedAt = FObserver.Mapped();
        FObserver.Watch(FObserver.Mapped() + TServerTime(untilMs));
        const std::vector<TPicture>& pictures = FObserver.Pictures();
        const QImage& last = pictures.back().Image;
        if (getenv("BENCH_SCREEN_DEBUG"))
            std::fprintf(stderr, "%s: %zu drawings, %zu pictures\n", NameOf(program),
                         FObserver.Drawings().size(), pictures.size());
        std::optional<TMapPlace>& known = FPlace[int(program)];
        if (!known || known->Rect.right() >= last.width() ||
            known->Rect.bottom() >= last.height() ||
            MatchShare(last, known->Offset, known->Rect) < 0.9)
            known = FindMap(last);
        if (getenv("BENCH_SCREEN_DEBUG") && known)
            std::fprintf(stderr, "place %d,%d %d,%d %dx%d match %.3f\n", known->Offset.x(),
                         known->Offset.y(), known->Rect.x(), known->Rect.y(), known->Rect.width(),
                         known->Rect.height(), known->Match);
        if (!known || known->Match < 0.9) {
            last.save(QStringLiteral("/tmp/bench_screen_%1.png").arg(NameOf(program)));
            run.Failure = "the final picture does not show the expected tiles";
            End(pid);
            return run;
        }
        const TMapPlace place = *known;
        run.Match = MatchShare(last, place.Offset, place.Rect);
        run.Map = place.Rect.size();
        run.Visible = int(VisibleTiles(place).size());
        run.Mapped = Ms(launched, FObserver.Mapped());
        run.Window = FObserver.WindowSize();
        for (const TPicture& p : pictures)
            if (SameArea(p.Image, last, place.Rect)) {
                run.Settled = Ms(launched, p.Time);
                break;
            }
        // The server's clock is the monotonic clock in ms: a program's own notes of that clock
        // line up with these times.
        if (getenv("BENCH_SCREEN_DEBUG")) {
            std::fprintf(stderr, "  launched at %u, mapped at %u (server clock)\n",
                         unsigned(launched), unsigned(FObserver.Mapped()));
            for (const TPicture& p : pictures)
                std::fprintf(stderr, "  picture at mapped %+.0f ms: %s\n",
                             Ms(FObserver.Mapped(), p.Time),
                             p.Image.size() != last.size()       ? "another size"
                             : SameArea(p.Image, last, place.Rect) ? "the final map"
                                                                  : "map not final yet");
        }
        // The first picture with every tile in place must be the final one: anything drawn
        // over the map (the scale line, the copyright) must not move afterwards.
        for (const TPicture& p : pictures)
            if (p.Image.size() == last.size() &&
                MatchShare(p.Image, place.Offset, place.Rect) >= run.Match - 0.0005) {
                run.FirstFullMoved = !SameArea(p.Image, last, place.Rect);
                if (run.FirstFullMoved && getenv("BENCH_SCREEN_DEBUG"))
                    p.Image.save(
                        QStringLiteral("/tmp/bench_screen_moved_%1.png").arg(NameOf(program)));
                break;
            }
        run.RssMB = double(Kilobytes(pid, "VmRSS:")) / 1024.0;
        std::tie(run.Faults, run.CpuMs) = FaultsAndCpu(pid);
        if (after == TAfter::Drag)
            Drag(place, run);
        else if (after == TAfter::LongPan)
            LongPan(place, pid, run);
        End(pid);
        run.Ok = true;
        return run;
    }

    const std::optional<TMapPlace>& Place(TProgram program) const { return FPlace[int(program)]; }

    // Steady clock minus server clock, in ms.
    double ClockOffset()
    {
        const auto before = std::chrono::steady_clock::now();
        const TServerTime server = FObserver.ServerTime();
        const auto after = std::chrono::steady_clock::now();
        const double local = std::chrono::duration<double, std::milli>(
                                 (before.time_since_epoch() + after.time_since_epoch()) / 2)
                                 .count();
        // The server's clock is the monotonic clock in 32 bits: the offset is small, either sign.
        double offset = std::fmod(local - double(server), 4294967296.0);
        if (offset > 2147483648.0)
            offset -= 4294967296.0;
        return offset;
    }

    QString Display() const { return FDisplay.Name; }

private:
    void Drag(const TMapPlace& place, TRun& run)
    {
        const QPoint start = place.Rect.center();
        FObserver.MovePointer(start);
        FObserver.Button(1, true);
        std::optional<int> before = 0;
        for (int k = 1; k <= DragSteps; ++k) {
            FObserver.ClearPictures();
            const QPoint to = start - QPoint(k * DragStep, 0);
            const TServerTime moved = FObserver.MovePointer(to);
            FObserver.Watch(moved + 150);
            const auto& pictures = FObserver.Pictures();
            const QImage& last = pictures.back().Image;
            const std::optional<int> shift = ShiftOf(last, place, -5, k * DragStep + 5);
            if (!shift)
                continue;
            run.Behind.push_back(k * DragStep - *shift);
            if (before && *shift != *before)
                for (const TPicture& p : pictures)
                    if (SameArea(p.Image, last, place.Rect)) {
                        run.StepToPixels.push_back(Ms(moved, p.Time));
                        break;
                    }
            before = shift;
        }
        FObserver.Button(1, false);
    }

    // The same path twice: across the map and back at zoom 13, 14 and 15, each drag given the
    // time its tiles take (the server answers at once).
    void LongPan(const TMapPlace& place, pid_t pid, TRun& run)
    {
        const QPoint centre = place.Rect.center();
        const auto settle = [&] {
            FObserver.ClearPictures();
            FObserver.Watch(FObserver.ServerTime() + PanSettleMs);
            FObserver.ClearPictures();
            if (getenv("BENCH_SCREEN_DEBUG"))
                std::fprintf(stderr, "pan: RSS %.1f MB, peak %.1f MB\n",
                             double(Kilobytes(pid, "VmRSS:")) / 1024.0,
                             double(Kilobytes(pid, "VmHWM:")) / 1024.0);
        };
        const auto drag = [&](QPoint by) {
            FObserver.MovePointer(centre);
            FObserver.Button(1, true);
            for (int k = 1; k <= 8; ++k)
                FObserver.MovePointer(centre + by * k / 8);
            FObserver.Button(1, false);
            settle();
        };
        const auto wheel = [&](int button) {
            FObserver.MovePointer(centre);
            FObserver.Button(button, true);
            FObserver.Button(button, false);
            settle();
        };
        for (int pass = 0; pass < 2; ++pass) {
            for (int zoom = 0; zoom < 3; ++zoom) {
                for (const QPoint by : {QPoint(-PanDragX, 0), QPoint(0, -PanDragY),
                                        QPoint(PanDragX, 0), QPoint(0, PanDragY)})
                    for (int i = 0; i < (by.y() == 0 ? 6 : 3); ++i)
                        drag(by);
                if (zoom < 2)
                    wheel(4); // in
            }
            wheel(5);
            wheel(5);
            (pass == 0 ? run.RssPass1MB : run.RssPass2MB) =
                double(Kilobytes(pid, "VmRSS:")) / 1024.0;
        }
        run.PeakMB = double(Kilobytes(pid, "VmHWM:")) / 1024.0;
    }

    TDisplay FDisplay;
    QString FQuendra, FPeer;
    bool FWithPeer;
    TScreenObserver FObserver;
    std::optional<TMapPlace> FPlace[ProgramCount];
};

struct TSeries
{
    std::vector<double> Launch, Mapped, MappedToSettled, Rss, Faults, CpuMs, Step, Behind, ServerFill,
        FirstAfterMap, FirstToSettled, RssPass1, RssPass2, Peak;
    int Visible = 0;
    QSize Map;
    int Failed = 0;
    int Moved = 0;

    void Add(const TRun& run)
    {
        if (!run.Ok) {
            ++Failed;
            std::printf("  a run failed: %s\n", run.Failure.c_str());
            return;
        }
        Moved += run.FirstFullMoved;
        Launch.push_back(run.Settled);
        Mapped.push_back(run.Mapped);
        MappedToSettled.push_back(run.Settled - run.Mapped);
        Rss.push_back(run.RssMB);
        Faults.push_back(run.Faults);
        CpuMs.push_back(run.CpuMs);
        Visible = run.Visible;
        Map = run.Map;
        if (!run.StepToPixels.empty())
            Step.push_back(Median(run.StepToPixels));
        // The drag's first step is the one that starts it; behind counts from the second.
        if (run.Behind.size() > 1)
            Behind.push_back(Median({run.Behind.begin() + 1, run.Behind.end()}));
        if (run.FirstRequestToSettled > 0) {
            FirstToSettled.push_back(run.FirstRequestToSettled);
            FirstAfterMap.push_back(run.FirstVisibleRequestAfterMap);
        }
        if (run.FirstRequestToLastVisibleSent > 0)
            ServerFill.push_back(run.FirstRequestToLastVisibleSent);
        if (run.PeakMB > 0) {
            RssPass1.push_back(run.RssPass1MB);
            RssPass2.push_back(run.RssPass2MB);
            Peak.push_back(run.PeakMB);
        }
    }
};

void Row(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs,
         bool withPeer, const char* unit = "ms")
{
    if (withPeer && !theirs.empty() && Median(theirs) > 0)
        std::printf("  %-44s %-26s %-26s %6.2f\n", what, Spread(ours, unit).c_str(),
                    Spread(theirs, unit).c_str(), Median(ours) / Median(theirs));
    else if (withPeer && !theirs.empty())
        std::printf("  %-44s %-26s %-26s\n", what, Spread(ours, unit).c_str(),
                    Spread(theirs, unit).c_str());
    else
        std::printf("  %-44s %-26s\n", what, Spread(ours, unit).c_str());
}

void Header(bool withPeer)
{
    if (withPeer)
        std::printf("  %-44s %-26s %-26s %6s\n", "", "Quendra median (min-max)",
                    "peer median (min-max)", "ratio");
}

// Runs of the two programs, alternating which goes first: a drift in the machine's load hits
// both alike.
void Interleave(TBench& bench, int runs, const std::function<TRun(TProgram)>& once, TSeries& q,
                TSeries& p)
{
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (i + k) % 2 == 0;
            if (oursNow)
                q.Add(once(TProgram::Quendra));
            else if (bench.WithPeer())
                p.Add(once(TProgram::Peer));
        }
}

void Warm(TBench& bench, const QString& quendra, int runs)
{
    FakeTileServer server; // only asked if a tile were stale; none is
    QTemporaryDir dir;
    if (getenv("BENCH_SCREEN_DEBUG")) {
        dir.setAutoRemove(false);
        std::fprintf(stderr, "folder %s\n", qPrintable(dir.path()));
    }
    const QString folder = dir.path() + QStringLiteral("/quendra");
    const QString tiles = TileTemplate(server.BaseUrl());
    const QString copy = MakeQuendraFolder(folder, quendra, tiles);
    const QString tileFolder = folder + QStringLiteral("/Map/") + osm::TileCacheFolderName(tiles);
    PutTiles(tileFolder);
    QDir().mkpath(dir.path() + QStringLiteral("/peer/run"));
    const TSetup ours{{copy},
                      BaseEnvironment(bench.Display(), folder + QStringLiteral("/home")) +
                          QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")},
                      folder};

    // A first start of each, not counted: the map's place and size, files in the page cache.
    const TRun first = bench.Start(TProgram::Quendra, ours, 1500, TBench::TAfter::Nothing);
    if (!first.Ok) {
        std::printf("warm: Quendra's first start failed: %s\n", first.Failure.c_str());
        return;
    }
    const TMapPlace place = *bench.Place(TProgram::Quendra);
    // The peer centred where our map's centre is, in a window of our map's size.
    const QPoint centre = place.Rect.topLeft() + place.Offset +
                          QPoint(place.Rect.width() / 2, place.Rect.height() / 2);
    const osm::TGeoPoint at{osm::MapXToLongitude(HomeZoom, centre.x()),
                            osm::MapYToLatitude(HomeZoom, centre.y())};
    const TSetup theirs{
        {bench.Peer(), tileFolder, QString::number(at.Lat, 'f', 7),
         QString::number(at.Long, 'f', 7), QString::number(HomeZoom),
         QString::number(place.Rect.width()), QString::number(place.Rect.height())},
        BaseEnvironment(bench.Display(), dir.path() + QStringLiteral("/peer")) +
            QStringList{QStringLiteral("NO_AT_BRIDGE=1"), QStringLiteral("GDK_BACKEND=x11")},
        dir.path() + QStringLiteral("/peer")};
    if (bench.WithPeer())
        bench.Start(TProgram::Peer, theirs, 1500, TBench::TAfter::Nothing);

    if (runs == 0)
        return;
    TSeries q, p;
    Interleave(
        bench, runs,
        [&](TProgram program) {
            return bench.Start(program, program == TProgram::Quendra ? ours : theirs, 1200,
                               TBench::TAfter::Drag);
        },
        q, p);
    std::printf(
        "warm start, all tiles in the file cache (%zu + %zu runs, interleaved; map %d x %d, "
        "%d visible tiles; peer map %d x %d):\n",
        q.Launch.size(), p.Launch.size(), q.Map.width(), q.Map.height(), q.Visible, p.Map.width(),
        p.Map.height());
    Header(bench.WithPeer());
    Row("launch -> map settled", q.Launch, p.Launch, bench.WithPeer());
    Row("launch -> window mapped", q.Mapped, p.Mapped, bench.WithPeer());
    Row("window mapped -> map settled", q.MappedToSettled, p.MappedToSettled, bench.WithPeer());
    Row("RSS once settled", q.Rss, p.Rss, bench.WithPeer(), "MB");
    Row("drag: pointer step -> its pixels settled", q.Step, p.Step, bench.WithPeer());
    Row("drag: map behind the pointer", q.Behind, p.Behind, bench.WithPeer(), "px");
    std::printf("  starts whose first full picture of the tiles changed afterwards: Quendra %d "
                "of %zu, peer %d of %zu\n",
                q.Moved, q.Launch.size(), p.Moved, p.Launch.size());
}

// The warm start against its floor: quendra, the peer, the least Qt Widgets program showing the
// same tiles in a window of the map's size (bench_floor_view), the same linked with quendra's
// libraries in a form like quendra's window of its size (bench_floor_form), and an earlier
// quendra binary when one is given; each round starts them all, in an order that turns.
void Start(TBench& bench, const QString& quendra, const QString& earlier, int runs)
{
    FakeTileServer server; // only asked if a tile were stale; none is
    QTemporaryDir dir;
    const QString tiles = TileTemplate(server.BaseUrl());
    const auto quendraSetup = [&](const QString& name, const QString& program) {
        const QString folder = dir.path() + u'/' + name;
        const QString copy = MakeQuendraFolder(folder, program, tiles);
        PutTiles(folder + QStringLiteral("/Map/") + osm::TileCacheFolderName(tiles));
        return TSetup{{copy},
                      BaseEnvironment(bench.Display(), folder + QStringLiteral("/home")) +
                          QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")},
                      folder};
    };
    std::map<TProgram, TSetup> setups;
    setups[TProgram::Quendra] = quendraSetup(QStringLiteral("quendra"), quendra);
    if (!earlier.isEmpty())
        setups[TProgram::Earlier] = quendraSetup(QStringLiteral("earlier"), earlier);
    const TRun first =
        bench.Start(TProgram::Quendra, setups[TProgram::Quendra], 1500, TBench::TAfter::Nothing);
    if (!first.Ok) {
        std::printf("start: Quendra's first start failed: %s\n", first.Failure.c_str());
        return;
    }
    const TMapPlace place = *bench.Place(TProgram::Quendra);
    const QPoint centre = place.Rect.topLeft() + place.Offset +
                          QPoint(place.Rect.width() / 2, place.Rect.height() / 2);
    const QString tileFolder = dir.path() + QStringLiteral("/quendra/Map/") +
                               osm::TileCacheFolderName(tiles);
    const QStringList view{tileFolder,
                           QString::number(osm::MapYToLatitude(HomeZoom, centre.y()), 'f', 7),
                           QString::number(osm::MapXToLongitude(HomeZoom, centre.x()), 'f', 7),
                           QString::number(HomeZoom), QString::number(place.Rect.width()),
                           QString::number(place.Rect.height())};
    const auto plain = [&](const QString& name, const QString& program, QStringList extra,
                           QStringList environment) {
        const QString home = dir.path() + u'/' + name;
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        return TSetup{QStringList{program} + view + extra,
                      BaseEnvironment(bench.Display(), home) + environment, home};
    };
    if (bench.WithPeer())
        setups[TProgram::Peer] =
            plain(QStringLiteral("peer"), bench.Peer(), {},
                  {QStringLiteral("NO_AT_BRIDGE=1"), QStringLiteral("GDK_BACKEND=x11")});
    const QStringList qtEnvironment{QStringLiteral("QT_QPA_PLATFORM=xcb")};
    setups[TProgram::Floor] =
        plain(QStringLiteral("floor"), QStringLiteral(QUENDRA_FLOOR), {}, qtEnvironment);
    setups[TProgram::FloorForm] =
        plain(QStringLiteral("floor_form"), QStringLiteral(QUENDRA_FLOOR_FORM),
              {QString::number(first.Window.width()), QString::number(first.Window.height())},
              qtEnvironment);

    std::vector<TProgram> order;
    for (const auto& [program, setup] : setups) {
        order.push_back(program);
        if (program != TProgram::Quendra) // a first start of each, not counted
            bench.Start(program, setup, 1500, TBench::TAfter::Nothing);
    }
    std::map<TProgram, TSeries> series;
    for (int i = 0; i < runs; ++i)
        for (std::size_t k = 0; k < order.size(); ++k) {
            const TProgram program = order[(k + std::size_t(i)) % order.size()];
            series[program].Add(bench.Start(program, setups[program], 1200, TBench::TAfter::Nothing));
        }

    std::printf("warm start against the floor, all tiles in the file cache (%d rounds, each "
                "program once a round, the order turning; map %d x %d, window %d x %d):\n",
                runs, place.Rect.width(), place.Rect.height(), first.Window.width(),
                first.Window.height());
    std::printf("  %-30s", "");
    for (const TProgram program : order)
        std::printf(" %-24s", NameOf(program));
    std::printf("\n");
    const auto row = [&](const char* what, std::vector<double> TSeries::*field, const char* unit) {
        std::printf("  %-30s", what);
        for (const TProgram program : order)
            std::printf(" %-24s", Spread(series[program].*field, unit).c_str());
        std::printf("\n");
    };
    row("launch -> map settled", &TSeries::Launch, "ms");
    row("launch -> window mapped", &TSeries::Mapped, "ms");
    row("window mapped -> map settled", &TSeries::MappedToSettled, "ms");
    row("RSS once settled", &TSeries::Rss, "MB");
    row("minor page faults once settled", &TSeries::Faults, "");
    row("CPU time once settled", &TSeries::CpuMs, "ms");
    const auto median = [&](TProgram program, std::vector<double> TSeries::*field) {
        return Median(series[program].*field);
    };
    for (const TProgram ours : {TProgram::Quendra, TProgram::Earlier}) {
        if (!setups.count(ours))
            continue;
        std::printf("  %s: launch -> map settled %.2f x the floor", NameOf(ours),
                    median(ours, &TSeries::Launch) / median(TProgram::Floor, &TSeries::Launch));
        if (bench.WithPeer())
            std::printf(", %.2f x the peer",
                        median(ours, &TSeries::Launch) / median(TProgram::Peer, &TSeries::Launch));
        std::printf("; window mapped -> map settled %+.1f ms against the floor form",
                    median(ours, &TSeries::MappedToSettled) -
                        median(TProgram::FloorForm, &TSeries::MappedToSettled));
        if (bench.WithPeer())
            std::printf("; RSS %.2f x the peer",
                        median(ours, &TSeries::Rss) / median(TProgram::Peer, &TSeries::Rss));
        std::printf("\n");
    }
}

// Both programs over one tile server, with caches of their own.
struct TServedSetups
{
    QTemporaryDir Dir;
    QString Folder, PeerCache;
    TSetup Ours, Theirs;

    // Nothing set up when the map's place is not known yet (no warm start ran).
    bool Make(TBench& bench, const QString& quendra, const std::string& baseUrl)
    {
        if (!bench.Place(TProgram::Quendra))
            return false;
        Folder = Dir.path() + QStringLiteral("/quendra");
        const QString copy = MakeQuendraFolder(Folder, quendra, TileTemplate(baseUrl));
        Ours = {{copy},
                BaseEnvironment(bench.Display(), Folder + QStringLiteral("/home")) +
                    QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")},
                Folder};
        PeerCache = Dir.path() + QStringLiteral("/peer/tiles");
        QDir().mkpath(Dir.path() + QStringLiteral("/peer/run"));
        // Both views are the same: the peer centred where our map's centre is.
        const TMapPlace place = *bench.Place(TProgram::Quendra);
        const QPoint centre = place.Rect.topLeft() + place.Offset +
                              QPoint(place.Rect.width() / 2, place.Rect.height() / 2);
        Theirs = {{bench.Peer(), PeerCache,
                   QString::number(osm::MapYToLatitude(HomeZoom, centre.y()), 'f', 7),
                   QString::number(osm::MapXToLongitude(HomeZoom, centre.x()), 'f', 7),
                   QString::number(HomeZoom), QString::number(place.Rect.width()),
                   QString::number(place.Rect.height()),
                   QString::fromStdString(baseUrl) + QStringLiteral("/osm/#Z/#X/#Y.png")},
                  BaseEnvironment(bench.Display(), Dir.path() + QStringLiteral("/peer")) +
                      QStringList{QStringLiteral("NO_AT_BRIDGE=1"),
                                  QStringLiteral("GDK_BACKEND=x11")},
                  Dir.path() + QStringLiteral("/peer")};
        return true;
    }

    // Empty caches for the next start.
    void Clear()
    {
        QDir(Folder + QStringLiteral("/Map")).removeRecursively();
        QDir(PeerCache).removeRecursively();
        QDir().mkpath(PeerCache);
    }
};

void Cold(TBench& bench, const QString& quendra, int runs)
{
    FakeTileServer server;
    server.SetLatencyMs(ColdLatencyMs);
    TServedSetups setups;
    if (!setups.Make(bench, quendra, server.BaseUrl())) {
        std::printf("cold: needs the warm start's map place first\n");
        return;
    }
    const TSetup& ours = setups.Ours;
    const TSetup& theirs = setups.Theirs;

    const auto once = [&](TProgram program) {
        setups.Clear();
        server.ResetCounts();
        const double offset = bench.ClockOffset();
        TServerTime mapped = 0, launched = 0;
        TRun run = bench.Start(program, program == TProgram::Quendra ? ours : theirs, 3500,
                               TBench::TAfter::Nothing,
                               &mapped, &launched);
        if (getenv("BENCH_SCREEN_DEBUG"))
            std::fprintf(stderr, "%s: %d requests\n", NameOf(program), server.RequestCount());
        if (!run.Ok)
            return run;
        const auto visible = VisibleTiles(*bench.Place(program));
        const auto paths = server.Paths();
        const auto times = server.ArrivalTimes();
        run.Requests = int(paths.size());
        if (getenv("BENCH_SCREEN_DEBUG"))
            std::fprintf(stderr, "%s: %zu requests, first %s\n", NameOf(program), paths.size(),
                         paths.empty() ? "-" : paths.front().c_str());
        double first = 0, lastVisible = 0, firstVisible = 0;
        bool any = false, anyVisible = false;
        for (std::size_t i = 0; i < paths.size() && i < times.size(); ++i) {
            const double t =
                std::chrono::duration<double, std::milli>(times[i].time_since_epoch()).count();
            if (!any || t < first)
                first = t;
            any = true;
            unsigned z = 0, x = 0, y = 0;
            if (std::sscanf(paths[i].c_str(), "/osm/%u/%u/%u.png", &z, &x, &y) == 3 &&
                int(z) == HomeZoom && visible.count({int(x), int(y)})) {
                lastVisible = std::max(lastVisible, t + ColdLatencyMs);
                if (!anyVisible || t < firstVisible)
                    firstVisible = t;
                anyVisible = true;
            }
        }
        if (anyVisible) {
            run.FirstRequestToLastVisibleSent = lastVisible - first;
            // In the server's clock: steady = server + offset.
            run.FirstVisibleRequestAfterMap = firstVisible - (double(mapped) + offset);
            run.FirstRequestToSettled = (double(launched) + run.Settled + offset) - first;
        }
        return run;
    };
    TSeries q, p;
    Interleave(bench, runs, once, q, p);
    const int visible = q.Visible;
    const double bound = std::ceil(visible / 3.0) * ColdLatencyMs;
    std::printf("cold start, empty cache, %d ms per tile over HTTP/1.1 (%zu + %zu runs, "
                "interleaved; %d visible tiles; 3-worker bound %.0f ms):\n",
                ColdLatencyMs, q.Launch.size(), p.Launch.size(), visible, bound);
    Header(bench.WithPeer());
    Row("launch -> map settled", q.Launch, p.Launch, bench.WithPeer());
    Row("launch -> window mapped", q.Mapped, p.Mapped, bench.WithPeer());
    Row("first request -> last visible tile sent", q.ServerFill, p.ServerFill, bench.WithPeer());
    Row("window mapped -> first visible tile asked", q.FirstAfterMap, p.FirstAfterMap,
        bench.WithPeer());
    Row("first request -> map settled", q.FirstToSettled, p.FirstToSettled, bench.WithPeer());
    std::printf("  first request -> last visible tile sent / 3-worker bound: %.2f\n",
                Median(q.ServerFill) / bound);
}

// The long pan: RSS after each of two passes over the same path (zoom 13 to 15) and the peak,
// tiles served at once from empty caches.
void Pan(TBench& bench, const QString& quendra, int runs)
{
    FakeTileServer server;
    TServedSetups setups;
    if (!setups.Make(bench, quendra, server.BaseUrl())) {
        std::printf("pan: needs the warm start's map place first\n");
        return;
    }
    const auto once = [&](TProgram program) {
        setups.Clear();
        return bench.Start(program, program == TProgram::Quendra ? setups.Ours : setups.Theirs,
                           1500, TBench::TAfter::LongPan);
    };
    TSeries q, p;
    Interleave(bench, runs, once, q, p);
    std::printf("long pan, the same path twice, zoom 13-15, tiles served at once (%zu + %zu "
                "runs, interleaved):\n",
                q.Launch.size(), p.Launch.size());
    Header(bench.WithPeer());
    Row("RSS once settled", q.Rss, p.Rss, bench.WithPeer(), "MB");
    Row("RSS after the first pass", q.RssPass1, p.RssPass1, bench.WithPeer(), "MB");
    Row("RSS after the second pass", q.RssPass2, p.RssPass2, bench.WithPeer(), "MB");
    Row("peak RSS over both passes", q.Peak, p.Peak, bench.WithPeer(), "MB");
}

// The same cold start from an HTTP/2 server (over TLS, as the public tile servers speak it),
// each answer 50 ms late on the line. Ours only: the peer's HTTP library has no HTTP/2.
void ColdHttp2(TBench& bench, const QString& quendra, int runs)
{
    if (!fakes::Http2TileServer::Available()) {
        std::printf("cold over HTTP/2: nghttpd (nghttp2-server) is not installed\n");
        return;
    }
    fakes::Http2TileServer server{std::chrono::milliseconds(ColdLatencyMs)};
    const auto hx = unsigned(World().HomeX / 256), hy = unsigned(World().HomeY / 256);
    for (unsigned x = 0; x < 2; ++x)
        for (unsigned y = 0; y < 2; ++y)
            server.Put("/osm/1/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                       FakeTileServer::OsmLikePng(1, x, y));
    for (unsigned x = hx - 6; x <= hx + 6; ++x)
        for (unsigned y = hy - 6; y <= hy + 6; ++y)
            server.Put("/osm/13/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                       FakeTileServer::OsmLikePng(HomeZoom, x, y));
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/quendra");
    const QString copy =
        MakeQuendraFolder(folder, quendra, TileTemplate(server.BaseUrl()), server.CaFile());
    const TSetup ours{{copy},
                      BaseEnvironment(bench.Display(), folder + QStringLiteral("/home")) +
                          QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")},
                      folder};
    TSeries q;
    std::vector<double> connections;
    int visible = 0;
    for (int i = 0; i < runs; ++i) {
        QDir(folder + QStringLiteral("/Map")).removeRecursively();
        server.Proxy().ResetCounts();
        const double offset = bench.ClockOffset();
        TServerTime mapped = 0, launched = 0;
        TRun run =
            bench.Start(TProgram::Quendra, ours, 3000, TBench::TAfter::Nothing, &mapped, &launched);
        const auto accepted = server.Proxy().ConnectionTimes();
        if (run.Ok && !accepted.empty()) {
            const double first =
                std::chrono::duration<double, std::milli>(accepted.front().time_since_epoch())
                    .count();
            run.FirstRequestToSettled = (double(launched) + run.Settled + offset) - first;
            run.FirstVisibleRequestAfterMap = first - (double(mapped) + offset);
            connections.push_back(double(accepted.size()));
            visible = run.Visible;
            if (getenv("BENCH_SCREEN_DEBUG")) {
                const double at = double(launched) + offset;
                std::fprintf(stderr, "launch 0, mapped %.0f, settled %.0f, connections at",
                             run.Mapped, run.Settled);
                for (const auto& t : accepted)
                    std::fprintf(
                        stderr, " %.0f",
                        std::chrono::duration<double, std::milli>(t.time_since_epoch()).count() -
                            at);
                std::fprintf(stderr, "\n");
            }
        }
        q.Add(run);
    }
    const double bound = std::ceil(visible / 3.0) * ColdLatencyMs;
    std::printf("cold start, empty cache, %d ms per answer over HTTP/2 (TLS), Quendra only (%zu "
                "runs; %d visible tiles; 3-worker bound %.0f ms):\n",
                ColdLatencyMs, q.Launch.size(), visible, bound);
    Row("launch -> map settled", q.Launch, {}, false);
    Row("launch -> window mapped", q.Mapped, {}, false);
    Row("window mapped -> first connection", q.FirstAfterMap, {}, false);
    Row("first connection -> map settled", q.FirstToSettled, {}, false);
    Row("connections opened", connections, {}, false, "");
    std::printf("  first connection -> map settled / 3-worker bound: %.2f\n",
                Median(q.FirstToSettled) / bound);
}

// A log as years of contests and rag-chews leave it: 100,000 QSOs of some 30,000 stations, half
// of them German, with the date and time texts of the German regional settings and no locator.
QByteArray LargeLog()
{
    static const char* prefixes[] = {"DL", "DK", "DJ", "DO", "DF", "DG", "DH", "DM", "OK", "OE",
                                     "F",  "G",  "I",  "SP", "PA", "ON", "HB9", "EA", "SM", "OH",
                                     "W",  "K",  "N",  "VE", "JA", "VK", "PY", "LU", "ZS", "UA9"};
    static const char* bands[][2] = {{"80 M", "3.650"}, {"40 M", "7.100"}, {"20 M", "14.200"},
                                     {"15 M", "21.300"}, {"10 M", "28.500"}, {"2 M", "144.300"}};
    static const char* modes[] = {"SSB", "CW", "FT8", "FM"};
    unsigned seed = 4711;
    const auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<QByteArray> calls;
    for (int i = 0; i < 30000; ++i) {
        const bool german = next(2) == 0;
        QByteArray call(prefixes[german ? next(8) : 8 + next(22)]);
        if (!std::isdigit(static_cast<unsigned char>(call.back())))
            call += char('0' + next(10));
        for (unsigned k = 0, n = 1 + next(3); k < n; ++k)
            call += char('A' + next(26));
        calls.push_back(call);
    }
    QByteArray log("CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;QTH;CQZ;"
                   "ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n");
    log.reserve(100000 * 80);
    char line[200];
    for (int i = 0; i < 100000; ++i) {
        const auto& band = bands[next(6)];
        const unsigned day = 1 + next(28), month = 1 + next(12), year = 2000 + next(27);
        const unsigned hour = next(24), minute = next(60);
        std::snprintf(line, sizeof line,
                      "%s;%02u.%02u.%u;%02u:%02u:00;%02u:%02u:30;%s;%s;%s;59;59;;;;;;;;;\r\n",
                      calls[next(30000)].constData(), day, month, year, hour, minute, hour,
                      minute, band[0], band[1], modes[next(4)]);
        log += line;
    }
    return log;
}

void LogStart(TBench& bench, const QString& quendra, const QString& before, int runs)
{
    FakeTileServer server;
    QTemporaryDir dir;
    const QString tiles = TileTemplate(server.BaseUrl());
    const QByteArray log = LargeLog();
    const auto setup = [&](const QString& name, const QString& program) {
        const QString folder = dir.path() + u'/' + name;
        const QString copy = MakeQuendraFolder(folder, program, tiles);
        PutTiles(folder + QStringLiteral("/Map/") + osm::TileCacheFolderName(tiles));
        QFile file(folder + QStringLiteral("/logbuch.csv"));
        file.open(QIODevice::WriteOnly);
        file.write(log);
        return TSetup{{copy},
                      BaseEnvironment(bench.Display(), folder + QStringLiteral("/home")) +
                          QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")},
                      folder};
    };
    const TSetup ours = setup(QStringLiteral("quendra"), quendra);
    const bool compare = !before.isEmpty();
    const TSetup theirs = compare ? setup(QStringLiteral("before"), before) : TSetup{};
    // A first start of each, not counted: the files in the page cache.
    bench.Start(TProgram::Quendra, ours, 1500, TBench::TAfter::Nothing);
    if (compare)
        bench.Start(TProgram::Peer, theirs, 1500, TBench::TAfter::Nothing);
    TSeries q, p;
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < 2; ++k) {
            if ((i + k) % 2 == 0)
                q.Add(bench.Start(TProgram::Quendra, ours, 1500, TBench::TAfter::Nothing));
            else if (compare)
                p.Add(bench.Start(TProgram::Peer, theirs, 1500, TBench::TAfter::Nothing));
        }
    std::printf("warm start with a logbook of 100,000 QSOs (%zu + %zu runs, interleaved; the "
                "second column: %s):\n",
                q.Launch.size(), p.Launch.size(), compare ? qPrintable(before) : "none");
    Header(compare);
    Row("launch -> map settled", q.Launch, p.Launch, compare);
    Row("launch -> window mapped", q.Mapped, p.Mapped, compare);
    Row("RSS once settled", q.Rss, p.Rss, compare, "MB");
}

} // namespace

int main(int argc, char** argv)
{
    // The fake tiles are painted with text: Qt's painting wants an application, offscreen. The
    // programs started get an environment of their own.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::string what = "all";
    int runs = 11;
    bool withPeer = true;
    QString program = QStringLiteral(QUENDRA_PROGRAM), before;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            program = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc)
            before = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--no-peer") == 0)
            withPeer = false;
        else
            what = argv[i];
    }
    try {
        TBench bench(program, QStringLiteral(QUENDRA_PEER), withPeer);
        std::printf("bench_screen on %s (Xvfb 1920x1200 + openbox), %d runs of each; times by the "
                    "X server's clock\n",
                    qPrintable(bench.Display()), runs);
        if (what == "start") {
            Start(bench, program, before, runs);
            return 0;
        }
        if (what == "log") {
            LogStart(bench, program, before, runs);
            return 0;
        }
        // The cold start takes the map's place from the warm start's first run.
        Warm(bench, program,
             what == "cold" || what == "h2" || what == "pan" ? 0 : runs);
        if (what == "cold" || what == "all")
            Cold(bench, program, runs);
        if (what == "cold" || what == "all" || what == "h2")
            ColdHttp2(bench, program, runs);
        if (what == "pan" || what == "all")
            Pan(bench, program, runs);
    } catch (const std::exception& e) {
        std::printf("bench_screen: %s\n", e.what());
        return 1;
    }
    return 0;
}
