#include "logbook/AdifImport.h"
#include "logbook/AdifFields.h"
#include "logbook/AdifFullExport.h"
#include "logbook/AdifReader.h"
#include "logbook/LogText.h"
#include "logbook/LogTable.h"
#include "logbook/RegionalDateTime.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <initializer_list>
#include <utility>

namespace quendra::logbook {
using quendra::test::ReadAll;

namespace {

using TCells = std::initializer_list<std::pair<TLogField, const char*>>;

TLogRow Row(TCells cells)
{
    TLogRow row;
    for (const auto& [field, value] : cells)
        row[static_cast<int>(field)] = QString::fromUtf8(value);
    return row;
}

// The columns a user sees; the further fields are compared through the export.
std::string Show(const TLogRow& row)
{
    QStringList cells;
    for (const TLogColumn& column : kLogColumns)
        if (column.Field != TLogField::Adif && !FieldOf(row, column.Field).isEmpty())
            cells << QStringLiteral("%1=%2").arg(QLatin1StringView(column.CsvName),
                                                 FieldOf(row, column.Field));
    return cells.join(QStringLiteral(" | ")).toStdString();
}

void ExpectRows(const std::vector<TLogRow>& actual, const std::vector<TLogRow>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(Show(actual[i]), Show(expected[i])) << "row " << i;
}

TAdifImportPlan Plan(const QByteArray& bytes, const std::vector<TLogRow>& log = {})
{
    const std::optional<TAdifData> data = ReadAdif(bytes);
    EXPECT_TRUE(data);
    const std::optional<TAdifImportPlan> plan = PlanAdifImport(*data, log);
    EXPECT_TRUE(plan);
    return *plan;
}

QByteArray Fixture(const char* name)
{
    return ReadAll(QStringLiteral(QUENDRA_FIXTURES "/adif/") + QString::fromLatin1(name));
}

using F = TLogField;

} // namespace

// What a strict ADIF 3.1 reader would refuse in a tagged file: bytes beyond ASCII, a length that
// does not end at a tag, a value with characters outside printable ASCII (line breaks only in
// multi-line fields), an _INTL field, an undeclared name, a record without <EOR>.
QStringList StrictAdiProblems(const QByteArray& file)
{
    QStringList problems;
    for (const char c : file)
        if (static_cast<unsigned char>(c) > 0x7E ||
            (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n')) {
            problems << QStringLiteral("byte %1").arg(static_cast<unsigned char>(c));
            break;
        }
    QStringList declared;
    qsizetype pos = file.indexOf('<');
    if (pos <= 0)
        problems << QStringLiteral("no header text");
    bool inHeader = true;
    bool open = false;
    while (pos >= 0 && pos < file.size()) {
        const qsizetype close = file.indexOf('>', pos);
        if (close < 0) {
            problems << QStringLiteral("tag without end");
            break;
        }
        const QList<QByteArray> parts = file.mid(pos + 1, close - pos - 1).split(':');
        const QString name = QString::fromLatin1(parts[0]).toUpper();
        qsizetype next = close + 1;
        if (parts.size() == 1) {
            if (name == u"EOH")
                inHeader = false;
            else if (name == u"EOR" && !inHeader)
                open = false;
            else
                problems << QStringLiteral("tag %1").arg(name);
        } else {
            bool ok = false;
            const int length = parts[1].toInt(&ok);
            const QByteArray value = file.mid(close + 1, length);
            next = close + 1 + length;
            if (!ok || value.size() != length)
                problems << QStringLiteral("length of %1").arg(name);
            for (const char c : value)
                if ((c < 0x20 || c > 0x7E) && !((c == '\r' || c == '\n') && IsMultilineField(name)))
                    problems << QStringLiteral("character %1 in %2").arg(int(c)).arg(name);
            if (inHeader) {
                if (name.startsWith(u"USERDEF"))
                    declared << QString::fromLatin1(value).toUpper();
                else if (!QStringList{"ADIF_VER", "PROGRAMID", "PROGRAMVERSION",
                                      "CREATED_TIMESTAMP"}
                              .contains(name))
                    problems << QStringLiteral("header field %1").arg(name);
            } else {
                open = true;
                if (!PlainOfIntl(name).isEmpty())
                    problems << QStringLiteral("%1 in a tagged file").arg(name);
                else if (!IsAdifFieldName(name) && !IsApplicationField(name) &&
                         !declared.contains(name))
                    problems << QStringLiteral("undeclared %1").arg(name);
            }
            const qsizetype blank = next;
            next = file.indexOf('<', next);
            if (next > blank && !file.mid(blank, next - blank).trimmed().isEmpty())
                problems << QStringLiteral("text after %1").arg(name);
            pos = next;
            continue;
        }
        pos = file.indexOf('<', next);
    }
    if (open)
        problems << QStringLiteral("record without <EOR>");
    return problems;
}

// Files in the styles other loggers write, each with the rows it must give.
TEST(AdifImportTest, CorpusGivesItsRows)
{
    struct TCase
    {
        const char* File;
        TAdifText Text;
        std::vector<TLogRow> Rows;
    };
    const std::vector<TCase> cases = {
        {"current-logger.adi",
         TAdifText::Utf8Bytes,
         {Row({{F::CallSign, "DL1ABC"},
               {F::QSODate, "14.12.2023"},
               {F::TimeOn, "14:30:00"},
               {F::TimeOff, "14:35:12"},
               {F::Band, "20 M"},
               {F::Freq, "14.205"},
               {F::Mode, "USB"},
               {F::RSTSent, "59"},
               {F::RSTRcvd, "57"},
               {F::Name, "Jürgen"},
               {F::QTH, "München"},
               {F::CQZ, "14"},
               {F::ITUZ, "28"},
               {F::DXCC, "230"},
               {F::GridLocator, "JN58td"},
               {F::Comment, "Tnx; 73 \"QSL\" via Büro"},
               {F::QSLSent, "Y"},
               {F::QSLRcvd, "N"}}),
          // No BAND: the band table's name for the frequency; no TIME_OFF: the start.
          Row({{F::CallSign, "JA1XYZ"},
               {F::QSODate, "01.01.2024"},
               {F::TimeOn, "00:05:01"},
               {F::TimeOff, "00:05:01"},
               {F::Band, "40 M"},
               {F::Freq, "7.074"},
               {F::Mode, "FT8"},
               {F::RSTSent, "-10"},
               {F::RSTRcvd, "-12"},
               {F::GridLocator, "PM95"}})}},
        {"old-logger.adi",
         TAdifText::Windows1252,
         {Row({{F::CallSign, "G3ABC"},
               {F::QSODate, "03.06.1999"},
               {F::TimeOn, "18:05:00"},
               {F::TimeOff, "18:05:00"},
               {F::Band, "80 M"},
               {F::Mode, "CW"},
               {F::RSTSent, "599"},
               {F::RSTRcvd, "579"},
               {F::QTH, "Köln"}}),
          Row({{F::CallSign, "OE3XYZ"},
               {F::QSODate, "04.07.2005"},
               {F::TimeOn, "09:30:00"},
               {F::TimeOff, "09:45:00"},
               {F::Band, "70 cm"},
               {F::Mode, "FM"},
               {F::Name, "Grüß Gott"}})}},
        {"character-lengths.adi",
         TAdifText::Utf8Characters,
         {Row({{F::CallSign, "DF2XYZ"},
               {F::QSODate, "15.03.2022"},
               {F::TimeOn, "10:15:00"},
               {F::TimeOff, "10:20:00"},
               {F::Band, "2 M"},
               {F::Freq, "144.300"},
               {F::Mode, "SSB"},
               {F::Name, "Müller"},
               {F::QTH, "Görlitz/Öst"}})}},
        {"xml-logger.adx",
         TAdifText::Xml,
         {Row({{F::CallSign, "HB9XYZ"},
               {F::QSODate, "06.06.2021"},
               {F::TimeOn, "12:00:00"},
               {F::TimeOff, "12:00:00"},
               {F::Band, "2 M"},
               {F::Mode, "FT4"},
               {F::QTH, "Zürich"},
               {F::Comment, "a <b> & c"}}),
          Row({{F::CallSign, "F5ABC"},
               {F::QSODate, "07.06.2021"},
               {F::TimeOn, "08:30:00"},
               {F::TimeOff, "08:30:00"},
               {F::Band, "80 M"},
               {F::Freq, "3.650"},
               {F::Mode, "SSB"}})}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TAdifImportPlan plan = Plan(Fixture(c.File));
        EXPECT_EQ(plan.Text, c.Text);
        EXPECT_EQ(plan.Read, int(c.Rows.size()));
        EXPECT_TRUE(plan.Refused.empty());
        ExpectRows(plan.Rows, c.Rows);
    }
}

TEST(AdifImportTest, FieldsWithoutAColumnAreCountedByName)
{
    const TAdifImportPlan current = Plan(Fixture("current-logger.adi"));
    EXPECT_EQ(current.FieldsWithoutColumn,
              (std::map<QString, int>{{"APP_LOGX_RIG", 1}, {"OPERATOR", 2}}));
    const TAdifImportPlan xml = Plan(Fixture("xml-logger.adx"));
    EXPECT_EQ(xml.FieldsWithoutColumn, (std::map<QString, int>{{"APP_MYLOG_RIG", 1}, {"EPC", 1}}));
    const QString summary = AdifImportSummary(current, QStringLiteral("/tmp/current-logger.adi"));
    EXPECT_TRUE(summary.contains(QStringLiteral("Gelesene QSOs: 2")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Neu in das Logbuch: 2")));
    EXPECT_TRUE(summary.contains(QStringLiteral("APP_LOGX_RIG (1), OPERATOR (2)")));
    EXPECT_TRUE(summary.contains(QStringLiteral("UTF-8, Feldlängen in Bytes")));
}

TEST(AdifImportTest, RecordsThatAreNoQsoAreRefusedWithTheirReason)
{
    const struct
    {
        const char* Record;
        const char* Reason; // nullptr: taken
    } cases[] = {
        {"<QSO_DATE:8>20231214<TIME_ON:4>1430<MODE:2>CW", "kein Rufzeichen"},
        {"<CALL:1> <QSO_DATE:8>20231214<TIME_ON:4>1430", "kein Rufzeichen"},
        {"<CALL:5>K1ABC<TIME_ON:4>1430", "kein Datum (QSO_DATE)"},
        {"<CALL:5>K1ABC<QSO_DATE:8>20231332<TIME_ON:4>1430",
         "'20231332' ist kein Datum (QSO_DATE)"},
        {"<CALL:5>K1ABC<QSO_DATE:10>2023-12-14<TIME_ON:4>1430",
         "'2023-12-14' ist kein Datum (QSO_DATE)"},
        {"<CALL:5>K1ABC<QSO_DATE:8>20231214", "keine Startzeit (TIME_ON)"},
        {"<CALL:5>K1ABC<QSO_DATE:8>20231214<TIME_ON:4>2460", "'2460' ist keine Uhrzeit (TIME_ON)"},
        {"<CALL:5>K1ABC<QSO_DATE:8>20231214<TIME_ON:2>14", "'14' ist keine Uhrzeit (TIME_ON)"},
        {"<CALL:5>K1ABC<QSO_DATE:8>20231214<TIME_ON:4>1430<TIME_OFF:5>14:31",
         "'14:31' ist keine Uhrzeit (TIME_OFF)"},
        {"<CALL:5>K1ABC<QSO_DATE:8>20240229<TIME_ON:6>235959", nullptr},
    };
    QByteArray file("header\r\n<EOH>\r\n");
    for (const auto& c : cases)
        file.append(c.Record).append("<EOR>\r\n");
    const TAdifImportPlan plan = Plan(file);
    EXPECT_EQ(plan.Read, int(std::size(cases)));
    std::vector<std::pair<int, QString>> expected, actual;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].Reason)
            expected.emplace_back(int(i) + 1, QString::fromUtf8(cases[i].Reason));
    for (const TAdifRefusal& r : plan.Refused)
        actual.emplace_back(r.Record, r.Reason);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(plan.Rows.size(), 1u);
    const QString summary = AdifImportSummary(plan, QStringLiteral("x.adi"));
    EXPECT_TRUE(summary.contains(QStringLiteral("QSO 7: '2460' ist keine Uhrzeit (TIME_ON)")));
}

TEST(AdifImportTest, QsosAlreadyInTheLogAreLeftOut)
{
    const std::vector<TLogRow> log = {
        Row({{F::CallSign, "DL1ABC"},
             {F::QSODate, "14.12.2023"},
             {F::TimeOn, "14:30:00"},
             {F::Band, "20 M"},
             {F::Mode, "SSB"}}),
        Row({{F::CallSign, "G4XYZ"},
             {F::QSODate, "31.12.2023"},
             {F::TimeOn, "23:59:30"},
             {F::Band, "40 M"},
             {F::Mode, "CW"}}),
        // Unreadable start: nobody's duplicate.
        Row({{F::CallSign, "DL1ABC"}, {F::QSODate, ""}, {F::Band, "20 M"}, {F::Mode, "SSB"}}),
    };
    const struct
    {
        const char* Record;
        bool Duplicate;
    } cases[] = {
        {"<CALL:6>DL1ABC<QSO_DATE:8>20231214<TIME_ON:6>143200<BAND:3>20m<MODE:3>SSB", true},
        {"<CALL:6>DL1ABC<QSO_DATE:8>20231214<TIME_ON:6>142800<BAND:3>20m<MODE:3>SSB", true},
        {"<CALL:6>DL1ABC<QSO_DATE:8>20231214<TIME_ON:6>143201<BAND:3>20m<MODE:3>SSB", false},
        {"<CALL:6>dl1abc<QSO_DATE:8>20231214<TIME_ON:4>1431<FREQ:6>14.250<MODE:3>SSB", true},
        {"<CALL:6>DL1ABC<QSO_DATE:8>20231214<TIME_ON:4>1430<BAND:3>20m<MODE:3>SSB<SUBMODE:3>USB",
         true},
        {"<CALL:6>DL1ABC<QSO_DATE:8>20231214<TIME_ON:4>1430<BAND:3>40m<MODE:3>SSB", false},
        {"<CALL:6>DL1ABC<QSO_DATE:8>20231214<TIME_ON:4>1430<BAND:3>20m<MODE:2>CW", false},
        {"<CALL:6>DL1ABC<QSO_DATE:8>20231215<TIME_ON:4>1430<BAND:3>20m<MODE:3>SSB", false},
        {"<CALL:5>G4XYZ<QSO_DATE:8>20240101<TIME_ON:6>000100<BAND:3>40m<MODE:2>CW", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Record);
        const TAdifImportPlan plan = Plan(QByteArray(c.Record) + "<EOR>", log);
        EXPECT_EQ(plan.Duplicates, c.Duplicate ? 1 : 0);
        EXPECT_EQ(plan.Rows.size(), c.Duplicate ? 0u : 1u);
    }
}

TEST(AdifImportTest, LengthsAndBrokenTagsInTheWild)
{
    // A value longer than a column of the file shows is kept whole; a "<" in free text and a tag
    // cut off at the end of the file do not end the reading.
    const QByteArray longComment(100, 'x');
    const QByteArray file = "Log with a < in its header\r\n<EOH>"
                            "<CALL:5>K1ABC<QSO_DATE:8>20231214<TIME_ON:4>1430<COMMENT:100>" +
                            longComment +
                            "<EOR> 5 < 6 <eor>"
                            "<CALL:5>K2ABC<QSO_DATE:8>20231214<TIME_ON:4>1430<NAME:20>Jo";
    const TAdifImportPlan plan = Plan(file);
    ASSERT_EQ(plan.Rows.size(), 2u);
    EXPECT_EQ(FieldOf(plan.Rows[0], F::Comment), QString(100, u'x'));
    EXPECT_EQ(FieldOf(plan.Rows[1], F::Name), QStringLiteral("Jo"));
}

// A length that runs past the next tag used to swallow the rest of the file.
TEST(AdifImportTest, ALengthPastTheNextTagRefusesOnlyThatField)
{
    const QByteArray file = "<EOH>"
                            "<CALL:5>K1ABC<QSO_DATE:8>20231214<TIME_ON:4>1430<EOR>\r\n"
                            "<CALL:99999999>K2ABC<QSO_DATE:8>20231214<TIME_ON:4>1431<EOR>\r\n"
                            "<CALL:5>K3ABC<NAME:10>Jo<QTH:4>Wien<QSO_DATE:8>20231214"
                            "<TIME_ON:4>1432<EOR>\r\n"
                            "<CALL:5>K4ABC<QSO_DATE:8>20231214<TIME_ON:4>1433<COMMENT:30>x<eor>\r\n"
                            "<CALL:5>K5ABC<QSO_DATE:8>20231214<TIME_ON:4>1434<EOR>\r\n";
    const TAdifImportPlan plan = Plan(file);
    QStringList calls;
    for (const TLogRow& row : plan.Rows)
        calls << FieldOf(row, F::CallSign);
    EXPECT_EQ(calls, (QStringList{"K1ABC", "K3ABC", "K4ABC", "K5ABC"}));
    ASSERT_EQ(plan.Refused.size(), 1u);
    EXPECT_EQ(plan.Refused[0].Record, 2);
    ASSERT_EQ(plan.Broken.size(), 3u);
    EXPECT_EQ(plan.Broken[0].Record, 2);
    EXPECT_EQ(plan.Broken[0].Name, QStringLiteral("CALL"));
    EXPECT_EQ(plan.Broken[1].Name, QStringLiteral("NAME"));
    EXPECT_EQ(plan.Broken[2].Name, QStringLiteral("COMMENT"));
    EXPECT_EQ(FieldOf(plan.Rows[1], F::QTH), QStringLiteral("Wien"));
    EXPECT_EQ(FieldOf(plan.Rows[1], F::Name), QString());
    EXPECT_TRUE(AdifImportSummary(plan, QStringLiteral("x.adi"))
                    .contains(QStringLiteral("QSO 2: CALL, QSO 3: NAME, QSO 4: COMMENT")));
}

// NUL, ESC and the like never reach the log file; line breaks of multi-line values stay.
TEST(AdifImportTest, ControlCharactersAreRemovedBeforeTheLogFile)
{
    const QByteArray file("<CALL:6>K1\x00" "ABC<QSO_DATE:8>20231214<TIME_ON:4>1430"
                          "<NAME:8>Jo\x1bh\tn\x7fn<COMMENT:6>a\r\nb\x01" "c<EOR>",
                          86);
    const TAdifImportPlan plan = Plan(file);
    ASSERT_EQ(plan.Rows.size(), 1u) << AdifImportSummary(plan, "x").toStdString();
    EXPECT_EQ(FieldOf(plan.Rows[0], F::CallSign), QStringLiteral("K1ABC"));
    EXPECT_EQ(FieldOf(plan.Rows[0], F::Name), QStringLiteral("Joh nn"));
    EXPECT_EQ(FieldOf(plan.Rows[0], F::Comment), QStringLiteral("a\r\nbc"));
    EXPECT_EQ(plan.Cleaned, 3);
    QTemporaryDir dir;
    TLogTable table;
    table.Open(dir.filePath(QStringLiteral("logbuch.csv")));
    TLogRow typed = plan.Rows[0];
    typed[static_cast<int>(F::QTH)] = QString::fromLatin1("Wi\0en\x1b", 6);
    table.Append({typed});
    table.Insert();
    table.SetField(F::CallSign, QString::fromLatin1("DL\x00" "1X\x9b", 6));
    table.Post();
    const QByteArray written = ReadAll(table.FileName());
    for (const char c : written)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') ||
                     c == '\x7f')
            << int(c);
    EXPECT_TRUE(written.contains("\r\nDL1X;"));
}

TEST(AdifImportTest, ReadingStopsWhenAskedTo)
{
    int calls = 0;
    EXPECT_FALSE(ReadAdif(Fixture("current-logger.adi"), [&](qint64, qint64) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
    const std::optional<TAdifData> data = ReadAdif(Fixture("current-logger.adi"));
    ASSERT_TRUE(data);
    EXPECT_FALSE(PlanAdifImport(*data, {}, [](qint64, qint64) { return false; }));
}

TEST(AdifImportTest, BrokenXmlIsReportedNotHalfRead)
{
    EXPECT_THROW(ReadAdif("<?xml version=\"1.0\"?><ADX><RECORDS><RECORD><CALL>K1ABC</RECORD>"),
                 EAdifReadError);
}

// The complete export read back gives the same rows, however awkward their values.
TEST(AdifFullExportTest, ExportThenImportGivesTheSameRows)
{
    const QString longComment =
        QStringLiteral("Sehr langer Kommentar über Funkbetrieb; \"Zitat\", <EOR> und Ümläute: ") +
        QString(80, u'ä');
    const std::vector<TLogRow> rows = {
        Row({{F::CallSign, "DL1ABC"},
             {F::QSODate, "14.12.2023"},
             {F::TimeOn, "14:30:00"},
             {F::TimeOff, "14:31:00"},
             {F::Band, "20 M"},
             {F::Freq, "14.205"},
             {F::Mode, "SSB"},
             {F::RSTSent, "59"},
             {F::RSTRcvd, "57"},
             {F::Name, "Jürgen Öß"},
             {F::QTH, "Bad Münstereifel; \"Eifel\""},
             {F::CQZ, "14"},
             {F::ITUZ, "28"},
             {F::DXCC, "230"},
             {F::GridLocator, "JO30ab"},
             {F::Comment, "a;b;\"c\" <d:3>e"},
             {F::QSLSent, "Y"},
             {F::QSLRcvd, "R"}}),
        // Empty fields, a band outside the band table, a submode, text beyond Latin-1.
        Row({{F::CallSign, "JA1XYZ"},
             {F::QSODate, "01.01.2024"},
             {F::TimeOn, "00:00:00"},
             {F::TimeOff, "23:59:59"},
             {F::Band, "30 M"},
             {F::Freq, "10.136"},
             {F::Mode, "FT4"},
             {F::Name, "Ōsaka 大阪"}}),
        Row({{F::CallSign, "G3ABC"},
             {F::QSODate, "29.02.2024"},
             {F::TimeOn, "12:00:00"},
             {F::TimeOff, "12:05:00"},
             {F::Band, "Kein Amateurfunkband gefunden."},
             {F::Freq, "0.0"},
             {F::Mode, "usb"},
             {F::Comment, longComment.left(kLogFieldSize).toUtf8().constData()}}),
        Row({{F::CallSign, "OE3XYZ"},
             {F::QSODate, "04.07.2005"},
             {F::TimeOn, "09:30:00"},
             {F::TimeOff, "09:45:00"},
             {F::Band, "70 cm"},
             {F::Mode, "FM"},
             {F::Comment, "zwei\r\nZeilen"}}),
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.adx"));
    ExportAdifFull(file, rows);
    const TAdifImportPlan plan = Plan(ReadAll(file));
    EXPECT_TRUE(plan.Refused.empty());
    ExpectRows(plan.Rows, rows);
    // The tagged form is strict ADIF: ASCII forms of the same texts.
    const QString adi = dir.filePath(QStringLiteral("log.adi"));
    ExportAdifFull(adi, rows);
    EXPECT_EQ(StrictAdiProblems(ReadAll(adi)), QStringList());
    const TAdifImportPlan ascii = Plan(ReadAll(adi));
    ASSERT_EQ(ascii.Rows.size(), rows.size());
    EXPECT_EQ(FieldOf(ascii.Rows[0], F::Name), QStringLiteral("Juergen Oess"));
    EXPECT_EQ(FieldOf(ascii.Rows[1], F::Name), QStringLiteral("Osaka ??"));

    // And through the log file: appended, written and read back.
    TLogTable table;
    table.Open(dir.filePath(QStringLiteral("logbuch.csv")));
    table.Append(plan.Rows);
    TLogTable reopened;
    reopened.Open(dir.filePath(QStringLiteral("logbuch.csv")));
    // Every character, though the file's classic columns hold Windows-1252 only.
    ExpectRows(reopened.Rows(), rows);
    EXPECT_TRUE(ReadAll(table.FileName()).contains(";?saka ??;"));
}

// Files of several loggers through the log and its file, back out as ADX: every field and every
// character comes back. The one change: a text beyond ASCII in a plain field (which ADIF does
// not allow there) comes back in its ASCII form with the exact text in the _INTL field.
TEST(AdifFullExportTest, EveryFieldAndCharacterComesBackAfterARestart)
{
    const auto expected = [](const TAdifRecord& record) {
        QStringList fields;
        QStringList names;
        for (const TAdifField& field : record.Fields)
            names << field.Name;
        for (const TAdifField& field : record.Fields) {
            if (HasIntlForm(field.Name) && !IsPrintableAscii(field.Value, true)) {
                fields << field.Name + u'=' +
                              AsciiTransliteration(field.Value, IsMultilineField(field.Name));
                if (!names.contains(field.Name + QStringLiteral("_INTL")))
                    fields << field.Name + QStringLiteral("_INTL=") + field.Value;
            } else {
                fields << field.Name + u'=' + field.Value;
            }
        }
        fields.sort();
        return fields;
    };
    for (const char* name : {"current-logger.adi", "wsjtx-style.adi", "german-logger.adi",
                             "intl-logger.adx", "xml-logger.adx", "old-logger.adi",
                             "character-lengths.adi"}) {
        SCOPED_TRACE(name);
        const std::optional<TAdifData> original = ReadAdif(Fixture(name));
        ASSERT_TRUE(original);
        const std::optional<TAdifImportPlan> plan = PlanAdifImport(*original, {});
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->Rows.size(), original->Records.size());
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("logbuch.csv"));
        {
            TLogTable table;
            table.Open(log);
            table.Append(plan->Rows);
        }
        TLogTable reopened;
        reopened.Open(log);
        EXPECT_EQ(reopened.Rows(), plan->Rows);

        const QString adx = dir.filePath(QStringLiteral("back.adx"));
        ExportAdifFull(adx, reopened.Rows());
        const std::optional<TAdifData> back = ReadAdif(ReadAll(adx));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->Records.size(), original->Records.size());
        for (std::size_t i = 0; i < back->Records.size(); ++i) {
            QStringList fields;
            for (const TAdifField& field : back->Records[i].Fields)
                fields << field.Name + u'=' + field.Value;
            fields.sort();
            EXPECT_EQ(fields, expected(original->Records[i])) << "record " << i;
        }
        const QString adi = dir.filePath(QStringLiteral("back.adi"));
        ExportAdifFull(adi, reopened.Rows());
        EXPECT_EQ(StrictAdiProblems(ReadAll(adi)), QStringList());
    }
}

TEST(AdifFullExportTest, WritesEveryColumnWithItsTagAndTheHeader)
{
    const TLogRow row = Row({{F::CallSign, "N0CALL"},
                             {F::QSODate, "14.12.2023"},
                             {F::TimeOn, "14:30:00"},
                             {F::TimeOff, "14:31:00"},
                             {F::Band, "20 M"},
                             {F::Freq, "14,205"},
                             {F::Mode, "USB"},
                             {F::RSTSent, "59"},
                             {F::RSTRcvd, "57"},
                             {F::Name, "Jörg"},
                             {F::QTH, "Q"},
                             {F::CQZ, "14"},
                             {F::ITUZ, "28"},
                             {F::DXCC, "230"},
                             {F::GridLocator, "JO62qm"},
                             {F::Comment, "C"},
                             {F::QSLSent, "Y"},
                             {F::QSLRcvd, "N"}});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.adi"));
    ExportAdifFull(file, {row}, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(ReadAll(file),
              QByteArray("Quendra ADIF 3.1 export\r\n"
                         "<ADIF_VER:5>3.1.4\r\n<PROGRAMID:7>Quendra\r\n<PROGRAMVERSION:3>0.1\r\n"
                         "<CREATED_TIMESTAMP:15>20240102 030405\r\n<EOH>\r\n"
                         "<CALL:6>N0CALL<QSO_DATE:8>20231214<TIME_ON:6>143000<TIME_OFF:6>143100"
                         "<BAND:3>20m<FREQ:6>14.205<MODE:3>SSB<SUBMODE:3>USB<RST_SENT:2>59"
                         "<RST_RCVD:2>57<NAME:5>Joerg<QTH:1>Q<CQZ:2>14<ITUZ:2>28<DXCC:3>230"
                         "<GRIDSQUARE:6>JO62qm<COMMENT:1>C<QSL_SENT:1>Y<QSL_RCVD:1>N<EOR>\r\n"));
}

TEST(AdifFullExportTest, ARowThatDoesNotConvertWritesNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.adi"));
    test::WriteAll(file, "old");
    const std::vector<TLogRow> rows = {
        Row({{F::CallSign, "A1A"}, {F::QSODate, "14.12.2023"}, {F::TimeOn, "14:30:00"}}),
        Row({{F::CallSign, "B2B"}, {F::QSODate, "gestern"}, {F::TimeOn, "14:30:00"}})};
    try {
        ExportAdifFull(file, rows);
        ADD_FAILURE() << "no error";
    } catch (const EAdifRowError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("QSO 2 (B2B): 'gestern' ist keine gültige Datums- und "
                                 "Uhrzeitangabe. Es wurde nichts exportiert."));
    }
    EXPECT_EQ(ReadAll(file), QByteArray("old"));
}

} // namespace quendra::logbook
