#include "stations/StationList.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "FaultInjection.h"
#include "TestFiles.h"

#include <cstring>

using namespace quendra;

using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

// A record as another program version may have left it: coordinates and locator set, and
// leftover bytes behind every text.
TOM ForeignRecord(const QString& callsign, double lon, double lat)
{
    TOM om;
    std::memset(static_cast<void*>(&om), 0xA5, sizeof om);
    om.Long = lon;
    om.Lat = lat;
    om.QTHLocator.Length = 6;
    std::memcpy(om.QTHLocator.Bytes, "JO62qm", 6);
    auto put = [](auto& field, const char* bytes) {
        field.Length = static_cast<std::uint8_t>(std::strlen(bytes));
        std::memcpy(field.Bytes, bytes, field.Length);
    };
    put(om.Callsign, callsign.toLatin1().constData());
    put(om.Klasse, "A");
    put(om.Inhaber, "J\xFCrgen M\xFCller; Stra\xDF" "e 1; 12345 K\xF6ln");
    put(om.Betriebsstaette, "H\xE4userweg 2; 54321 G\xF6ttingen");
    put(om.EntfernungZumQTH, "");
    put(om.Bemerkung, " | sch\xF6nes QSO");
    return om;
}

QByteArray FileOf(const std::vector<TOM>& stations, std::int32_t count)
{
    QByteArray data(reinterpret_cast<const char*>(&count), 4);
    data.append(reinterpret_cast<const char*>(stations.data()),
                static_cast<qsizetype>(stations.size() * sizeof(TOM)));
    return data;
}

} // namespace

TEST(StationFile, ForeignRecordsAreWrittenBackByteForByte)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.dat"), out = dir.filePath("out.dat");
    const std::vector<TOM> records{ForeignRecord("DL1ABC", 13.4, 52.5),
                                   ForeignRecord("DK2XY", -0.5, 48.125),
                                   ForeignRecord("DO3ZZZ", 7.0, 50.0)};
    const QByteArray original = FileOf(records, 3);
    WriteAll(in, original);

    const std::vector<TOM> read = ReadStationFile(in);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].Callsign.text(), "DL1ABC");
    EXPECT_EQ(read[1].Inhaber.text(), QStringLiteral("Jürgen Müller; Straße 1; 12345 Köln"));
    EXPECT_EQ(read[2].Betriebsstaette.text(), QStringLiteral("Häuserweg 2; 54321 Göttingen"));
    // Copies: the packed record's doubles are not aligned for a reference to bind to.
    EXPECT_EQ(double{read[1].Long}, -0.5);
    EXPECT_EQ(double{read[1].Lat}, 48.125);

    WriteStationFile(out, read);
    EXPECT_EQ(ReadAll(out), original);
}

TEST(StationFile, EmptyListIsFourZeroBytes)
{
    QTemporaryDir dir;
    WriteStationFile(dir.filePath("o.dat"), {});
    EXPECT_EQ(ReadAll(dir.filePath("o.dat")), QByteArray(4, '\0'));
    EXPECT_TRUE(ReadStationFile(dir.filePath("o.dat")).empty());
}

TEST(StationFile, DamagedFilesAreRefusedWithAGermanMessage)
{
    QTemporaryDir dir;
    const std::vector<TOM> two{ForeignRecord("DL1A", 0, 0), ForeignRecord("DL2B", 0, 0)};
    struct Case
    {
        const char* name;
        QByteArray data;
        const char* fragment;
    } cases[] = {
        {"too short for a count", QByteArray(3, '\0'), "kürzer als 4 Bytes"},
        {"negative count", FileOf({}, -1), "negativ"},
        {"count beyond the data", FileOf(two, 3), "3 Einträge"},
        {"absurd count", FileOf(two, 0x7FFFFFFF), "Einträge"},
        {"torn last record", FileOf(two, 2).chopped(10), "2 Einträge"},
        {"bytes behind the records", FileOf(two, 1), "1 Einträge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("bad.dat");
        WriteAll(path, c.data);
        try {
            ReadStationFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const EStationFileError& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QStringLiteral("beschädigt"))) << e.what();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.fragment))) << e.what();
        }
    }
    EXPECT_THROW(ReadStationFile(dir.filePath("missing.dat")), EStationFileError);
}

// The fault of old: on a full disk the list was replaced by an empty file and success reported.
TEST(StationFile, FullDiskLeavesTheOldFileAndSaysSo)
{
    test::TSmallDisk disk("64k");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString path = disk.FilePath("omdata.dat");
    const std::vector<TOM> three{ForeignRecord("DL1A", 0, 0), ForeignRecord("DL2B", 0, 0),
                                 ForeignRecord("DL3C", 0, 0)};
    WriteStationFile(path, three);
    const QByteArray before = ReadAll(path);
    disk.Fill();
    std::vector<TOM> four = three;
    four.push_back(ForeignRecord("DL4D", 0, 0));
    try {
        WriteStationFile(path, four);
        FAIL() << "a full disk was reported as success";
    } catch (const EStationFileError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Die Stationsliste kann nicht gespeichert werden")))
            << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("kein Platz"))) << e.what();
    }
    EXPECT_EQ(ReadAll(path), before);
}

TEST(AnsiField, TextIsCutAndConvertedToWindows1252)
{
    struct Case
    {
        const char* name;
        QString text;
        QByteArray stored10;  // in a field of capacity 10
        QByteArray stored255; // in a field of capacity 255
    } cases[] = {
        {"plain", "DL1ABC", "DL1ABC", "DL1ABC"},
        {"long callsign cut", "DL1ABCDEFGHIJ", "DL1ABCDEFG", "DL1ABCDEFGHIJ"},
        {"umlaut is one byte", QStringLiteral("ä"), "\xE4", "\xE4"},
        {"euro sign", QStringLiteral("€"), "\x80", "\x80"},
        {"missing in code page", QStringLiteral("Ω✓"), "??", "??"},
        {"outside the basic plane", QStringLiteral("a\U0001F600b"), "a?b", "a?b"},
        {"long remark cut", QString(300, u'x'), QByteArray(10, 'x'), QByteArray(255, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnsiField<10> small;
        small.setText(c.text);
        EXPECT_EQ(QByteArray(small.Bytes, small.Length), c.stored10);
        TAnsiField<255> large;
        large.setText(c.text);
        EXPECT_EQ(QByteArray(large.Bytes, large.Length), c.stored255);
    }

    TAnsiField<255> field;
    field.setText(QStringLiteral("Bemerkung über Öl"));
    EXPECT_EQ(field.text(), QStringLiteral("Bemerkung über Öl"));
    field.setText(QString());
    EXPECT_EQ(field.Length, 0);
    EXPECT_EQ(QByteArray(field.Bytes, 255), QByteArray(255, '\0')); // old remark not left behind
}

TEST(StationRecord, NewRecordIsAllZero)
{
    const TOM om;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&om), sizeof om), QByteArray(1068, '\0'));
}
