#include "osm/MapControl.h"
#include "MapFixture.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>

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
        ASSERT_NO_FATAL_FAILURE(test::ShowAtTestSize(map));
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

TEST(MapControlScrollBars, RangeFollowsTheViewportLeftByTheScrollBars)
{
    TMapControl map;
    map.resize(634, 521);
    map.show();
    map.SetZoom(10);
    QApplication::processEvents();
    const QSize extent = map.viewport()->size();
    ASSERT_LT(extent.width(), 634) << "the scroll bars take room";
    EXPECT_EQ(map.horizontalScrollBar()->maximum(), (256 << 10) - extent.width());
    EXPECT_EQ(map.verticalScrollBar()->maximum(), (256 << 10) - extent.height());
    EXPECT_EQ(map.ViewRect().Right - map.ViewRect().Left, extent.width());
}

// The bars appear when the map outgrows the view; a centre set right after the zoom (with no turn
// of the event loop between) must stay the centre once they have taken their room.
TEST(MapControlScrollBars, CentreSetRightAfterTheZoomStaysTheCentre)
{
    TMapControl map;
    map.resize(634, 521);
    map.show();
    QApplication::processEvents();
    const TGeoPoint home{13.4, 52.5};
    map.SetZoom(13);
    map.SetCenterPoint(home);
    QApplication::processEvents();
    const QSize extent = map.viewport()->size();
    ASSERT_LT(extent.width(), 634) << "the scroll bars take room";
    const QPoint centre =
        map.GeoCoordsToMap(home) - QPoint(map.ViewRect().Left, map.ViewRect().Top);
    EXPECT_NEAR(centre.x(), extent.width() / 2, 1);
    EXPECT_NEAR(centre.y(), extent.height() / 2, 1);
}

// A window that grows or shrinks (maximised at start, or by the user) keeps the map's centre in
// the middle of the view.
TEST(MapControlScrollBars, AResizeKeepsTheCentre)
{
    TMapControl map;
    map.resize(634, 521);
    map.show();
    QApplication::processEvents();
    const TGeoPoint home{13.4, 52.5};
    map.SetZoom(13);
    map.SetCenterPoint(home);
    QApplication::processEvents();
    for (const QSize size : {QSize(1500, 980), QSize(800, 600), QSize(1920, 1150)}) {
        map.resize(size);
        QApplication::processEvents();
        const QSize extent = map.viewport()->size();
        const QPoint centre =
            map.GeoCoordsToMap(home) - QPoint(map.ViewRect().Left, map.ViewRect().Top);
        EXPECT_NEAR(centre.x(), extent.width() / 2, 1) << size.width();
        EXPECT_NEAR(centre.y(), extent.height() / 2, 1) << size.width();
    }
}

// A zoom that brings the scroll bars must not leave a paint in between with the viewport at its
// old size: the labels at its bottom would show cut off and then jump.
TEST(MapControlScrollBars, AZoomThatNeedsThemHasThemAtOnce)
{
    TMapControl map;
    map.resize(634, 521);
    map.show();
    map.SetZoom(1); // 512 pixels: no scroll bars
    QApplication::processEvents();
    ASSERT_EQ(map.viewport()->size(), map.contentsRect().size());
    map.SetZoom(10);
    // Before any event is handled.
    EXPECT_TRUE(map.horizontalScrollBar()->isVisible());
    EXPECT_TRUE(map.verticalScrollBar()->isVisible());
    const QSize extent = map.viewport()->size();
    EXPECT_LT(extent.height(), map.contentsRect().height());
    EXPECT_EQ(map.ViewRect().Bottom - map.ViewRect().Top, extent.height());
    QApplication::processEvents();
    EXPECT_EQ(map.viewport()->size(), extent) << "nothing changes afterwards";
    map.SetZoom(1);
    EXPECT_FALSE(map.horizontalScrollBar()->isVisible());
    EXPECT_EQ(map.viewport()->size(), map.contentsRect().size());
}

