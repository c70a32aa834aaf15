#include "FindControl.h"
#include "HomeSettings.h"
#include "LookupWait.h"
#include "MapClick.h"
#include "RecordingDialogs.h"
#include "StationRecords.h"
#include "app/MainUnit.h"
#include "fakes/FakeGeocoder.h"
#include "osm/MapControl.h"
#include "stationmap/GreyLineOverlay.h"
#include "stationmap/HomeOverlay.h"
#include "stationmap/LocatorGridOverlay.h"
#include "stationmap/MapProjection.h"
#include "stationmap/PathOverlay.h"
#include "stationmap/StationsOverlay.h"
#include "sun/SunClock.h"
#include "sun/SunTimes.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

TOM Located(const char* callsign, double lon, double lat)
{
    TOM om = test::Station(callsign, QStringLiteral("Irgendwo 1; 12345 Ort"));
    om.Long = lon;
    om.Lat = lat;
    return om;
}

// Home in Berlin; Munich and Hamburg located, one station in between not yet.
class StationMapTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void SetUp() override
    {
        WriteStationFile(Dir.filePath("omdata.dat"),
                         {Located("DL1ABC", 11.5754, 48.1371),
                          test::Station("DK2XY", QStringLiteral("Rathausmarkt 1; 20095 Hamburg")),
                          Located("DL3ZZ", 9.99, 53.55)});
        ASSERT_NO_FATAL_FAILURE(test::WriteHomeSettings(QDir(Dir.path()), Geocoder.Url()));
        Open();
    }

    void Open()
    {
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->resize(1500, 980);
        Form->show();
        QCoreApplication::processEvents();
    }

    template <typename T> T* Control(const char* name) { return test::FindControl<T>(*Form, name); }
    osm::TMapControl& Map() { return *Control<osm::TMapControl>("mMap"); }
    QListWidget& List() { return *Control<QListWidget>("callsignbox"); }

    // The rows of the stations marked at their own place (not at their country's point).
    std::vector<int> MarkedRows() const
    {
        std::vector<int> rows;
        for (const stationmap::TStationMark& mark : Form->StationsOverlay().Stations())
            if (!mark.AtEntity)
                rows.push_back(mark.Row);
        return rows;
    }
    std::vector<int> RowsAtTheirCountry() const
    {
        std::vector<int> rows;
        for (const stationmap::TStationMark& mark : Form->StationsOverlay().Stations())
            if (mark.AtEntity)
                rows.push_back(mark.Row);
        return rows;
    }
    QString Bearing() { return Control<QLabel>("PathBearingLabel")->text(); }

    void ClickAt(const QPoint& at) { test::LeftClickAt(*Map().viewport(), at); }
    QPoint ViewPointOf(double lon, double lat)
    {
        return Map().MapToView(Map().GeoCoordsToMap(osm::TGeoPoint{lon, lat}));
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    fakes::FakeGeocoder Geocoder;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(StationMapTest, MarksFollowTheListItsLocationsAndTheSelection)
{
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(Form->StationsOverlay().Stations()[2].Callsign, "DL3ZZ");
    // The one without coordinates stands hollow at Germany's point, without a path.
    EXPECT_EQ(RowsAtTheirCountry(), std::vector<int>{1});
    EXPECT_EQ(Form->StationsOverlay().Stations()[1].Point.Long, 10.0);
    EXPECT_EQ(Form->StationsOverlay().Stations()[1].Point.Lat, 51.0);
    // The first station is selected at start: the path leads there, with its bearings.
    EXPECT_EQ(Form->StationsOverlay().SelectedRow(), 0);
    ASSERT_GE(Form->PathOverlay().Path().size(), 2u);
    EXPECT_EQ(Form->PathOverlay().Path().back().Lat, 48.1371);
    EXPECT_EQ(Bearing(), QStringLiteral("Richtung 196°, Gegenrichtung 14°"));
    ASSERT_TRUE(Form->HomeOverlay().Home());
    EXPECT_EQ(Form->HomeOverlay().Home()->Long, 13.4);

    // A station without coordinates: selected, but no path and no bearing.
    List().setCurrentRow(1);
    EXPECT_EQ(Form->StationsOverlay().SelectedRow(), 1);
    EXPECT_TRUE(Form->PathOverlay().Path().empty());
    EXPECT_EQ(Bearing(), "");

    // Located, it becomes a mark at once, and the list file keeps where it is.
    Geocoder.SetAnswer(R"([{"lat":"53.5503","lon":"10.0007"}])");
    Control<QPushButton>("Button6")->click();
    test::WaitForLookups(*Form);
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(RowsAtTheirCountry().empty());
    // A copy: the record is packed, a reference to its field would be misaligned.
    const double keptLat = ReadStationFile(Dir.filePath("omdata.dat"))[1].Lat;
    EXPECT_EQ(keptLat, 53.5503);
    EXPECT_EQ(Form->PathOverlay().Path().back().Long, 10.0007);
    EXPECT_EQ(Bearing(), QStringLiteral("Richtung 298°, Gegenrichtung 116°"));

    // A deleted station's mark goes, the rows of the others follow.
    List().setCurrentRow(0);
    Form->findChild<QAction*>("Eintraglschen1")->trigger();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Form->StationsOverlay().Stations()[0].Callsign, "DK2XY");
    EXPECT_EQ(Form->StationsOverlay().SelectedRow(), -1);
    EXPECT_TRUE(Form->PathOverlay().Path().empty());

    // The home mark follows the home edits.
    Control<QLineEdit>("hqth_lat_edit")->setText("50.25");
    ASSERT_TRUE(Form->HomeOverlay().Home());
    EXPECT_EQ(Form->HomeOverlay().Home()->Lat, 50.25);
}

