/*
 * Drives the spot list model with a clock and an entity lookup that the tests control, then checks
 * its rows, colours, limits and filters. Reports given to Add wait in a queue, and Flush turns
 * them into rows, so the tests flush before they look at new rows. Age applies a moved clock to
 * the rows already there, and RefreshInfo asks the lookup again. The last two tests cover the
 * filter's place in the settings file and the step from a row to the values for log and radio.
 */
#include "cluster/SpotList.h"
#include "cluster/SpotWork.h"

#include "settings/SettingsStore.h"

#include <QColor>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::cluster;

namespace {

TSpot MakeSpot(const char* Call, double Khz, const char* Spotter, const char* Comment = "")
{
    TSpot spot;
    spot.Call = QString::fromLatin1(Call);
    spot.Frequency = Khz;
    spot.Spotter = QString::fromLatin1(Spotter);
    spot.Comment = QString::fromLatin1(Comment);
    // Minutes since midnight: 1200 is 20:00, the time at which the fixture's clock starts. The
    // date stays unset, which the model accepts.
    spot.Time = 20 * 60;
    return spot;
}

// Gives each test a model whose time and lookup come from the fixture. Both callbacks capture
// this, so a change to Now is seen by the model at its next call, and Lookups counts how often the
// model asks.
class SpotListTest : public ::testing::Test
{
protected:
    SpotListTest()
    {
        Model.SetClock([this] { return Now; });
        Model.SetLookup([this](const QString& Call, const QString& Band, const TModeGuess& Mode) {
            ++Lookups;
            TSpotInfo info;
            info.Entity =
                Call.startsWith(QLatin1Char('J')) ? QStringLiteral("Japan") : QStringLiteral("USA");
            info.Point = Call.startsWith(QLatin1Char('J')) ? osm::TGeoPoint{139.7, 35.7}
                                                           : osm::TGeoPoint{-77.0, 38.9};
            // The first match wins: the call, then the band, then the mode. K1BAND on 7010 kHz is
            // therefore a new band, K1FT on 14074 a new mode, and JA1NEW a new entity wherever it
            // is heard.
            info.Status = Call == QStringLiteral("JA1NEW")    ? TSpotStatus::ssNewEntity
                          : Band == QStringLiteral("40 M")    ? TSpotStatus::ssNewBand
                          : Mode.Kind == TSpotMode::smDigital ? TSpotStatus::ssNewMode
                                                              : TSpotStatus::ssWorked;
            return info;
        });
    }
    // The calls of the visible rows from top to bottom, so that one comparison checks order,
    // number and filtering together.
    QStringList Calls() const
    {
        QStringList calls;
        for (int i = 0; i < Model.VisibleCount(); ++i)
            calls << Model.Visible(i).Spot.Call;
        return calls;
    }

    QDateTime Now = QDateTime(QDate(2027, 1, 2), QTime(20, 0), Qt::UTC);
    TSpotListModel Model;
    int Lookups = 0;
};

TEST_F(SpotListTest, NewestFirstAndARepeatIsOneRowWithItsSpotters)
{
    Model.Add(MakeSpot("JA1XYZ", 14025.0, "DL1ABC"));
    Model.Add(MakeSpot("K1ABC", 14030.0, "DL1ABC"));
    Model.Flush();
    Now = Now.addSecs(60);
    Model.Add(MakeSpot("JA1XYZ", 14025.1, "W3OA-#", "CW 12 dB"));
    Model.Add(MakeSpot("JA1XYZ", 14025.0, "DL1ABC")); // the same spotter again
    // The same call in another mode is another row: another QSO to make.
    Model.Add(MakeSpot("JA1XYZ", 14205.0, "DL1ABC"));
    EXPECT_EQ(Model.VisibleCount(), 2); // queued until the frame
    Model.Flush();
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("JA1XYZ"), QStringLiteral("JA1XYZ"),
                                    QStringLiteral("K1ABC")}));
    // Five reports have made three rows. 14025.1 and 14025.0 kHz fall into one, while 14205 stands
    // alone. The CW row has moved above K1ABC because its repeats came later.
    const TSpotRow& cw = Model.Visible(1);
    EXPECT_EQ(cw.Spotters, (QStringList{QStringLiteral("DL1ABC"), QStringLiteral("W3OA-#")}));
    EXPECT_EQ(cw.Spot.Comment, QString()); // the latest report
    // The cell names the first spotter and, in brackets, the number of different ones: three
    // reports, but two spotters.
    EXPECT_EQ(Model.data(Model.index(1, TSpotListModel::colSpotter)).toString(),
              QStringLiteral("DL1ABC (2)"));
    EXPECT_EQ(Model.data(Model.index(1, TSpotListModel::colFrequency)).toString(),
              QStringLiteral("14025,0"));
    EXPECT_EQ(Model.data(Model.index(1, TSpotListModel::colEntity)).toString(),
              QStringLiteral("Japan"));
    // The spot's own time is shown: the clock already stands at 20:01 when the repeats arrive.
    EXPECT_EQ(Model.data(Model.index(1, TSpotListModel::colTime)).toString(),
              QStringLiteral("20:00"));
    EXPECT_EQ(Lookups, 3); // once per row, not per report
}

