// The logbook's writers on a disk that is full or cannot be written: the file on disk stays as
// it was, and the error says which file could not be written and why.
#include "logbook/AdifExport.h"
#include "logbook/AdifFields.h"
#include "logbook/LogTable.h"

#include "FaultInjection.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace quendra::logbook {
using quendra::test::ReadAll;
using quendra::test::WriteAll;

TEST(LogFilesOnFullDisk, OldFileStaysAndTheErrorNamesIt)
{
    TLogRow qso;
    qso[static_cast<int>(TLogField::CallSign)] = QStringLiteral("DL1ABC");
    qso[static_cast<int>(TLogField::QSODate)] = QStringLiteral("14.12.2023");
    qso[static_cast<int>(TLogField::TimeOn)] = QStringLiteral("14:30:00");
    qso[static_cast<int>(TLogField::TimeOff)] = QStringLiteral("14:31:00");
    const std::vector<TLogRow> rows(40, qso);

    struct Case
    {
        const char* name;
        const char* file;
        QByteArray old;
        std::function<void(const QString& path)> write;
        const char* message;
    } cases[] = {
        {"log table", "logbuch.csv",
         "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd\r\nDL0OLD;;;;;;;;\r\n",
         [&](const QString& path) {
             TLogTable table;
             table.Open(path);
             table.Insert();
             table.SetField(TLogField::CallSign, QStringLiteral("DL2NEW"));
             table.Post();
         },
         "Unable to write to csv file "},
        {"ADIF export", "log.adif", AdifHeader() + "<CALL:5>DL0OLD<EOR>\r\n",
         [&](const QString& path) {
             int position = 0;
             ExportAdif(path, rows, position);
         },
         "kann nicht geschrieben werden"},
        {"ADIF record appended", "log.adif", AdifHeader() + "<CALL:5>DL0OLD<EOR>\r\n",
         [&](const QString& path) { AppendAdifRecord(path, qso); },
         "kann nicht geschrieben werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TSmallDisk disk("64k");
        if (!disk.Ok())
            GTEST_SKIP() << disk.Why().toStdString();
        const QString path = disk.FilePath(QString::fromLatin1(c.file));
        WriteAll(path, c.old);
        disk.Fill();
        try {
            c.write(path);
            ADD_FAILURE() << "a full disk was reported as success";
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << e.what();
            EXPECT_TRUE(message.contains(path)) << e.what();
        }
        EXPECT_EQ(ReadAll(path), c.old);
    }
}

TEST(LogFilesOnFullDisk, TheLogbookSaysWhyItCannotBeWritten)
{
    const QByteArray old =
        "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd\r\nDL0OLD;;;;;;;;\r\n";
    enum class Fault { Full, ReadOnlyDisk, ReadOnlyFolder };
    const struct
    {
        Fault fault;
        const char* reason;
    } cases[] = {
        {Fault::Full, "kein Platz mehr auf dem Datenträger"},
        {Fault::ReadOnlyDisk, "der Datenträger ist schreibgeschützt"},
        {Fault::ReadOnlyFolder, "keine Berechtigung"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        test::TSmallDisk disk("64k");
        if (!disk.Ok())
            GTEST_SKIP() << disk.Why().toStdString();
        QTemporaryDir plain; // file flags are surer on the machine's own file system
        const QString path = (c.fault == Fault::ReadOnlyFolder ? plain.path() : disk.Path()) +
                             QStringLiteral("/logbuch.csv");
        WriteAll(path, old);
        TLogTable table;
        table.Open(path);
        std::optional<test::TImmutableFolder> immutable;
        switch (c.fault) {
        case Fault::Full:
            disk.Fill();
            break;
        case Fault::ReadOnlyDisk:
            ASSERT_TRUE(disk.MakeReadOnly());
            break;
        case Fault::ReadOnlyFolder:
            immutable.emplace(plain.path());
            if (!immutable->Ok())
                GTEST_SKIP() << immutable->Why().toStdString();
            break;
        }
        table.Insert();
        table.SetField(TLogField::CallSign, QStringLiteral("DL2NEW"));
        try {
            table.Post();
            ADD_FAILURE() << "reported as written";
        } catch (const ELogFileError& e) {
            // The message as ever, then why.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
                QStringLiteral("Unable to write to csv file %1: %2")
                    .arg(path, QString::fromUtf8(c.reason))))
                << e.what();
        }
        EXPECT_EQ(ReadAll(path), old);
    }
}

// A full disk in the middle of editing and deleting QSOs with further fields: each QSO keeps its
// own fields, in memory and, once there is room again, in the file.
TEST(LogFilesOnFullDisk, EachQsoKeepsItsOwnFieldsThroughFailedWrites)
{
    test::TSmallDisk disk("256k");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString path = disk.FilePath(QStringLiteral("logbuch.csv"));
    const auto qso = [](int n) {
        TLogRow row;
        row[static_cast<int>(TLogField::CallSign)] = QStringLiteral("K%1").arg(n);
        row[static_cast<int>(TLogField::Name)] = QStringLiteral("Jiří %1").arg(n);
        SetFurtherField(row, QStringLiteral("APP_TEST_ID"), QString::number(n));
        return row;
    };
    TLogTable table;
    table.Open(path);
    table.Append({qso(1), qso(2), qso(3)});
    const QByteArray before = ReadAll(path);
    disk.Fill();
    table.SetRecNo(1);
    table.Edit();
    table.SetField(TLogField::Name, QStringLiteral("Jiří 20"));
    table.SetField(TLogField::CallSign, QStringLiteral("K20"));
    table.SetField(TLogField::Adif, FieldOf(qso(20), TLogField::Adif));
    EXPECT_THROW(table.Post(), ELogFileError);
    table.SetRecNo(0);
    EXPECT_THROW(table.Delete(), ELogFileError);
    EXPECT_EQ(ReadAll(path), before);
    disk.Free();
    table.Close();
    TLogTable reopened;
    reopened.Open(path);
    ASSERT_EQ(reopened.RecordCount(), 2);
    for (const TLogRow& row : reopened.Rows()) {
        const QString n = FurtherField(row, u"APP_TEST_ID");
        EXPECT_EQ(FieldOf(row, TLogField::CallSign), u'K' + n);
        EXPECT_EQ(FieldOf(row, TLogField::Name), QStringLiteral("Jiří ") + n);
    }
    EXPECT_EQ(FieldOf(reopened.Rows()[0], TLogField::CallSign), QStringLiteral("K20"));
}

} // namespace quendra::logbook
