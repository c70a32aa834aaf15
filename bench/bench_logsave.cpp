// Writing the whole log file, as every posted change does.
#include "logbook/CsvFile.h"
#include "logbook/LogTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_SaveLog(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logbuch.csv"));
    QByteArray bytes;
    QStringList header;
    for (const quendra::logbook::TLogColumn& column : quendra::logbook::kLogColumns)
        header.append(QString::fromLatin1(column.CsvName));
    quendra::logbook::AppendCsvRecord(bytes, header);
    for (int i = 0; i < state.range(0); ++i) {
        QStringList row(quendra::logbook::kLogFieldCount);
        row[0] = QStringLiteral("DL%1ÄBC").arg(i);
        row[1] = QStringLiteral("14.12.2023");
        row[2] = QStringLiteral("14:30:00");
        row[5] = QStringLiteral("14.205");
        row[15] = QStringLiteral("a; \"quoted\" remark");
        quendra::logbook::AppendCsvRecord(bytes, row);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        state.SkipWithError("cannot write the log");
    file.close();
    quendra::logbook::TLogTable table;
    table.Open(path);
    if (table.RecordCount() != state.range(0))
        state.SkipWithError("the log did not load");
    for (auto _ : state)
        table.Save();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveLog)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
