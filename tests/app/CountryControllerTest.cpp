// The country file in use and the worked-before index following the log: posted rows, deletes,
// imports, a new log and changes that come while the index is being built.
#include "app/CountryController.h"
#include "logbook/LogTable.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quendra {
namespace {

using dxcc::TWorkedKind;
using logbook::TLogField;
using logbook::TLogRow;

TLogRow Row(const char* call, const char* date, const char* band, const char* mode,
            const char* dxcc = "")
{
    TLogRow row;
    row[int(TLogField::CallSign)] = QString::fromLatin1(call);
    row[int(TLogField::QSODate)] = QString::fromLatin1(date);
    row[int(TLogField::Band)] = QString::fromLatin1(band);
    row[int(TLogField::Mode)] = QString::fromLatin1(mode);
    row[int(TLogField::DXCC)] = QString::fromLatin1(dxcc);
    return row;
}

class CountryControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FTable.Open(FDir.filePath(QStringLiteral("logbuch.csv")));
        FController.SetLog(&FTable);
    }

    void Log(const TLogRow& row)
    {
        FTable.Insert();
        for (int i = 0; i < logbook::kLogFieldCount; ++i)
            FTable.SetField(TLogField(i), row[i]);
        FTable.Post();
    }

    TWorkedKind Kind(const char* call, const char* band = "20 M", const char* mode = "SSB")
    {
        const auto status = FController.Status(QString::fromLatin1(call), QString::fromLatin1(band),
                                               QString::fromLatin1(mode));
        EXPECT_TRUE(status.has_value()) << call;
        return status ? status->Kind : TWorkedKind::NoEntity;
    }

    QTemporaryDir FDir;
    logbook::TLogTable FTable;
    TCountryController FController;
};

} // namespace

TEST_F(CountryControllerTest, TheIndexFollowsLogEditDeleteAndImportAtOnce)
{
    FController.UseFile({});
    FController.WaitForIndex();
    EXPECT_EQ(FController.File()->FileName(), TCountryController::DefaultFileName());
    EXPECT_EQ(Kind("DL1ABC"), TWorkedKind::NewCountry);

    Log(Row("DL1ABC", "01.05.2026", "20 M", "SSB"));
    EXPECT_EQ(Kind("DK7XY"), TWorkedKind::Worked);
    EXPECT_EQ(FController.Status(u"DL1ABC", u"20 M", u"SSB")->CallLastDate, QDate(2026, 5, 1));

    // An edit moves the QSO to another entity.
    FTable.Edit();
    FTable.SetField(TLogField::CallSign, QStringLiteral("OK1ABC"));
    EXPECT_EQ(Kind("DK7XY"), TWorkedKind::Worked); // not until it is posted
    FTable.Post();
    EXPECT_EQ(Kind("DK7XY"), TWorkedKind::NewCountry);
    EXPECT_EQ(Kind("OK2XY"), TWorkedKind::Worked);

    FTable.Delete();
    EXPECT_EQ(Kind("OK2XY"), TWorkedKind::NewCountry);

    FTable.Append({Row("W1AW", "02.05.2026", "40 M", "CW"), Row("IT9ABC", "", "40 M", "CW")});
    EXPECT_EQ(Kind("K1ABC", "40 M", "CW"), TWorkedKind::Worked);
    EXPECT_EQ(Kind("I1ABC", "40 M", "CW"), TWorkedKind::Worked);
    EXPECT_EQ(Kind("I1ABC", "40 M", "SSB"), TWorkedKind::NewMode);
}

