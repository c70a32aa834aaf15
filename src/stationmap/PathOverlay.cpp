#include "stationmap/PathOverlay.h"

#include "geo/Geodesic.h"
#include "osm/MapControl.h"
#include "stationmap/MapProjection.h"

#include <QPainter>

#include <cmath>

namespace quendra::stationmap {

namespace {

bool SamePoint(const std::optional<osm::TGeoPoint>& a, const std::optional<osm::TGeoPoint>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->Long == b->Long && a->Lat == b->Lat);
}

// Cuts the line to the rectangle (Liang-Barsky); false when nothing of it lies inside. The
// painter gets only short lines, whatever the zoom.
bool Clip(QLineF& line, const QRectF& rect)
{
    double t0 = 0, t1 = 1;
    const double dx = line.dx(), dy = line.dy();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {line.x1() - rect.left(), rect.right() - line.x1(), line.y1() - rect.top(),
                         rect.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF a = line.p1();
    line = QLineF(a + QPointF(dx * t0, dy * t0), a + QPointF(dx * t1, dy * t1));
    return true;
}

} // namespace

bool TPathOverlay::SetEnds(const std::optional<osm::TGeoPoint>& From,
                           const std::optional<osm::TGeoPoint>& To)
{
    if (SamePoint(From, FFrom) && SamePoint(To, FTo))
        return false;
    FFrom = From;
    FTo = To;
    FPath = From && To ? GreatCirclePath(*From, *To) : std::vector<osm::TGeoPoint>();
    FSegmentsZoom = -1;
    return true;
}

std::vector<QLineF> TPathOverlay::Segments(const std::vector<osm::TGeoPoint>& Path, int Zoom)
{
    std::vector<QLineF> segments;
    if (Path.size() < 2)
        return segments;
    segments.reserve(Path.size() + 2);
    const double size = MapSizeF(Zoom);
    for (std::size_t i = 1; i < Path.size(); ++i) {
        const osm::TGeoPoint& a = Path[i - 1];
        const osm::TGeoPoint& b = Path[i];
        const double jump = b.Long - a.Long;
        if (std::fabs(jump) <= 180) {
            segments.emplace_back(GeoToMapF(Zoom, a), GeoToMapF(Zoom, b));
            continue;
        }
        // Crossing the 180th meridian: on to the edge, then on from the other edge at the
        // latitude where the path meets it.
        const double edge = jump < 0 ? 180 : -180;
        const double bLong = b.Long + (jump < 0 ? 360 : -360);
        const double t = (edge - a.Long) / (bLong - a.Long);
        const double lat = a.Lat + t * (b.Lat - a.Lat);
        const QPointF out = GeoToMapF(Zoom, edge, lat);
        const QPointF in(out.x() == 0 ? size : 0, out.y());
        segments.emplace_back(GeoToMapF(Zoom, a), out);
        segments.emplace_back(in, GeoToMapF(Zoom, b));
    }
    return segments;
}

void TPathOverlay::DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                             const QRect& Area)
{
    if (FPath.size() < 2)
        return;
    if (FSegmentsZoom != Map.Zoom()) {
        FSegments = Segments(FPath, Map.Zoom());
        FSegmentsZoom = Map.Zoom();
    }
    DrawSegments(Canvas, FSegments, Origin, Area, QColor(200, 0, 160));
}

void TPathOverlay::DrawSegments(QPainter& Canvas, const std::vector<QLineF>& Segments,
                                const QPoint& Origin, const QRect& Area, const QColor& Colour,
                                double Width)
{
    // Lines just beside Area still reach into it with half their width and halo.
    const double reach = Width / 2 + 3;
    const QRectF area = QRectF(Area).adjusted(-reach, -reach, reach, reach);
    std::vector<QLineF> visible;
    for (QLineF line : Segments)
        if (Clip(line, area))
            visible.push_back(line.translated(-QPointF(Origin)));
    if (visible.empty())
        return;
    Canvas.setRenderHint(QPainter::Antialiasing);
    QPen halo(QColor(255, 255, 255, 200), Width + 2.5, Qt::SolidLine, Qt::RoundCap);
    Canvas.setPen(halo);
    Canvas.drawLines(visible.data(), int(visible.size()));
    Canvas.setPen(QPen(Colour, Width, Qt::SolidLine, Qt::RoundCap));
    Canvas.drawLines(visible.data(), int(visible.size()));
}

} // namespace quendra::stationmap
