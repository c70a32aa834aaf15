#include "logbook/AdifFields.h"
#include "logbook/LogTable.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFiles.h"

namespace quendra::logbook {
using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

const QByteArray kHeader("CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;"
                         "QTH;CQZ;ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n");

class LogTableTest : public ::testing::Test
{
protected:
    QString Path() const { return FDir.filePath(QStringLiteral("logbuch.csv")); }

    // Inserts a row before the current one holding just a callsign, and posts it.
    static void Log(TLogTable& table, const QString& call)
    {
        table.Insert();
        table.SetField(TLogField::CallSign, call);
        table.Post();
    }

    static QStringList Calls(const TLogTable& table)
    {
        QStringList calls;
        for (const TLogRow& row : table.Rows())
            calls.append(FieldOf(row, TLogField::CallSign));
        return calls;
    }

    QTemporaryDir FDir;
};

TEST_F(LogTableTest, AbsentFileIsAnEmptyLogAndNothingIsWrittenUntilAChange)
{
    TLogTable table;
    table.Open(Path());
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.RecNo(), -1);
    table.Close();
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(LogTableTest, EveryPostAndDeleteIsOnDiskWithoutClose)
{
    {
        // The table is never closed, as when the program dies.
        TLogTable table;
        table.Open(Path());
        Log(table, QStringLiteral("DL1AAA"));
        EXPECT_EQ(ReadAll(Path()), kHeader + "DL1AAA;;;;;;;;;;;;;;;;;\r\n");
        Log(table, QStringLiteral("DL2BBB"));
        table.Last();
        table.Delete();
        EXPECT_FALSE(table.Modified());
    }
    TLogTable reopened;
    reopened.Open(Path());
    EXPECT_EQ(Calls(reopened), QStringList{QStringLiteral("DL2BBB")});
}

TEST_F(LogTableTest, InsertGoesBeforeTheCurrentRowAndCancelDropsIt)
{
    TLogTable table;
    table.Open(Path());
    Log(table, QStringLiteral("A"));
    Log(table, QStringLiteral("B")); // newest first
    table.Last();
    Log(table, QStringLiteral("C"));
    EXPECT_EQ(Calls(table), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(table.RecNo(), 1);

    table.First();
    table.Insert();
    EXPECT_EQ(table.rowCount(), 4); // the pending row shows in the grid
    table.SetField(TLogField::CallSign, QStringLiteral("dropped"));
    table.Cancel();
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_EQ(table.Field(TLogField::CallSign), QStringLiteral("B"));
}

// The file's classic columns show 80 characters; the whole text is kept beside them.
TEST_F(LogTableTest, MovingPostsAPendingEditAndLongTextsAreKeptWhole)
{
    TLogTable table;
    table.Open(Path());
    Log(table, QStringLiteral("A"));
    Log(table, QStringLiteral("B"));
    table.Edit();
    table.SetField(TLogField::Comment, QString(100, u'x'));
    table.Next();
    EXPECT_EQ(table.State(), TLogState::dsBrowse);
    EXPECT_EQ(FieldOf(table.Rows()[0], TLogField::Comment), QString(100, u'x'));
    EXPECT_TRUE(ReadAll(Path()).contains(";" + QByteArray(80, 'x') + ";"));
    TLogTable reopened;
    reopened.Open(Path());
    EXPECT_EQ(reopened.Rows(), table.Rows());
}

TEST_F(LogTableTest, AwkwardValuesAndUmlautsSurviveTheFile)
{
    TLogTable table;
    table.Open(Path());
    table.Insert();
    const QString awkward[] = {QStringLiteral("Jörg; \"DL\""), QStringLiteral("zwei\r\nZeilen"),
                               QStringLiteral("ÄÖÜß €"), QStringLiteral("\"")};
    for (int i = 0; i < 4; ++i)
        table.SetField(static_cast<TLogField>(i * 4), awkward[i]);
    table.Post();
    EXPECT_TRUE(ReadAll(Path()).contains("\xC4\xD6\xDC\xDF \x80"));

    TLogTable reopened;
    reopened.Open(Path());
    ASSERT_EQ(reopened.RecordCount(), 1);
    EXPECT_EQ(reopened.Rows(), table.Rows());
}

TEST_F(LogTableTest, ReadsAPlainFileAndPadsShortRows)
{
    WriteAll(Path(), kHeader +
                         "DL1ABC;14.12.2023;14:30:00;14:31:00;20 M;14.205;SSB;59;57;;;;;;;;;\r\n"
                         "DK0XYZ;1.1.2024\r\n");
    TLogTable table;
    table.Open(Path());
    ASSERT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.Field(TLogField::Band), QStringLiteral("20 M"));
    EXPECT_EQ(FieldOf(table.Rows()[1], TLogField::QSODate), QStringLiteral("1.1.2024"));
    EXPECT_EQ(FieldOf(table.Rows()[1], TLogField::QSLRcvd), QString());
}

TEST_F(LogTableTest, AnOlderFileWithFewerColumnsReadsAndGetsTheFullHeaderAtItsNextWrite)
{
    const QByteArray older("callsign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;"
                           "QTH;CQZ;ITUZ;DXCC;GridLocator;Comment\r\n"
                           "DL1ABC;14.12.2023;;;;;;;;;;;;;;gut\r\n");
    WriteAll(Path(), older);
    TLogTable table;
    table.Open(Path());
    ASSERT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.Field(TLogField::Comment), QStringLiteral("gut"));
    EXPECT_EQ(table.Field(TLogField::QSLSent), QString());
    table.Close();
    EXPECT_EQ(ReadAll(Path()), older); // reading alone changes nothing

