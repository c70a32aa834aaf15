#pragma once
// Geographic value types and the arithmetic of the slippy map: Web Mercator, 256-pixel tiles,
// 2^zoom tiles per side at zoom 0..20. Everything here is a pure function of its arguments; the
// conversions allocate nothing, so they may run for every mouse move, tile and mark.

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace quendra::osm {

// Raised by the range checks: a caller handed in a value the map cannot represent. The message
// reads "Assertion fehlgeschlagen (<source file>, Zeile <line>)".
class EAssertionFailed : public std::runtime_error
{
public:
    EAssertionFailed(const char* sourceFile, int line);
};

using TMapZoomLevel = std::uint8_t; // 0..20

inline constexpr TMapZoomLevel MaxZoom = 20;
inline constexpr std::uint32_t TileSize = 256;
inline constexpr double MaxLat = 85.1;

// A tile address; also the key of the tile caches.
struct TTile
{
    TMapZoomLevel Zoom = 0;
    std::uint32_t ParameterX = 0; // column, 0 at 180° W
    std::uint32_t ParameterY = 0; // row, 0 at the northern edge

    friend bool operator==(const TTile&, const TTile&) = default;
};

struct TGeoPoint
{
    double Long = 0; // degrees, east positive, -180..180
    double Lat = 0;  // degrees, north positive, -MaxLat..MaxLat

    // Checks the longitude, then the latitude (EAssertionFailed).
    static TGeoPoint Create(double Long, double Lat);
    // Equal within the tolerances (inclusive); a tolerance of 0 means "equal up to rounding".
    bool Same(const TGeoPoint& GeoPt, double HorzArea, double VertArea) const;
};

struct TGeoRect
{
    TGeoPoint TopLeft;     // north-west corner
    TGeoPoint BottomRight; // south-east corner

    static TGeoRect Create(const TGeoPoint& TopLeft, const TGeoPoint& BottomRight);
    // All four edges belong to the rectangle; one crossing the 180° meridian contains nothing.
    bool Contains(const TGeoPoint& GeoPoint) const;
};

// A rectangle of map pixels; Right and Bottom are exclusive edges, as tile boundaries are.
struct TRect
{
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr std::uint32_t TileCount(TMapZoomLevel Zoom)
{
    return std::uint32_t{1} << Zoom;
}
constexpr std::uint32_t MapSize(TMapZoomLevel Zoom)
{
    return TileCount(Zoom) * TileSize;
}

// Widens the rectangle outwards to whole tiles.
TRect AlignRectToTiles(const TRect& Rect);

// Range checks; each raises EAssertionFailed when its value is out of range.
void AssertLongitude(double Long);
void AssertLatitude(double Lat);
void AssertMapX(TMapZoomLevel Zoom, std::uint32_t X);
void AssertMapY(TMapZoomLevel Zoom, std::uint32_t Y);

std::uint32_t LongitudeToMapX(TMapZoomLevel Zoom, double Long);
std::uint32_t LatitudeToMapY(TMapZoomLevel Zoom, double Lat);
double MapXToLongitude(TMapZoomLevel Zoom, std::uint32_t X);
double MapYToLatitude(TMapZoomLevel Zoom, std::uint32_t Y);

// Length of the scale bar in pixels and in metres for a zoom, and its label ("500 m", "1 km").
QString GetScaleLine(TMapZoomLevel Zoom, std::int32_t& LengthPixels, std::uint32_t& LengthMeters);

} // namespace quendra::osm
