/*
 * Feeds single lines to ParseClusterLine and checks how they are sorted into spots, listings,
 * reports, announcements and the rest, then checks the mode, band and locator that are derived
 * from a spot's frequency and comment. The functions are called directly with fixed input, so no
 * client, node or event loop is needed and the tests share no state. Spot layouts run as a
 * parameter table with one test per row; modes run as a plain loop within one test. Rejected input
 * is covered as closely as valid input, since a node may send anything.
 */
#include "cluster/ClusterLine.h"
#include "cluster/SpotMode.h"
#include "logbook/AdifTerms.h"

#include <gtest/gtest.h>

#include <string>

using namespace quendra::cluster;

namespace {

// One received line and what has to come out of it. A value that the line lacks has its own mark:
// -1 for the time, because 0 is midnight, 0 for the zone and an empty text for the locator. For
// lkOther the whole spot must stay at these marks.
struct TSpotCase
{
    const char* Line;
    TLineKind Kind;
    const char* Spotter;
    double Khz;
    const char* Call;
    const char* Comment;
    int Time; // minutes
    const char* Locator;
    int Zone;
};

// Empty because TestWithParam already supplies GetParam; the name ties the test body to the table
// below.
class SpotLines : public ::testing::TestWithParam<TSpotCase>
{
};

TEST_P(SpotLines, ReadByTokens)
{
    const TSpotCase& c = GetParam();
    const TClusterLine line = ParseClusterLine(c.Line);
    // A wrong kind ends the case here, since the fields below would then only repeat the same
    // failure.
    ASSERT_EQ(line.Kind, c.Kind) << c.Line;
    EXPECT_EQ(line.Spot.Spotter, QString::fromLatin1(c.Spotter));
    EXPECT_DOUBLE_EQ(line.Spot.Frequency, c.Khz);
    EXPECT_EQ(line.Spot.Call, QString::fromLatin1(c.Call));
    // The comment alone is compared as UTF-8, as it is the one field with letters beyond ASCII.
    EXPECT_EQ(line.Spot.Comment, QString::fromUtf8(c.Comment));
    EXPECT_EQ(line.Spot.Time, c.Time);
    EXPECT_EQ(line.Spot.SpotterLocator, QString::fromLatin1(c.Locator));
    EXPECT_EQ(line.Spot.CqZone, c.Zone);
}

// Times are written as hours * 60 + minutes, so 2015Z is 20 * 60 + 15 = 1215. In a spot the word
// after the time may be a locator ("JO62") or a zone ("20"). The Latin-1 literal is split after
// \xdf because the "e" that follows is itself a hex digit and would be drawn into the escape. A
// new layout needs only a row here.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SpotLines,
    ::testing::Values(
        // DX Spider's own layout, with the spotter's locator after the time.
        TSpotCase{"DX de DL1ABC:    14025.0  JA1XYZ       CW 599 tnx                     2015Z "
                  "JO62",
                  TLineKind::lkSpot, "DL1ABC", 14025.0, "JA1XYZ", "CW 599 tnx", 20 * 60 + 15,
                  "JO62", 0},
        // A skimmer, no locator.
        TSpotCase{"DX de W3OA-#:    14029.0  VU2TMP       CW  8 dB 27 WPM CQ             1658Z",
                  TLineKind::lkSpot, "W3OA-#", 14029.0, "VU2TMP", "CW  8 dB 27 WPM CQ",
                  16 * 60 + 58, "", 0},
        // Microwaves: the frequency pushes the columns to the right.
        TSpotCase{"DX de EA4K:   10489550.0  DB0XYZ       QO-100                         2017Z",
                  TLineKind::lkSpot, "EA4K", 10489550.0, "DB0XYZ", "QO-100", 20 * 60 + 17, "", 0},
        // The layout of the node's help texts, with a CQ zone after the time.
        TSpotCase{"DX de LZ4UX-#:    14015.5 ON7TQ        CW   6dB Q:9 Z:5,14            0646Z "
                  "20",
                  TLineKind::lkSpot, "LZ4UX-#", 14015.5, "ON7TQ", "CW   6dB Q:9 Z:5,14",
                  6 * 60 + 46, "", 20},
        // Lower case, bells, a tab, no comment, a UTF-8 comment.
        TSpotCase{"\adx de dl1abc:\t7003.0 ja1xyz 0001Z\a", TLineKind::lkSpot, "DL1ABC", 7003.0,
                  "JA1XYZ", "", 1, "", 0},
        TSpotCase{"DX de DL1ABC:    14025.0  OH0XX        Grüße aus Åland                1200Z",
                  TLineKind::lkSpot, "DL1ABC", 14025.0, "OH0XX", "Grüße aus Åland", 12 * 60, "", 0},
        // Latin-1 as an old node sends it.
        TSpotCase{"DX de DL1ABC:    14025.0  OH0XX        Gr\xfc\xdf"
                  "e                          1200Z",
                  TLineKind::lkSpot, "DL1ABC", 14025.0, "OH0XX", "Grüße", 12 * 60, "", 0},
        // A comment ending in a time-like word keeps it; the last one is the spot's time.
        TSpotCase{"DX de DL1ABC:    14025.0  JA1XYZ       QSX 1500Z                      2015Z",
                  TLineKind::lkSpot, "DL1ABC", 14025.0, "JA1XYZ", "QSX 1500Z", 20 * 60 + 15, "", 0},
        // No time at all: everything after the call is the comment.
        TSpotCase{"DX de DL1ABC: 14025.0 JA1XYZ up 2", TLineKind::lkSpot, "DL1ABC", 14025.0,
                  "JA1XYZ", "up 2", -1, "", 0},
        // DX Spider's sh/dx listing and CC-Cluster's.
        TSpotCase{"  14025.0  JA1XYZ       2-Jan-2027 2015Z CW 599 tnx             <DL1ABC>",
                  TLineKind::lkListing, "DL1ABC", 14025.0, "JA1XYZ", "CW 599 tnx", 20 * 60 + 15, "",
                  0},
        TSpotCase{"7074.0 K1ABC 02-Jan-2027 1930Z FT8 -12 dB <W3LPL-#>", TLineKind::lkListing,
                  "W3LPL-#", 7074.0, "K1ABC", "FT8 -12 dB", 19 * 60 + 30, "", 0},
        // Look like spots, are not.
        TSpotCase{"DX de DL1ABC:    abc  JA1XYZ  2015Z", TLineKind::lkOther, "", 0, "", "", -1, "",
                  0},
        TSpotCase{"DX de DL1ABC:    14025.0  JA1<XYZ>  2015Z", TLineKind::lkOther, "", 0, "", "",
                  -1, "", 0},
        TSpotCase{"DX de no colon 14025.0 JA1XYZ", TLineKind::lkOther, "", 0, "", "", -1, "", 0},
        TSpotCase{"DX de DL1ABC:    99999999999.0  JA1XYZ  2015Z", TLineKind::lkOther, "", 0, "",
                  "", -1, "", 0},
        TSpotCase{"14025.0 JA1XYZ 2-Jan-2027 2015Z no spotter", TLineKind::lkOther, "", 0, "", "",
                  -1, "", 0},
        TSpotCase{"", TLineKind::lkOther, "", 0, "", "", -1, "", 0}));

