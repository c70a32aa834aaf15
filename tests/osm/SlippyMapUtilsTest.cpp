#include "osm/SlippyMapUtils.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace quendra::osm;

namespace {

// Runs f, expects the range-check exception and returns its source line.
template <typename F> int AssertionLine(F&& f)
{
    try {
        f();
    } catch (const EAssertionFailed& e) {
        static const std::regex format(
            R"(Assertion fehlgeschlagen \(SlippyMapUtils\.cpp, Zeile ([0-9]+)\))");
        std::cmatch m;
        EXPECT_TRUE(std::regex_match(e.what(), m, format)) << e.what();
        return m.empty() ? -1 : std::stoi(m[1].str());
    }
    ADD_FAILURE() << "no assertion raised";
    return -1;
}

} // namespace

TEST(SlippyMapUtils, TileCountAndMapSize)
{
    EXPECT_EQ(TileCount(0), 1u);
    EXPECT_EQ(MapSize(0), 256u);
    EXPECT_EQ(TileCount(20), 1048576u);
    EXPECT_EQ(MapSize(20), 268435456u);
}

TEST(SlippyMapUtils, ScaleLineForEveryZoom)
{
    struct Row
    {
        int pixels;
        std::uint32_t meters;
        const char* label;
    };
    const Row rows[21] = {
        {64, 10000000, "10000 km"}, {64, 5000000, "5000 km"}, {77, 3000000, "3000 km"},
        {51, 1000000, "1000 km"},   {51, 500000, "500 km"},   {61, 300000, "300 km"},
        {82, 200000, "200 km"},     {82, 100000, "100 km"},   {82, 50000, "50 km"},
        {98, 30000, "30 km"},       {65, 10000, "10 km"},     {65, 5000, "5 km"},
        {79, 3000, "3 km"},         {52, 1000, "1 km"},       {52, 500, "500 m"},
        {63, 300, "300 m"},         {84, 200, "200 m"},       {84, 100, "100 m"},
        {84, 50, "50 m"},           {67, 20, "20 m"},         {67, 10, "10 m"},
    };
    for (int z = 0; z <= 20; ++z) {
        std::int32_t pixels = -1;
        std::uint32_t meters = 0;
        const QString label = GetScaleLine(TMapZoomLevel(z), pixels, meters);
        EXPECT_EQ(pixels, rows[z].pixels) << "zoom " << z;
        EXPECT_EQ(meters, rows[z].meters) << "zoom " << z;
        EXPECT_EQ(label.toStdString(), rows[z].label) << "zoom " << z;
    }
    std::int32_t pixels;
    std::uint32_t meters;
    EXPECT_THROW(GetScaleLine(21, pixels, meters), EAssertionFailed);
}

TEST(SlippyMapUtils, ConversionsAtTheEdges)
{
    for (TMapZoomLevel z : {0, 1, 13, 20}) {
        SCOPED_TRACE(int(z));
        EXPECT_EQ(LongitudeToMapX(z, -180), 0u);
        EXPECT_EQ(LongitudeToMapX(z, 180), MapSize(z));
        EXPECT_EQ(LatitudeToMapY(z, 0), MapSize(z) / 2);
        EXPECT_DOUBLE_EQ(MapXToLongitude(z, 0), -180);
        EXPECT_DOUBLE_EQ(MapXToLongitude(z, MapSize(z)), 180);
        EXPECT_DOUBLE_EQ(MapXToLongitude(z, MapSize(z) / 2), 0);
        EXPECT_NEAR(MapYToLatitude(z, 0), 85.0511287798066, 1e-12);
        EXPECT_NEAR(MapYToLatitude(z, MapSize(z)), -85.0511287798066, 1e-12);
        EXPECT_EQ(MapYToLatitude(z, MapSize(z) / 2), 0);
    }
    EXPECT_EQ(LongitudeToMapX(0, 0), 128u);
    EXPECT_EQ(LatitudeToMapY(0, 85.05), 0u);
}

TEST(SlippyMapUtils, ConversionsOfAKnownPlace)
{
    // Berlin at zoom 13 lies in tile 4400/2687 (the public tile numbering).
    const std::uint32_t x = LongitudeToMapX(13, 13.4);
    const std::uint32_t y = LatitudeToMapY(13, 52.5);
    EXPECT_EQ(x / 256, 4400u);
    EXPECT_EQ(y / 256, 2687u);
    // Back to degrees: within one pixel at zoom 13 (about 0.00017°).
    EXPECT_NEAR(MapXToLongitude(13, x), 13.4, 360.0 / MapSize(13));
    EXPECT_NEAR(MapYToLatitude(13, y), 52.5, 360.0 / MapSize(13));
    // Round trip at the finest zoom: a row's top edge may round to the row above, no further.
    for (double lat : {-85.0, -33.9, 0.001, 47.2, 85.0}) {
        const std::uint32_t row = LatitudeToMapY(20, lat);
        EXPECT_LE(row - LatitudeToMapY(20, MapYToLatitude(20, row)), 1u) << lat;
    }
}

