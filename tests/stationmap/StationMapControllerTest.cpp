// The station map's controller on a bare map, without the main window: overlays in their order,
// in step with the list and the home point, the layer choices of the menu and what is kept of them.
#include "osm/MapControl.h"
#include "settings/SettingsStore.h"
#include "stationmap/QsosOverlay.h"
#include "stationmap/StationMap.h"
#include "stations/StationList.h"

#include <QAction>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;
using namespace quendra::stationmap;

namespace {

TOM Located(const char* Callsign, double Long, double Lat)
{
    TOM om;
    om.Callsign.setText(QString::fromLatin1(Callsign));
    om.Long = Long;
    om.Lat = Lat;
    return om;
}

class StationMapControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (QAction* action : {&Home, &Stations, &Path, &Grid, &QsoLayer}) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        Grid.setChecked(false);
        Map.resize(600, 400);
        Map.show();
    }

    std::unique_ptr<TStationMap> Make()
    {
        return std::make_unique<TStationMap>(
            Map, Settings,
            TLayerActions{.Home = &Home, .Stations = &Stations, .Path = &Path, .Grid = &Grid,
                          .Qsos = &QsoLayer},
            Qsos);
    }

    QTemporaryDir Dir;
    TXmlFileStorage Settings{Dir.filePath("settings.xml")};
    QAction Home, Stations, Path, Grid, QsoLayer;
    osm::TMapControl Map;
    TQsosOverlay Qsos;
};

TEST_F(StationMapControllerTest, HomeMarksAndPathFollowTheListAndTheBearingIsSaid)
{
    auto map = Make();
    const std::vector<TOM> list = {Located("DL1ABC", 11.5754, 48.1371), TOM(),
                                   Located("DK3HH", 10.0, 53.55)};
    const osm::TGeoPoint berlin{13.4, 52.5};
    map->Update(list, 0, berlin);
    ASSERT_EQ(map->StationsOverlay().Stations().size(), 2u); // the one without a place is left out
    EXPECT_EQ(map->StationsOverlay().Stations()[1].Row, 2);
    EXPECT_EQ(map->StationsOverlay().SelectedRow(), 0);
    ASSERT_TRUE(map->HomeOverlay().Home());
    EXPECT_EQ(map->PathOverlay().Path().back().Lat, 48.1371);
    const std::optional<TBearings> bearings = CalcBearings(52.5, 13.4, 48.1371, 11.5754);
    EXPECT_EQ(map->BearingText(), QStringLiteral("Richtung %1°, Gegenrichtung %2°")
                                      .arg(bearings->Forward)
                                      .arg(bearings->Back));

    // A station without a place, and a home left empty: no path, no bearing.
    map->Update(list, 1, berlin);
    EXPECT_TRUE(map->PathOverlay().Path().empty());
    EXPECT_TRUE(map->BearingText().isEmpty());
    map->Update(list, 2, osm::TGeoPoint{0, 0});
    EXPECT_FALSE(map->HomeOverlay().Home());
    EXPECT_TRUE(map->PathOverlay().Path().empty());
    EXPECT_TRUE(map->BearingText().isEmpty());

    // A click on a mark names its row.
    Map.SetZoom(8);
    Map.SetCenterPoint(osm::TGeoPoint{10.0, 53.55});
    const QPoint at = Map.MapToView(Map.GeoCoordsToMap(osm::TGeoPoint{10.0, 53.55}));
    EXPECT_EQ(map->StationAt(at.x(), at.y()), 2);
    EXPECT_EQ(map->StationAt(at.x() + 150, at.y()), -1);
}

TEST_F(StationMapControllerTest, TheMenuShowsAndHidesTheLayersAndTheChoicesAreKept)
{
    auto map = Make();
    EXPECT_TRUE(map->HomeOverlay().Shown());
    EXPECT_FALSE(map->GridOverlay().Shown());
    Grid.trigger();
    QsoLayer.trigger();
    EXPECT_TRUE(map->GridOverlay().Shown());
    EXPECT_FALSE(Qsos.Shown());
    map->SaveLayers();
    map.reset();

    Grid.setChecked(false);
    QsoLayer.setChecked(true);
    map = Make();
    map->LoadLayers();
    EXPECT_TRUE(Grid.isChecked());
    EXPECT_TRUE(map->GridOverlay().Shown());
    EXPECT_FALSE(QsoLayer.isChecked());
    EXPECT_FALSE(Qsos.Shown());
    EXPECT_EQ(Settings.ReadBool("MapLayers/Home"), true);
}

} // namespace