TEST(ClusterLine, ListingCarriesItsDate)
{
    // The day is a single digit and the month an English abbreviation, which must be read whatever
    // the language of the system.
    const TClusterLine line =
        ParseClusterLine("  14025.0  JA1XYZ       2-Jan-2027 2015Z CW            <DL1ABC>");
    EXPECT_EQ(line.Spot.Date, QDate(2027, 1, 2));
}

TEST(ClusterLine, ReportsAndAnnouncements)
{
    // The number in angle brackets after the sender belongs neither to From nor to Text.
    TClusterLine line = ParseClusterLine("WWV de W0MU <18>:   SFI=67, A=6, K=1, No Storms");
    EXPECT_EQ(line.Kind, TLineKind::lkWwv);
    EXPECT_EQ(line.From, QStringLiteral("W0MU"));
    EXPECT_EQ(line.Text, QStringLiteral("SFI=67, A=6, K=1, No Storms"));

    // Here a blank stands before the colon, and the sender's "-1" is kept as part of the call.
    line = ParseClusterLine("WCY de DK0WCY-1 <13> : K=3 expK=0 A=13 R=0 SFI=70 SA=qui");
    EXPECT_EQ(line.Kind, TLineKind::lkWcy);
    EXPECT_EQ(line.From, QStringLiteral("DK0WCY-1"));
    EXPECT_EQ(line.Text, QStringLiteral("K=3 expK=0 A=13 R=0 SFI=70 SA=qui"));

    // Only the colon after the sender separates; the one in "14:00" has to stay in the text.
    line = ParseClusterLine("To ALL de DL1ABC: QRV 14:00 on 20 m");
    EXPECT_EQ(line.Kind, TLineKind::lkAnnouncement);
    EXPECT_EQ(line.From, QStringLiteral("DL1ABC"));
    EXPECT_EQ(line.Text, QStringLiteral("QRV 14:00 on 20 m"));

    // A node's prompt also contains " de ", but that alone makes no announcement. Such a line is
    // passed on whole, with its double blanks.
    line = ParseClusterLine("DL1ABC de DB0XYZ  2-Jan-2027 1500Z dxspider >");
    EXPECT_EQ(line.Kind, TLineKind::lkOther);
    EXPECT_EQ(line.Text, QStringLiteral("DL1ABC de DB0XYZ  2-Jan-2027 1500Z dxspider >"));
}