    table.Open(Path());
    table.Edit();
    table.SetField(TLogField::QSLSent, QStringLiteral("Y"));
    table.Post();
    EXPECT_EQ(ReadAll(Path()), kHeader + "DL1ABC;14.12.2023;;;;;;;;;;;;;;gut;Y;\r\n");
}

TEST_F(LogTableTest, AFileItCannotReadIsReportedAndNeverOverwritten)
{
    const QByteArray foreign[] = {
        "Call;Date\r\nDL1ABC;2023-12-14\r\n",
        "QSODate;CallSign\r\n14.12.2023;DL1ABC\r\n",
        kHeader.chopped(2) + ";Power\r\nDL1ABC;;;;;;;;;;;;;;;;;;100\r\n",
        kHeader + "a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;extra\r\n",
        // An older file's entry with values beyond the columns its header names.
        "CallSign;QSODate\r\nDL1ABC;14.12.2023;gut\r\n",
        kHeader + "\"never closed;\r\n",
    };
    for (const QByteArray& bytes : foreign) {
        WriteAll(Path(), bytes);
        TLogTable table;
        try {
            table.Open(Path());
            ADD_FAILURE() << bytes.constData();
        } catch (const ELogFileError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(Path())) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("unverändert")));
        }
        EXPECT_EQ(table.RecordCount(), 0);
        // A new entry stays in memory; the file is kept as it was.
        EXPECT_THROW(Log(table, QStringLiteral("DL1NEW")), ELogFileError);
        EXPECT_EQ(table.RecordCount(), 1);
        EXPECT_THROW(table.Close(), ELogFileError);
        EXPECT_EQ(ReadAll(Path()), bytes);
    }
}

TEST_F(LogTableTest, AFailedWriteKeepsTheRowsForTheNextWrite)
{
    const QString folder = FDir.filePath(QStringLiteral("later"));
    const QString path = QDir(folder).filePath(QStringLiteral("logbuch.csv"));
    TLogTable table;
    table.Open(path);
    try {
        Log(table, QStringLiteral("DL1AAA"));
        ADD_FAILURE();
    } catch (const ELogFileError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Unable to write to csv file %1: der Ordner existiert nicht "
                                 "(beim Anlegen der temporären Datei)")
                      .arg(path));
    }
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_TRUE(table.Modified());

    ASSERT_TRUE(QDir().mkpath(folder));
    table.Close();
    EXPECT_EQ(ReadAll(path), kHeader + "DL1AAA;;;;;;;;;;;;;;;;;\r\n");
}

