#include "MapFixture.h"

#include "osm/MapPicture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace quendra::osm;
using quendra::osm::test::FlatTileColor;
using quendra::osm::test::MapFixture;

namespace {

const QColor LightBlue(166, 202, 240);
const TMapOptions NoLabels = TMapOption::moDontDrawCopyright | TMapOption::moDontDrawScale;

class MapExportTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        map.OnGetTile = [this](TMapControl&, std::uint32_t X, std::uint32_t Y) -> const QImage* {
            asked.emplace_back(X, Y);
            return nullptr; // OnDrawTile draws
        };
        map.OnDrawTileLoading = [this](TMapControl&, std::uint32_t, std::uint32_t, const QPoint&,
                                       QPainter&, bool&) { ++placeholders; };
    }

    // The colour the export must show at a map pixel.
    static QColor At(const QPoint& MapPt)
    {
        return FlatTileColor(std::uint32_t(MapPt.x()) / 256, std::uint32_t(MapPt.y()) / 256);
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    int placeholders = 0;
};

TEST_F(MapExportTest, RendersTheRectangleFromWholeTilesAskedColumnByColumn)
{
    map.SetZoom(3);
    asked.clear();
    const QImage image = map.SaveToBitmap(TRect{300, 200, 900, 700}, NoLabels, false);
    ASSERT_EQ(image.size(), QSize(600, 500));
    EXPECT_EQ(image.depth(), 32);
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}}));
    for (const QPoint p : {QPoint(0, 0), QPoint(211, 55), QPoint(212, 56), QPoint(599, 499)})
        EXPECT_EQ(image.pixelColor(p), At(p + QPoint(300, 200))) << p.x() << "," << p.y();
    EXPECT_EQ(placeholders, 0);

    // On tile boundaries the rectangle is exactly the tiles.
    asked.clear();
    const QImage aligned = map.SaveToBitmap(TRect{256, 256, 768, 512}, NoLabels, false);
    EXPECT_EQ(aligned.size(), QSize(512, 256));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(aligned.pixelColor(0, 0), At(QPoint(256, 256)));
    EXPECT_EQ(aligned.pixelColor(511, 255), At(QPoint(767, 511)));
}

TEST_F(MapExportTest, TileNobodyDrawsEndsTheExportWithItsPositionInTheExport)
{
    map.SetZoom(12);
    map.OnDrawTile = [](TMapControl&, std::uint32_t X, std::uint32_t Y, const QPoint& TopLeft,
                        QPainter& Canvas, bool& Handled) {
        if (X == 101 && Y == 102)
            return;
        Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), FlatTileColor(X, Y));
        Handled = true;
    };
    asked.clear();
    try {
        map.SaveToBitmap(TRect{25'600 + 10, 25'600, 26'368, 26'368}, {}, true);
        FAIL() << "exported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tile image unavailable: 12 * [256 : 512]");
    }
    EXPECT_EQ(asked.size(), 6u) << "stops at the first missing tile";
    EXPECT_EQ(placeholders, 0);

    // A bitmap from OnGetTile serves as well.
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(Qt::red);
    map.OnGetTile = [&](TMapControl&, std::uint32_t X, std::uint32_t Y) -> const QImage* {
        return X == 101 && Y == 102 ? &tile : nullptr;
    };
    const QImage image = map.SaveToBitmap(TRect{25'600, 25'600, 26'368, 26'368}, NoLabels, false);
    EXPECT_EQ(image.pixelColor(256 + 5, 512 + 5), QColor(Qt::red));
}

TEST_F(MapExportTest, LabelsFollowTheExportOptionsNotTheControls)
{
    map.SetZoom(3);
    const TRect rect{0, 0, 600, 500};
    const auto differs = [](const QImage& Image, const QRect& Area) {
        int count = 0;
        for (int y = Area.top(); y <= Area.bottom(); ++y)
            for (int x = Area.left(); x <= Area.right(); ++x)
                count += Image.pixelColor(x, y) != At(QPoint(x, y));
        return count;
    };
    const QRect bottomLeft(0, 470, 60, 30);
    const QRect bottomRight(480, 480, 120, 20);

    map.SetMapOptions(NoLabels);
    QImage image = map.SaveToBitmap(rect, {}, false);
    EXPECT_GT(differs(image, bottomLeft), 50) << "scale line";
    EXPECT_GT(differs(image, bottomRight), 20) << "copyright";
    EXPECT_EQ(differs(image, QRect(200, 100, 200, 200)), 0);

    map.SetMapOptions({});
    image = map.SaveToBitmap(rect, NoLabels, false);
    EXPECT_EQ(differs(image, bottomLeft) + differs(image, bottomRight), 0);
    image = map.SaveToBitmap(rect, TMapOption::moDontDrawCopyright, false);
    EXPECT_GT(differs(image, bottomLeft), 50);
    EXPECT_EQ(differs(image, bottomRight), 0);
}