TEST(ClusterLine, ControlCharactersAndGarbageNeverReachTheText)
{
    std::string garbage;
    // Covers each byte value once, including zero, CR and LF. The std::string keeps its length, so
    // the zero at the front does not end the line.
    for (int i = 0; i < 256; ++i)
        garbage += char(i);
    const TClusterLine line = ParseClusterLine(garbage);
    EXPECT_EQ(line.Kind, TLineKind::lkOther);
    for (QChar c : line.Text)
        EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7f) << int(c.unicode());
}

// Kind is the broad class and Name the mode as shown. The two are separate because a spot can be
// known as digital without anyone having said which mode, and then Name is empty.
struct TModeCase
{
    double Khz;
    const char* Comment;
    TSpotMode Kind;
    const char* Name;
};

TEST(SpotMode, FromCommentElseFromTheBandPlan)
{
    // A mode word in the comment decides first, and the frequency only without one: "-12 dB" names
    // no mode, so 14076.2 becomes FT8 by lying 2.2 kHz above 14074, while "cw up 2" turns 14205
    // into CW. FM has no class of its own and counts as smSSB under its own name. A mode is also
    // found with something attached, as in "ssb?" and "FT8-15dB".
    const TModeCase cases[] = {
        {14025.0, "", TSpotMode::smCW, "CW"},
        {14205.0, "", TSpotMode::smSSB, "SSB"},
        {14074.0, "", TSpotMode::smDigital, "FT8"}, // the calling frequency
        {14076.2, "-12 dB", TSpotMode::smDigital, "FT8"},
        {7074.0, "", TSpotMode::smDigital, "FT8"}, // in the phone segment, still FT8
        {7047.5, "", TSpotMode::smDigital, "FT4"},
        {14085.0, "", TSpotMode::smDigital, ""}, // digital, no one said which
        {14085.0, "RTTY 45 bd", TSpotMode::smDigital, "RTTY"},
        {14205.0, "cw up 2", TSpotMode::smCW, "CW"}, // the comment wins
        {14025.0, "ssb?", TSpotMode::smSSB, "SSB"},
        {14029.0, "8 dB 27 WPM CQ", TSpotMode::smCW, "CW"},
        {3790.0, "LSB", TSpotMode::smSSB, "SSB"},
        {1836.0, "", TSpotMode::smCW, "CW"},
        {145500.0, "FM", TSpotMode::smSSB, "FM"},
        {10489530.0, "QO-100", TSpotMode::smCW, "CW"},
        {10489700.0, "QO-100", TSpotMode::smSSB, "SSB"},
        {14025.0, "FT8-15dB", TSpotMode::smDigital, "FT8"},
    };
    for (const TModeCase& c : cases) {
        const TModeGuess guess = GuessMode(c.Khz, QString::fromLatin1(c.Comment));
        EXPECT_EQ(guess.Kind, c.Kind) << c.Khz << " " << c.Comment;
        EXPECT_EQ(guess.Name, QString::fromLatin1(c.Name)) << c.Khz << " " << c.Comment;
    }
    // A word that holds "CW" is no CW.
    EXPECT_EQ(GuessMode(14205.0, u"DCWX").Kind, TSpotMode::smSSB);
}