TEST_F(CountryControllerTest, ABigImportAndChangesWhileBuildingAllCount)
{
    FController.UseFile({});
    FController.WaitForIndex();
    std::vector<TLogRow> imported;
    for (int i = 0; i < 3000; ++i)
        imported.push_back(Row("DL1ABC", "01.05.2026", "20 M", "SSB"));
    imported.push_back(Row("W1AW", "01.05.2026", "20 M", "SSB", "110")); // its number counts
    FTable.Append(imported);
    // Counted on the builder's thread: no status until it is there, changes meanwhile kept.
    EXPECT_FALSE(FController.IndexReady());
    EXPECT_FALSE(FController.Status(u"DK7XY", u"20 M", u"SSB").has_value());
    Log(Row("JA1XYZ", "03.05.2026", "15 M", "CW"));
    FTable.SetRecNo(1);
    FTable.Delete(); // one of the German QSOs
    FController.WaitForIndex();
    EXPECT_EQ(Kind("JA2ABC", "15 M", "CW"), TWorkedKind::Worked);
    EXPECT_EQ(Kind("KH6ABC"), TWorkedKind::Worked); // Hawaii, 110, from the row's own number
    EXPECT_EQ(Kind("K1ABC"), TWorkedKind::NewCountry);
    EXPECT_EQ(FController.Status(u"DL1ABC", u"20 M", u"SSB")->CallQsos, 2999);

    // The whole log given new values in one go ("Länder nachtragen") is counted anew.
    std::vector<TLogRow> rows = FTable.Rows();
    for (TLogRow& row : rows)
        if (row[int(TLogField::CallSign)] == u"DL1ABC")
            row[int(TLogField::DXCC)] = QStringLiteral("291");
    FTable.ReplaceRows(rows);
    FController.WaitForIndex();
    EXPECT_EQ(Kind("DK7XY"), TWorkedKind::NewCountry);
    EXPECT_EQ(Kind("K1ABC"), TWorkedKind::Worked);
}

TEST_F(CountryControllerTest, ABadFileKeepsTheOneInUse)
{
    FController.UseFile({});
    FController.WaitForIndex();
    const auto inUse = FController.File();
    const QString bad = FDir.filePath(QStringLiteral("cty.csv"));
    test::WriteAll(bad, "DL,Germany,230,EU,14,28,51.00,-10.00,-1.0,DL;\nkaputt\n");
    try {
        FController.UseFile(bad);
        ADD_FAILURE() << "accepted";
    } catch (const dxcc::ECountryFileError& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(u"(Zeile 2:")) << e.what();
    }
    EXPECT_EQ(FController.File(), inUse);
    EXPECT_TRUE(FController.ChosenFile().isEmpty());
    EXPECT_TRUE(FController.IndexReady());

    // A good one of the user's replaces it and the index is counted with it.
    test::WriteAll(bad, "DL,Germany,230,EU,14,28,51.00,-10.00,-1.0,DL DK;\n");
    Log(Row("W1AW", "01.05.2026", "20 M", "SSB"));
    FController.UseFile(bad);
    FController.WaitForIndex();
    EXPECT_EQ(FController.ChosenFile(), bad);
    EXPECT_FALSE(FController.Resolve(u"W1AW"));
    EXPECT_EQ(Kind("W1AW"), TWorkedKind::NoEntity);
    EXPECT_EQ(FController.Status(u"W1AW", u"20 M", u"SSB")->CallQsos, 1);
}

TEST_F(CountryControllerTest, AnswersTheLogbooksQuestion)
{
    const logbook::TCallInfoSource source = FController.CallInfoSource();
    EXPECT_FALSE(source(QStringLiteral("DL1ABC"), {}, {})); // no file yet
    FController.UseFile({});
    FController.WaitForIndex();
    Log(Row("IT9XYZ", "01.05.2026", "20 M", "SSB"));

    const auto sicily =
        source(QStringLiteral("it9abc"), QStringLiteral("20 M"), QStringLiteral("SSB"));
    ASSERT_TRUE(sicily);
    EXPECT_EQ(sicily->Cqz, u"15");
    EXPECT_EQ(sicily->Ituz, u"28");
    EXPECT_EQ(sicily->Dxcc, u"248");
    EXPECT_EQ(sicily->EntityName, u"Italy (Sicily)");
    EXPECT_EQ(sicily->Continent, u"EU");
    EXPECT_EQ(sicily->Status, u"schon gearbeitet");
    EXPECT_EQ(
        source(QStringLiteral("DL1ABC"), QStringLiteral("20 M"), QStringLiteral("SSB"))->Status,
        u"Neues Land");
    EXPECT_FALSE(source(QStringLiteral("DL1ABC/MM"), {}, {}));
    EXPECT_FALSE(source(QStringLiteral("Q1ABC"), {}, {}));
}

} // namespace quendra