// How another part of the program (WSJT-X's logged QSOs) adds a QSO with arbitrary fields.
TEST_F(LogTableTest, AQsoGivenAsAdifFieldsKeepsEveryField)
{
    TLogTable table;
    table.Open(Path());
    const auto field = [](const char* name, const char* value) {
        return TAdifField{QString::fromLatin1(name), QString::fromUtf8(value)};
    };
    table.AppendAdifQso({{field("CALL", "OK1ABC"), field("QSO_DATE", "20240315"),
                          field("TIME_ON", "183015"), field("QSO_DATE_OFF", "20240315"),
                          field("TIME_OFF", "183130"), field("BAND", "20m"),
                          field("FREQ", "14.075123"), field("MODE", "FT8"),
                          field("RST_SENT", "-07"), field("STATION_CALLSIGN", "DL1XYZ"),
                          field("MY_GRIDSQUARE", "JO62QM"), field("TX_PWR", "50"),
                          field("APP_WSJTX_X", "ä")}});
    TLogTable reopened;
    reopened.Open(Path());
    ASSERT_EQ(reopened.RecordCount(), 1);
    const TLogRow& row = reopened.Rows()[0];
    EXPECT_EQ(FieldOf(row, TLogField::Band), QStringLiteral("20 M"));
    EXPECT_EQ(FieldOf(row, TLogField::TxPwr), QStringLiteral("50"));
    EXPECT_EQ(FurtherField(row, u"MY_GRIDSQUARE"), QStringLiteral("JO62QM"));
    EXPECT_EQ(FurtherField(row, u"STATION_CALLSIGN"), QStringLiteral("DL1XYZ"));
    EXPECT_EQ(FurtherField(row, u"QSO_DATE_OFF"), QStringLiteral("20240315"));
    EXPECT_EQ(FurtherField(row, u"APP_WSJTX_X"), QStringLiteral("ä"));
    EXPECT_THROW(table.AppendAdifQso({{field("CALL", "K1ABC")}}), EAdifReadError);
    EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(LogTableTest, ModelShowsCaptionsAndTheCurrentValues)
{
    TLogTable table;
    table.Open(Path());
    EXPECT_EQ(table.columnCount(), 21);
    EXPECT_EQ(table.headerData(18, Qt::Horizontal).toString(), QStringLiteral("DOK"));
    EXPECT_EQ(table.headerData(1, Qt::Horizontal).toString(), QStringLiteral("QSO-Date"));
    EXPECT_EQ(table.headerData(14, Qt::Horizontal).toString(), QStringLiteral("Grid Locator"));
    EXPECT_EQ(table.headerData(17, Qt::Horizontal).toString(), QStringLiteral("QSL Rcvd"));
    Log(table, QStringLiteral("A"));
    table.Edit();
    table.SetField(TLogField::Mode, QStringLiteral("CW"));
    EXPECT_EQ(table.data(table.index(0, 6)).toString(), QStringLiteral("CW"));
    table.Cancel();
    EXPECT_EQ(table.data(table.index(0, 6)).toString(), QString());
}

} // namespace
} // namespace quendra::logbook