TEST_F(SpotListTest, ThePlaceIsTheCommentsLocatorElseTheEntitysPoint)
{
    Model.Add(MakeSpot("JA1XYZ", 14025.0, "DL1ABC"));
    Model.Add(MakeSpot("K1ABC", 14030.0, "DL1ABC", "FN42"));
    Model.Flush();
    const TSpotRow& withLocator = Model.Visible(0);
    ASSERT_TRUE(withLocator.Place);
    EXPECT_EQ(withLocator.Locator, QStringLiteral("FN42"));
    // FN42 worked out: F is 5 * 20 - 180 = -80, 4 adds 8, and half a square adds 1, giving -71. N
    // is 13 * 10 - 90 = 40, 2 adds 2 and half a square 0.5, giving 42.5. The lookup's point for
    // this call, -77.0 and 38.9, has to give way.
    EXPECT_NEAR(withLocator.Place->Long, -71.0, 0.01);
    EXPECT_NEAR(withLocator.Place->Lat, 42.5, 0.01);
    ASSERT_TRUE(Model.Visible(1).Place);
    EXPECT_DOUBLE_EQ(Model.Visible(1).Place->Long, 139.7);
}

TEST_F(SpotListTest, OldSpotsFadeAndGo)
{
    // At most 500 rows, each kept for 30 minutes.
    Model.SetLimits(500, 30);
    Model.Add(MakeSpot("JA1XYZ", 14025.0, "DL1ABC"));
    Model.Flush();
    EXPECT_DOUBLE_EQ(Model.Freshness(Model.Visible(0)), 1.0);
    Now = Now.addSecs(25 * 60);
    // 25 of the 30 minutes are gone: the row has to stay, but its freshness lies strictly between
    // 0 and 1 and its text turns partly transparent.
    Model.Age();
    ASSERT_EQ(Model.VisibleCount(), 1);
    const double faded = Model.Freshness(Model.Visible(0));
    EXPECT_LT(faded, 1.0);
    EXPECT_GT(faded, 0.0);
    EXPECT_LT(Model.data(Model.index(0, 0), Qt::ForegroundRole).value<QColor>().alphaF(), 0.99);
    // 25 + 6 = 31 minutes, just past the limit.
    Now = Now.addSecs(6 * 60);
    Model.Age();
    EXPECT_EQ(Model.VisibleCount(), 0);

    // A listing's spot counts from its own time: one an hour old never enters.
    TSpot old = MakeSpot("K1OLD", 14025.0, "DL1ABC");
    // The clock now stands at 20:31, so this is 19:00, 91 minutes back, while the recent spot
    // below gets 20:26.
    old.Time = (Now.time().hour() - 1) * 60;
    old.Date = Now.date();
    Model.Add(old, true);
    TSpot recent = MakeSpot("K1NEW", 14025.0, "DL1ABC");
    recent.Time = Now.time().hour() * 60 + Now.time().minute() - 5;
    Model.Add(recent, true);
    Model.Flush();
    EXPECT_EQ(Calls(), QStringList{QStringLiteral("K1NEW")});
}

