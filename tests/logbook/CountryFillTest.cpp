// "Länder nachtragen", the ADIF import filling what a record lacks, and the log's reports of its
// posted rows that the worked-before index follows.
#include "logbook/CountryFill.h"
#include "logbook/AdifImport.h"
#include "logbook/logunit.h"

#include "FakeLogDialogs.h"
#include "FaultInjection.h"
#include "TestFiles.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quendra::logbook {
using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

// The (first, count) pairs a signal of the log reported.
using TReports = std::vector<std::pair<int, int>>;
template <typename Signal> std::shared_ptr<TReports> Record(TLogTable& table, Signal signal)
{
    auto reports = std::make_shared<TReports>();
    QObject::connect(&table, signal,
                     [reports](int first, int count) { reports->emplace_back(first, count); });
    return reports;
}

const QByteArray kHeader = "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;"
                           "QTH;CQZ;ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n";
// Empty columns, one kept value, a complete row and a call no country answers for.
const QByteArray kLog = kHeader +
                        "DL1ABC;01.05.2026;10:00:00;10:01:00;20 M;14.2;SSB;59;59;;;;;;;;;\r\n"
                        "W1AW;02.05.2026;11:00:00;11:01:00;20 M;14.2;CW;599;599;;;4;;;;;;\r\n"
                        "OK1XY;03.05.2026;12:00:00;12:01:00;40 M;7.1;CW;599;599;;;15;28;503;;;;\r\n"
                        "Q1ABC;04.05.2026;13:00:00;13:01:00;40 M;7.1;CW;599;599;;;;;;;;;\r\n";

// Answers as a country file would; records what it was asked.
struct TFakeCountries
{
    QStringList Asked;
    TCallInfoSource Source()
    {
        return [this](const QString& call, const QString& band, const QString& mode) {
            Asked << call + u' ' + band + u' ' + mode;
            std::optional<TCallInfo> info;
            if (call == u"DL1ABC")
                info = TCallInfo{QStringLiteral("14"),  QStringLiteral("28"),
                                 QStringLiteral("230"), QStringLiteral("Fed. Rep. of Germany"),
                                 QStringLiteral("EU"),  QStringLiteral("Neues Land")};
            else if (call == u"W1AW" || call == u"K1ABC")
                info = TCallInfo{QStringLiteral("5"),   QStringLiteral("8"),
                                 QStringLiteral("291"), QStringLiteral("United States"),
                                 QStringLiteral("NA"),  {}};
            return info;
        };
    }
};

class CountryFillTest : public ::testing::Test
{
protected:
    void Open(const QString& folder)
    {
        FForm.reset();
        FForm = std::make_unique<Tlogform>(folder, std::make_unique<TFakeLogDialogs>(FScript));
    }
    QPushButton* FillButton() const
    {
        return FForm->findChild<QPushButton*>(QStringLiteral("FillCountriesButton"));
    }

    QTemporaryDir FDir;
    TDialogScript FScript;
    TFakeCountries FCountries;
    std::unique_ptr<Tlogform> FForm;
};

} // namespace

TEST(CountryFill, FillsOnlyEmptyColumnsAndCountsWhatItDid)
{
    std::vector<TLogRow> rows(3);
    rows[0][int(TLogField::CallSign)] = QStringLiteral("DL1ABC");
    rows[1][int(TLogField::CallSign)] = QStringLiteral("W1AW");
    rows[1][int(TLogField::DXCC)] = QStringLiteral(" 110 "); // the user's value stays
    rows[2][int(TLogField::CallSign)] = QStringLiteral("Q1ABC");
    TFakeCountries countries;
    const TCountryFillPlan plan = PlanCountryFill(rows, countries.Source());
    EXPECT_EQ(plan.Filled, 2);
    EXPECT_EQ(plan.Unknown, 1);
    EXPECT_EQ(plan.Complete, 0);
    EXPECT_EQ(FieldOf(plan.Rows[0], TLogField::DXCC), u"230");
    EXPECT_EQ(FieldOf(plan.Rows[1], TLogField::CQZ), u"5");
    EXPECT_EQ(FieldOf(plan.Rows[1], TLogField::DXCC), u" 110 ");
    EXPECT_EQ(FieldOf(plan.Rows[2], TLogField::DXCC), u"");
    EXPECT_EQ(FieldOf(rows[0], TLogField::DXCC), u""); // the log itself is not touched
}

