// Callsigns resolved against Debian's country file (hamradio-files, 2 May 2023): what each call
// gives is what that file says for it, looked up by hand in the file.

#include "dxcc/CountryFile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cstring>
#include <string>

namespace quendra::dxcc {
namespace {

const QString kDebianCsv = QStringLiteral("/usr/share/hamradio-files/cty.csv");
const QString kDebianDat = QStringLiteral("/usr/share/hamradio-files/cty.dat");

std::shared_ptr<const TCountryFile> DebianFile(const QString& name)
{
    static std::shared_ptr<const TCountryFile> csv = TCountryFile::Load(kDebianCsv);
    static std::shared_ptr<const TCountryFile> dat = TCountryFile::Load(kDebianDat);
    return name == kDebianCsv ? csv : dat;
}

struct TCallCase
{
    const char* Call;
    int Adif;           // 0: no entity
    const char* Entity; // the entity's primary prefix (a WAE-only one where the file has one)
    int Cqz;
    int Ituz;
    const char* Continent;
    TNoEntity Why = TNoEntity::None;
};

const TCallCase kCalls[] = {
    // German classes: DA..DR and Y2..Y9 are Germany, DS is Korea.
    {"DA1ABC", 230, "DL", 14, 28, "EU"},
    {"DB9XY", 230, "DL", 14, 28, "EU"},
    {"DC4AA", 230, "DL", 14, 28, "EU"},
    {"DL1ABC", 230, "DL", 14, 28, "EU"},
    {"DO1XYZ", 230, "DL", 14, 28, "EU"},
    {"DR2024X", 230, "DL", 14, 28, "EU"},
    {"Y21ABC", 230, "DL", 14, 28, "EU"},
    {"Y95XYZ", 230, "DL", 14, 28, "EU"},
    {"DS1ABC", 137, "HL", 25, 44, "AS"},
    // Typed as users type.
    {" dl1abc ", 230, "DL", 14, 28, "EU"},
    {"dk 7 xy", 230, "DL", 14, 28, "EU"},
    // Europe and DX by their longest prefix, with the prefix's zone overrides.
    {"OK1ABC", 503, "OK", 15, 28, "EU"},
    {"F5XYZ", 227, "F", 14, 27, "EU"},
    {"GM4ABC", 279, "GM", 14, 27, "EU"},
    {"VE2ABC", 1, "VE", 5, 4, "NA"},
    {"VE3ABC", 1, "VE", 4, 4, "NA"},
    {"UA0AB", 15, "UA9", 18, 32, "AS"},
    {"KH6ABC", 110, "KH6", 31, 61, "OC"},
    // Portable prefixes and suffixes.
    {"DL/OK1ABC", 230, "DL", 14, 28, "EU"},
    {"OK1ABC/DL", 230, "DL", 14, 28, "EU"},
    {"EA8/DL1ABC/P", 29, "EA8", 33, 36, "AF"},
    {"KH6XX/W0", 291, "K", 4, 7, "NA"},
    {"DL1ABC/P", 230, "DL", 14, 28, "EU"},
    {"DL1ABC/M", 230, "DL", 14, 28, "EU"},
    {"OK1ABC/QRP", 503, "OK", 15, 28, "EU"},
    {"F5XYZ/A", 227, "F", 14, 27, "EU"},
    {"VE2ABC/3", 1, "VE", 4, 4, "NA"},
    {"VE3ABC/2", 1, "VE", 5, 4, "NA"},
    // Exact calls, also behind an operating suffix, and their overrides.
    {"DX0K", 247, "1S", 26, 50, "AS"},
    {"3D2AG/P", 460, "3D2/r", 32, 56, "OC"},
    {"DP0GVN", 13, "CE9", 38, 67, "SA"},
    {"UA0A", 15, "UA9", 18, 32, "AS"},
    {"3Y0J", 24, "3Y/b", 38, 67, "AF"},
    // A DXpedition newer than the file: its prefix says Antarctica.
    {"3Y0K", 13, "CE9", 13, 73, "SA"},
    // Entities of the WAE list only count for their parent's number.
    {"IT9ABC", 248, "*IT9", 15, 28, "EU"},
    {"TA1ABC", 390, "*TA1", 20, 39, "EU"},
    {"4U1A", 206, "*4U1V", 15, 28, "EU"},
    // KG4 with two letters is Guantanamo, with one or three the mainland; exact calls first.
    {"KG4AB", 105, "KG4", 8, 11, "NA"},
    {"KG4A", 291, "K", 5, 8, "NA"},
    {"KG4ABC", 291, "K", 5, 8, "NA"},
    {"KG4AC/P", 105, "KG4", 8, 11, "NA"},
    {"KG4CZD", 285, "KP2", 8, 11, "NA"},
    {"W1AW/KG4", 105, "KG4", 8, 11, "NA"},
    // No entity: maritime and aeronautical mobile (even those the file lists), unknown prefixes,
    // the file's version stamp and what is no callsign at all.
    {"DL1ABC/MM", 0, nullptr, 0, 0, nullptr, TNoEntity::MaritimeMobile},
    {"N2NL/MM", 0, nullptr, 0, 0, nullptr, TNoEntity::MaritimeMobile},
    {"NQ4I/AM", 0, nullptr, 0, 0, nullptr, TNoEntity::AeronauticalMobile},
    {"Q1ABC", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
    {"1B1ABC", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
    {"OK1ABC/Q", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
    {"VER20230502", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
    {"", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
    {"DL1ÄBC", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
    {"DL1ABC-7", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
    {"DL1ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 0, nullptr, 0, 0, nullptr, TNoEntity::Unknown},
};

class CountryFileCalls : public ::testing::TestWithParam<QString>
{
};

TEST_P(CountryFileCalls, ResolveAsTheFileSays)
{
    const auto file = DebianFile(GetParam());
    for (const TCallCase& c : kCalls) {
        SCOPED_TRACE(c.Call);
        const TResolution r = file->Resolve(QString::fromUtf8(c.Call));
        if (c.Adif == 0) {
            EXPECT_FALSE(r);
            EXPECT_EQ(r.Why, c.Why);
            EXPECT_EQ(r.Adif(), 0);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r.Why, TNoEntity::None);
        EXPECT_EQ(r.Adif(), c.Adif);
        EXPECT_EQ(r.Entity->PrimaryPrefix, QString::fromLatin1(c.Entity));
        EXPECT_EQ(r.Cqz, c.Cqz);
        EXPECT_EQ(r.Ituz, c.Ituz);
        EXPECT_EQ(std::string(r.Continent, 2), c.Continent);
    }
}

INSTANTIATE_TEST_SUITE_P(DebianFiles, CountryFileCalls, ::testing::Values(kDebianCsv, kDebianDat));

TEST(CountryFile, ReadsDebiansFilesWhole)
{
    for (const QString& name : {kDebianCsv, kDebianDat}) {
        SCOPED_TRACE(name.toStdString());
        const auto file = DebianFile(name);
        EXPECT_EQ(file->Entities().size(), 346u);
        EXPECT_EQ(file->PrefixCount(), 7738);
        // Without the version stamp; the 56 calls under both a WAE entity and its parent count
        // once. cty.dat lists 1,006 more calls than cty.csv, most of them of the USA.
        EXPECT_EQ(file->ExactCallCount(), name.endsWith(u".csv") ? 18645 - 1 : 19651 - 1);
        EXPECT_EQ(file->Date(), QDate(2023, 5, 2));
        EXPECT_EQ(file->Format(),
                  name.endsWith(u".csv") ? TCountryFormat::Csv : TCountryFormat::Dat);
    }
    // cty.dat has no ADIF column: every entity still gets the number cty.csv gives it.
    const auto& csv = DebianFile(kDebianCsv)->Entities();
    const auto& dat = DebianFile(kDebianDat)->Entities();
    for (std::size_t i = 0; i < csv.size(); ++i) {
        EXPECT_EQ(dat[i].PrimaryPrefix, csv[i].PrimaryPrefix);
        EXPECT_EQ(dat[i].Adif, csv[i].Adif) << csv[i].PrimaryPrefix.toStdString();
    }
}

TEST(CountryFile, GivesPointsEastPositiveAndWaeParents)
{
    const auto file = DebianFile(kDebianCsv);
    const TResolution germany = file->Resolve(u"DL1ABC");
    EXPECT_DOUBLE_EQ(germany.Latitude, 51.0);
    EXPECT_DOUBLE_EQ(germany.Longitude, 10.0);
    EXPECT_DOUBLE_EQ(germany.UtcOffset, 1.0);
    const TResolution hawaii = file->Resolve(u"KH6ABC");
    EXPECT_DOUBLE_EQ(hawaii.Longitude, -157.48);
    EXPECT_DOUBLE_EQ(hawaii.UtcOffset, -10.0);

    const TResolution sicily = file->Resolve(u"IT9ABC");
    EXPECT_TRUE(sicily.Entity->WaeOnly);
    EXPECT_EQ(sicily.Dxcc->Name, u"Italy");
    EXPECT_FALSE(sicily.Dxcc->WaeOnly);
    EXPECT_EQ(file->EntityOfAdif(248), sicily.Dxcc);
    EXPECT_EQ(file->EntityOfAdif(230)->Name, u"Fed. Rep. of Germany");
    EXPECT_EQ(file->EntityOfAdif(9999), nullptr);
}

TEST(CountryFile, AppliesEveryOverrideOfAnEntry)
{
    const QByteArray csv =
        "DL,Germany,230,EU,14,28,51.00,-10.00,-1.0,DL =DL0X(20)[30]<-12.5/-45.25>{AF}~-3.5~;\n";
    const auto file = TCountryFile::Parse(csv, QStringLiteral("mini.csv"));
    const TResolution r = file->Resolve(u"DL0X");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Cqz, 20);
    EXPECT_EQ(r.Ituz, 30);
    EXPECT_EQ(std::string(r.Continent, 2), "AF");
    EXPECT_NEAR(r.Latitude, -12.5, 1e-5);
    EXPECT_NEAR(r.Longitude, 45.25, 1e-5);
    EXPECT_NEAR(r.UtcOffset, 3.5, 1e-5);
    EXPECT_EQ(r.Entity->Cqz, 14); // the entity itself keeps its values
    // An editor's UTF-8 mark in front changes nothing.
    EXPECT_EQ(TCountryFile::Parse("\xEF\xBB\xBF" + csv, QStringLiteral("bom.csv"))
                  ->Entities()[0]
                  .PrimaryPrefix,
              u"DL");
    // Without a stamp the date is the file's time.
    EXPECT_FALSE(file->Date().isValid());
    EXPECT_EQ(TCountryFile::Parse(csv, QStringLiteral("mini.csv"), QDate(2026, 3, 1))->Date(),
              QDate(2026, 3, 1));
}

struct TBadFile
{
    const char* What;
    QByteArray Bytes;
    int Line;
};

TEST(CountryFile, RefusesDamagedAndForeignFilesNamingTheLine)
{
    const QByteArray good = "DL,Germany,230,EU,14,28,51.00,-10.00,-1.0,DL;\n";
    const TBadFile bad[] = {
        {"empty", "", 1},
        {"blank lines only", "\n\n", 1},
        {"a foreign file", "<?xml version=\"1.0\"?>\n<settings/>\n", 1},
        {"CQ zone out of range", good + good + "F,France,227,EU,41,27,46.0,-2.0,-1.0,F;\n", 3},
        {"no number", good + "F,France,x,EU,14,27,46.0,-2.0,-1.0,F;\n", 2},
        {"cut short", good + "F,France,227,EU,14,27,46.0,-2.0,-1.0,F TM", 2},
        {"too few fields", good + "F,France,227,EU\n", 2},
        {"unknown continent", good + "F,France,227,XX,14,27,46.0,-2.0,-1.0,F;\n", 2},
        {"open override", good + "F,France,227,EU,14,27,46.0,-2.0,-1.0,F(14;\n", 2},
        {"bad character", good + "F,France,227,EU,14,27,46.0,-2.0,-1.0,F F#;\n", 2},
        {"binary", good + QByteArray("\x89PNG\0\0,,,,,,,,,,", 16), 2},
        {"dat without end",
         "Germany:  14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\n    DA,DB,\n    DL\n", 1},
        {"dat with a header in the list",
         "Germany:  14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\n    DA,DB,\n"
         "France:  14:  27:  EU:   46.00:   -2.00:    -1.0:  F:\n    F;\n",
         3},
        {"dat zone", "Germany:  14:  99:  EU:   51.00:   -10.00:    -1.0:  DL:\n    DL;\n", 1},
    };
    for (const TBadFile& b : bad) {
        SCOPED_TRACE(b.What);
        try {
            TCountryFile::Parse(b.Bytes, QStringLiteral("/tmp/cty.csv"));
            ADD_FAILURE() << "accepted";
        } catch (const ECountryFileError& e) {
            const QString message = QString::fromStdString(e.what());
            EXPECT_TRUE(message.startsWith(u"Die Länderdatei \"/tmp/cty.csv\"")) << e.what();
            EXPECT_TRUE(message.contains(QStringLiteral("(Zeile %1:").arg(b.Line))) << e.what();
        }
    }
}

TEST(CountryFile, LoadSaysWhyAFileCannotBeRead)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("cty.csv"));
    EXPECT_THROW(
        {
            try {
                TCountryFile::Load(missing);
            } catch (const ECountryFileError& e) {
                EXPECT_TRUE(QString::fromStdString(e.what()).contains(u"kann nicht gelesen"));
                throw;
            }
        },
        ECountryFileError);
    test::WriteAll(missing, "DL,Germany,230,EU,14,28,51.00,-10.00,-1.0,DL;\n");
    EXPECT_EQ(TCountryFile::Load(missing)->Date(), QFileInfo(missing).lastModified().date());
}

TEST(CountryFile, HomeCallIsTheStationsOwnCall)
{
    const std::pair<const char*, const char*> cases[] = {
        {"dl1abc", "DL1ABC"},         {"DL/OK1ABC/P", "OK1ABC"}, {"OK1ABC/DL", "OK1ABC"},
        {"KH6XX/W0", "KH6XX"},        {"W1ABC/4", "W1ABC"},      {"DL1ABC/MM", "DL1ABC"},
        {"EA8/DL1ABC/QRP", "DL1ABC"}, {"DL1ABC-7", ""},          {"", ""},
    };
    for (const auto& [typed, home] : cases) {
        char out[TCountryFile::kMaxCallLength];
        const int length = HomeCall(QString::fromLatin1(typed), out);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), home) << typed;
    }
}

} // namespace
} // namespace quendra::dxcc
