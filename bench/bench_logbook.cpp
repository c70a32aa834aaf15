// The logbook with 100,000 QSOs: reading the file, one LOG (a whole write of the file), the
// logbook window shown after F7, a search narrowing the grid, and what the rows cost in memory
// against the file's size (the counter "memory/file").
#include "logbook/AdifFields.h"
#include "logbook/LogFilter.h"
#include "logbook/LogTable.h"
#include "logbook/logunit.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace quendra::logbook;

constexpr int kQsos = 100000;

// Resident memory of the process in bytes.
long Resident()
{
    std::ifstream statm("/proc/self/statm");
    // Both stay 0 when the file cannot be read, so the result is then 0 instead of garbage.
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // The second number of statm is the resident set counted in pages, taken here as 4096 bytes
    // each.
    return resident * 4096;
}

// A log as years of operating leave it: some 30,000 stations, names, locators, comments.
const QString& LogFolder()
{
    static QTemporaryDir dir;
    // Runs once, on the first call, and every benchmark shares the file. The folder is static too,
    // so it lasts until the program ends.
    static const QString folder = [] {
        TLogTable table;
        table.Open(dir.filePath(QStringLiteral("logbuch.csv")));
        std::vector<TLogRow> rows;
        rows.reserve(kQsos);
        const char* bands[] = {"80 M", "40 M", "20 M", "15 M", "10 M", "2 M"};
        const char* modes[] = {"SSB", "CW", "FT8", "FM"};
        // Twenty QSOs a day, so the dates span 5,000 days; the times advance 37 s per row and wrap
        // at midnight.
        for (int i = 0; i < kQsos; ++i) {
            TLogRow row;
            // 7919 shares no factor with 30000, so each run of 30,000 rows meets every station
            // once, in scattered order: row 1 is station 7919, row 4 is 31676 - 30000 = 1676.
            const int station = (i * 7919) % 30000;
            const auto set = [&row](TLogField f, const QString& v) { row[int(f)] = v; };
            set(TLogField::CallSign, QStringLiteral("DL%1ABC").arg(station));
            set(TLogField::QSODate, QDate(2000, 1, 1).addDays(i / 20).toString(QStringLiteral("dd.MM.yyyy")));
            set(TLogField::TimeOn, QTime(0, 0).addSecs((i * 37) % 86400).toString(QStringLiteral("HH:mm:ss")));
            set(TLogField::TimeOff, QTime(0, 1).addSecs((i * 37) % 86400).toString(QStringLiteral("HH:mm:ss")));
            set(TLogField::Band, QString::fromLatin1(bands[i % 6]));
            set(TLogField::Freq, QStringLiteral("14.%1").arg(i % 350));
            set(TLogField::Mode, QString::fromLatin1(modes[i % 4]));
            set(TLogField::RSTSent, QStringLiteral("59"));
            set(TLogField::RSTRcvd, QStringLiteral("57"));
            // Derived from the station, so a station keeps its name and place in all its rows:
            // 1676 gives Name1676, Ort 1676, JO76AB.
            if (i % 2 == 0) {
                set(TLogField::Name, QStringLiteral("Name%1").arg(station % 5000));
                set(TLogField::QTH, QStringLiteral("Ort %1").arg(station % 3000));
                set(TLogField::GridLocator, QStringLiteral("JO%1AB").arg(station % 100));
            }
            if (i % 5 == 0)
                set(TLogField::Comment, QStringLiteral("tnx fer QSO %1").arg(i));
            rows.push_back(std::move(row));
        }
        table.Append(std::move(rows));
        return dir.path();
    }();
    return folder;
}

QString LogFile()
{
    return LogFolder() + QStringLiteral("/logbuch.csv");
}

void BM_OpenLog(benchmark::State& state)
{
    // Fetched before the loop, so that building the log is not timed.
    const QString file = LogFile();
    double ratio = 0;
    for (auto _ : state) {
        // Hands freed heap back to the system; otherwise the new table could reuse pages already
        // counted in "before" and seem to cost less. The second trim does the same for what
        // reading leaves behind.
        malloc_trim(0);
        const long before = Resident();
        TLogTable table;
        table.Open(file);
        malloc_trim(0);
        ratio = double(Resident() - before) / double(QFileInfo(file).size());
        benchmark::DoNotOptimize(table.RecordCount());
    }
    state.counters["memory/file"] = ratio;
    state.counters["file MB"] = double(QFileInfo(file).size()) / 1e6;
}
BENCHMARK(BM_OpenLog)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LogOneQso(benchmark::State& state)
{
    // A copy of its own, because posting would add rows to the log the other benchmarks read.
    QTemporaryDir copy;
    const QString file = copy.filePath(QStringLiteral("logbuch.csv"));
    QFile::copy(LogFile(), file);
    TLogTable table;
    table.Open(file);
    for (auto _ : state) {
        table.Insert();
        table.SetField(TLogField::CallSign, QStringLiteral("DK0NEW"));
        table.SetField(TLogField::QSODate, QStringLiteral("02.01.2027"));
        table.Post();
    }
}
BENCHMARK(BM_LogOneQso)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_F7ShowsTheLogbook(benchmark::State& state)
{
    // Made once outside the loop: the time is that of showing the window, not of constructing it.
    Tlogform form(LogFolder());
    for (auto _ : state) {
        form.PresetAndShow(QStringLiteral("DL1ABC"));
        // Lets the pending show and paint events run inside the timed part.
        QCoreApplication::processEvents();
        state.PauseTiming();
        form.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_F7ShowsTheLogbook)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchNarrowsTheGrid(benchmark::State& state)
{
    TLogTable table;
    table.Open(LogFile());
    TLogFilter filter(table);
    int n = 0;
    for (auto _ : state) {
        // The term changes on every pass, starting with DL12. Calls beginning so belong to 1,111
        // stations, those with DL123 to 111.
        filter.SetSearch(n++ % 2 ? QStringLiteral("DL123") : QStringLiteral("DL12"));
        benchmark::DoNotOptimize(filter.rowCount());
    }
}
BENCHMARK(BM_SearchNarrowsTheGrid)->Unit(benchmark::kMillisecond);

} // namespace
