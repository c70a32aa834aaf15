#pragma once
// Geographic points to fractional map pixels and back, for drawing: the map control's own
// conversions give whole pixels and refuse points beyond its range, while a line or a grid
// must be placed to the sub-pixel and may run off the map.

#include "osm/SlippyMapUtils.h"

#include <QPointF>

namespace quendra::stationmap {

// The latitude of the map's northern edge (the Web Mercator limit); the southern is its
// negative.
inline constexpr double kMercatorLimit = 85.0511287798066;

// Map pixel of the point at Zoom; latitudes beyond the limit are held at the map's edge.
QPointF GeoToMapF(int Zoom, double Long, double Lat);
inline QPointF GeoToMapF(int Zoom, const osm::TGeoPoint& Point)
{
    return GeoToMapF(Zoom, Point.Long, Point.Lat);
}
double MapXToLongitudeF(int Zoom, double X);
double MapYToLatitudeF(int Zoom, double Y);
double MapSizeF(int Zoom);

} // namespace quendra::stationmap
