#include "logbook/AdifExport.h"
#include "logbook/RegionalDateTime.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFiles.h"

namespace quendra::logbook {
using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

const QByteArray kHead("\xEF\xBB\xBF<ADIF_VER:4>1.00\r\n<PROGRAMID:6>Kestra\r\n"
                       "<PROGRAMVERSION:3>1.0\r\n<EOH>\r\n");

TLogRow Qso(const QString& call, const QString& date, const QString& on, const QString& off,
            const QString& freq = QStringLiteral("14.205"), const QString& rstSent = "59")
{
    TLogRow row;
    row[static_cast<int>(TLogField::CallSign)] = call;
    row[static_cast<int>(TLogField::QSODate)] = date;
    row[static_cast<int>(TLogField::TimeOn)] = on;
    row[static_cast<int>(TLogField::TimeOff)] = off;
    row[static_cast<int>(TLogField::Band)] = QStringLiteral("20 M");
    row[static_cast<int>(TLogField::Freq)] = freq;
    row[static_cast<int>(TLogField::Mode)] = QStringLiteral("SSB");
    row[static_cast<int>(TLogField::RSTSent)] = rstSent;
    row[static_cast<int>(TLogField::RSTRcvd)] = QStringLiteral("57");
    return row;
}

class AdifExportTest : public ::testing::Test
{
protected:
    QString Path() const { return FDir.filePath(QStringLiteral("log.adif")); }
    QTemporaryDir FDir;
};

TEST_F(AdifExportTest, WritesHeaderAndOneRecordPerRowWithCharacterLengths)
{
    const std::vector<TLogRow> rows = {
        Qso("N0CALL", "14.12.2023", "14:30:00", "14:31:00"),
        Qso(QStringLiteral("DLÄ1"), "01.01.24", "09:05", "23:59:59", "", ""),
    };
    int position = -5;
    ExportAdif(Path(), rows, position);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(ReadAll(Path()),
              kHead + "<CALL:6>N0CALL<QSO_DATE:8>20231214<TIME_ON:6>143000<TIME_OFF:6>143100"
                      "<FREQ:6>14.205<MODE:3>SSB<RST_SENT:2>59<RST_RCVD:2>57<EOR>\r\n"
                      "<CALL:4>DL\xC3\x84"
                      "1<QSO_DATE:8>20240101<TIME_ON:6>090500<TIME_OFF:6>235959"
                      "<FREQ:0><MODE:3>SSB<RST_SENT:0><RST_RCVD:2>57<EOR>\r\n");
}

TEST(AdifRecord, FrequencyTypedWithTheGermanCommaIsWrittenWithAPoint)
{
    const struct
    {
        const char* Typed;
        const char* Written;
    } cases[] = {{"14,205", "<FREQ:6>14.205"},  {"14.205", "<FREQ:6>14.205"},
                 {"7,0", "<FREQ:3>7.0"},        {"Frequenz", "<FREQ:8>Frequenz"},
                 {"1.000,5", "<FREQ:7>1.000,5"}, {"", "<FREQ:0><"}};
    for (const auto& c : cases) {
        const QString line = AdifRecord(
            Qso("N0CALL", "20231214", "143000", "143100", QString::fromUtf8(c.Typed)));
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.Written))) << c.Typed << ": "
                                                                 << line.toStdString();
    }
}

TEST(AdifRecord, LengthsCountCharactersNotCodeUnits)
{
    // A character beyond the 16-bit range is one character, as an umlaut is.
    const QString line =
        AdifRecord(Qso(QStringLiteral("DL\U0001F600Ä"), "20231214", "143000", "143100"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("<CALL:4>DL\U0001F600Ä<QSO_DATE:8>")))
        << line.toStdString();
}

