#include "stationmap/HomeOverlay.h"
#include "stationmap/BeamOverlay.h"
#include "stationmap/MapProjection.h"
#include "stationmap/PathOverlay.h"
#include "stationmap/StationsOverlay.h"

#include "geo/Geodesic.h"
#include "osm/MapControl.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace quendra;
using namespace quendra::stationmap;

namespace {

TStationMark Mark(const char* callsign, double lon, double lat, int row)
{
    return TStationMark{osm::TGeoPoint{lon, lat}, QString::fromLatin1(callsign), row};
}

QPoint MapPointOf(int zoom, double lon, double lat)
{
    return GeoToMapF(zoom, lon, lat).toPoint();
}

// Every tile plain white, so that only the overlays show.
void PaintWhiteTiles(osm::TMapControl& map)
{
    map.OnDrawTile = [](osm::TMapControl&, std::uint32_t, std::uint32_t, const QPoint& TopLeft,
                        QPainter& Canvas, bool& Handled) {
        Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), Qt::white);
        Handled = true;
    };
}

} // namespace

TEST(MapProjectionTest, AgreesWithTheMapControlsConversions)
{
    for (const int zoom : {0, 5, 13, 20})
        for (const auto& [lon, lat] : {std::pair{13.4, 52.5}, std::pair{-179.9, -85.0},
                                       std::pair{179.9, 85.0}, std::pair{0.0, 0.0}}) {
            const QPointF p = GeoToMapF(zoom, lon, lat);
            EXPECT_EQ(std::floor(p.x()), osm::LongitudeToMapX(osm::TMapZoomLevel(zoom), lon));
            EXPECT_EQ(std::floor(p.y()), osm::LatitudeToMapY(osm::TMapZoomLevel(zoom), lat));
            EXPECT_NEAR(MapXToLongitudeF(zoom, p.x()), lon, 1e-9);
            EXPECT_NEAR(MapYToLatitudeF(zoom, p.y()), lat, 1e-9);
        }
    // Beyond the Mercator limit the point is held at the map's edge.
    EXPECT_NEAR(GeoToMapF(3, 0, 89.9).y(), 0, 1e-6);
    EXPECT_NEAR(GeoToMapF(3, 0, -89.9).y(), MapSizeF(3), 1e-6);
}

TEST(StationsOverlayTest, ClickHitsTheMarkOnTop)
{
    osm::TMapControl map;
    map.SetZoom(10);
    TStationsOverlay overlay;
    EXPECT_TRUE(
        overlay.SetStations({Mark("DL1ABC", 11.5754, 48.1371, 0), Mark("DL3ZZ", 9.99, 53.55, 2),
                             Mark("DL4XX", 9.9901, 53.5501, 3)},
                            -1));
    EXPECT_FALSE(overlay.SetStations(overlay.Stations(), -1)); // nothing changed, no redraw

    const QPoint munich = MapPointOf(10, 11.5754, 48.1371);
    EXPECT_EQ(overlay.StationAt(map, munich), 0);
    EXPECT_EQ(overlay.StationAt(map, munich + QPoint(5, 5)), 0);
    EXPECT_EQ(overlay.StationAt(map, munich + QPoint(12, 0)), -1);
    // Two marks on one spot: the later row is drawn on top, unless the other is selected.
    const QPoint hamburg = MapPointOf(10, 9.99, 53.55);
    EXPECT_EQ(overlay.StationAt(map, hamburg), 3);
    EXPECT_TRUE(overlay.SetStations(overlay.Stations(), 2));
    EXPECT_EQ(overlay.StationAt(map, hamburg), 2);
    // A hidden layer is not clicked.
    overlay.SetShown(false);
    EXPECT_EQ(overlay.StationAt(map, munich), -1);
}

TEST(StationsOverlayTest, LabelsGiveWayInsteadOfPilingUp)
{
    TStationsOverlay overlay;
    // Five stations a few hundred metres apart, one far away.
    overlay.SetStations({Mark("DL1AAA", 13.40, 52.50, 0), Mark("DL1BBB", 13.405, 52.501, 1),
                         Mark("DL1CCC", 13.41, 52.502, 2), Mark("DL1DDD", 13.402, 52.503, 3),
                         Mark("DL1EEE", 13.407, 52.499, 4), Mark("DL1FFF", 11.58, 48.14, 5)},
                        -1);
    // At a small zoom the close ones share a spot: their labels stand around it, right, left,
    // below and above, never over each other, and the fifth finds no room.
    const auto noneOverlap = [&](int zoom) {
        for (std::size_t i = 0; i < 6; ++i)
            for (std::size_t j = i + 1; j < 6; ++j)
                if (overlay.LabelShown(zoom, i) && overlay.LabelShown(zoom, j) &&
                    overlay.LabelPlace(zoom, i).intersects(overlay.LabelPlace(zoom, j)))
                    return false;
        return true;
    };
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(overlay.LabelShown(6, i)) << i;
    EXPECT_FALSE(overlay.LabelShown(6, 4));
    EXPECT_TRUE(overlay.LabelShown(6, 5));
    EXPECT_GT(overlay.LabelPlace(6, 0).left(), MapPointOf(6, 13.40, 52.50).x()); // right first
    EXPECT_TRUE(noneOverlap(6));
    // Close up every label has room.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(overlay.LabelShown(16, i)) << i;
    EXPECT_TRUE(noneOverlap(16));
    // The selected station's label always shows, the others give way to it.
    overlay.SetStations(overlay.Stations(), 4);
    EXPECT_TRUE(overlay.LabelShown(6, 4));
    int shown = 0;
    for (std::size_t i = 0; i < 5; ++i)
        shown += overlay.LabelShown(6, i);
    EXPECT_GE(shown, 2); // the bigger selected label leaves less room around the spot
    EXPECT_LE(shown, 4);
    EXPECT_TRUE(noneOverlap(6));
}

