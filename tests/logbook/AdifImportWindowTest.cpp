// The logbook window's ADIF import and complete export, answered by scripted dialogs.
#include "logbook/logunit.h"

#include "FakeLogDialogs.h"
#include "FaultInjection.h"
#include "TestFiles.h"

#include <QDate>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace quendra::logbook {
using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

const QByteArray kLogFile = "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;"
                            "QTH;CQZ;ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n"
                            "DL9OLD;01.01.2020;10:00:00;10:01:00;20 M;14.2;SSB;59;59;;;;;;;;;\r\n";

class AdifImportWindowTest : public ::testing::Test
{
protected:
    void Open(const QString& folder)
    {
        FForm.reset();
        FForm = std::make_unique<Tlogform>(folder, std::make_unique<TFakeLogDialogs>(FScript));
    }

    void Click(const char* button)
    {
        QPushButton* b = FForm->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }

    void Import(const QString& file)
    {
        FScript.OpenFileName = file;
        Click("ImportAdifButton");
    }

    QStringList Calls() const
    {
        QStringList calls;
        for (const TLogRow& row : FForm->Table().Rows())
            calls.append(FieldOf(row, TLogField::CallSign));
        return calls;
    }

    static QString Fixture(const char* name)
    {
        return QStringLiteral(QUENDRA_FIXTURES "/adif/") + QString::fromLatin1(name);
    }

    QTemporaryDir FDir;
    TDialogScript FScript;
    std::unique_ptr<Tlogform> FForm;
};

} // namespace

TEST_F(AdifImportWindowTest, ImportShowsTheSummaryAndWritesOnceOnImportieren)
{
    WriteAll(FDir.filePath("logbuch.csv"), kLogFile);
    Open(FDir.path());
    Import(Fixture("current-logger.adi"));
    ASSERT_EQ(FScript.Summaries.size(), 1);
    EXPECT_TRUE(FScript.Summaries[0].contains(QStringLiteral("Neu in das Logbuch: 2")));
    EXPECT_TRUE(FScript.Messages.isEmpty()) << FScript.Messages.join(u'\n').toStdString();
    // The bar of the reading is gone when the summary asks: it would stand over the box.
    EXPECT_EQ(FScript.ProgressOpenAtBox, std::vector<int>{0});
    EXPECT_EQ(Calls(), (QStringList{"DL9OLD", "DL1ABC", "JA1XYZ"}));
    EXPECT_EQ(FForm->Table().RecNo(), 1); // the first imported QSO
    EXPECT_FALSE(FForm->Table().Modified());
    const QByteArray written = ReadAll(FDir.filePath("logbuch.csv"));
    // The classic columns in their order, then the added ones with the QSO's further fields.
    EXPECT_TRUE(written.startsWith(
        "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;QTH;CQZ;ITUZ;DXCC;"
        "GridLocator;Comment;QSLSent;QSLRcvd;DOK;TxPwr;Adif\r\n"
        "DL9OLD;01.01.2020;10:00:00;10:01:00;20 M;14.2;SSB;59;59;;;;;;;;;;;;\r\n"));
    EXPECT_TRUE(
        written.contains("DL1ABC;14.12.2023;14:30:00;14:35:12;20 M;14.205;USB;59;57;J\xFCrgen;"
                         "M\xFCnchen;14;28;230;JN58td;\"Tnx; 73 \"\"QSL\"\" via B\xFCro\";Y;N;;;"))
        << written.toStdString();

    // The same file again: everything is there already, nothing can be imported.
    Import(Fixture("current-logger.adi"));
    ASSERT_EQ(FScript.Summaries.size(), 2);
    EXPECT_FALSE(FScript.ImportOffered[1]);
    EXPECT_TRUE(FScript.Summaries[1].contains(QStringLiteral("Schon im Logbuch, ausgelassen: 2")));
    EXPECT_EQ(ReadAll(FDir.filePath("logbuch.csv")), written);
}

TEST_F(AdifImportWindowTest, AbbrechenAndCancellingTheProgressChangeNothing)
{
    WriteAll(FDir.filePath("logbuch.csv"), kLogFile);
    Open(FDir.path());
    FScript.Import = false;
    Import(Fixture("old-logger.adi"));
    EXPECT_EQ(FScript.Summaries.size(), 1);
    EXPECT_EQ(Calls(), QStringList{"DL9OLD"});

    FScript.Import = true;
    FScript.CancelAtStep = 1;
    Import(Fixture("old-logger.adi"));
    EXPECT_EQ(FScript.Summaries.size(), 1); // no summary after a cancel
    EXPECT_EQ(Calls(), QStringList{"DL9OLD"});
    EXPECT_EQ(ReadAll(FDir.filePath("logbuch.csv")), kLogFile);
    // A small file shows its bar only when it is slow.
    EXPECT_EQ(FScript.ShownAtOnce, (std::vector<bool>{false, false}));
}

