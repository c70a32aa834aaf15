// The worked-before status as a log grows, shrinks and takes an import.

#include "dxcc/WorkedIndex.h"

#include <gtest/gtest.h>

namespace quendra::dxcc {
namespace {

// A small file is enough: Germany, Italy with Sicily of the WAE list, the USA.
std::shared_ptr<const TCountryFile> Countries()
{
    // A function-local static is parsed once, on the first call, and each later call hands out the
    // same shared pointer. The tests can share it because it points to a const file.
    static const auto file = TCountryFile::Parse(
        "*IT9,Sicily,248,EU,15,28,37.50,-14.00,-1.0,IT9;\n"
        "I,Italy,248,EU,15,28,42.82,-12.58,-1.0,I;\n"
        "DL,Fed. Rep. of Germany,230,EU,14,28,51.00,-10.00,-1.0,DA DB DC DD DE DF DG DH DI DJ DK "
        "DL DM DN DO DP DQ DR;\n"
        "K,United States,291,NA,5,8,37.60,91.87,5.0,K N W;\n",
        QStringLiteral("cty.csv"));
    return file;
}

// An empty dxcc leaves the entity to the country file; a number in it decides instead, as the
// EntityKey checks further down show.
TWorkedQso Qso(const char* call, QDate date, const char* band, const char* mode,
               const char* dxcc = "")
{
    return {QString::fromLatin1(call), date, QString::fromLatin1(band), QString::fromLatin1(mode),
            QString::fromLatin1(dxcc)};
}

// Reduces a status to its kind. Tests that also need the counts, the date or the text call Status
// themselves.
TWorkedKind Kind(const TWorkedIndex& index, const char* call, const char* band, const char* mode)
{
    return index
        .Status(QString::fromLatin1(call), QString::fromLatin1(band), QString::fromLatin1(mode))
        .Kind;
}

TEST(WorkedIndex, CountriesBandsModesAndStationsAsRowsAreAdded)
{
    TWorkedIndex index(Countries());
    EXPECT_EQ(Kind(index, "DL1ABC", "20 M", "SSB"), TWorkedKind::NewCountry);

    index.Add(Qso("DL1ABC", QDate(2026, 5, 1), "20 M", "SSB"));
    // Lower case, a portable suffix and an earlier date than the row before. Both rows must land
    // on one station, and its last date must stay 1 May although this row was added later.
    index.Add(Qso("dl1abc/p", QDate(2026, 4, 3), "20 M", "SSB"));
    // DK7XY itself was not logged; it counts as worked because DK and DL are prefixes of the same
    // entity, 230.
    EXPECT_EQ(Kind(index, "DK7XY", "20 M", "SSB"), TWorkedKind::Worked);
    EXPECT_EQ(Kind(index, "DK7XY", "40 M", "SSB"), TWorkedKind::NewBand);
    EXPECT_EQ(Kind(index, "DK7XY", "20m", "CW"), TWorkedKind::NewMode); // "20m" is "20 M"
    EXPECT_EQ(Kind(index, "W1AW", "20 M", "SSB"), TWorkedKind::NewCountry);
    // The suffix /MM takes the call out of its country, so the logged DL1ABC does not help here.
    EXPECT_EQ(Kind(index, "DL1ABC/MM", "20 M", "SSB"), TWorkedKind::NoEntity);
    EXPECT_EQ(Kind(index, "DK7XY", "", ""), TWorkedKind::Worked); // nothing to ask of band, mode

    // The station itself: in any portable form, with its number of QSOs and the latest date.
    const TWorkedStatus station = index.Status(u"DL/DL1ABC", u"40 M", u"CW");
    // Both 40 M and CW are new for Germany; the band is reported before the mode.
    EXPECT_EQ(station.Kind, TWorkedKind::NewBand);
    EXPECT_EQ(station.EntityQsos, 2);
    EXPECT_EQ(station.CallQsos, 2);
    EXPECT_EQ(station.CallLastDate, QDate(2026, 5, 1));
    EXPECT_EQ(StatusText(station), u"Neues Band, 2 QSOs, zuletzt 01.05.2026");
    EXPECT_EQ(StatusText(index.Status(u"DL1ABC", u"20 M", u"SSB")),
              u"schon gearbeitet: 2 QSOs, zuletzt 01.05.2026");
    // No count or date in the text: the country is worked on this band and mode, but this station
    // has no QSO of its own.
    EXPECT_EQ(StatusText(index.Status(u"DK7XY", u"20 M", u"SSB")), u"schon gearbeitet");
    EXPECT_EQ(StatusText(index.Status(u"DK7XY", u"20 M", u"CW")), u"Neue Betriebsart");
    EXPECT_EQ(StatusText(index.Status(u"W1AW", u"20 M", u"CW")), u"Neues Land");
    EXPECT_EQ(StatusText(index.Status(u"Q1ABC", u"20 M", u"CW")), u"");
    EXPECT_EQ(index.QsoCount(), 2);
}

TEST(WorkedIndex, WaeEntitiesCountForTheirParent)
{
    TWorkedIndex index(Countries());
    // Sicily's line carries number 248 like Italy's, so a QSO with IT9ABC also marks I1XYZ as
    // worked.
    index.Add(Qso("IT9ABC", QDate(2026, 1, 2), "40 M", "CW"));
    EXPECT_EQ(Kind(index, "I1XYZ", "40 M", "CW"), TWorkedKind::Worked);
    EXPECT_EQ(index.EntityKey(Qso("IT9ABC", {}, "", "")), 248);
}

TEST(WorkedIndex, TheRowsOwnDxccNumberWinsOverTheFile)
{
    TWorkedIndex index(Countries());
    // Logged by another program as the USA; it counts there, not for Germany.
    index.Add(Qso("DL1ABC", QDate(2026, 1, 2), "20 M", "SSB", " 291 "));
    EXPECT_EQ(Kind(index, "DK7XY", "20 M", "SSB"), TWorkedKind::NewCountry);
    EXPECT_EQ(Kind(index, "W1AW", "20 M", "SSB"), TWorkedKind::Worked);
    // 0 is ADIF's "no entity"; a text that is no number leaves it to the file.
    EXPECT_EQ(index.EntityKey(Qso("DL1ABC", {}, "", "", "0")), 0);
    // The number is read with the spaces around it ignored, as " 291 " above. "DL" is no number,
    // so the call's prefix gives 230.
    EXPECT_EQ(index.EntityKey(Qso("DL1ABC", {}, "", "", "DL")), 230);
    EXPECT_EQ(index.EntityKey(Qso("Q1ABC", {}, "", "", "")), 0);
}

TEST(WorkedIndex, DeletedAndEditedRowsCountNoMore)
{
    TWorkedIndex index(Countries());
    const TWorkedQso first = Qso("DL1ABC", QDate(2026, 4, 3), "20 M", "SSB");
    const TWorkedQso latest = Qso("DL1ABC", QDate(2026, 5, 1), "40 M", "CW");
    index.Add(first);
    index.Add(latest);
    // Remove gets the same values that Add got. The last date must fall back from 1 May to 3
    // April, which a stored maximum alone could not give.
    index.Remove(latest);
    const TWorkedStatus after = index.Status(u"DL1ABC", u"40 M", u"SSB");
    EXPECT_EQ(after.Kind, TWorkedKind::NewBand);
    EXPECT_EQ(after.CallQsos, 1);
    EXPECT_EQ(after.CallLastDate, QDate(2026, 4, 3));
    // CW was logged only in the removed row, while 20 M is still held by the first one, so the
    // mode is what is new.
    EXPECT_EQ(Kind(index, "DL1ABC", "20 M", "CW"), TWorkedKind::NewMode);

    // An edit: the old values out, the new ones in.
    index.Remove(first);
    index.Add(Qso("W1AW", QDate(2026, 4, 3), "20 M", "SSB"));
    EXPECT_EQ(Kind(index, "DL1ABC", "20 M", "SSB"), TWorkedKind::NewCountry);
    // The station's count is back at 0 and its country is new again, with no trace of the removed
    // rows.
    EXPECT_EQ(index.Status(u"DL1ABC", u"20 M", u"SSB").CallQsos, 0);
    EXPECT_EQ(Kind(index, "K1ABC", "20 M", "SSB"), TWorkedKind::Worked);
    EXPECT_EQ(index.QsoCount(), 1);
}

TEST(WorkedIndex, AnImportCountsLikeRowsAddedOneByOne)
{
    const std::vector<TWorkedQso> log = {
        Qso("DL1ABC", QDate(2025, 12, 24), "80 M", "SSB"),
        Qso("W1AW", QDate(2025, 12, 25), "20 M", "CW"),
    };
    // The constructor counts a whole log at once; the rows after it go in through Add, and both
    // must count alike.
    TWorkedIndex index(Countries(), log);
    EXPECT_EQ(Kind(index, "N2XX", "20 M", "FT8"), TWorkedKind::NewMode);
    EXPECT_EQ(Kind(index, "IT9ABC", "20 M", "CW"), TWorkedKind::NewCountry);

    const std::vector<TWorkedQso> imported = {
        Qso("IT9ABC", QDate(2026, 1, 1), "20 M", "CW"),
        Qso("N2XX", {}, "20 M", "FT8"),
        Qso("DL1ABC", QDate(2026, 1, 3), "80 M", "SSB"),
    };
    for (const TWorkedQso& qso : imported)
        index.Add(qso);
    EXPECT_EQ(Kind(index, "N2XX", "20 M", "FT8"), TWorkedKind::Worked);
    EXPECT_EQ(Kind(index, "I1ABC", "20 M", "CW"), TWorkedKind::Worked);
    // A row without a date still counts as a QSO. It leaves the last date invalid, and the text
    // then drops the part with "zuletzt".
    const TWorkedStatus undated = index.Status(u"N2XX", u"20 M", u"FT8");
    EXPECT_EQ(undated.CallQsos, 1);
    EXPECT_FALSE(undated.CallLastDate.isValid());
    EXPECT_EQ(StatusText(undated), u"schon gearbeitet: 1 QSO");
    EXPECT_EQ(index.Status(u"DL1ABC", u"80 M", u"SSB").CallLastDate, QDate(2026, 1, 3));
    // Two rows from the constructor and three from Add.
    EXPECT_EQ(index.QsoCount(), 5);
}

} // namespace
} // namespace quendra::dxcc