TEST_F(MapExportTest, MarksLandAtTheirMapPositionLessTheRectanglesCorner)
{
    map.SetZoom(3);
    map.ScrollMapTo(700, 900); // the scroll position does not matter
    map.MapMarks().Add(map.MapToGeoCoords(QPoint(500, 400)), QString(), 0);
    TMapMark& outside = map.MapMarks().Add(map.MapToGeoCoords(QPoint(1000, 1000)), QString(), 0);
    int drawn = 0;
    map.OnDrawMapMark = [&](TMapControl&, QPainter&, const QPoint&, TMapMark& Mark, bool&) {
        EXPECT_NE(&Mark, &outside);
        ++drawn;
    };
    const TRect rect{300, 200, 900, 700};
    QImage image = map.SaveToBitmap(rect, NoLabels, true);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(image.pixelColor(200, 200), LightBlue);
    EXPECT_EQ(image.pixelColor(200 - 13, 200), At(QPoint(500 - 13, 400)));
    EXPECT_EQ(image.pixelColor(200 + 12, 200), At(QPoint(500 + 12, 400)));

    image = map.SaveToBitmap(rect, NoLabels, false);
    EXPECT_EQ(image.pixelColor(200, 200), At(QPoint(500, 400)));
}

TEST_F(MapExportTest, WholeMapAndAViewLargerThanTheMap)
{
    const TGeoPoint somewhere{13.4, 52.5};
    map.MapMarks().Add(somewhere, QString(), 0);
    map.MapMarks().Add(TGeoPoint{-100, -40}, QString(), 0).Visible = false;
    int drawn = 0;
    map.OnDrawMapMark = [&](TMapControl&, QPainter&, const QPoint&, TMapMark&, bool&) { ++drawn; };

    asked.clear();
    QImage image = map.SaveToBitmap(NoLabels, true);
    EXPECT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(image.pixelColor(map.GeoCoordsToMap(somewhere)), LightBlue);

    // At zoom 1 the view (634 x 521) reaches beyond the 512-pixel map: the rest is background.
    map.SetZoom(1);
    drawn = 0;
    image = map.SaveToBitmap(map.ViewRect(), {}, true);
    EXPECT_EQ(image.size(), QSize(634, 521));
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(image.pixelColor(511, 300), At(QPoint(511, 300)));
    EXPECT_EQ(image.pixelColor(520, 300), map.Color());
    EXPECT_EQ(image.pixelColor(300, 515), map.Color());
}

TEST_F(MapExportTest, AMapTooLargeForAnImageFailsBeforeAskingForTiles)
{
    map.SetZoom(20);
    asked.clear();
    EXPECT_THROW(map.SaveToBitmap(NoLabels, false), std::runtime_error);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(map.SaveToBitmap(TRect{500, 500, 500, 900}, NoLabels, false).isNull());
}

} // namespace

TEST(MapPictureTest, TheNameSaysTheFormat)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 60));
    picture.setPixelColor(3, 4, Qt::white);
    const std::pair<const char*, const char*> cases[] = {
        {"karte.png", "PNG"}, {"/tmp/Karte.PNG", "PNG"}, {"karte.bmp", "BMP"}, {"a.b.Bmp", "BMP"}};
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        const QByteArray bytes = EncodeMapPicture(picture, QString::fromLatin1(name));
        EXPECT_TRUE(bytes.startsWith(std::string_view(format) == "PNG" ? "\x89PNG" : "BM"));
        QImage back;
        ASSERT_TRUE(back.loadFromData(bytes, format));
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);
    }
    // Another name is refused before anything is written, and says what may be chosen.
    for (const char* name : {"karte.jpg", "karte", "karte.png.txt"}) {
        try {
            EncodeMapPicture(picture, QString::fromLatin1(name));
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("PNG-Bild (.png) oder Bitmap (.bmp)"),
                      std::string::npos)
                << e.what();
        }
    }
}