TEST_F(AdifImportWindowTest, ALargeFileShowsItsProgressAtOnceAndCanBeCancelledMidway)
{
    // About 3 MB: 40,000 QSOs of one station.
    QByteArray adif("<EOH>\r\n");
    for (int i = 0; i < 40000; ++i)
        adif += QStringLiteral("<CALL:5>K1ABC<QSO_DATE:8>%1<TIME_ON:4>1200<BAND:3>20m<MODE:2>CW"
                               "<COMMENT:20>ein Kommentar dazu..<EOR>\r\n")
                    .arg(QDate(1990, 1, 1).addDays(i).toString(QStringLiteral("yyyyMMdd")))
                    .toLatin1();
    const QString file = FDir.filePath("gross.adi");
    WriteAll(file, adif);
    Open(FDir.path());
    FScript.CancelAtStep = 3;
    Import(file);
    EXPECT_TRUE(FScript.Summaries.isEmpty());
    EXPECT_TRUE(FForm->Table().Rows().empty());
    EXPECT_FALSE(QFile::exists(FDir.filePath("logbuch.csv")));

    FScript.CancelAtStep = -1;
    FScript.Steps.clear();
    Import(file);
    EXPECT_EQ(FScript.ShownAtOnce, (std::vector<bool>{true, true}));
    // The bar moves on through reading and mapping and ends full.
    EXPECT_GT(FScript.Steps.size(), 5u);
    EXPECT_TRUE(std::is_sorted(FScript.Steps.begin(), FScript.Steps.end()));
    EXPECT_EQ(FScript.Steps.back(), 1000);
    EXPECT_EQ(FForm->Table().RecordCount(), 40000);
}

// The window's thread goes on with its events while a large file is read and mapped.
TEST_F(AdifImportWindowTest, TheImportDoesNotHoldTheWindowsThread)
{
    QByteArray adif("<EOH>\r\n");
    for (int i = 0; i < 20000; ++i)
        adif += QStringLiteral("<CALL:5>K1ABC<QSO_DATE:8>%1<TIME_ON:4>1200<BAND:3>20m<MODE:2>CW"
                               "<EOR>\r\n")
                    .arg(QDate(1990, 1, 1).addDays(i).toString(QStringLiteral("yyyyMMdd")))
                    .toLatin1();
    const QString file = FDir.filePath("gross.adi");
    WriteAll(file, adif);
    Open(FDir.path());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(0);
    Import(file);
    timer.stop();
    EXPECT_EQ(FForm->Table().RecordCount(), 20000);
    EXPECT_GT(ticks, 0);

    // The program ending in the middle of a reading: the import stops, nothing is taken and
    // nothing waits for an answer that no longer comes.
    const QString other = FDir.filePath("gross2.adi");
    WriteAll(other, adif.replace("K1ABC", "K2ABC"));
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    Import(other);
    EXPECT_EQ(FForm->Table().RecordCount(), 20000);
    EXPECT_EQ(FScript.Summaries.size(), 1);
    // Qt keeps every later event loop of this thread from running until its own loop ran once.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST_F(AdifImportWindowTest, AFailedWriteLeavesLogAndFileAsTheyWere)
{
    test::TSmallDisk disk("64k");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    WriteAll(disk.FilePath("logbuch.csv"), kLogFile);
    Open(disk.Path());
    disk.Fill();
    Import(Fixture("old-logger.adi"));
    ASSERT_EQ(FScript.Messages.size(), 1);
    EXPECT_TRUE(FScript.Messages[0].startsWith(QStringLiteral("Unable to write to csv file")));
    EXPECT_EQ(Calls(), QStringList{"DL9OLD"});
    EXPECT_FALSE(FForm->Table().Modified());
    EXPECT_EQ(ReadAll(disk.FilePath("logbuch.csv")), kLogFile);
    FForm.reset(); // closes the log before the disk goes
}

TEST_F(AdifImportWindowTest, CompleteExportAsksBeforeReplacing)
{
    WriteAll(FDir.filePath("logbuch.csv"), kLogFile);
    Open(FDir.path());
    const QString target = FDir.filePath("alle");
    FScript.SaveFileName = target;
    Click("ExportAdif31Button");
    EXPECT_TRUE(FScript.SaveFilter.startsWith(QStringLiteral("ADIF 3.1 (alle Felder) (*.adi);;")));
    const QByteArray first = ReadAll(target + ".adi");
    EXPECT_TRUE(first.contains("<ADIF_VER:5>3.1.4"));
    EXPECT_TRUE(first.contains("<CALL:6>DL9OLD<QSO_DATE:8>20200101<TIME_ON:6>100000"
                               "<TIME_OFF:6>100100<BAND:3>20m<FREQ:4>14.2<MODE:3>SSB"));
    FScript.Yes = false;
    WriteAll(target + ".adi", "keep");
    Click("ExportAdif31Button");
    EXPECT_EQ(FScript.Questions.size(), 1);
    EXPECT_EQ(ReadAll(target + ".adi"), QByteArray("keep"));
}

} // namespace quendra::logbook