// The house at home is in the way of labels as another label is; a station beside home keeps its
// label on the other side, and its mark, under the house at a small zoom, is still clicked.
TEST(StationsOverlayTest, LabelsGiveWayToTheHouse)
{
    const osm::TGeoPoint home{13.40, 52.50};
    const struct
    {
        const char* Name;
        double Long, Lat; // of the station
        int Zoom;
        bool Selected;
    } cases[] = {
        {"just west of home, zoom 4, selected", 13.20, 52.50, 4, true},
        {"2 km from home, zoom 5", 13.43, 52.50, 5, false},
        {"2 km from home, zoom 6, selected", 13.43, 52.50, 6, true},
        {"far from home", 2.35, 48.85, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TStationsOverlay overlay;
        overlay.SetStations({Mark("DK0CLUB", c.Long, c.Lat, 0)}, c.Selected ? 0 : -1);
        EXPECT_TRUE(overlay.SetHome(home));
        EXPECT_FALSE(overlay.SetHome(home));
        const QRect house = THomeOverlay::HouseRect(MapPointOf(c.Zoom, home.Long, home.Lat));
        ASSERT_TRUE(overlay.LabelShown(c.Zoom, 0));
        EXPECT_FALSE(overlay.LabelPlace(c.Zoom, 0).intersects(house));

        osm::TMapControl map;
        map.SetZoom(c.Zoom);
        EXPECT_EQ(overlay.StationAt(map, MapPointOf(c.Zoom, c.Long, c.Lat)), 0);
    }
    // Without a home the label stands on its usual side, the right.
    TStationsOverlay overlay;
    overlay.SetStations({Mark("DK0CLUB", 13.20, 52.50, 0)}, 0);
    EXPECT_GT(overlay.LabelPlace(4, 0).left(), MapPointOf(4, 13.20, 52.50).x());
}

TEST(StationsOverlayTest, SelectedMarkStandsOutInTheExport)
{
    osm::TMapControl map;
    PaintWhiteTiles(map);
    map.SetZoom(8);
    TStationsOverlay overlay;
    overlay.SetStations({Mark("DL1ABC", 11.5754, 48.1371, 0), Mark("DL3ZZ", 13.4, 52.5, 1)}, 1);
    map.AddOverlay(overlay);
    const QPoint munich = MapPointOf(8, 11.5754, 48.1371), berlin = MapPointOf(8, 13.4, 52.5);
    const osm::TRect area{munich.x() - 50, berlin.y() - 50, berlin.x() + 50, munich.y() + 50};
    const QImage shot = map.SaveToBitmap(area, osm::TMapOptions(), false);
    const auto pixel = [&](const QPoint& at) {
        return shot.pixelColor(at.x() - area.Left, at.y() - area.Top);
    };
    const QColor plain = pixel(munich), selected = pixel(berlin);
    EXPECT_GT(plain.blue(), 200) << plain.name().toStdString();
    EXPECT_LT(plain.red(), 100) << plain.name().toStdString();
    EXPECT_GT(selected.red(), 200) << selected.name().toStdString();
    EXPECT_LT(selected.blue(), 100) << selected.name().toStdString();
    map.RemoveOverlay(overlay);
}

TEST(StationsOverlayTest, AStationAtItsCountrysPointIsDrawnHollow)
{
    osm::TMapControl map;
    PaintWhiteTiles(map);
    map.SetZoom(8);
    TStationsOverlay overlay;
    TStationMark atEntity = Mark("DL1ABC", 10.0, 51.0, 0);
    atEntity.AtEntity = true;
    overlay.SetStations({atEntity, Mark("DL3ZZ", 13.4, 52.5, 1)}, -1);
    map.AddOverlay(overlay);
    const QPoint centre = MapPointOf(8, 10.0, 51.0), located = MapPointOf(8, 13.4, 52.5);
    const osm::TRect area{centre.x() - 50, located.y() - 50, located.x() + 50, centre.y() + 50};
    const QImage shot = map.SaveToBitmap(area, osm::TMapOptions(), false);
    const auto pixel = [&](const QPoint& at) {
        return shot.pixelColor(at.x() - area.Left, at.y() - area.Top);
    };
    // Light inside, blue on its ring; a located station is blue all through.
    EXPECT_GT(pixel(centre).red(), 200) << pixel(centre).name().toStdString();
    EXPECT_LT(pixel(centre + QPoint(5, 0)).red(), 150)
        << pixel(centre + QPoint(5, 0)).name().toStdString();
    EXPECT_LT(pixel(located).red(), 100) << pixel(located).name().toStdString();
    EXPECT_EQ(overlay.StationAt(map, centre), 0);
    map.RemoveOverlay(overlay);
}

TEST(PathOverlayTest, PathLeavesAtOneEdgeAndComesBackAtTheOther)
{
    const int zoom = 3;
    const double size = MapSizeF(zoom);
    const std::vector<QLineF> segments =
        TPathOverlay::Segments(GreatCirclePath({178.45, -18.12}, {-171.75, -13.83}), zoom);
    ASSERT_FALSE(segments.empty());
    int atEast = -1, atWest = -1;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // No piece runs across the whole map.
        EXPECT_LT(std::fabs(segments[i].dx()), size / 2) << i;
        if (segments[i].x2() == size)
            atEast = int(i);
        if (segments[i].x1() == 0)
            atWest = int(i);
    }
    ASSERT_GE(atEast, 0);
    ASSERT_EQ(atWest, atEast + 1);
    EXPECT_DOUBLE_EQ(segments[std::size_t(atEast)].y2(), segments[std::size_t(atWest)].y1());
    // The pieces join up everywhere else.
    for (std::size_t i = 1; i < segments.size(); ++i)
        if (int(i) != atWest) {
            EXPECT_EQ(segments[i].p1(), segments[i - 1].p2()) << i;
        }
}