namespace quendra::logbook {
namespace {

// Read on another thread: the rows arrive later, and nothing written before them loses them.
TEST(LogTableInBackground, RowsArriveAndAnEarlyChangeWaitsForThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logbuch.csv"));
    QByteArray file = "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd\r\n";
    for (int i = 0; i < 5000; ++i)
        file += "DL" + QByteArray::number(i) + ";14.12.2023;14:30:00;14:31:00;20 M;;;;\r\n";
    test::WriteAll(path, file);
    {
        TLogTable table;
        table.OpenInBackground(path);
        // A QSO logged at once waits for the log and goes before its first row.
        table.Insert();
        table.SetField(TLogField::CallSign, QStringLiteral("DK0NEW"));
        table.Post();
        EXPECT_FALSE(table.Loading());
        EXPECT_EQ(table.RecordCount(), 5001);
    }
    TLogTable reopened;
    reopened.Open(path);
    ASSERT_EQ(reopened.RecordCount(), 5001);
    EXPECT_EQ(FieldOf(reopened.Rows()[0], TLogField::CallSign), QStringLiteral("DK0NEW"));

    // Left alone, the rows come through the event loop, with a reset of the model.
    TLogTable later;
    QEventLoop loop;
    QObject::connect(&later, &QAbstractItemModel::modelReset, &loop, [&] {
        if (!later.Loading())
            loop.quit();
    });
    later.OpenInBackground(path);
    loop.exec();
    EXPECT_EQ(later.RecordCount(), 5001);

    // A file it cannot read says so and stays as it is.
    test::WriteAll(path, "Datum;Call\r\n");
    TLogTable foreign;
    QString failure;
    QObject::connect(&foreign, &TLogTable::OpenFailed,
                     [&failure](const QString& message) { failure = message; });
    foreign.OpenInBackground(path);
    foreign.WaitForLoad();
    EXPECT_TRUE(failure.contains(path));
    EXPECT_THROW(foreign.Save(), ELogFileError);
    EXPECT_EQ(test::ReadAll(path), QByteArray("Datum;Call\r\n"));
}

} // namespace
} // namespace quendra::logbook

namespace quendra::logbook {
namespace {

// Text beyond Windows-1252 stands as "?" in its classic column and exactly in "Adif"; a column
// changed by another program since (a spreadsheet) keeps that program's text.
TEST(LogFileExactText, ComesBackUnlessTheColumnWasChangedElsewhere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logbuch.csv"));
    {
        TLogTable table;
        table.Open(path);
        TLogRow row;
        row[static_cast<int>(TLogField::CallSign)] = QStringLiteral("SP5XYZ");
        row[static_cast<int>(TLogField::Name)] = QStringLiteral("Łukasz & Jiří");
        row[static_cast<int>(TLogField::QTH)] = QStringLiteral("Łódź");
        table.Append({row});
    }
    QByteArray file = test::ReadAll(path);
    EXPECT_TRUE(file.contains("SP5XYZ;;;;;;;;;?ukasz & Ji?\xED;?\xF3" "d?;")) << file.toStdString();
    EXPECT_TRUE(file.contains("<@Name:13>&#321;ukasz &amp; Ji&#345;\xED<@QTH:4>&#321;\xF3" "d&#378;"))
        << file.toStdString();
    {
        TLogTable table;
        table.Open(path);
        EXPECT_EQ(FieldOf(table.Rows()[0], TLogField::Name), QStringLiteral("Łukasz & Jiří"));
        EXPECT_EQ(FieldOf(table.Rows()[0], TLogField::QTH), QStringLiteral("Łódź"));
        EXPECT_EQ(FieldOf(table.Rows()[0], TLogField::Adif), QString());
    }
    // Another program writes "Lukasz" into the column: that is what the log then says.
    file.replace("?ukasz & Ji", "Lukasz & Ji");
    test::WriteAll(path, file);
    TLogTable table;
    table.Open(path);
    EXPECT_TRUE(FieldOf(table.Rows()[0], TLogField::Name).startsWith(QStringLiteral("Lukasz & Ji")));
    EXPECT_EQ(FieldOf(table.Rows()[0], TLogField::QTH), QStringLiteral("Łódź"));
}

} // namespace
} // namespace quendra::logbook