TEST(SpotMode, BandsInTheLogsNames)
{
    EXPECT_EQ(BandOfFrequency(1810), QStringLiteral("160 M"));
    EXPECT_EQ(BandOfFrequency(14025), QStringLiteral("20 M"));
    EXPECT_EQ(BandOfFrequency(10136), QStringLiteral("30 M"));
    EXPECT_EQ(BandOfFrequency(18100), QStringLiteral("17 M"));
    EXPECT_EQ(BandOfFrequency(144300), QStringLiteral("2 M"));
    EXPECT_EQ(BandOfFrequency(432200), QStringLiteral("70 cm"));
    EXPECT_EQ(BandOfFrequency(10489550), QStringLiteral("3 cm"));
    // Just 0.1 kHz beyond the upper edge of 20 m: a frequency outside the bands gives an empty
    // name, not the nearest band.
    EXPECT_EQ(BandOfFrequency(14350.1), QString());
    EXPECT_EQ(BandOfFrequency(11000), QString());
    // Named and bounded as the log names what an import brings, so that a spot finds its QSOs.
    for (const auto& [khz, adif] :
         {std::pair{5100.0, "60m"}, {24048000.0, "1.25cm"}, {3800.0, "80m"}, {1296200.0, "23cm"}})
        EXPECT_EQ(BandOfFrequency(khz),
                  quendra::logbook::LogBandFromAdif(QString::fromLatin1(adif)))
            << adif;
}

TEST(SpotMode, LocatorInTheComment)
{
    EXPECT_EQ(LocatorInComment(u"CW 599 JO62"), QStringLiteral("JO62"));
    // The case is put in order on the way: field letters large, the last two small, so "jn58TD"
    // becomes "JN58td".
    EXPECT_EQ(LocatorInComment(u"loc jn58TD tnx"), QStringLiteral("JN58td"));
    // Propagation notes: the spotted station's square after the mode.
    EXPECT_EQ(LocatorInComment(u"JO62<ES>JN58"), QStringLiteral("JN58"));
    // The square after the mode wins even when the one before it is more precise.
    EXPECT_EQ(LocatorInComment(u"JO62QM<TR>KP03"), QStringLiteral("KP03"));
    // From here on the result has to be empty: reports and calls such as "JA1XYZ" mix letters and
    // digits too, but not in the pattern of a locator.
    EXPECT_FALSE(LocatorInComment(u"CW 599 tnx"));
    EXPECT_FALSE(LocatorInComment(u"FT8 -12 dB"));
    EXPECT_FALSE(LocatorInComment(u"QSL via JA1XYZ"));
    // The first two letters of a locator run from A to R, so both ZZ and SS lie outside.
    EXPECT_FALSE(LocatorInComment(u"ZZ12 SS99")); // out of the field range
    EXPECT_FALSE(LocatorInComment(u"JO62Q"));     // neither four nor six
}

} // namespace