TEST_F(MapControlTest, KeysDoNotMoveTheMap)
{
    map.SetZoom(10);
    map.ScrollMapTo(5000, 5000);
    for (const int key : {int(Qt::Key_Right), int(Qt::Key_Down), int(Qt::Key_PageDown)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&map, &press);
    }
    EXPECT_EQ(Scroll(), QPoint(5000, 5000));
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

// --- Painting ---------------------------------------------------------------------------------

// Each tile drawn in a colour made from its column and row, so a pixel tells which tile it is.
QColor TileColor(std::uint32_t X, std::uint32_t Y)
{
    return QColor(int(X % 251), int(Y % 251), 200);
}

class MapPaintTest : public MapControlTest
{
protected:
    void SetUp() override
    {
        MapControlTest::SetUp();
        map.OnDrawTile = [this](TMapControl&, std::uint32_t X, std::uint32_t Y,
                                const QPoint& TopLeft, QPainter& Canvas, bool& Handled) {
            asked.emplace_back(X, Y);
            if (!drawTiles)
                return;
            Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), TileColor(X, Y));
            Handled = true;
        };
    }

    QImage Shot() { return test::ShotOf(map); }

    // The colour the view must show at a view pixel when every tile is drawn.
    QColor Expected(const QPoint& ViewPt) const
    {
        const QPoint m = map.ViewToMap(ViewPt);
        return TileColor(std::uint32_t(m.x()) / 256, std::uint32_t(m.y()) / 256);
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    bool drawTiles = true;
};

TEST_F(MapPaintTest, CacheImageCoversTheViewPlusMarginAndAsksOnlyTilesOnTheMap)
{
    map.SetTilesProvider(nullptr); // same zoom: the cache is redrawn
    EXPECT_EQ(map.CacheImage().size(), QSize(1280, 1280));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(0u, 0u));
    EXPECT_EQ(map.CacheImage().pixelColor(300, 10), map.Color()) << "beyond the map";

    asked.clear();
    map.SetZoom(10);
    EXPECT_EQ(map.CacheImage().size(), QSize(2560, 2560));
    ASSERT_EQ(asked.size(), 100u);
    // Column by column, each from top to bottom.
    EXPECT_EQ(asked[1], std::make_pair(0u, 1u));
    EXPECT_EQ(asked[10], std::make_pair(1u, 0u));
    EXPECT_EQ(asked[99], std::make_pair(9u, 9u));
}

TEST_F(MapPaintTest, ScrollingInsideTheCacheCopiesItAndLeavingItRedraws)
{
    map.SetZoom(10);
    map.CacheImage(); // drawn whole
    asked.clear();
    map.ScrollMapTo(1024, 1024); // still inside the cache at (0, 0)
    QImage shot = Shot();
    EXPECT_TRUE(asked.empty());
    map.ScrollMapTo(2560, 2560);
    shot = Shot();
    // The view left the cache: moved, the view's 3 x 3 tiles drawn at the paint; the rest of
    // the cache image only when a paint needs it.
    EXPECT_EQ(asked.size(), 9u);
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 9u);
    EXPECT_EQ(map.CacheImageRect(), (TRect{2560, 2560, 2 * 2560, 2 * 2560}));

    asked.clear();
    map.ScrollMapBy(1000, 1500); // within the slack right and down: the cache stays
    shot = Shot();
    EXPECT_EQ(asked.size(), 12u) << "the 4 x 3 tiles now in view, drawn at this paint";
    EXPECT_EQ(map.CacheImageRect(), (TRect{2560, 2560, 2 * 2560, 2 * 2560}));
    for (const QPoint p : {QPoint(0, 0), QPoint(633, 520), QPoint(47, 300), QPoint(300, 47)})
        EXPECT_EQ(shot.pixelColor(p), Expected(p)) << p.x() << "," << p.y();

    // One pixel left of a tile boundary needs the tile column before: the cache moves.
    map.ScrollMapTo(2560, 2560);
    map.ScrollMapBy(-1, 0);
    asked.clear();
    shot = Shot();
    EXPECT_EQ(asked.size(), 12u) << "4 x 3 tiles in view";
    EXPECT_EQ(map.CacheImageRect().Left, 2560 - 256);
    EXPECT_EQ(shot.pixelColor(0, 0), Expected(QPoint(0, 0)));
    EXPECT_EQ(shot.pixelColor(1, 0), Expected(QPoint(1, 0)));
    map.CacheImage();
    EXPECT_EQ(asked.size(), 100u);
}