TEST_F(StationMapTest, ClickOnAMarkSelectsTheStationAsTheListDoes)
{
    Map().SetZoom(10);
    Map().SetCenterPoint(osm::TGeoPoint{9.99, 53.55});
    QCoreApplication::processEvents();
    ClickAt(ViewPointOf(9.99, 53.55) + QPoint(3, -2));
    EXPECT_EQ(List().currentRow(), 2);
    EXPECT_TRUE(List().currentItem()->isSelected());
    EXPECT_EQ(Control<QLabel>("Label9")->text(), "DL3ZZ");
    EXPECT_EQ(Form->StationsOverlay().SelectedRow(), 2);
    EXPECT_EQ(Form->PathOverlay().Path().back().Lat, 53.55);

    // Beside every mark nothing changes.
    ClickAt(ViewPointOf(9.99, 53.55) + QPoint(60, 60));
    EXPECT_EQ(List().currentRow(), 2);

    // With the stations hidden, their marks are not there to be clicked.
    Form->findChild<QAction*>("ShowStationsLayer")->trigger();
    Map().SetCenterPoint(osm::TGeoPoint{11.5754, 48.1371});
    ClickAt(ViewPointOf(11.5754, 48.1371));
    EXPECT_EQ(List().currentRow(), 2);
}

TEST_F(StationMapTest, LayerChoicesAreKeptInTheSettings)
{
    const char* names[] = {"ShowHomeLayer", "ShowStationsLayer", "ShowPathLayer", "ShowGridLayer"};
    const auto shown = [&] {
        std::vector<bool> s;
        for (const char* name : names)
            s.push_back(Form->findChild<QAction*>(name)->isChecked());
        return s;
    };
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(Form->GridOverlay().Shown());

    Form->findChild<QAction*>("ShowGridLayer")->trigger();
    Form->findChild<QAction*>("ShowPathLayer")->trigger();
    EXPECT_TRUE(Form->GridOverlay().Shown());
    EXPECT_FALSE(Form->PathOverlay().Shown());
    Form->close();
    Form.reset();

    QFile file(Dir.filePath("settings.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("<Grid>TRUE</Grid>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Path>FALSE</Path>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>")));

    Open();
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, true}));
    EXPECT_TRUE(Form->GridOverlay().Shown());
    EXPECT_FALSE(Form->PathOverlay().Shown());
    EXPECT_TRUE(Form->StationsOverlay().Shown());
}

