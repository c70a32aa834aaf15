// The mouse readout over the map of the real main window: what one move costs in the handler
// (time and heap allocations), and what it costs with the repaint it causes (time,
// allocations, paint events). A plain program printing figures; run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_readout
#include "app/MainUnit.h"
#include "osm/MapControl.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "AllocationCounter.h"

namespace {

using Clock = std::chrono::steady_clock;

class TPaintCounter final : public QObject
{
public:
    long Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

QPoint PathPoint(int i, int step)
{
    return {100 + (i * step) % 600, 100 + (i * step / 2) % 400};
}

void Measure(quendra::TMainForm& form, int zoom, int step)
{
    auto* map = form.findChild<quendra::osm::TMapControl*>(QStringLiteral("mMap"));
    map->SetZoom(zoom);
    map->SetCenterPoint(quendra::osm::TGeoPoint{11.0, 50.0});
    QCoreApplication::processEvents();

    // The handler alone, as the map calls it: many moves between two paints.
    const quendra::osm::TMapMouseMoveEvent handler = map->OnMouseMove;
    const int calls = 200000;
    for (int i = 0; i < 1000; ++i)
        handler(*map, {}, PathPoint(i, step).x(), PathPoint(i, step).y());
    QCoreApplication::processEvents();
    long before = allocations.load();
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        const QPoint p = PathPoint(i, step);
        handler(*map, {}, p.x(), p.y());
    }
    const double handlerUs =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    const double handlerAllocs = double(allocations.load() - before) / calls;
    QCoreApplication::processEvents();

    // One move at a time, each followed by the repaint it causes, as a user's moves are.
    TPaintCounter counter;
    qApp->installEventFilter(&counter);
    const int moves = 2000;
    before = allocations.load();
    start = Clock::now();
    for (int i = 0; i < moves; ++i) {
        const QPointF p(PathPoint(i, step));
        QMouseEvent move(QEvent::MouseMove, p, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(map->viewport(), &move);
        QCoreApplication::processEvents();
    }
    const double moveUs =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / moves;
    const double moveAllocs = double(allocations.load() - before) / moves;
    qApp->removeEventFilter(&counter);

    std::printf("zoom %2d, %d px per move: handler %.2f us, %.2f allocations | move with repaint "
                "%.1f us, %.1f allocations, %.2f paint events\n",
                zoom, step, handlerUs, handlerAllocs, moveUs, moveAllocs,
                double(counter.Paints) / moves);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    // Tiles from nowhere (a closed local port): the map shows placeholders, nothing leaves the
    // machine.
    QFile settings(dir.filePath(QStringLiteral("settings.xml")));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("<Configuration><MainForm><hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                   "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text></MainForm><Services>"
                   "<TileUrlTemplate>http://127.0.0.1:9/{z}/{x}/{y}.png</TileUrlTemplate>"
                   "</Services></Configuration>");
    settings.close();
    {
        quendra::TMainForm form(dir.path());
        form.resize(1500, 980);
        form.show();
        QCoreApplication::processEvents();
        Measure(form, 13, 1);
        Measure(form, 13, 7);
        Measure(form, 5, 7);
    }
    return 0;
}
