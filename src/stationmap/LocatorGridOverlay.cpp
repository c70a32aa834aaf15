#include "stationmap/LocatorGridOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/LocatorGrid.h"
#include "stationmap/MapProjection.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quendra::stationmap {

namespace {

// Far more cells than that only happen in a huge export; their names would be unreadable.
constexpr int kMaxNamedCells = 20000;

QFont GridFont(TGridLevel Level)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(Level == TGridLevel::glField ? 14 : 12);
    font.setBold(Level == TGridLevel::glField);
    return font;
}

} // namespace

void TLocatorGridOverlay::DrawLayer(QPainter& Canvas, const osm::TMapControl& Map,
                                    const QPoint& Origin, const QRect& Area)
{
    const int zoom = Map.Zoom();
    const double size = MapSizeF(zoom);
    const TGridLevel level = GridLevelForZoom(zoom);
    const TGridStep step = GridStep(level);
    const double left = std::clamp<double>(Area.left(), 0, size);
    const double right = std::clamp<double>(Area.left() + Area.width(), 0, size);
    const double top = std::clamp<double>(Area.top(), 0, size);
    const double bottom = std::clamp<double>(Area.top() + Area.height(), 0, size);
    if (left >= right || top >= bottom)
        return;

    const int firstColumn =
        std::max(0, int(std::floor((MapXToLongitudeF(zoom, left) + 180) / step.Long)));
    const int lastColumn = std::min(
        GridColumns(level) - 1, int(std::floor((MapXToLongitudeF(zoom, right) + 180) / step.Long)));
    const int firstRow =
        std::max(0, int(std::floor((MapYToLatitudeF(zoom, bottom) + 90) / step.Lat)));
    const int lastRow = std::min(GridRows(level) - 1,
                                 int(std::floor((MapYToLatitudeF(zoom, top) + 90) / step.Lat)));

    Canvas.translate(-Origin);
    const auto xOf = [&](int column) { return (column * step.Long) / 360 * size; };
    const auto yOf = [&](int row) { return GeoToMapF(zoom, 0, row * step.Lat - 90).y(); };

    std::vector<QLineF> lines;
    lines.reserve(std::size_t(lastColumn - firstColumn + lastRow - firstRow + 4));
    for (int column = firstColumn; column <= lastColumn + 1; ++column)
        lines.emplace_back(xOf(column), top, xOf(column), bottom);
    for (int row = firstRow; row <= lastRow + 1; ++row)
        lines.emplace_back(left, yOf(row), right, yOf(row));
    const QColor lineColor =
        level == TGridLevel::glField ? QColor(200, 30, 30, 170) : QColor(200, 30, 30, 120);
    Canvas.setPen(QPen(lineColor, level == TGridLevel::glField ? 2 : 1));
    Canvas.drawLines(lines.data(), int(lines.size()));

    const long cells = long(lastColumn - firstColumn + 1) * long(lastRow - firstRow + 1);
    if (cells > kMaxNamedCells)
        return;
    const QFont font = GridFont(level);
    const QFontMetrics metrics(font);
    const int nameWidth = metrics.horizontalAdvance(GridCellName(level, 0, 0)) + 4;
    Canvas.setFont(font);
    Canvas.setPen(QColor(150, 0, 0, 220));
    for (int row = firstRow; row <= lastRow; ++row) {
        const double y0 = yOf(row + 1), y1 = yOf(row);
        if (y1 - y0 < metrics.height() + 2)
            continue;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const double x0 = xOf(column), x1 = xOf(column + 1);
            if (x1 - x0 < nameWidth)
                continue;
            // Named in the cell's north-west corner, where the names of all levels line up.
            Canvas.drawText(QPointF(x0 + 3, y0 + 2 + metrics.ascent()),
                            GridCellName(level, column, row));
        }
    }
}

} // namespace quendra::stationmap
