#pragma once
// A shown map control with a viewport of exactly 634 x 521 pixels whose tiles are flat, in a
// colour of their column and row, so a pixel of a shot tells what was drawn there.
#include "osm/MapControl.h"

#include <QApplication>
#include <QPainter>
#include <gtest/gtest.h>

namespace quendra::osm::test {

inline QColor FlatTileColor(std::uint32_t X, std::uint32_t Y)
{
    return QColor(int(X % 251), int(Y % 251), 200);
}

// What the map's viewport shows; magenta where nothing was painted.
inline QImage ShotOf(TMapControl& map)
{
    QImage image(map.viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    map.viewport()->render(&image);
    return image;
}

// Shows the map with a viewport of exactly 634 x 521 pixels: no frame, no scroll bars taking room.
inline void ShowAtTestSize(TMapControl& map)
{
    map.setFrameShape(QFrame::NoFrame);
    map.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    map.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    map.resize(634, 521);
    map.show();
    QApplication::processEvents();
    ASSERT_EQ(map.viewport()->size(), QSize(634, 521));
}

class MapFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShowAtTestSize(map));
        map.OnDrawTile = [this](TMapControl&, std::uint32_t X, std::uint32_t Y,
                                const QPoint& TopLeft, QPainter& Canvas, bool& Handled) {
            ++tilesAsked;
            if (!drawTiles)
                return;
            Canvas.fillRect(QRect(TopLeft, QSize(256, 256)), FlatTileColor(X, Y));
            Handled = true;
        };
        map.SetMapOptions(TMapOption::moDontDrawCopyright | TMapOption::moDontDrawScale);
    }

    QImage Shot() { return ShotOf(map); }

    // The colour of the tile under a view pixel.
    QColor TileAt(const QPoint& ViewPt) const
    {
        const QPoint m = map.ViewToMap(ViewPt);
        return FlatTileColor(std::uint32_t(m.x()) / 256, std::uint32_t(m.y()) / 256);
    }

    // The geographic point of a view pixel.
    TGeoPoint GeoAt(const QPoint& ViewPt) const
    {
        return map.MapToGeoCoords(map.ViewToMap(ViewPt));
    }

    TMapControl map;
    int tilesAsked = 0;
    bool drawTiles = true;
};

} // namespace quendra::osm::test