TEST(PathOverlayTest, EndsDecideThePath)
{
    TPathOverlay path;
    EXPECT_FALSE(path.SetEnds(std::nullopt, std::nullopt));
    EXPECT_TRUE(path.SetEnds(osm::TGeoPoint{13.4, 52.5}, std::nullopt));
    EXPECT_TRUE(path.Path().empty());
    EXPECT_TRUE(path.SetEnds(osm::TGeoPoint{13.4, 52.5}, osm::TGeoPoint{11.58, 48.14}));
    EXPECT_GE(path.Path().size(), 2u);
    EXPECT_FALSE(path.SetEnds(osm::TGeoPoint{13.4, 52.5}, osm::TGeoPoint{11.58, 48.14}));
}

TEST(BeamOverlayTest, BeamLeavesHomeAlongTheAzimuthAndFollowsItsChanges)
{
    TBeamOverlay beam;
    EXPECT_TRUE(beam.SetBeam(osm::TGeoPoint{13.4, 52.5}, std::nullopt));
    EXPECT_TRUE(beam.Path().empty());
    EXPECT_TRUE(beam.SetBeam(osm::TGeoPoint{13.4, 52.5}, 90.0));
    EXPECT_FALSE(beam.SetBeam(osm::TGeoPoint{13.4, 52.5}, 90.05)); // the same on the map
    EXPECT_TRUE(beam.SetBeam(osm::TGeoPoint{13.4, 52.5}, 91.0));
    EXPECT_TRUE(beam.SetBeam(osm::TGeoPoint{13.4, 52.5}, 90.0));

    // Drawn: east of home on its latitude, nothing to the west or north.
    osm::TMapControl map;
    PaintWhiteTiles(map);
    map.SetZoom(8);
    map.AddOverlay(beam);
    const QPoint home = MapPointOf(8, 13.4, 52.5);
    const osm::TRect area{home.x() - 100, home.y() - 100, home.x() + 100, home.y() + 100};
    const QImage shot = map.SaveToBitmap(area, osm::TMapOptions(), false);
    // The line is 2.5 pixels wide: one of the rows about home's holds the beam's own colour.
    const auto beamAt = [&](const QImage& image, int dx, int dy) {
        for (int y = dy - 2; y <= dy + 2; ++y)
            if (image.pixelColor(100 + dx, 100 + y) == TBeamOverlay::Colour())
                return true;
        return false;
    };
    EXPECT_TRUE(beamAt(shot, 60, 0));
    EXPECT_FALSE(beamAt(shot, -60, 0));
    EXPECT_FALSE(beamAt(shot, 0, -60));
    beam.SetShown(false);
    map.OverlaysChanged();
    EXPECT_FALSE(beamAt(map.SaveToBitmap(area, osm::TMapOptions(), false), 60, 0));
    map.RemoveOverlay(beam);
}