TEST_F(CountryFillTest, FillsTheLogAfterOneQuestionInOneWrite)
{
    WriteAll(FDir.filePath("logbuch.csv"), kLog);
    Open(FDir.path());
    ASSERT_NE(FillButton(), nullptr);
    EXPECT_FALSE(FillButton()->isEnabled()); // nothing knows the countries yet
    FForm->SetCallInfoSource(FCountries.Source());
    ASSERT_TRUE(FillButton()->isEnabled());
    const auto changed = Record(FForm->Table(), &TLogTable::PostedRowsChanged);

    FScript.Yes = false;
    FillButton()->click();
    ASSERT_EQ(FScript.Questions.size(), 1);
    EXPECT_EQ(FScript.Questions[0],
              QStringLiteral("QSOs im Logbuch: 4\n"
                             "CQZ, ITUZ oder DXCC werden ergänzt: 2\n"
                             "Rufzeichen ohne bekanntes Land, bleiben leer: 1\n"
                             "Schon vollständig, bleiben unverändert: 1\n\n"
                             "Sollen die fehlenden Werte jetzt eingetragen werden?"));
    EXPECT_EQ(ReadAll(FDir.filePath("logbuch.csv")), kLog);
    EXPECT_EQ(changed->size(), 0u);
    // Each row with a gap was asked about once, with its band and mode; the complete one not.
    EXPECT_EQ(FCountries.Asked, (QStringList{"DL1ABC 20 M SSB", "W1AW 20 M CW", "Q1ABC 40 M CW"}));

    FScript.Yes = true;
    FillButton()->click();
    EXPECT_EQ(ReadAll(FDir.filePath("logbuch.csv")),
              kHeader +
                  "DL1ABC;01.05.2026;10:00:00;10:01:00;20 M;14.2;SSB;59;59;;;14;28;230;;;;\r\n"
                  "W1AW;02.05.2026;11:00:00;11:01:00;20 M;14.2;CW;599;599;;;4;8;291;;;;\r\n"
                  "OK1XY;03.05.2026;12:00:00;12:01:00;40 M;7.1;CW;599;599;;;15;28;503;;;;\r\n"
                  "Q1ABC;04.05.2026;13:00:00;13:01:00;40 M;7.1;CW;599;599;;;;;;;;;\r\n");
    EXPECT_FALSE(FForm->Table().Modified());
    ASSERT_EQ(changed->size(), 1u);
    EXPECT_EQ((*changed)[0], std::make_pair(0, 4));

    // Nothing left to fill: said so, no question.
    FillButton()->click();
    EXPECT_EQ(FScript.Questions.size(), 2);
    ASSERT_EQ(FScript.Messages.size(), 1);
    EXPECT_TRUE(FScript.Messages[0].endsWith(u"Es gibt nichts nachzutragen."));
}

TEST_F(CountryFillTest, AFailedWriteLeavesLogAndFileAsTheyWere)
{
    test::TSmallDisk disk("64k");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    WriteAll(disk.FilePath("logbuch.csv"), kLog);
    Open(disk.Path());
    FForm->SetCallInfoSource(FCountries.Source());
    disk.Fill();
    FillButton()->click();
    ASSERT_EQ(FScript.Messages.size(), 1);
    EXPECT_TRUE(FScript.Messages[0].startsWith(QStringLiteral("Unable to write to csv file")));
    EXPECT_EQ(FieldOf(FForm->Table().Rows()[0], TLogField::DXCC), u"");
    EXPECT_EQ(ReadAll(disk.FilePath("logbuch.csv")), kLog);
    FForm.reset();
}

