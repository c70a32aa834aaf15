// A period of WSJT-X decodes: 50 Decode datagrams, as a busy FT8 band gives them, on their way
// into the dock's table and the map layer. Two figures: the window's thread's work for one
// period (taking the batch, the table's rows, the layer's spots, and the repaints of the dock
// and the map that follow), and the time from the period's last datagram until the table and
// the layer hold it, over real UDP from another thread, with the window's thread's CPU time
// for it. Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_wsjtx
#include "fakes/FakeWsjtx.h"
#include "osm/MapControl.h"
#include "wsjtx/WsjtxController.h"
#include "wsjtx/WsjtxPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <thread>

using namespace quendra;
using namespace quendra::wsjtx;
using quendra::fakes::FakeDecode;
using quendra::fakes::FakeWsjtx;

namespace {

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A band's period: CQ calls, answers with locators and reports, from 300 stations all over
// the world that the band holds in a quarter of an hour, 50 of them in each period.
std::vector<FakeDecode> Period(int Index)
{
    static const std::vector<std::pair<QString, QString>> stations = [] {
        std::mt19937 random(37);
        std::uniform_int_distribution<int> letter(0, 17), digit(0, 9);
        std::vector<std::pair<QString, QString>> all;
        for (int i = 0; i < 300; ++i)
            all.emplace_back(QStringLiteral("%1%2%3%4%5")
                                 .arg(QChar(u'A' + letter(random)))
                                 .arg(QChar(u'A' + letter(random)))
                                 .arg(digit(random))
                                 .arg(QChar(u'A' + letter(random)))
                                 .arg(QChar(u'A' + letter(random))),
                             QStringLiteral("%1%2%3%4")
                                 .arg(QChar(u'A' + letter(random)))
                                 .arg(QChar(u'A' + letter(random)))
                                 .arg(digit(random))
                                 .arg(digit(random)));
        return all;
    }();
    std::mt19937 random(37 + Index);
    std::uniform_int_distribution<int> station(0, int(stations.size()) - 1), snr(-24, 10),
        df(200, 2900);
    std::vector<FakeDecode> period;
    const QTime time = QTime(15, 0).addSecs(15 * (Index % 200));
    for (int i = 0; i < 50; ++i) {
        const auto& [call, grid] = stations[std::size_t(station(random))];
        FakeDecode d;
        d.Time = time;
        d.Snr = snr(random);
        d.DeltaTime = 0.1f * float(i % 7);
        d.DeltaFrequency = quint32(df(random));
        switch (i % 3) {
        case 0:
            d.Message = QStringLiteral("CQ %1 %2").arg(call, grid);
            break;
        case 1:
            d.Message = QStringLiteral("DL1ABC %1 %2").arg(call, grid);
            break;
        default:
            d.Message = QStringLiteral("DL1ABC %1 R%2").arg(call).arg(d.Snr);
            break;
        }
        period.push_back(d);
    }
    return period;
}

struct TScene
{
    osm::TMapControl Map;
    QImage Tile{256, 256, QImage::Format_RGB32};
    TWsjtxController Controller{&Map};
    TWsjtxPanel Panel{Controller};