TEST(SlippyMapUtils, RangeChecksRejectWithTheirOwnLine)
{
    // Inclusive bounds pass.
    EXPECT_NO_THROW(TGeoPoint::Create(-180, -85.1));
    EXPECT_NO_THROW(TGeoPoint::Create(180, 85.1));
    EXPECT_NO_THROW(AssertMapX(3, MapSize(3)));
    EXPECT_NO_THROW(AssertMapY(20, MapSize(20)));

    const int lonLine = AssertionLine([] { AssertLongitude(180.0000001); });
    EXPECT_EQ(AssertionLine([] { AssertLongitude(-180.0000001); }), lonLine);
    EXPECT_EQ(AssertionLine([] { TGeoPoint::Create(181, 0); }), lonLine);
    EXPECT_EQ(AssertionLine([] { LongitudeToMapX(5, -181); }), lonLine);

    const int latLine = AssertionLine([] { AssertLatitude(85.1000001); });
    EXPECT_EQ(AssertionLine([] { TGeoPoint::Create(0, -85.11); }), latLine);
    // Latitude is checked after longitude: a bad longitude wins.
    EXPECT_EQ(AssertionLine([] { TGeoPoint::Create(200, 90); }), lonLine);
    EXPECT_EQ(AssertionLine([] { LatitudeToMapY(5, 90); }), latLine);

    const int xLine = AssertionLine([] { MapXToLongitude(4, MapSize(4) + 1); });
    const int yLine = AssertionLine([] { MapYToLatitude(4, MapSize(4) + 1); });
    // Between the Mercator limit and MaxLat the row leaves the map on either side.
    EXPECT_EQ(AssertionLine([] { LatitudeToMapY(10, 85.06); }), yLine);
    EXPECT_EQ(AssertionLine([] { LatitudeToMapY(10, -85.06); }), yLine);
    EXPECT_EQ(AssertionLine([] { AssertMapX(0, 0xFFFFFFFFu); }), xLine);

    EXPECT_EQ(std::set<int>({lonLine, latLine, xLine, yLine}).size(), 4u);
}

TEST(SlippyMapUtils, SameWithToleranceAndNearlyEqual)
{
    const TGeoPoint p{9, 50};
    struct Case
    {
        TGeoPoint q;
        double h, v;
        bool same;
    };
    const Case cases[] = {
        {{9, 50}, 0, 0, true},
        {{9 + 8e-12, 50 + 4e-11}, 0, 0, true}, // within 9e-12 and 5e-11
        {{9 + 1e-9, 50}, 0, 0, false},         // 1e-9 apart at longitude 9
        {{9, 50 + 1e-9}, 0, 0, false},
        {{9.5, 50}, 0.5, 0, true}, // difference equal to the tolerance
        {{9.5000001, 50}, 0.5, 0, false},
        {{8.5, 50.25}, 0.5, 0.25, true},
        {{8.5, 50.26}, 0.5, 0.25, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.Same(c.q, c.h, c.v), c.same) << c.q.Long << " " << c.q.Lat;
    // Near zero the floor of 1e-12 applies.
    EXPECT_TRUE((TGeoPoint{0, 0}.Same(TGeoPoint{1e-12, -1e-12}, 0, 0)));
    EXPECT_FALSE((TGeoPoint{0, 0}.Same(TGeoPoint{2e-12, 0}, 0, 0)));
}

TEST(SlippyMapUtils, RectContainsItsEdges)
{
    const TGeoRect r = TGeoRect::Create({5, 55}, {15, 47});
    for (TGeoPoint p : {TGeoPoint{5, 55}, TGeoPoint{15, 47}, TGeoPoint{5, 47}, TGeoPoint{15, 55},
                        TGeoPoint{10, 55}, TGeoPoint{10, 50}})
        EXPECT_TRUE(r.Contains(p)) << p.Long << " " << p.Lat;
    for (TGeoPoint p : {TGeoPoint{4.999, 50}, TGeoPoint{15.001, 50}, TGeoPoint{10, 55.001},
                        TGeoPoint{10, 46.999}})
        EXPECT_FALSE(r.Contains(p)) << p.Long << " " << p.Lat;
    // Across the 180° meridian nothing is inside.
    EXPECT_FALSE(TGeoRect::Create({170, 10}, {-170, -10}).Contains({175, 0}));
}

TEST(SlippyMapUtils, AlignRectToTiles)
{
    EXPECT_EQ(AlignRectToTiles({10, 300, 600, 512}), (TRect{0, 256, 768, 512}));
    EXPECT_EQ(AlignRectToTiles({256, 512, 1024, 768}), (TRect{256, 512, 1024, 768}));
    EXPECT_EQ(AlignRectToTiles({0, 0, 0, 0}), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(AlignRectToTiles({255, 257, 257, 511}), (TRect{0, 256, 512, 512}));
}