TEST_F(MapPaintTest, APaintNamesItsTilesBeforeDrawingThem)
{
    using TTiles = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    std::vector<TTiles> named;
    std::size_t drawnBefore = 0;
    map.OnPrepareTiles = [&](TMapControl&, const TTiles& Tiles) {
        named.push_back(Tiles);
        drawnBefore = asked.size();
    };
    map.SetZoom(10);
    map.ScrollMapTo(2560, 2560);
    asked.clear();
    Shot();
    // Once, with exactly the tiles this paint then draws, before the first of them.
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(drawnBefore, 0u);
    TTiles drawn = asked;
    std::sort(drawn.begin(), drawn.end());
    std::sort(named[0].begin(), named[0].end());
    EXPECT_EQ(named[0], drawn);
    EXPECT_EQ(drawn.size(), 9u);
    // Nothing is named at a paint with nothing left to draw.
    QApplication::processEvents();
    Shot();
    EXPECT_EQ(named.size(), 1u);
    // An export draws what is due at once: named together as well.
    map.SetTilesProvider(nullptr); // same zoom: the whole cache image is due again
    map.CacheImage();
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[1].size(), 100u);
}

// As at a start, while the window is on its way to the screen.
TEST_F(MapPaintTest, AViewDrawnAheadIsAskedForOnceAndThePaintCopiesIt)
{
    map.SetZoom(10);
    map.ScrollMapTo(2560 + 100, 2560 + 100);
    ASSERT_TRUE(asked.empty());
    map.DrawViewNow();
    EXPECT_EQ(asked.size(), 9u) << "the view's tiles, no more";
    asked.clear();
    const QImage shot = Shot();
    EXPECT_TRUE(asked.empty()) << "the paint copies what was drawn";
    for (const QPoint p : {QPoint(0, 0), QPoint(633, 520), QPoint(300, 47)})
        EXPECT_EQ(shot.pixelColor(p), Expected(p)) << p.x() << "," << p.y();
}

TEST_F(MapPaintTest, AViewLeftBeforeTheNextPaintIsNeitherDrawnNorAskedFor)
{
    // As at a start: the zoom changes at the corner of the map, then the view moves on.
    map.SetZoom(13);
    map.ScrollMapTo(1'100'000, 700'000);
    map.SetZoom(14, QPoint(1'100'000, 700'000));
    EXPECT_TRUE(asked.empty());
    const QImage shot = Shot();
    const TRect view = map.ViewRect();
    const auto tiles = [](int From, int To) {
        return std::size_t((To - 1) / 256 - From / 256 + 1);
    };
    ASSERT_EQ(asked.size(), tiles(view.Left, view.Right) * tiles(view.Top, view.Bottom))
        << "the view's tiles only";
    for (const auto& [x, y] : asked) {
        EXPECT_GT(std::int64_t(x) * 256 + 256, view.Left);
        EXPECT_LT(std::int64_t(x) * 256, view.Right);
        EXPECT_GT(std::int64_t(y) * 256 + 256, view.Top);
        EXPECT_LT(std::int64_t(y) * 256, view.Bottom);
    }
    EXPECT_EQ(shot.pixelColor(300, 200), Expected(QPoint(300, 200)));
}

TEST_F(MapPaintTest, IdleNamesTheTilesNearTheViewOnceAndSlotsOutOfSightAreDrawnAnew)
{
    using TTiles = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    std::vector<std::pair<TTiles, TTiles>> named;
    map.OnPrefetchTiles = [&](TMapControl&, const TTiles& Near, const TTiles& Rest) {
        named.emplace_back(Near, Rest);
        std::sort(named.back().first.begin(), named.back().first.end());
    };
    const auto idle = [&](std::size_t Calls) {
        for (int i = 0; i < 100 && named.size() < Calls; ++i)
            QApplication::processEvents();
    };
    const auto square = [](std::uint32_t X0, std::uint32_t X1, std::uint32_t Y0,
                           std::uint32_t Y1) {
        TTiles tiles;
        for (std::uint32_t x = X0; x <= X1; ++x)
            for (std::uint32_t y = Y0; y <= Y1; ++y)
                tiles.emplace_back(x, y);
        return tiles;
    };
    map.SetZoom(10);
    map.ScrollMapTo(2860, 2860); // tiles 11-13 in view; the cache image from tile 11 on
    Shot();
    idle(1);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(map.CacheImageRect().Left, 11 * 256);
    // Within a tile of the view, also left of and above the cache image; the view's own are
    // drawn already, and the idle rounds draw nothing.
    TTiles near = square(10, 14, 10, 14);
    std::erase_if(near, [](const auto& T) {
        return T.first >= 11 && T.first <= 13 && T.second >= 11 && T.second <= 13;
    });
    EXPECT_EQ(named[0].first, near);
    EXPECT_EQ(named[0].second.size(), 100u - 16u) << "the rest of the cache image";
    EXPECT_EQ(asked.size(), 9u);
    Shot();
    QApplication::processEvents();
    EXPECT_EQ(named.size(), 1u) << "named once";

    // A tile to the right: the column beyond comes near; the column that left the view gave
    // its pixels back and is named again; nothing of the rest is new.
    map.ScrollMapBy(256, 0);
    Shot();
    EXPECT_EQ(asked.size(), 12u) << "the column come into view";
    idle(2);
    ASSERT_EQ(named.size(), 2u);
    TTiles next = square(15, 15, 10, 14);
    for (const auto& tile : square(11, 11, 11, 13))
        next.push_back(tile);
    std::sort(next.begin(), next.end());
    EXPECT_EQ(named[1].first, next);
    EXPECT_TRUE(named[1].second.empty());
    map.ScrollMapBy(-256, 0);
    const QImage shot = Shot();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::make_pair(11u, 12u)), 2)
        << "drawn anew";
    EXPECT_EQ(shot.pixelColor(10, 10), Expected(QPoint(10, 10)));
}

TEST_F(MapPaintTest, ACacheWithoutMarginStillHoldsTheWholeView)
{
    map.SetZoom(10);
    map.SetCacheImageProperties(0, 0, 0);
    map.ScrollMapTo(200, 200); // not on a tile boundary
    Shot();
    asked.clear();
    const QImage shot = Shot();
    EXPECT_TRUE(asked.empty()) << "the second paint copies the cache";
    EXPECT_EQ(shot.pixelColor(633, 520), Expected(QPoint(633, 520)));
}

TEST_F(MapPaintTest, BitmapFromOnGetTileIsDrawnWithoutAskingOnDrawTile)
{
    QImage red(256, 256, QImage::Format_RGB32);
    red.fill(Qt::red);
    map.OnGetTile = [&](TMapControl&, std::uint32_t X, std::uint32_t) -> const QImage* {
        return X % 2 == 0 ? &red : nullptr;
    };
    map.SetZoom(1);
    map.CacheImage();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(1u, 0u));
    EXPECT_EQ(asked[1], std::make_pair(1u, 1u));
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixelColor(10, 300), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(300, 300), TileColor(1, 1));
}