TEST_F(StationMapTest, GreyLineLayerIsOffAtFirstAndKeptInTheSettings)
{
    QAction* layer = Form->findChild<QAction*>("ShowGreyLineLayer");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->text(), "Graue Linie");
    EXPECT_TRUE(Form->findChild<QMenu*>("PopupMenu2")->actions().contains(layer));
    EXPECT_FALSE(layer->isChecked());
    EXPECT_FALSE(Form->GreyLineOverlay().Shown());
    // It follows the clock's sun; the map is drawn anew at the minute only while it shows.
    struct TCountingOverlay final : osm::TMapOverlay
    {
        int Draws = 0;
        void Draw(QPainter&, const osm::TMapControl&, const QPoint&, const QRect&) override
        {
            ++Draws;
        }
    } counter;
    Map().AddOverlay(counter);
    Map().CacheImage(); // all of it drawn
    int draws = counter.Draws;
    EXPECT_GT(draws, 0);
    Form->SunClock().Renew();
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->GreyLineOverlay().Subsolar().Long, Form->SunClock().Subsolar().Long);
    EXPECT_EQ(counter.Draws, draws);

    layer->trigger();
    EXPECT_TRUE(Form->GreyLineOverlay().Shown());
    Map().CacheImage();
    draws = counter.Draws;
    Form->SunClock().Renew();
    QCoreApplication::processEvents();
    EXPECT_GT(counter.Draws, draws);
    Map().RemoveOverlay(counter);
    Form->close();
    Form.reset();
    QFile file(Dir.filePath("settings.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(file.readAll()).contains(QStringLiteral("<GreyLine>TRUE</GreyLine>")));
    file.close();

    Open();
    EXPECT_TRUE(Form->findChild<QAction*>("ShowGreyLineLayer")->isChecked());
    EXPECT_TRUE(Form->GreyLineOverlay().Shown());
}

TEST_F(StationMapTest, SunTimesAndLongPathBesideTheBearing)
{
    const auto text = [&](const char* name) { return Control<QLabel>(name)->text(); };
    // Munich selected: its sun times after home's, the long path beside the bearing (196
    // degrees the short way round).
    const double now = Form->SunClock().JulianDay();
    EXPECT_EQ(text("SunTimesLabel"), QStringLiteral("Heimat: ") +
                                         sun::SunTimesText(sun::SunTimesOn(52.5, 13.4, now)) +
                                         QStringLiteral(" · DL1ABC: ") +
                                         sun::SunTimesText(sun::SunTimesOn(48.1371, 11.5754, now)));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Heimat: SA \\d\\d:\\d\\d UTC, SU \\d\\d:\\d\\d UTC · "))
            .match(text("SunTimesLabel"))
            .hasMatch())
        << text("SunTimesLabel").toStdString();
    EXPECT_EQ(text("LongPathLabel"), QStringLiteral("Langer Weg 16°, 39.507 km"));

    // A station not located: home's times alone, no long path.
    List().setCurrentRow(1);
    EXPECT_TRUE(text("SunTimesLabel").startsWith(QStringLiteral("Heimat: SA ")));
    EXPECT_FALSE(text("SunTimesLabel").contains(QStringLiteral("·")));
    EXPECT_EQ(text("LongPathLabel"), "");
    // Hamburg.
    List().setCurrentRow(2);
    EXPECT_TRUE(text("SunTimesLabel").contains(QStringLiteral(" · DL3ZZ: SA ")));
    EXPECT_TRUE(text("LongPathLabel").startsWith(QStringLiteral("Langer Weg 118°, ")));
}
