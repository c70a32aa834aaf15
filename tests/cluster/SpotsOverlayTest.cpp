/*
 * Draws the spots overlay on a real map control and checks the pixels, the hit test and the
 * labels. Spots go in as marks with a position, a call, a status and a number; the number is what
 * the mouse finds and what selecting and hovering refer to, with 0 for none. The last test covers
 * the step before that, turning the visible rows of the list model into marks.
 */
#include "cluster/SpotsOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/MapProjection.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::cluster;
using stationmap::GeoToMapF;

namespace {

class SpotsOverlayTest : public ::testing::Test
{
protected:
    SpotsOverlayTest()
    {
        // Paints each tile plain white and reports it as handled, so the pictures hold a known
        // background and need no map data.
        Map.OnDrawTile = [](osm::TMapControl&, std::uint32_t, std::uint32_t, const QPoint& TopLeft,
                            QPainter& Canvas, bool& Handled) {
            Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), Qt::white);
            Handled = true;
        };
        Map.SetZoom(5);
        Map.AddOverlay(Overlay);
    }
    // Members are destroyed in reverse order, Overlay before Map. Removing it here, while both
    // still live, keeps the map from holding an overlay that is gone.
    ~SpotsOverlayTest() override { Map.RemoveOverlay(Overlay); }

    QImage Shot(const osm::TRect& Area)
    {
        return Map.SaveToBitmap(Area, osm::TMapOptions(), false);
    }

    osm::TMapControl Map;
    TSpotsOverlay Overlay;
};

TEST_F(SpotsOverlayTest, SpotsShowInTheirStatusColourAndTheMouseFindsThem)
{
    const osm::TGeoPoint tokyo{139.7, 35.7}, boston{-71.0, 42.4}, yokohama{139.6, 35.45};
    EXPECT_TRUE(
        Overlay.SetSpots({{tokyo, QStringLiteral("JA1XYZ"), TSpotStatus::ssNewEntity, 7},
                          {boston, QStringLiteral("K1ABC"), TSpotStatus::ssWorked, 9},
                          {yokohama, QStringLiteral("JA1AAA"), TSpotStatus::ssNewBand, 11}}));
    // The setters say whether anything changed: the same spots a second time give false.
    EXPECT_FALSE(Overlay.SetSpots(Overlay.Spots()));
    const QPoint at = GeoToMapF(5, tokyo).toPoint();
    const osm::TRect area{at.x() - 60, at.y() - 40, at.x() + 60, at.y() + 40};
    const QImage shot = Shot(area);
    // The picture starts at the area's corner, so map pixels are shifted by Left and Top first.
    EXPECT_EQ(shot.pixelColor(at.x() - area.Left, at.y() - area.Top + 1).rgb(),
              TSpotListModel::StatusColour(TSpotStatus::ssNewEntity).rgb());
    // Two pixels beside the centre still hit the spot; thirty pixels away nothing is found.
    EXPECT_EQ(Overlay.SpotAt(Map, at + QPoint(2, 2)), 7u);
    EXPECT_EQ(Overlay.SpotAt(Map, GeoToMapF(5, boston).toPoint()), 9u);
    EXPECT_EQ(Overlay.SpotAt(Map, at + QPoint(30, 0)), 0u);
    // The newest spot's label comes first; its neighbour's would cover it at this zoom.
    EXPECT_TRUE(Overlay.LabelShown(5, 0));
    // The arguments are the zoom and the index in the list, not the spot's number. Each zoom step
    // doubles distances, so from 5 to 9 they grow 16 times and Yokohama's label finds room.
    EXPECT_TRUE(Overlay.LabelShown(5, 1));
    EXPECT_FALSE(Overlay.LabelShown(5, 2));
    EXPECT_TRUE(Overlay.LabelShown(9, 2));
    Overlay.SetShown(false);
    EXPECT_EQ(Overlay.SpotAt(Map, at), 0u);
}

TEST_F(SpotsOverlayTest, ThePathFromHomeShowsForTheHoveredElseTheSelectedSpot)
{
    const osm::TGeoPoint home{10.0, 51.0}, boston{-71.0, 42.4}, tokyo{139.7, 35.7};
    Overlay.SetSpots({{boston, QStringLiteral("K1ABC"), TSpotStatus::ssNewEntity, 1},
                      {tokyo, QStringLiteral("JA1XYZ"), TSpotStatus::ssNewBand, 2}});
    Overlay.SetHome(home);
    const QPoint from = GeoToMapF(5, home).toPoint();
    const QPoint to = GeoToMapF(5, boston).toPoint();
    // A point on the path halfway (the great circle bends north of the straight line on the
    // map; look along a column for the path's colour).
    const int column = (from.x() + to.x()) / 2;
    // One pixel wide, from the top edge of the map down to latitude 30. Halfway between the two
    // places neither spot's own mark can be mistaken for the path.
    const osm::TRect strip{column, 0, column + 1,
                           GeoToMapF(5, osm::TGeoPoint{0, 30}).toPoint().y()};
    // Takes a new picture at each call, so it sees the current selection. The colours must be
    // equal, so one pixel of the path has to be unblended.
    const auto pathColumn = [&](const QColor& Colour) {
        const QImage shot = Shot(strip);
        for (int y = 0; y < shot.height(); ++y)
            if (shot.pixelColor(0, y).rgb() == Colour.rgb())
                return true;
        return false;
    };
    const QColor red = TSpotListModel::StatusColour(TSpotStatus::ssNewEntity);
    EXPECT_FALSE(pathColumn(red));
    EXPECT_TRUE(Overlay.SetSelected(1));
    EXPECT_TRUE(pathColumn(red));
    // Hovering another spot shows its path instead; leaving it brings the selected one back.
    EXPECT_TRUE(Overlay.SetHovered(2));
    EXPECT_EQ(Overlay.PathSpot(), 2u);
    EXPECT_FALSE(pathColumn(red));
    EXPECT_TRUE(Overlay.SetHovered(0));
    EXPECT_TRUE(pathColumn(red));
    // Spot 1 stayed selected while 2 was hovered, so selecting it again changes nothing.
    EXPECT_FALSE(Overlay.SetSelected(1));
}

TEST(SpotMarks, OnlyShownRowsWithAPlace)
{
    TSpotListModel model;
    model.SetLookup([](const QString& Call, const QString&, const TModeGuess&) {
        TSpotInfo info;
        if (Call == QStringLiteral("JA1XYZ"))
            info.Point = osm::TGeoPoint{139.7, 35.7};
        return info;
    });
    TSpot spot;
    spot.Spotter = QStringLiteral("DL1ABC");
    spot.Frequency = 14025;
    for (const char* call : {"JA1XYZ", "XX9NOWHERE", "K1ABC"}) {
        spot.Call = QString::fromLatin1(call);
        // The lookup knows a point for JA1XYZ alone. K1ABC gets its place from the locator, and
        // XX9NOWHERE has neither and yields no mark.
        spot.Comment = spot.Call == QStringLiteral("K1ABC") ? QStringLiteral("FN42") : QString();
        model.Add(spot);
    }
    model.Flush();
    const std::vector<TSpotMark> marks = SpotMarks(model);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].Call, QStringLiteral("K1ABC"));
    EXPECT_EQ(marks[1].Call, QStringLiteral("JA1XYZ"));
    TSpotFilter filter;
    filter.CW = false;
    model.SetFilter(filter);
    // All three spots are on 14025 kHz and count as CW, so this filter leaves no visible row and
    // thus no mark.
    EXPECT_TRUE(SpotMarks(model).empty());
}

} // namespace
