#include "stationmap/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quendra::stationmap {

double MapSizeF(int Zoom)
{
    return std::ldexp(double(osm::TileSize), std::clamp(Zoom, 0, int(osm::MaxZoom)));
}

QPointF GeoToMapF(int Zoom, double Long, double Lat)
{
    const double size = MapSizeF(Zoom);
    const double phi = std::clamp(Lat, -kMercatorLimit, kMercatorLimit) * std::numbers::pi / 180;
    const double x = (Long + 180) / 360 * size;
    const double y =
        (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * size;
    return {x, y};
}

double MapXToLongitudeF(int Zoom, double X)
{
    return X / MapSizeF(Zoom) * 360 - 180;
}

double MapYToLatitudeF(int Zoom, double Y)
{
    const double n = std::numbers::pi - 2 * std::numbers::pi * Y / MapSizeF(Zoom);
    return std::atan(std::sinh(n)) * 180 / std::numbers::pi;
}

} // namespace quendra::stationmap
