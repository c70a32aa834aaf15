// Countries: reading Debian's country file, resolving a realistic mix of callsigns, building the
// worked-before index of a large log and asking it once - and how often each touches the heap
// (resolving and asking must not).
#include "dxcc/CountryFile.h"
#include "dxcc/WorkedIndex.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"

#include <random>
#include <vector>

using namespace quendra::dxcc;

namespace {

const QString kDebianCsv = QStringLiteral("/usr/share/hamradio-files/cty.csv");

std::shared_ptr<const TCountryFile> Debian()
{
    static const auto file = TCountryFile::Load(kDebianCsv);
    return file;
}

// What a German station's log and the cluster bring: half German calls, a third Europe, the
// rest DX, one in ten with a portable prefix or suffix, a few typed in lower case with blanks.
std::vector<QString> Callsigns(int count)
{
    static const char* german[] = {"DL", "DK", "DJ", "DO", "DB", "DC", "DD", "DF",
                                   "DG", "DH", "DM", "DA", "DR", "Y2", "Y3"};
    static const char* europe[] = {"OK",  "OE", "F",   "G",  "M",  "I",  "IT9", "SP", "PA", "ON",
                                   "HB9", "EA", "EA8", "SM", "OH", "LA", "OZ",  "YO", "HA", "S5",
                                   "9A",  "UA", "UR",  "LY", "ES", "CT", "EI",  "GM", "TA1"};
    static const char* dx[] = {"W",  "K",   "N",   "KH6", "KL7", "VE",  "JA", "VK", "ZL",
                               "PY", "LU",  "ZS",  "UA9", "UA0", "BY",  "VU", "4X", "A6",
                               "HL", "KG4", "VP8", "3Y0", "FO",  "5Z4", "Q1"};
    std::mt19937 random(4711);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto letters = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(u'A' + pick(26));
        return s;
    };
    std::vector<QString> calls;
    calls.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int kind = pick(100);
        const char* prefix = kind < 50   ? german[pick(std::size(german))]
                             : kind < 83 ? europe[pick(std::size(europe))]
                                         : dx[pick(std::size(dx))];
        QString call = QString::fromLatin1(prefix);
        if (!call.back().isDigit())
            call += QChar(u'0' + pick(10));
        call += letters(1 + pick(3));
        const int form = pick(100);
        if (form < 3)
            call += QStringLiteral("/P");
        else if (form < 5)
            call = QStringLiteral("DL/") + call;
        else if (form < 6)
            call += QStringLiteral("/M");
        else if (form < 7)
            call += QStringLiteral("/QRP");
        else if (form < 8)
            call += QStringLiteral("/MM");
        else if (form < 9)
            call += QStringLiteral("/") + QChar(u'0' + pick(10));
        else if (form < 10)
            call = QStringLiteral(" ") + call.toLower() + QStringLiteral(" ");
        calls.push_back(call);
    }
    return calls;
}

void BM_LoadDebianCsv(benchmark::State& state)
{
    QFile file(kDebianCsv);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(TCountryFile::Parse(bytes, kDebianCsv));
}
BENCHMARK(BM_LoadDebianCsv)->Unit(benchmark::kMillisecond);

// From the file's name, reading it included.
void BM_LoadDebianCsvFromDisk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TCountryFile::Load(kDebianCsv));
}
BENCHMARK(BM_LoadDebianCsvFromDisk)->Unit(benchmark::kMillisecond);

// 100,000 callsigns per iteration.
void BM_Resolve100000Calls(benchmark::State& state)
{
    const auto file = Debian();
    const std::vector<QString> calls = Callsigns(100000);
    int known = 0;
    Measure(state, [&] {
        for (const QString& call : calls)
            known += file->Resolve(call) ? 1 : 0;
    });
    benchmark::DoNotOptimize(known);
}
BENCHMARK(BM_Resolve100000Calls)->Unit(benchmark::kMillisecond);

std::vector<TWorkedQso> Log(int count)
{
    const std::vector<QString> calls = Callsigns(count / 3);
    static const char* bands[] = {"80 M", "40 M", "20 M", "15 M", "10 M", "2 M", "70 cm"};
    static const char* modes[] = {"SSB", "CW", "FT8", "FM", "RTTY"};
    std::mt19937 random(815);
    std::vector<TWorkedQso> log;
    log.reserve(static_cast<std::size_t>(count));
    const QDate start(2010, 1, 1);
    for (int i = 0; i < count; ++i) {
        TWorkedQso qso;
        qso.Callsign = calls[random() % calls.size()];
        qso.Date = start.addDays(static_cast<int>(random() % 6000));
        qso.Band = QString::fromLatin1(bands[random() % std::size(bands)]);
        qso.Mode = QString::fromLatin1(modes[random() % std::size(modes)]);
        if (random() % 10 == 0)
            qso.Dxcc = QStringLiteral("230"); // rows imported from another logger carry it
        log.push_back(qso);
    }
    return log;
}

void BM_BuildIndex100000Qsos(benchmark::State& state)
{
    const auto file = Debian();
    const std::vector<TWorkedQso> log = Log(100000);
    for (auto _ : state) {
        TWorkedIndex index(file, log);
        benchmark::DoNotOptimize(index.QsoCount());
    }
}
BENCHMARK(BM_BuildIndex100000Qsos)->Unit(benchmark::kMillisecond);

// One question while a call is typed: resolve it and look up its status.
void BM_StatusQuery(benchmark::State& state)
{
    const auto file = Debian();
    const std::vector<TWorkedQso> log = Log(100000);
    const TWorkedIndex index(file, log);
    const std::vector<QString> asked = Callsigns(1024);
    const QString band = QStringLiteral("20 M");
    const QString mode = QStringLiteral("CW");
    std::size_t i = 0;
    Measure(state, [&] { benchmark::DoNotOptimize(index.Status(asked[i++ & 1023], band, mode)); });
}
BENCHMARK(BM_StatusQuery)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
