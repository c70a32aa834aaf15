#include "stationmap/GreyLineOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/MapProjection.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quendra::stationmap {

namespace {

constexpr double kRad = std::numbers::pi / 180;
constexpr int kBands = 4; // the shaded ones: civil, nautical, astronomical twilight, night

// Column bounds [begin, end) of the shaded bands in one row before they are folded onto the
// map: east and west of the sun's meridian for each band. Rows with equal bounds are drawn as
// one rectangle.
using TRowSpans = std::array<std::int64_t, kBands * 4>;

} // namespace

bool TGreyLineOverlay::SetSubsolar(const osm::TGeoPoint& Point)
{
    if (Point.Long == FSubsolar.Long && Point.Lat == FSubsolar.Lat)
        return false;
    FSubsolar = Point;
    return true;
}

QColor TGreyLineOverlay::Shade(sun::TDaylight Band)
{
    // One dark blue, laid on thicker the deeper the sun stands.
    switch (Band) {
    case sun::TDaylight::dlDay:
        return QColor(8, 16, 64, 0);
    case sun::TDaylight::dlCivilTwilight:
        return QColor(8, 16, 64, 48);
    case sun::TDaylight::dlNauticalTwilight:
        return QColor(8, 16, 64, 84);
    case sun::TDaylight::dlAstronomicalTwilight:
        return QColor(8, 16, 64, 116);
    case sun::TDaylight::dlNight:
        break;
    }
    return QColor(8, 16, 64, 144);
}

void TGreyLineOverlay::DrawLayer(QPainter& Canvas, const osm::TMapControl& Map,
                                 const QPoint& Origin, const QRect& Area)
{
    const int zoom = Map.Zoom();
    const double size = MapSizeF(zoom);
    const auto mapSize = std::int64_t(size);
    const std::int64_t left = std::clamp<std::int64_t>(Area.left(), 0, mapSize);
    const std::int64_t right =
        std::clamp<std::int64_t>(std::int64_t(Area.left()) + Area.width(), 0, mapSize);
    const std::int64_t top = std::clamp<std::int64_t>(Area.top(), 0, mapSize);
    const std::int64_t bottom =
        std::clamp<std::int64_t>(std::int64_t(Area.top()) + Area.height(), 0, mapSize);
    if (left >= right || top >= bottom || !std::isfinite(FSubsolar.Lat) ||
        !std::isfinite(FSubsolar.Long))
        return;

    // A place is lit above a bound when sin(lat) sin(dec) + cos(lat) cos(dec) cos(H) reaches
    // the sine of the bound, H being its longitude from the sun's: in each row the lit part
    // is one stretch |H| <= Hk around the sun's meridian, nested from the day to the night.
    static const double bounds[kBands] = {
        std::sin(sun::kSunriseElevation * kRad), std::sin(sun::kCivilTwilightEnd * kRad),
        std::sin(sun::kNauticalTwilightEnd * kRad), std::sin(sun::kAstronomicalTwilightEnd * kRad)};
    const double sinDec = std::sin(FSubsolar.Lat * kRad);
    const double cosDec = std::cos(FSubsolar.Lat * kRad);
    const double sunX = (FSubsolar.Long + 180) / 360 * size;
    const double pixelsPerDegree = size / 360;
    // A bound at x falls between the pixels whose centres lie on either side of it.
    const auto column = [](double x) { return std::int64_t(std::floor(x + 0.5)); };

    std::vector<QRect> rects[kBands];
    const auto flush = [&](const TRowSpans& spans, std::int64_t y0, std::int64_t y1) {
        for (int band = 0; band < kBands; ++band)
            for (int side = 0; side < 2; ++side) {
                const std::int64_t begin = spans[std::size_t(band * 4 + side * 2)];
                const std::int64_t end = spans[std::size_t(band * 4 + side * 2 + 1)];
                if (begin >= end)
                    continue;
                // Folded onto the map: a stretch may run past either edge of it.
                for (const std::int64_t shift : {-mapSize, std::int64_t(0), mapSize}) {
                    const std::int64_t a = std::max(begin + shift, left);
                    const std::int64_t b = std::min(end + shift, right);
                    if (a < b)
                        rects[band].emplace_back(int(a), int(y0), int(b - a), int(y1 - y0));
                }
            }
    };

    TRowSpans run{};
    std::int64_t runTop = top;
    for (std::int64_t y = top; y < bottom; ++y) {
        const double lat = MapYToLatitudeF(zoom, double(y) + 0.5) * kRad;
        const double a = std::sin(lat) * sinDec;
        const double b = std::cos(lat) * cosDec;
        // Edges of the lit stretches in pixels from the sun's meridian: day, civil, nautical,
        // astronomical; the night reaches to the far side.
        double edge[kBands + 1];
        for (int k = 0; k < kBands; ++k) {
            const double c = b > 0 ? (bounds[k] - a) / b : (bounds[k] > a ? 2.0 : -2.0);
            const double h = c <= -1 ? 180 : c >= 1 ? 0 : std::acos(c) / kRad;
            edge[k] = h * pixelsPerDegree;
        }
        edge[kBands] = 180 * pixelsPerDegree;
        TRowSpans spans;
        for (int band = 0; band < kBands; ++band) {
            const std::size_t i = std::size_t(band * 4);
            spans[i] = column(sunX + edge[band]); // east
            spans[i + 1] = column(sunX + edge[band + 1]);
            spans[i + 2] = column(sunX - edge[band + 1]); // west
            spans[i + 3] = column(sunX - edge[band]);
        }
        if (y == top) {
            run = spans;
        } else if (spans != run) {
            flush(run, runTop, y);
            run = spans;
            runTop = y;
        }
    }
    flush(run, runTop, bottom);

    Canvas.translate(-Origin);
    Canvas.setPen(Qt::NoPen);
    static const sun::TDaylight shaded[kBands] = {
        sun::TDaylight::dlCivilTwilight, sun::TDaylight::dlNauticalTwilight,
        sun::TDaylight::dlAstronomicalTwilight, sun::TDaylight::dlNight};
    for (int band = 0; band < kBands; ++band) {
        if (rects[band].empty())
            continue;
        Canvas.setBrush(Shade(shaded[band]));
        Canvas.drawRects(rects[band].data(), int(rects[band].size()));
    }

    // The sun where it stands overhead.
    const QPointF sun = GeoToMapF(zoom, FSubsolar);
    constexpr double kRadius = 6, kRay = 5;
    const QRectF reach(Area.left() - 2 * kRadius, Area.top() - 2 * kRadius,
                       Area.width() + 4 * kRadius, Area.height() + 4 * kRadius);
    Canvas.setRenderHint(QPainter::Antialiasing);
    // Near the date line the sun shows at both edges of the world, never beside it.
    const QRectF world = QRectF(0, 0, size, size);
    Canvas.setClipRect(world, Canvas.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    for (const double shift : {-size, 0.0, size}) {
        const QPointF at = sun + QPointF(shift, 0);
        if (!reach.contains(at))
            continue;
        Canvas.setPen(QPen(QColor(230, 120, 0), 2));
        for (int ray = 0; ray < 8; ++ray) {
            const double angle = ray * std::numbers::pi / 4;
            const QPointF direction(std::cos(angle), std::sin(angle));
            Canvas.drawLine(at + direction * (kRadius + 1), at + direction * (kRadius + kRay));
        }
        Canvas.setBrush(QColor(255, 215, 0));
        Canvas.drawEllipse(at, kRadius, kRadius);
    }
}

} // namespace quendra::stationmap
