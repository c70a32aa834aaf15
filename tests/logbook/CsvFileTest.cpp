#include "logbook/CsvFile.h"

#include <gtest/gtest.h>

namespace quendra::logbook {
namespace {

QByteArray Write(const std::vector<QStringList>& records)
{
    QByteArray out;
    for (const QStringList& r : records)
        AppendCsvRecord(out, r);
    return out;
}

TEST(CsvFile, WritesPlainValuesUnquotedInWindows1252WithCrLf)
{
    const QByteArray bytes = Write(
        {{QStringLiteral("DL1ABC"), QString(), QStringLiteral("Jürgen"), QStringLiteral("5 €")}});
    EXPECT_EQ(bytes, QByteArray("DL1ABC;;J\xFCrgen;5 \x80\r\n"));
}

TEST(CsvFile, ReadsBackAwkwardValues)
{
    const std::vector<QStringList> records = {
        {QStringLiteral("a;b"), QStringLiteral("say \"hi\""), QStringLiteral("\"lead")},
        {QStringLiteral("line1\r\nline2"), QStringLiteral("lf\nonly"), QStringLiteral("cr\ronly")},
        {QStringLiteral("ÄÖÜäöüß"), QString(), QStringLiteral("  spaced  ")},
        {QString(), QString(), QString()},
    };
    EXPECT_EQ(ReadCsv(Write(records)), records);
}

TEST(CsvFile, ReadsPlainUnquotedFilesWithEitherLineEnd)
{
    const QByteArray plain("CallSign;QSODate\r\nDL1ABC;14.12.2023\nM\xFCller;\r\n\r\nx\"y;z");
    const std::vector<QStringList> expected = {
        {QStringLiteral("CallSign"), QStringLiteral("QSODate")},
        {QStringLiteral("DL1ABC"), QStringLiteral("14.12.2023")},
        {QStringLiteral("Müller"), QString()},
        {QStringLiteral("x\"y"), QStringLiteral("z")},
    };
    EXPECT_EQ(ReadCsv(plain), expected);
}

TEST(CsvFile, BrokenQuotingNamesItsLine)
{
    for (const char* bad : {"a;b\r\nc;\"open\r\nd", "a\r\n\"x\"y;z"}) {
        try {
            ReadCsv(QByteArray(bad));
            ADD_FAILURE() << bad;
        } catch (const ECsvFormatError& e) {
            EXPECT_EQ(e.Line(), 2) << bad;
        }
    }
}

} // namespace
} // namespace quendra::logbook