TEST_F(SpotListTest, TheListIsBoundedAndKeepsTheNewest)
{
    Model.SetLimits(50, 30);
    // The temporary byte array lives until the end of the whole statement, so the pointer from
    // constData() holds while MakeSpot copies the text.
    for (int i = 0; i < 5000; ++i)
        Model.Add(MakeSpot(QByteArray("K" + QByteArray::number(i) + "AB").constData(), 14025.0,
                           "DL1ABC"));
    // The queue has its own bound, reached here before any flush. It has to give up the oldest
    // entries: the calls expected below, K4999AB down to K4950AB, are the last 50 added.
    EXPECT_EQ(Model.Queued(), TSpotListModel::kMaxQueued);
    Model.Flush();
    EXPECT_EQ(Model.VisibleCount(), 50);
    EXPECT_EQ(Model.Visible(0).Spot.Call, QStringLiteral("K4999AB"));
    EXPECT_EQ(Model.Visible(49).Spot.Call, QStringLiteral("K4950AB"));
}

TEST_F(SpotListTest, FiltersByBandModeAndStatus)
{
    Model.Add(MakeSpot("K1CW", 14025.0, "DL1ABC"));     // worked, CW, 20 m
    Model.Add(MakeSpot("K1FT", 14074.0, "DL1ABC"));     // new mode, digital
    Model.Add(MakeSpot("K1BAND", 7010.0, "DL1ABC"));    // new band, 40 m
    Model.Add(MakeSpot("JA1NEW", 14205.0, "DL1ABC"));   // new entity, SSB
    Model.Add(MakeSpot("K1NOBAND", 11000.0, "DL1ABC")); // outside every band
    Model.Flush();
    ASSERT_EQ(Model.VisibleCount(), 5);

    TSpotFilter filter;
    // Naming a band also hides spots outside every band. With the set left empty, as in the next
    // filter, K1NOBAND is shown.
    filter.Bands = {QStringLiteral("20 M")};
    Model.SetFilter(filter);
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("JA1NEW"), QStringLiteral("K1FT"),
                                    QStringLiteral("K1CW")}));
    filter = {};
    filter.CW = false;
    filter.Digital = false;
    Model.SetFilter(filter);
    // 11000 kHz counts neither as CW nor as digital, so K1NOBAND stays next to the SSB spot.
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("K1NOBAND"), QStringLiteral("JA1NEW")}));
    filter = {};
    filter.Worked = false;
    filter.NewMode = false;
    Model.SetFilter(filter);
    // K1CW and K1NOBAND go as worked and K1FT as a new mode, which leaves the new entity and the
    // new band.
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("JA1NEW"), QStringLiteral("K1BAND")}));
}

TEST_F(SpotListTest, RowsAreColouredByStatusAndTheStatusIsAskedAgainOnRequest)
{
    Model.Add(MakeSpot("JA1NEW", 14205.0, "DL1ABC"));
    Model.Add(MakeSpot("K1CW", 14025.0, "DL1ABC"));
    Model.Flush();
    // Row 1, because the newer K1CW stands above it.
    const QVariant fresh = Model.data(Model.index(1, 0), Qt::BackgroundRole);
    ASSERT_TRUE(fresh.isValid());
    EXPECT_GT(fresh.value<QColor>().red(), fresh.value<QColor>().green());
    EXPECT_FALSE(Model.data(Model.index(0, 0), Qt::BackgroundRole).isValid()); // worked
    Model.SetLookup([](const QString&, const QString&, const TModeGuess&) {
        return TSpotInfo{QStringLiteral("Japan"), TSpotStatus::ssWorked, {}};
    });
    // The row already carries the answer of the old lookup. This call makes the model ask the new
    // one, which says worked, and the background goes.
    Model.RefreshInfo();
    EXPECT_FALSE(Model.data(Model.index(1, 0), Qt::BackgroundRole).isValid());
}

