// ADIF export of a large log: one pass over the rows, one write of the file.
#include "logbook/AdifExport.h"

#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using quendra::logbook::TLogField;
using quendra::logbook::TLogRow;

std::vector<TLogRow> MakeLog(int count)
{
    std::vector<TLogRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TLogRow& row = rows[static_cast<std::size_t>(i)];
        auto set = [&row](TLogField f, const QString& v) { row[static_cast<int>(f)] = v; };
        set(TLogField::CallSign, QStringLiteral("DL%1ABC").arg(i % 10));
        set(TLogField::QSODate, QStringLiteral("%1.12.2023").arg(1 + i % 28, 2, 10, QChar(u'0')));
        set(TLogField::TimeOn, QStringLiteral("14:%1:00").arg(i % 60, 2, 10, QChar(u'0')));
        set(TLogField::TimeOff, QStringLiteral("14:%1:30").arg(i % 60, 2, 10, QChar(u'0')));
        set(TLogField::Band, QStringLiteral("20 M"));
        set(TLogField::Freq, QStringLiteral("14.205"));
        set(TLogField::Mode, QStringLiteral("SSB"));
        set(TLogField::RSTSent, QStringLiteral("59"));
        set(TLogField::RSTRcvd, QStringLiteral("57"));
    }
    return rows;
}

void BM_ExportAdif(benchmark::State& state)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::vector<TLogRow> rows = MakeLog(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.adif"));
    for (auto _ : state) {
        int position = 0;
        quendra::logbook::ExportAdif(path, rows, position);
        benchmark::DoNotOptimize(position);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportAdif)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
