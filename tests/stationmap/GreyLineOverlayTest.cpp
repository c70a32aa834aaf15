#include "stationmap/GreyLineOverlay.h"
#include "stationmap/MapProjection.h"

#include "osm/MapControl.h"
#include "sun/SunPosition.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace quendra;
using namespace quendra::stationmap;
using sun::TDaylight;

namespace {

// What a band's shade makes of a white map.
QRgb ShadeOnWhite(TDaylight band)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    QPainter canvas(&pixel);
    canvas.fillRect(0, 0, 1, 1, TGreyLineOverlay::Shade(band));
    canvas.end();
    return pixel.pixel(0, 0);
}

QImage Render(TGreyLineOverlay& overlay, const osm::TMapControl& map, const QRect& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter canvas(&image);
    canvas.setClipRect(QRect(QPoint(0, 0), area.size()));
    overlay.Draw(canvas, map, area.topLeft(), area);
    return image;
}

// Checks every Step-th pixel of Image (showing Area) against the band of the sun's height at
// its centre. A pixel may differ only where a bound runs between it and a neighbour; near the
// sun's mark, nothing is checked. Returns the number of pixels checked.
int ExpectBands(const QImage& image, const QRect& area, int zoom, const osm::TGeoPoint& subsolar,
                int step)
{
    std::map<TDaylight, QRgb> shade;
    for (const TDaylight band :
         {TDaylight::dlDay, TDaylight::dlCivilTwilight, TDaylight::dlNauticalTwilight,
          TDaylight::dlAstronomicalTwilight, TDaylight::dlNight})
        shade[band] = ShadeOnWhite(band);
    const QPointF sunAt = GeoToMapF(zoom, subsolar);
    const auto bandAt = [&](double x, double y) {
        return sun::DaylightOf(
            sun::SunElevation(subsolar, MapYToLatitudeF(zoom, y), MapXToLongitudeF(zoom, x)));
    };
    int checked = 0, atBounds = 0;
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step) {
            const double mx = area.left() + x + 0.5, my = area.top() + y + 0.5;
            if (std::hypot(mx - sunAt.x(), my - sunAt.y()) < 16)
                continue;
            ++checked;
            const TDaylight band = bandAt(mx, my);
            if (image.pixel(x, y) == shade[band])
                continue;
            const bool boundNear = bandAt(mx - 1, my) != band || bandAt(mx + 1, my) != band ||
                                   bandAt(mx, my - 1) != band || bandAt(mx, my + 1) != band;
            EXPECT_TRUE(boundNear)
                << "pixel " << mx << ", " << my << " should be band " << int(band);
            ++atBounds;
        }
    EXPECT_LT(atBounds, checked / 100 + 2);
    return checked;
}

} // namespace

TEST(GreyLineOverlayTest, EveryPixelShowsTheBandOfTheSunsHeightThere)
{
    osm::TMapControl map;
    map.SetZoom(2); // the whole world in 1024 x 1024 pixels
    const QRect world(0, 0, 1024, 1024);
    // The March equinox at noon in Greenwich; the June solstice with the sun over the date
    // line, so the day runs across it; the December solstice over the Americas.
    for (const osm::TGeoPoint& subsolar :
         {osm::TGeoPoint{0, 0}, osm::TGeoPoint{175, 23.44}, osm::TGeoPoint{-100, -23.44}}) {
        SCOPED_TRACE(testing::Message() << subsolar.Long << ", " << subsolar.Lat);
        TGreyLineOverlay overlay;
        EXPECT_TRUE(overlay.SetSubsolar(subsolar));
        EXPECT_FALSE(overlay.SetSubsolar(subsolar)); // the same: nothing to redraw
        const QImage image = Render(overlay, map, world);
        EXPECT_GT(ExpectBands(image, world, 2, subsolar, 3), 100000);
        // The sun itself, where it stands overhead.
        const QPoint sunAt = GeoToMapF(2, subsolar).toPoint();
        EXPECT_EQ(image.pixel(sunAt), qRgb(255, 215, 0));

        // A part drawn alone, as the cache image asks for it, is the same as the whole.
        const QRect part(300, 200, 333, 257);
        EXPECT_EQ(Render(overlay, map, part), image.copy(part));
    }
}

TEST(GreyLineOverlayTest, CloseUpOfTheTerminator)
{
    // Zoom 12: a 512-pixel square across the evening terminator at the equator, where whole
    // runs of rows share their bounds.
    osm::TMapControl map;
    map.SetZoom(12);
    const osm::TGeoPoint subsolar{0, 10};
    const QPointF at = GeoToMapF(12, 91.3766, 3); // where the day ends at 3 N
    const QRect area(int(at.x()) - 256, int(at.y()) - 256, 512, 512);
    TGreyLineOverlay overlay;
    overlay.SetSubsolar(subsolar);
    const QImage image = Render(overlay, map, area);
    ExpectBands(image, area, 12, subsolar, 1);
    // Both day and civil twilight are in it.
    EXPECT_EQ(image.pixel(0, 256), ShadeOnWhite(TDaylight::dlDay));
    EXPECT_EQ(image.pixel(511, 256), ShadeOnWhite(TDaylight::dlCivilTwilight));

    // Hidden, it draws nothing.
    overlay.SetShown(false);
    QImage white(area.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(Render(overlay, map, area), white);
}

TEST(GreyLineOverlayTest, OneSunAndNoShadeBesideTheWorld)
{
    // Zoom 1 in a larger area: the sun near the date line would also stand one world further
    // east, in the empty part beside the map.
    osm::TMapControl map;
    map.SetZoom(1);
    const QRect area(0, 0, 1200, 900);
    TGreyLineOverlay overlay;
    overlay.SetSubsolar(osm::TGeoPoint{170, 10});
    const QImage image = Render(overlay, map, area);
    EXPECT_EQ(image.pixel(GeoToMapF(1, osm::TGeoPoint{170, 10}).toPoint()), qRgb(255, 215, 0));
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (x >= 512 || y >= 512)
                ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << ", " << y;
}
