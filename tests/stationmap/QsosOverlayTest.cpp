#include "stationmap/QsosOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/MapProjection.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::stationmap;

namespace {

TQsoMark Qso(const char* callsign, double lon, double lat, const char* band, int row)
{
    return TQsoMark{osm::TGeoPoint{lon, lat}, QString::fromLatin1(callsign),
                    QString::fromLatin1(band), row};
}

} // namespace

TEST(QsosOverlayTest, MarksShowInTheirBandsColourAndAClickFindsTheirRow)
{
    osm::TMapControl map;
    map.OnDrawTile = [](osm::TMapControl&, std::uint32_t, std::uint32_t, const QPoint& TopLeft,
                        QPainter& Canvas, bool& Handled) {
        Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), Qt::white);
        Handled = true;
    };
    map.SetZoom(8);
    TQsosOverlay overlay;
    EXPECT_TRUE(
        overlay.SetQsos({Qso("DL1ABC", 11.5, 48.1, "20 M", 0), Qso("DL3ZZ", 13.4, 52.5, "2 M", 3),
                         Qso("DL4XX", 13.4, 52.5, "70 cm", 5),
                         Qso("W1AW", 9.5, 51.0, "Kein Amateurfunkband gefunden.", 7)}));
    EXPECT_FALSE(overlay.SetQsos(overlay.Qsos())); // nothing changed, no redraw
    map.AddOverlay(overlay);
    const QPoint munich = GeoToMapF(8, 11.5, 48.1).toPoint();
    const QPoint berlin = GeoToMapF(8, 13.4, 52.5).toPoint();
    const QPoint kassel = GeoToMapF(8, 9.5, 51.0).toPoint();
    const osm::TRect area{kassel.x() - 50, berlin.y() - 50, berlin.x() + 100, munich.y() + 50};
    const QImage shot = map.SaveToBitmap(area, osm::TMapOptions(), false);
    const auto colourAt = [&](const QPoint& at) {
        return shot.pixelColor(at.x() - area.Left, at.y() - area.Top).rgb();
    };
    EXPECT_EQ(colourAt(munich), TQsosOverlay::BandColour("20 M").rgb());
    // Two on one spot: the earlier row lies on top.
    EXPECT_EQ(colourAt(berlin), TQsosOverlay::BandColour("2 M").rgb());
    EXPECT_EQ(colourAt(kassel), TQsosOverlay::BandColour("").rgb());
    EXPECT_NE(TQsosOverlay::BandColour("20 M"), TQsosOverlay::BandColour("40 M"));

    EXPECT_EQ(overlay.QsoAt(map, munich + QPoint(3, 3)), 0);
    EXPECT_EQ(overlay.QsoAt(map, berlin), 3);
    EXPECT_EQ(overlay.QsoAt(map, munich + QPoint(20, 0)), -1);
    // The labels follow the station marks' rules: one on a shared spot.
    EXPECT_TRUE(overlay.LabelShown(8, 1));
    EXPECT_FALSE(overlay.LabelShown(8, 2));
    overlay.SetShown(false);
    EXPECT_EQ(overlay.QsoAt(map, munich), -1);
    map.RemoveOverlay(overlay);
}

TEST(QsosOverlayTest, AQsoAtItsCountrysPointIsDrawnHollow)
{
    osm::TMapControl map;
    map.OnDrawTile = [](osm::TMapControl&, std::uint32_t, std::uint32_t, const QPoint& TopLeft,
                        QPainter& Canvas, bool& Handled) {
        Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), Qt::white);
        Handled = true;
    };
    map.SetZoom(8);
    TQsosOverlay overlay;
    TQsoMark atEntity = Qso("DL1ABC", 10.0, 51.0, "20 M", 2);
    atEntity.AtEntity = true;
    overlay.SetQsos({atEntity});
    EXPECT_TRUE(overlay.SetQsos({Qso("DL1ABC", 10.0, 51.0, "20 M", 2)})); // the flag counts
    overlay.SetQsos({atEntity});
    map.AddOverlay(overlay);
    const QPoint centre = GeoToMapF(8, 10.0, 51.0).toPoint();
    const osm::TRect area{centre.x() - 20, centre.y() - 20, centre.x() + 20, centre.y() + 20};
    const QImage shot = map.SaveToBitmap(area, osm::TMapOptions(), false);
    EXPECT_NE(shot.pixelColor(20, 20).rgb(), TQsosOverlay::BandColour("20 M").rgb());
    EXPECT_GT(shot.pixelColor(20, 20).lightness(), 200);
    EXPECT_EQ(overlay.QsoAt(map, centre), 2);
    map.RemoveOverlay(overlay);
}
