#include "MapControl.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace quendra::osm;

namespace {

class TRangeProvider : public TTilesProvider
{
public:
    TRangeProvider(TMapZoomLevel Min, TMapZoomLevel Max, const QString& Copyright)
    {
        MinZoomLevel = Min;
        MaxZoomLevel = Max;
        TilesCopyright = Copyright;
    }
    QString Name() const override { return QStringLiteral("Range"); }
    QString GetTileURL(const TTile&) const override { return {}; }
};

class TDerivedDummy : public TDummyTilesProvider
{
};

// A map whose viewport is exactly 634 x 521 pixels: no frame, no scroll bars taking room.
class MapControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        map.setFrameShape(QFrame::NoFrame);
        map.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        map.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        map.resize(634, 521);
        map.show();
        QApplication::processEvents();
        ASSERT_EQ(map.viewport()->size(), QSize(634, 521));
        map.OnZoomChanged = [this](TMapControl&) { ++zoomEvents; };
    }

    QPoint Scroll() const { return QPoint(map.ViewRect().Left, map.ViewRect().Top); }

    void Wheel(const QPoint& ViewPos, int Delta)
    {
        QWheelEvent event(QPointF(ViewPos), QPointF(map.viewport()->mapToGlobal(ViewPos)), QPoint(),
                          QPoint(0, Delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(map.viewport(), &event);
    }

    TMapControl map;
    int zoomEvents = 0;
};

TEST_F(MapControlTest, StartsAtZoomZeroAtTheTopLeftWithTheDummyProvider)
{
    EXPECT_EQ(map.Zoom(), 0);
    EXPECT_EQ(map.MapRect(), (TRect{0, 0, 256, 256}));
    EXPECT_EQ(map.ViewRect(), (TRect{0, 0, 634, 521}));
    EXPECT_EQ(map.MinZoom(), 0);
    EXPECT_EQ(map.MaxZoom(), 20);
    EXPECT_EQ(map.TilesProvider().TilesCopyright,
              QStringLiteral("(c) Tile provider (loaded from offline)"));
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
}

TEST_F(MapControlTest, ScrollRangeIsTheMapLessTheViewport)
{
    map.SetZoom(10);
    const int size = 256 << 10;
    EXPECT_EQ(map.horizontalScrollBar()->maximum(), size - 634);
    EXPECT_EQ(map.horizontalScrollBar()->pageStep(), 634);
    EXPECT_EQ(map.verticalScrollBar()->maximum(), size - 521);
    EXPECT_EQ(map.verticalScrollBar()->pageStep(), 521);

    map.ScrollMapTo(10'000'000, -5);
    EXPECT_EQ(Scroll(), QPoint(size - 634, 0));
    map.ScrollMapBy(-100, 50);
    EXPECT_EQ(Scroll(), QPoint(size - 734, 50));

    // A map smaller than the viewport does not scroll; the view reaches beyond it.
    map.SetZoom(1);
    EXPECT_EQ(map.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(map.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(map.ViewRect(), (TRect{0, 0, 634, 521}));

    // A larger viewport shrinks the range at once.
    map.SetZoom(3);
    map.resize(1000, 600);
    QApplication::processEvents();
    EXPECT_EQ(map.horizontalScrollBar()->maximum(), 2048 - 1000);
}

TEST_F(MapControlTest, ZoomChangesOnlyWithinTheLimitsAndReportsEachChange)
{
    map.SetMouseMode(TMapMouseMode::mmDragging);
    map.SetZoom(0);
    EXPECT_EQ(zoomEvents, 0);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone) << "every call ends a drag";

    map.SetZoom(21);
    map.SetZoom(-5);
    map.SetZoom(300);
    EXPECT_EQ(map.Zoom(), 0);
    EXPECT_EQ(zoomEvents, 0);

    map.SetZoom(3);
    EXPECT_EQ(map.Zoom(), 3);
    EXPECT_EQ(map.MapRect(), (TRect{0, 0, 2048, 2048}));
    EXPECT_EQ(zoomEvents, 1);
}

TEST_F(MapControlTest, PlainSetZoomKeepsTheScrollOffsetAsFarAsTheRangeAllows)
{
    map.SetZoom(3);
    map.ScrollMapTo(1000, 600);
    map.SetZoom(4);
    EXPECT_EQ(Scroll(), QPoint(1000, 600));
    map.SetZoom(3);
    EXPECT_EQ(Scroll(), QPoint(1000, 600));
    map.SetZoom(2); // 1024-pixel map: at most 390 x 503
    EXPECT_EQ(Scroll(), QPoint(1024 - 634, 1024 - 521));
}

TEST_F(MapControlTest, WheelZoomsOneLevelAboutThePointUnderTheMouse)
{
    const std::pair<int, int> cases[] = {{120, 13}, {240, 13}, {15, 13}, {-120, 11}};
    for (const auto& [delta, expectedZoom] : cases) {
        SCOPED_TRACE(delta);
        map.SetZoom(12);
        map.ScrollMapTo(1000, 600);
        const QPoint mouse(300, 200);
        const TGeoPoint underMouse = map.MapToGeoCoords(map.ViewToMap(mouse));
        Wheel(mouse, delta);
        EXPECT_EQ(map.Zoom(), expectedZoom);
        const QPoint now = map.MapToView(map.GeoCoordsToMap(underMouse));
        EXPECT_EQ(now.x(), 300);
        EXPECT_NEAR(now.y(), 200, 1);
    }
}

TEST_F(MapControlTest, WheelBeyondTheLimitsOrOffTheMapIsSafe)
{
    map.SetZoom(20);
    zoomEvents = 0;
    Wheel(QPoint(10, 10), 120);
    EXPECT_EQ(map.Zoom(), 20);
    EXPECT_EQ(zoomEvents, 0);

    // At zoom 0 the viewport reaches beyond the 256-pixel map: the point is held at the edge.
    map.SetZoom(0);
    Wheel(QPoint(600, 500), 120);
    EXPECT_EQ(map.Zoom(), 1);
}

TEST_F(MapControlTest, ZoomAboutTheViewCentreBeyondTheMapDoesNotFail)
{
    const TRect view = map.ViewRect(); // zoom 0: centre (317, 260) lies off the map
    EXPECT_NO_THROW(
        map.SetZoom(1, QPoint((view.Left + view.Right) / 2, (view.Top + view.Bottom) / 2)));
    EXPECT_EQ(map.Zoom(), 1);
}

TEST_F(MapControlTest, ConvertsBetweenViewMapAndGeographicCoordinates)
{
    map.SetZoom(5);
    map.ScrollMapTo(700, 900);
    EXPECT_EQ(map.ViewToMap(QPoint(10, 20)), QPoint(710, 920));
    EXPECT_EQ(map.MapToView(QPoint(710, 920)), QPoint(10, 20));
    EXPECT_EQ(map.InnerToMap(QPoint(10, 20)), QPoint(710, 920));
    EXPECT_EQ(map.MapToInner(QPoint(710, 920)), QPoint(10, 20));
    EXPECT_EQ(map.ViewToMap(TRect{0, 0, 5, 6}), (TRect{700, 900, 705, 906}));
    EXPECT_EQ(map.MapToView(TRect{700, 900, 705, 906}), (TRect{0, 0, 5, 6}));

    EXPECT_EQ(map.GeoCoordsToMap(TGeoPoint{0, 0}), QPoint(4096, 4096));
    const TGeoPoint centre = map.MapToGeoCoords(QPoint(4096, 4096));
    EXPECT_NEAR(centre.Long, 0, 1e-12);
    EXPECT_NEAR(centre.Lat, 0, 1e-12);
    const TGeoRect world = map.MapToGeoCoords(map.MapRect());
    EXPECT_DOUBLE_EQ(world.TopLeft.Long, -180);
    EXPECT_DOUBLE_EQ(world.BottomRight.Long, 180);
    EXPECT_NEAR(world.TopLeft.Lat, 85.0511287798, 1e-9);
    const TRect back = map.GeoCoordsToMap(TGeoRect{{-180, 0}, {0, 0}});
    EXPECT_EQ(back, (TRect{0, 4096, 4096, 4096}));

    // Nothing is clamped.
    EXPECT_THROW(map.MapToGeoCoords(QPoint(-1, 0)), EAssertionFailed);
    EXPECT_THROW(map.MapToGeoCoords(QPoint(0, 8193)), EAssertionFailed);
    EXPECT_THROW(map.GeoCoordsToMap(TGeoPoint{0, 86}), EAssertionFailed);
}

TEST_F(MapControlTest, CentreAndNorthWestPointMoveTheView)
{
    map.SetZoom(13);
    const TGeoPoint berlin{13.4, 52.5};
    map.SetCenterPoint(berlin);
    const QPoint at = map.GeoCoordsToMap(berlin);
    const TRect view = map.ViewRect();
    EXPECT_EQ(QPoint(view.Left + 317, view.Top + 260), at);
    EXPECT_TRUE(map.CenterPoint().Same(berlin, 2e-4, 2e-4)); // a pixel is 1.7e-4°

    const TGeoPoint hamburg{10.0, 53.55};
    map.SetNWPoint(hamburg);
    EXPECT_EQ(Scroll(), map.GeoCoordsToMap(hamburg));
    EXPECT_TRUE(map.NWPoint().Same(hamburg, 1e-4, 1e-4));

    // At zoom 0 the centre of this viewport lies beyond the map.
    map.SetZoom(0);
    EXPECT_THROW(map.CenterPoint(), EAssertionFailed);
}

TEST_F(MapControlTest, ZoomToFitChoosesTheFirstLevelWhereTheMapOutgrowsTheView)
{
    map.ZoomToFit(); // 512 fits 634 x 521, 1024 does not
    EXPECT_EQ(map.Zoom(), 2);
    EXPECT_EQ(Scroll(), QPoint(0, 0));

    map.SetZoom(5);
    map.ScrollMapTo(3000, 2000);
    map.ZoomToFit();
    EXPECT_EQ(map.Zoom(), 5);
    EXPECT_EQ(Scroll(), QPoint(0, 0));
}

TEST_F(MapControlTest, ZoomToAreaPutsTheAreaAtTheTopLeftAndNeverZoomsOut)
{
    // 10° x 8° around Germany: at zoom 7 it is wider than 634 px, at zoom 6 taller than 521.
    const TGeoRect area{{5, 55}, {15, 47}};
    map.SetZoom(3);
    map.ZoomToArea(area);
    EXPECT_EQ(map.Zoom(), 6);
    EXPECT_EQ(Scroll(), map.GeoCoordsToMap(area.TopLeft));

    map.SetZoom(8);
    map.ZoomToArea(area);
    EXPECT_EQ(map.Zoom(), 8);

    // Tiny areas end at the highest level; reversed longitudes leave the decision to the height.
    map.ZoomToArea(TGeoRect{{9, 50.0001}, {9.0001, 50}});
    EXPECT_EQ(map.Zoom(), 20);
    map.SetZoom(3);
    map.ZoomToArea(TGeoRect{{15, 55}, {5, 47}});
    EXPECT_EQ(map.Zoom(), 6);
}

TEST_F(MapControlTest, ZoomLimitsStayWithinTheProviderAndMoveTheZoom)
{
    map.SetZoom(18);
    zoomEvents = 0;
    map.SetMaxZoom(15);
    EXPECT_EQ(map.MaxZoom(), 15);
    EXPECT_EQ(map.Zoom(), 15);
    EXPECT_EQ(zoomEvents, 1);

    map.SetMaxZoom(25);
    EXPECT_EQ(map.MaxZoom(), 20);
    map.SetMinZoom(7);
    map.SetMaxZoom(5); // never below MinZoom
    EXPECT_EQ(map.MaxZoom(), 7);
    EXPECT_EQ(map.Zoom(), 7);
    map.SetMinZoom(0);
    map.SetMaxZoom(20);

    // A provider narrows the limits but never widens them again.
    map.SetTilesProvider(std::make_unique<TRangeProvider>(0, 19, QStringLiteral("a")));
    EXPECT_EQ(map.MaxZoom(), 19);
    map.SetTilesProvider(std::make_unique<TRangeProvider>(2, 20, QStringLiteral("b")));
    EXPECT_EQ(map.MaxZoom(), 19);
    EXPECT_EQ(map.MinZoom(), 2);
    map.SetMinZoom(0);
    EXPECT_EQ(map.MinZoom(), 2);
}

TEST_F(MapControlTest, TheDummyProviderCannotBeHandedOver)
{
    map.SetTilesProvider(std::make_unique<TRangeProvider>(0, 20, QStringLiteral("(c) Test")));
    for (int derived = 0; derived < 2; ++derived) {
        SCOPED_TRACE(derived);
        try {
            if (derived)
                map.SetTilesProvider(std::make_unique<TDerivedDummy>());
            else
                map.SetTilesProvider(std::make_unique<TDummyTilesProvider>());
            FAIL() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "TMapControl.SetTilesProvider, assigning an instance of "
                                   "TDummyTilesProvider is prohibited. Assign nil instead.");
        }
        EXPECT_EQ(map.TilesProvider().TilesCopyright, QStringLiteral("(c) Test"));
    }
    map.SetTilesProvider(nullptr);
    EXPECT_EQ(map.TilesProvider().TilesCopyright,
              QStringLiteral("(c) Tile provider (loaded from offline)"));
}

} // namespace
