// The process the log's kill tests kill: it logs, imports, edits and deletes QSOs in the log
// file of a folder without end, saying "ok" after each change is written. Every QSO carries
// one number in its callsign, name, comment, DOK and a further ADIF field, so that a QSO that
// got another one's fields shows.
#include "logbook/AdifFields.h"
#include "logbook/LogTable.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <random>

using namespace quendra::logbook;

namespace {

void Fill(TLogRow& row, qint64 id)
{
    const QString n = QString::number(id);
    row[static_cast<int>(TLogField::CallSign)] = QStringLiteral("K%1").arg(n);
    row[static_cast<int>(TLogField::QSODate)] = QStringLiteral("14.12.2023");
    row[static_cast<int>(TLogField::TimeOn)] = QStringLiteral("14:30:00");
    // Beyond Windows-1252: its exact text lives in the further fields of the file.
    row[static_cast<int>(TLogField::Name)] = QStringLiteral("Łukasz %1").arg(n);
    row[static_cast<int>(TLogField::Comment)] = QStringLiteral("QSO %1; \"%1\"").arg(n);
    row[static_cast<int>(TLogField::DOK)] = QStringLiteral("D%1").arg(n);
    row[static_cast<int>(TLogField::Adif)].clear();
    SetFurtherField(row, QStringLiteral("APP_TEST_ID"), n);
    SetFurtherField(row, QStringLiteral("MY_CITY_INTL"), QStringLiteral("Łódź %1").arg(n));
}

void Say()
{
    std::fputs("ok\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("logbuch.csv"));
    std::mt19937_64 random(std::stoull(argv[2]));
    // Numbers never repeat across runs: each run starts at its own range.
    qint64 next = static_cast<qint64>(std::stoull(argv[2]) % 100000) * 100000;
    TLogTable table;
    table.Open(file);
    for (;;) {
        const int count = table.RecordCount();
        const int what = static_cast<int>(random() % (count > 150 ? 6 : 4));
        const int at = count > 0 ? static_cast<int>(random() % count) : 0;
        if (what == 0 || count == 0) { // LOG
            table.Insert();
            TLogRow row;
            Fill(row, next++);
            for (int i = 0; i < kLogFieldCount; ++i)
                table.SetField(static_cast<TLogField>(i), row[i]);
            table.Post();
        } else if (what == 1) { // import
            std::vector<TLogRow> rows(1 + random() % 20);
            for (TLogRow& row : rows)
                Fill(row, next++);
            table.Append(std::move(rows));
        } else if (what == 2) { // edit: the QSO gets a new number in every field
            table.SetRecNo(at);
            table.Edit();
            TLogRow row;
            Fill(row, next++);
            for (const TLogField field : {TLogField::Name, TLogField::CallSign, TLogField::Adif,
                                          TLogField::Comment, TLogField::DOK})
                table.SetField(field, row[static_cast<int>(field)]);
            table.Post();
        } else { // delete
            table.SetRecNo(at);
            table.Delete();
        }
        Say();
    }
}