TEST_F(AdifExportTest, EmptyLogDeletesTheOldFileAndWritesNone)
{
    QFile old(Path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    int position = 0;
    ExportAdif(Path(), {}, position);
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_EQ(position, -1);
}

TEST_F(AdifExportTest, ABadDateOrTimeStopsTheExportKeepingTheRowsBeforeIt)
{
    const TLogRow good = Qso("A1A", "14.12.2023", "14:30:00", "14:31:00");
    struct TCase
    {
        TLogRow Bad;
        const char* Text;
    };
    const TCase cases[] = {
        {Qso("B", "", "14:30:00", "14:31:00"), ""},
        {Qso("B", "2023-13-14", "14:30:00", "14:31:00"), "2023-13-14"},
        // ADIF knows no year with a sign: "<QSO_DATE:9>-20260201" is refused by other programs.
        {Qso("B", "1.2.-2026", "14:30:00", "14:31:00"), "1.2.-2026"},
        {Qso("B", "14.12.2023", "25:00:00", "14:31:00"), "25:00:00"},
        {Qso("B", "14.12.2023", "14:30:00", "Rufzeichen"), "Rufzeichen"},
        // Several bad columns: the date is read first, then the start and the end time.
        {Qso("B", "14.13.2023", "x", "y"), "14.13.2023"},
        {Qso("B", "14.12.2023", "x", "y"), "x"},
    };
    for (const TCase& c : cases) {
        int position = -1;
        try {
            ExportAdif(Path(), {good, c.Bad, good}, position);
            ADD_FAILURE() << c.Text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("'") + c.Text + "' ist keine gültige Datums- und Uhrzeitangabe");
        }
        EXPECT_EQ(position, 1);
        EXPECT_EQ(ReadAll(Path()).count("<EOR>"), 1) << c.Text;
    }
    // Failing on the first row: the old file is gone and no new one is made.
    int position = -1;
    EXPECT_THROW(ExportAdif(Path(), {cases[0].Bad, good}, position), EConvertError);
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(AdifExportTest, AppendAdifRecordBuildsTheSameFileRecordByRecord)
{
    const std::vector<TLogRow> rows = {Qso("A1A", "14.12.2023", "14:30:00", "14:31:00"),
                                       Qso("B2B", "15.12.2023", "08:00:00", "08:01:00")};
    const QString appended = FDir.filePath(QStringLiteral("appended.adif"));
    for (TLogRow r : rows) {
        auto set = [&r](TLogField f, const QString& v) { r[static_cast<int>(f)] = v; };
        set(TLogField::QSODate, FormatQsoDate(StrToDate(FieldOf(r, TLogField::QSODate))));
        set(TLogField::TimeOn, FormatQsoTime(StrToTime(FieldOf(r, TLogField::TimeOn))));
        set(TLogField::TimeOff, FormatQsoTime(StrToTime(FieldOf(r, TLogField::TimeOff))));
        AppendAdifRecord(appended, r);
    }
    int position = 0;
    ExportAdif(Path(), rows, position);
    EXPECT_EQ(ReadAll(appended), ReadAll(Path()));

    // A file from elsewhere comes back with CR LF after every line.
    QFile other(appended);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<EOH>\n<CALL:1>X<EOR>");
    other.close();
    TLogRow onlyCall;
    onlyCall[static_cast<int>(TLogField::CallSign)] = QStringLiteral("Y");
    AppendAdifRecord(appended, onlyCall);
    EXPECT_EQ(ReadAll(appended),
              QByteArray("\xEF\xBB\xBF<EOH>\r\n<CALL:1>X<EOR>\r\n<CALL:1>Y<QSO_DATE:0><TIME_ON:0>"
                         "<TIME_OFF:0><FREQ:0><MODE:0><RST_SENT:0><RST_RCVD:0><EOR>\r\n"));
}

TEST_F(AdifExportTest, AnUnwritableTargetIsAFileError)
{
    int position = 0;
    const QString path = FDir.filePath(QStringLiteral("no/such/folder/log.adif"));
    EXPECT_THROW(ExportAdif(path, {Qso("A", "14.12.2023", "14:30:00", "14:31:00")}, position),
                 EAdifFileError);
}

TEST(AdifFileName, TypedNameWithoutExtensionGetsAdif)
{
    EXPECT_EQ(WithAdifExtension(QStringLiteral("/tmp/log")), QStringLiteral("/tmp/log.adif"));
    EXPECT_EQ(WithAdifExtension(QStringLiteral("/tmp/log.")), QStringLiteral("/tmp/log.adif"));
    EXPECT_EQ(WithAdifExtension(QStringLiteral("/tmp/log.adi")), QStringLiteral("/tmp/log.adi"));
    EXPECT_EQ(WithAdifExtension(QStringLiteral("/tmp/v1.2/log")),
              QStringLiteral("/tmp/v1.2/log.adif"));
}

} // namespace
} // namespace quendra::logbook