// Green and gray pixels of the placeholder of the tile at TopLeft in an image.
struct TPlaceholderPixels
{
    int green = 0;
    int greenOutsideMiddle = 0;
    bool outline = true;
    bool inside = true;
};

TPlaceholderPixels Inspect(const QImage& Image, const QPoint& TopLeft, const QColor& Background)
{
    TPlaceholderPixels r;
    const QColor gray(128, 128, 128);
    for (int i = 0; i < 256; ++i)
        for (const QPoint p : {QPoint(i, 0), QPoint(i, 255), QPoint(0, i), QPoint(255, i)})
            r.outline = r.outline && Image.pixelColor(TopLeft + p) == gray;
    for (int y = 1; y < 255; ++y)
        for (int x = 1; x < 255; ++x) {
            const QColor c = Image.pixelColor(TopLeft + QPoint(x, y));
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) {
                ++r.green;
                if (y < 100 || y > 156)
                    ++r.greenOutsideMiddle;
            } else if (c != Background && (y < 100 || y > 156)) {
                r.inside = false;
            }
        }
    return r;
}

TEST_F(MapPaintTest, TilesNobodyDrawsShowTheLoadingPlaceholder)
{
    drawTiles = false; // the handler answers but draws nothing, like a miss in the storage
    map.SetZoom(1);
    const TPlaceholderPixels p = Inspect(map.CacheImage(), QPoint(256, 0), map.Color());
    EXPECT_TRUE(p.outline);
    EXPECT_TRUE(p.inside);
    EXPECT_GT(p.green, 20) << "the text \"Loading [1 : 0]...\"";
    EXPECT_EQ(p.greenOutsideMiddle, 0);

    // The owner's own placeholder replaces the default one.
    map.OnDrawTileLoading = [](TMapControl&, std::uint32_t, std::uint32_t, const QPoint& TopLeft,
                               QPainter& Canvas, bool& Handled) {
        Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), Qt::yellow);
        Handled = true;
    };
    map.RefreshTile(1, 0);
    EXPECT_EQ(map.CacheImage().pixelColor(256 + 128, 128), QColor(Qt::yellow));
    EXPECT_EQ(map.CacheImage().pixelColor(128, 128), map.Color()) << "other tiles untouched";
}