TEST(SpotFilter, KeptInTheSettingsFile)
{
    QTemporaryDir dir;
    TXmlFileStorage storage(dir.filePath(QStringLiteral("settings.xml")));
    TSpotFilter filter;
    // A name with a point and a space has to come back whole from the list, whose entries are
    // parted by semicolons.
    filter.Bands = {QStringLiteral("20 M"), QStringLiteral("1.25 cm")};
    filter.Digital = false;
    filter.Worked = false;
    filter.Save(storage);
    TXmlFileStorage again(dir.filePath(QStringLiteral("settings.xml")));
    EXPECT_EQ(TSpotFilter::Load(again), filter);
    // A band the program does not know, and a flag that is no truth value, are ignored.
    again.WriteString(QStringLiteral("DXCluster/Filter/Bands"), QStringLiteral("20 M;7 M"));
    again.WriteString(QStringLiteral("DXCluster/Filter/CW"), QStringLiteral("vielleicht"));
    // Each damaged value is judged alone: 7 M is dropped while 20 M beside it stays, and the
    // unreadable flag falls back to true, its default.
    const TSpotFilter read = TSpotFilter::Load(again);
    EXPECT_EQ(read.Bands, QSet<QString>{QStringLiteral("20 M")});
    EXPECT_TRUE(read.CW);
}

} // namespace

namespace {

// Follows one spot per case from Add through Flush to WorkOf. The log frequency is in MHz with at
// least three decimals: 3790 kHz gives 3.790, while 7003.5 gives 7.0035. Log mode and radio mode
// are separate answers, as FT8 with PKTUSB shows. The sideband is LSB on 80 m but USB on 60 m and
// 20 m.
TEST(SpotWork, WhatWorkingASpotSetsInTheLogAndOnTheRadio)
{
    const struct
    {
        double Khz;
        const char* Comment;
        const char* LogFrequency;
        const char* Band;
        const char* LogMode;
        const char* RigMode;
    } cases[] = {
        {14025.0, "", "14.025", "20 M", "CW", "CW"},
        {7003.5, "", "7.0035", "40 M", "CW", "CW"},
        {3790.0, "", "3.790", "80 M", "SSB", "LSB"},
        {14205.0, "", "14.205", "20 M", "SSB", "USB"},
        {5363.0, "", "5.363", "60 M", "SSB", "USB"},
        {14074.0, "", "14.074", "20 M", "FT8", "PKTUSB"},
        {14085.0, "RTTY", "14.085", "20 M", "RTTY", "RTTY"},
        {145500.0, "FM", "145.500", "2 M", "FM", "FM"},
        {10489525.0, "QO-100", "10489.525", "3 cm", "CW", "CW"},
    };
    for (const auto& c : cases) {
        // A new model for each case, so row 0 is this case's spot and no earlier report can merge
        // with it. It has no lookup, so the place must come from the locator in the comment.
        TSpotListModel model;
        TSpot spot;
        spot.Call = QStringLiteral("JA1XYZ");
        spot.Spotter = QStringLiteral("DL1ABC");
        spot.Frequency = c.Khz;
        spot.Comment = QString::fromLatin1(c.Comment) + QStringLiteral(" PM95");
        model.Add(spot);
        model.Flush();
        ASSERT_EQ(model.VisibleCount(), 1);
        const TSpotWork work = WorkOf(model.Visible(0));
        SCOPED_TRACE(c.Khz);
        EXPECT_EQ(work.Call, QStringLiteral("JA1XYZ"));
        EXPECT_DOUBLE_EQ(work.FrequencyHz, c.Khz * 1000);
        EXPECT_EQ(work.LogFrequency, QString::fromLatin1(c.LogFrequency));
        EXPECT_EQ(work.Band, QString::fromLatin1(c.Band));
        EXPECT_EQ(work.LogMode, QString::fromLatin1(c.LogMode));
        EXPECT_EQ(work.RigMode, QString::fromLatin1(c.RigMode));
        ASSERT_TRUE(work.Place);
        // PM95 worked out: M is 12 * 10 - 90 = 30, 5 adds 5, and the middle of the square adds
        // 0.5.
        EXPECT_NEAR(work.Place->Lat, 35.5, 0.01);
    }
}

} // namespace
