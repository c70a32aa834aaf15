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
    // Opaque on purpose: a translucent line is blended pixel by pixel and takes several
    // milliseconds per redraw; a pale opaque one looks alike and is only filled.
    const QColor lineColor =
        level == TGridLevel::glField ? QColor(190, 40, 40) : QColor(215, 110, 110);
    Canvas.setPen(QPen(lineColor, level == TGridLevel::glField ? 2 : 1));
    Canvas.drawLines(lines.data(), int(lines.size()));

    const long cells = long(lastColumn - firstColumn + 1) * long(lastRow - firstRow + 1);
    if (cells > kMaxNamedCells)
        return;
    const QFont font = GridFont(level);
    const QFontMetrics metrics(font);
    const int nameWidth = metrics.horizontalAdvance(GridCellName(level, 0, 0)) + 4;
    if (FNames.size() > 4 * kMaxNamedCells)
        FNames.clear();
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
            const std::int64_t key =
                (std::int64_t(level) << 40) | (std::int64_t(column) << 20) | std::int64_t(row);
            auto it = FNames.find(key);
            if (it == FNames.end()) {
                QStaticText name(GridCellName(level, column, row));
                name.setTextFormat(Qt::PlainText);
                name.prepare(QTransform(), font);
                it = FNames.emplace(key, std::move(name)).first;
            }
            // Named in the cell's north-west corner, where the names of all levels line up.
            Canvas.drawStaticText(QPointF(x0 + 3, y0 + 2), it->second);
        }
    }
}

} // namespace quendra::stationmap