    // DockHeight 0: the dock is not on the screen.
    explicit TScene(bool ShowMap = true, int DockHeight = 700)
    {
        Tile.fill(QColor(242, 239, 233));
        Map.OnGetTile = [this](osm::TMapControl&, std::uint32_t, std::uint32_t) { return &Tile; };
        Map.resize(1200, 800);
        Map.SetZoom(2);
        if (ShowMap)
            Map.show();
        Panel.resize(500, std::max(DockHeight, 100));
        if (DockHeight > 0)
            Panel.show();
        // The worked-before status is a look-up of its own; a constant stands for it.
        Controller.SetStatusLookup([](const QString& call, const QString&, const QString&) {
            return call.startsWith(u'J') ? TWorkedStatus::wsNewEntity : TWorkedStatus::wsWorked;
        });
        QApplication::processEvents();
    }
};

// The window's thread, one period handed over: the batch applied, then what it causes (the
// table's and the map's repaints) until nothing is left to do.
void BM_PeriodOnTheWindowThread(benchmark::State& State)
{
    // Arguments: whether the map is on the screen, and the dock's height (0: not shown); what
    // is shown is repainted and counted.
    TScene scene(State.range(0) != 0, int(State.range(1)));
    FakeWsjtx fake;
    std::vector<std::vector<TReceived>> batches;
    for (int p = 0; p < 64; ++p) {
        std::vector<TReceived> batch;
        for (const FakeDecode& d : Period(p))
            batch.push_back({*ReadMessage(fake.MakeDecode(d)), QHostAddress::LocalHost, 2238,
                             QDateTime::currentMSecsSinceEpoch()});
        batches.push_back(std::move(batch));
    }
    std::size_t i = 0;
    for (auto _ : State) {
        scene.Controller.Apply(batches[i++ % batches.size()]);
        QApplication::processEvents();
    }
    State.counters["decodes/period"] = 50;
}
BENCHMARK(BM_PeriodOnTheWindowThread)
    ->ArgNames({"map", "dock_px"})
    ->Args({0, 0})
    ->Args({0, 350})
    ->Args({0, 700})
    ->Args({1, 0})
    ->Args({1, 350})
    ->Args({1, 700})
    ->Unit(benchmark::kMillisecond);

// Over UDP: another thread sends the period as fast as the socket takes it; the clock runs
// from its last datagram until the table and the layer hold the period.
void BM_PeriodOverUdp(benchmark::State& State)
{
    TScene scene;
    TWsjtxSettings settings;
    settings.Port = 0;
    scene.Controller.Start(settings);
    const std::uint16_t port = scene.Controller.Listener().Port();
    FakeWsjtx fake;
    std::vector<std::vector<QByteArray>> periods;
    for (int p = 0; p < 64; ++p) {
        std::vector<QByteArray> datagrams;
        for (const FakeDecode& d : Period(p))
            datagrams.push_back(fake.MakeDecode(d));
        periods.push_back(std::move(datagrams));
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::vector<double> latencies, cpu;
    std::size_t p = 0;
    for (auto _ : State) {
        const std::vector<QByteArray>& period = periods[p++ % periods.size()];
        const QString last = std::get<TDecode>(ReadMessage(period.back())->Payload).Key.Message;
        std::atomic<qint64> sentNs{0};
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = ThreadCpuMs();
        std::thread sender([&] {
            for (const QByteArray& d : period)
                ::sendto(s, d.constData(), std::size_t(d.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            sentNs = clock.nsecsElapsed();
        });
        const TDecodeModel& model = scene.Controller.Decodes();
        quendra::fakes::WaitUntil([&] {
            return model.Count() > 0 && model.Row(0).Decode.Key.Message == last &&
                   !scene.Controller.Overlay().Spots().empty() &&
                   scene.Controller.Overlay().Spots().back().HeardMs > 0;
        });
        const qint64 arrivedNs = clock.nsecsElapsed();
        sender.join();
        // What the repaints of the table and the map cost belongs to the period too.
        QApplication::processEvents();
        cpu.push_back(ThreadCpuMs() - cpu0);
        latencies.push_back(double(arrivedNs - sentNs) / 1e6);
        State.SetIterationTime(double(arrivedNs - sentNs) / 1e9);
        // The next period comes 15 s later in real life; a frame's pause keeps batches apart.
        QElapsedTimer pause;
        pause.start();
        quendra::fakes::WaitUntil([&] { return pause.elapsed() >= 20; }, 40);
    }
    ::close(s);
    std::sort(latencies.begin(), latencies.end());
    std::sort(cpu.begin(), cpu.end());
    State.counters["latency_median_ms"] = latencies[latencies.size() / 2];
    State.counters["latency_max_ms"] = latencies.back();
    State.counters["window_cpu_median_ms"] = cpu[cpu.size() / 2];
    State.counters["window_cpu_max_ms"] = cpu.back();
}
BENCHMARK(BM_PeriodOverUdp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