TEST(CountryFill, AdifImportFillsWhatARecordLacks)
{
    const std::optional<TAdifData> data = ReadAdif(
        "<EOH>\r\n"
        "<CALL:6>DL1ABC<QSO_DATE:8>20260501<TIME_ON:4>1000<BAND:3>20m<MODE:3>SSB<EOR>\r\n"
        "<CALL:4>W1AW<QSO_DATE:8>20260502<TIME_ON:4>1100<BAND:3>20m<MODE:2>CW<DXCC:3>110<EOR>\r\n"
        "<CALL:5>Q1ABC<QSO_DATE:8>20260503<TIME_ON:4>1200<BAND:3>40m<MODE:2>CW<EOR>\r\n");
    ASSERT_TRUE(data);
    TFakeCountries countries;
    const std::optional<TAdifImportPlan> plan = PlanAdifImport(*data, {}, {}, countries.Source());
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->Rows.size(), 3u);
    EXPECT_EQ(FieldOf(plan->Rows[0], TLogField::CQZ), u"14");
    EXPECT_EQ(FieldOf(plan->Rows[0], TLogField::DXCC), u"230");
    EXPECT_EQ(FieldOf(plan->Rows[1], TLogField::CQZ), u"5");
    EXPECT_EQ(FieldOf(plan->Rows[1], TLogField::DXCC), u"110"); // the file's value stays
    EXPECT_EQ(FieldOf(plan->Rows[2], TLogField::DXCC), u"");
    EXPECT_EQ(plan->CountriesFilled, 2);
    EXPECT_TRUE(AdifImportSummary(*plan, QStringLiteral("x.adi"))
                    .contains(u"CQZ, ITUZ oder DXCC aus der Länderdatei ergänzt: 2"));
    // Without a source nothing is filled.
    EXPECT_EQ(FieldOf(PlanAdifImport(*data, {})->Rows[0], TLogField::DXCC), u"");
}

TEST(LogTablePostedRows, ReportsRowsAsTheyArePostedNotWhileTyped)
{
    QTemporaryDir dir;
    TLogTable table;
    table.Open(dir.filePath(QStringLiteral("logbuch.csv")));
    const auto inserted = Record(table, &TLogTable::PostedRowsInserted);
    const auto removed = Record(table, &TLogTable::PostedRowsRemoved);
    const auto changed = Record(table, &TLogTable::PostedRowsChanged);
    // Before a change the log still holds what it had.
    QStringList before;
    QObject::connect(&table, &TLogTable::PostedRowsAboutToChange, [&](int first, int) {
        before << FieldOf(table.Rows()[std::size_t(first)], TLogField::CallSign);
    });
    QObject::connect(&table, &TLogTable::PostedRowsAboutToBeRemoved, [&](int first, int) {
        before << FieldOf(table.Rows()[std::size_t(first)], TLogField::CallSign);
    });

    table.Insert();
    table.SetField(TLogField::CallSign, QStringLiteral("DL1ABC"));
    EXPECT_EQ(inserted->size(), 0u);
    table.Cancel();
    table.Insert();
    table.SetField(TLogField::CallSign, QStringLiteral("DL1ABC"));
    table.Post();
    ASSERT_EQ(inserted->size(), 1u);
    EXPECT_EQ((*inserted)[0], std::make_pair(0, 1));

    table.Edit();
    table.SetField(TLogField::CallSign, QStringLiteral("DL2ABC"));
    EXPECT_EQ(changed->size(), 0u);
    table.Post();
    ASSERT_EQ(changed->size(), 1u);
    EXPECT_EQ((*changed)[0], std::make_pair(0, 1));

    table.Append(std::vector<TLogRow>(3));
    ASSERT_EQ(inserted->size(), 2u);
    EXPECT_EQ((*inserted)[1], std::make_pair(1, 3));

    table.SetRecNo(2);
    table.Delete();
    ASSERT_EQ(removed->size(), 1u);
    EXPECT_EQ((*removed)[0], std::make_pair(2, 1));
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(before, (QStringList{"DL1ABC", ""}));
}

} // namespace quendra::logbook