TEST_F(MapPaintTest, RefreshTileRedrawsOneTileInsideTheCacheOnly)
{
    map.SetZoom(10);
    map.ScrollMapTo(2560, 2560);
    Shot();
    asked.clear();
    map.RefreshTile(0, 0);   // left of the cache
    map.RefreshTile(20, 10); // right of it
    EXPECT_TRUE(asked.empty());

    map.RefreshTile(12, 11);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(12u, 11u));
    // Out of sight it is drawn only when needed, and then as it is now.
    map.RefreshTile(18, 18);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(map.CacheImage().pixelColor(8 * 256 + 10, 8 * 256 + 10), TileColor(18, 18));

    // At zoom 1 the cache reaches beyond the 2 x 2 tiles of the map: nothing there to ask for.
    map.SetZoom(1);
    asked.clear();
    map.RefreshTile(3, 0);
    EXPECT_TRUE(asked.empty());
}

TEST_F(MapPaintTest, RefreshedTileShowsAtTheNextPaint)
{
    drawTiles = false;
    map.SetZoom(2);
    EXPECT_NE(Shot().pixelColor(300, 300), TileColor(1, 1));
    drawTiles = true;
    map.RefreshTile(1, 1);
    EXPECT_EQ(Shot().pixelColor(300, 300), TileColor(1, 1));
    EXPECT_NE(Shot().pixelColor(100, 100), TileColor(0, 0));
}

// Fills a square of map pixels with red, wherever the canvas shows it.
class TSquareOverlay final : public TMapOverlay
{
public:
    void Draw(QPainter& Canvas, const TMapControl&, const QPoint& Origin,
              const QRect& Area) override
    {
        areas.push_back(Area);
        Canvas.fillRect(square.translated(-Origin), Qt::red);
    }
    QRect square{2600, 2600, 40, 40};
    std::vector<QRect> areas;
};

