// The layer "WSJT-X" drawn over the view: each station at its locator in its status colour,
// fading with age, gone after its lifetime, nothing while hidden.
#include "wsjtx/WsjtxOverlay.h"

#include "geo/LocatorCentre.h"
#include "osm/MapControl.h"
#include "stationmap/MapProjection.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::wsjtx;

namespace {

struct TScene
{
    osm::TMapControl Map;
    TWsjtxOverlay Overlay;
    QRect View{0, 0, 512, 512};
    static constexpr qint64 kNow = 1'800'000'000'000;

    TScene()
    {
        Map.SetZoom(1);
        Overlay.SetNow(kNow);
    }
    QImage Draw()
    {
        QImage image(View.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        Overlay.DrawOverView(p, Map, View);
        return image;
    }
    QPoint At(const char* Locator) const
    {
        return stationmap::GeoToMapF(1, *LocatorCentre(QString::fromLatin1(Locator))).toPoint() -
               View.topLeft();
    }
};

int Whiteness(QRgb Pixel)
{
    return qRed(Pixel) + qGreen(Pixel) + qBlue(Pixel);
}

} // namespace

TEST(WsjtxOverlay, StationsAtTheirPlaceInTheirColourFading)
{
    TScene scene;
    const osm::TGeoPoint japan = *LocatorCentre("PM95"), usa = *LocatorCentre("FN42");
    scene.Overlay.Add({{japan, "JA1XYZ", TWorkedStatus::wsNewEntity, true, TScene::kNow},
                       {usa, "K1ABC", TWorkedStatus::wsNewEntity, false,
                        TScene::kNow - TWsjtxOverlay::kLifetimeMs + 60000}});
    const QImage fresh = scene.Draw();
    const QColor colour = WorkedStatusColour(TWorkedStatus::wsNewEntity);
    const QColor drawn = fresh.pixelColor(scene.At("PM95"));
    EXPECT_NEAR(drawn.red(), colour.red(), 8);
    EXPECT_NEAR(drawn.green(), colour.green(), 8);
    EXPECT_NEAR(drawn.blue(), colour.blue(), 8);
    // The old one is paler: drawn with less opacity over the white.
    EXPECT_GT(Whiteness(fresh.pixel(scene.At("FN42"))), Whiteness(fresh.pixel(scene.At("PM95"))));
    EXPECT_LT(Whiteness(fresh.pixel(scene.At("FN42"))), 3 * 255);
    EXPECT_GT(TWsjtxOverlay::Opacity(0), TWsjtxOverlay::Opacity(60000));

    // Heard again elsewhere: one spot, at its new place.
    scene.Overlay.Add({{usa, "JA1XYZ", TWorkedStatus::wsNewEntity, true, TScene::kNow}});
    EXPECT_EQ(scene.Overlay.Spots().size(), 2u);
    EXPECT_EQ(Whiteness(scene.Draw().pixel(scene.At("PM95"))), 3 * 255);

    EXPECT_TRUE(scene.Overlay.Expire(TScene::kNow + 120000)); // K1ABC's time is up
    EXPECT_EQ(scene.Overlay.Spots().size(), 1u);

    scene.Overlay.SetShown(false);
    const QImage hidden = scene.Draw();
    EXPECT_EQ(hidden.pixel(scene.At("FN42")), QColor(Qt::white).rgba());
}