TEST_F(MapPaintTest, OverlaysLiveInTheCacheImageAndSurviveRefreshedTiles)
{
    map.SetZoom(10);
    map.ScrollMapTo(2560, 2560);
    Shot(); // moves the cache image there
    TSquareOverlay overlay;
    map.AddOverlay(overlay);
    map.CacheImage(); // drawn whole, in one pass
    ASSERT_EQ(overlay.areas.size(), 1u) << "adding redraws the cache image with it";
    EXPECT_EQ(overlay.areas[0], QRect(2560, 2560, 2560, 2560));
    EXPECT_EQ(Shot().pixelColor(50, 50), QColor(Qt::red));

    // Scrolling inside the cache image draws neither tiles nor overlays.
    overlay.areas.clear();
    asked.clear();
    map.ScrollMapBy(10, 0);
    EXPECT_EQ(Shot().pixelColor(40, 50), QColor(Qt::red));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(overlay.areas.empty());

    // A refreshed tile would cover the square; the overlay is drawn again over that tile only.
    map.RefreshTile(10, 10);
    ASSERT_EQ(overlay.areas.size(), 1u);
    EXPECT_EQ(overlay.areas[0], QRect(2560, 2560, 256, 256));
    EXPECT_EQ(Shot().pixelColor(40, 50), QColor(Qt::red));

    // Exports show it; a moved square shows after OverlaysChanged; removed, it is gone.
    const QImage exported = map.SaveToBitmap(TRect{2560, 2560, 2816, 2816}, TMapOptions(), false);
    EXPECT_EQ(exported.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(exported.pixelColor(100, 100), TileColor(10, 10));
    overlay.square.translate(100, 0);
    map.OverlaysChanged();
    EXPECT_EQ(Shot().pixelColor(40, 50), TileColor(10, 10));
    EXPECT_EQ(Shot().pixelColor(140, 50), QColor(Qt::red));
    map.RemoveOverlay(overlay);
    EXPECT_EQ(Shot().pixelColor(140, 50), TileColor(10, 10));
}

TEST_F(MapPaintTest, OverlaysAreDrawnInsideTheWorldOnly)
{
    // Zoom 1: the world is 512 pixels square, the control larger; the square runs past the
    // world's right and bottom edges into the empty part. (No labels over the bottom edge.)
    map.SetZoom(1);
    const TMapOptions noLabels = TMapOption::moDontDrawCopyright | TMapOption::moDontDrawScale;
    map.SetMapOptions(noLabels);
    TSquareOverlay overlay;
    overlay.square = QRect(400, 300, 600, 600);
    map.AddOverlay(overlay);
    const QImage exported = map.SaveToBitmap(map.ViewRect(), noLabels, false);
    for (const QImage& image : {Shot(), exported}) {
        EXPECT_EQ(image.pixelColor(450, 350), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(511, 511), QColor(Qt::red));
        EXPECT_NE(image.pixelColor(512, 350), QColor(Qt::red));
        EXPECT_NE(image.pixelColor(600, 350), QColor(Qt::red));
        EXPECT_NE(image.pixelColor(450, 512), QColor(Qt::red));
    }
    map.RemoveOverlay(overlay);
}

// Bounding box of the pixels of Area that differ from the tile under them.
QRect LabelPixels(const QImage& Shot, const QRect& Area, const std::function<QColor(QPoint)>& Tile)
{
    QRect box;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            if (Shot.pixelColor(x, y) != Tile(QPoint(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(MapPaintTest, CopyrightSitsBottomRightAndScaleLineBottomLeftAsTheOptionsSay)
{
    map.SetTilesProvider(
        std::make_unique<TRangeProvider>(0, 20, QStringLiteral("(c) OpenStreetMap contributors")));
    map.SetZoom(10);
    const auto tile = [this](QPoint p) { return Expected(p); };
    const QRect leftHalf(0, 260, 317, 261), rightHalf(317, 260, 317, 261);

    QImage shot = Shot();
    const QRect scale = LabelPixels(shot, leftHalf, tile);
    EXPECT_EQ(scale.left(), 2);
    EXPECT_EQ(scale.bottom(), 518);
    EXPECT_EQ(shot.pixelColor(2, 518), QColor(192, 192, 192));
    const QRect copyright = LabelPixels(shot, rightHalf, tile);
    ASSERT_FALSE(copyright.isEmpty());
    EXPECT_LE(copyright.right(), 631);
    EXPECT_GE(copyright.right(), 620);
    EXPECT_LE(copyright.bottom(), 518);
    // Gray text; between the letters the map shows through.
    int throughText = 0;
    for (int y = copyright.top(); y <= copyright.bottom(); ++y)
        for (int x = copyright.left(); x <= copyright.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c == Expected(QPoint(x, y)))
                ++throughText;
        }
    EXPECT_GT(throughText, copyright.width() * copyright.height() / 3);

    map.SetMapOptions(TMapOption::moDontDrawCopyright | TMapOption::moDontDrawScale);
    EXPECT_TRUE(LabelPixels(Shot(), shot.rect(), tile).isEmpty());

    map.SetMapOptions({});
    map.SetLabelMargin(10);
    shot = Shot();
    EXPECT_EQ(LabelPixels(shot, leftHalf, tile).left(), 10);
    EXPECT_EQ(LabelPixels(shot, leftHalf, tile).bottom(), 510);
    EXPECT_EQ(LabelPixels(shot, rightHalf, tile).right(), copyright.right() - 8);

    // A new provider brings its own line; an empty one shows none.
    map.SetTilesProvider(std::make_unique<TRangeProvider>(0, 20, QString()));
    EXPECT_TRUE(LabelPixels(Shot(), rightHalf, tile).isEmpty());
}

TEST_F(MapPaintTest, ScaleLineFollowsZoomChangesMadeWhileItIsShown)
{
    const auto silverRun = [this](int Dx, int Dy) {
        const QImage shot = Shot();
        const int m = int(map.LabelMargin());
        QPoint p(m, 521 - m - 1);
        int n = 0;
        while (shot.valid(p) && shot.pixelColor(p) == QColor(192, 192, 192)) {
            ++n;
            p += QPoint(Dx, Dy);
        }
        return n;
    };
    map.SetZoom(2); // 77-pixel bar, "3000 km"
    const int width2 = silverRun(1, 0);
    const int height2 = silverRun(0, -1);

    map.SetMapOptions(TMapOption::moDontDrawScale);
    map.SetZoom(3);
    map.SetMapOptions({});
    EXPECT_EQ(silverRun(1, 0), width2) << "still the one of zoom 2";
    map.SetZoom(4);
    map.SetZoom(3); // 51-pixel bar, "1000 km"
    EXPECT_EQ(silverRun(1, 0), width2 - 26);

    // The margin moves the box at once; its height follows at the next zoom change.
    map.SetLabelMargin(10);
    EXPECT_EQ(silverRun(0, -1), height2);
    map.SetZoom(2);
    EXPECT_EQ(silverRun(0, -1), height2 + 16);
}

} // namespace
