#include "osm/SlippyMapUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace quendra::osm {

namespace {

using Ext = long double;
constexpr Ext Pi = std::numbers::pi_v<long double>;

// Scale bar length per zoom and the ground length of a pixel at the equator.
constexpr double ScaleLengthsKm[MaxZoom + 1] = {10000, 5000, 3000, 1000, 500,  300,  200,
                                                100,   50,   30,   10,   5,    3,    1,
                                                0.5,   0.3,  0.2,  0.1,  0.05, 0.02, 0.01};
constexpr double MetersPerPixel[MaxZoom + 1] = {
    156412, 78206,  39103,  19551, 9776,  4888,  2444,  1222,  610.984, 305.492, 152.746,
    76.373, 38.187, 19.093, 9.547, 4.773, 2.387, 1.193, 0.596, 0.298,   0.149};

std::string AssertionMessage(const char* sourceFile, int line)
{
    const char* slash = std::strrchr(sourceFile, '/');
    const char* name = slash ? slash + 1 : sourceFile;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s (%s, Zeile %d)", "Assertion fehlgeschlagen", name,
                  line);
    return buffer;
}

// The source line of the failed check goes into the message, as an assertion's would.
#define QUENDRA_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition))                                                                          \
            throw EAssertionFailed(__FILE__, __LINE__);                                            \
    } while (false)

bool SameValue(double a, double b, double e)
{
    if (e == 0)
        e = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::max(a, b) - std::min(a, b) <= e;
}

} // namespace

EAssertionFailed::EAssertionFailed(const char* sourceFile, int line)
    : std::runtime_error(AssertionMessage(sourceFile, line))
{
}

void AssertLongitude(double Long)
{
    QUENDRA_CHECK(Long >= -180 && Long <= 180);
}

void AssertLatitude(double Lat)
{
    QUENDRA_CHECK(Lat >= -MaxLat && Lat <= MaxLat);
}

void AssertMapX(TMapZoomLevel Zoom, std::uint32_t X)
{
    QUENDRA_CHECK(X <= MapSize(Zoom));
}

void AssertMapY(TMapZoomLevel Zoom, std::uint32_t Y)
{
    QUENDRA_CHECK(Y <= MapSize(Zoom));
}

TGeoPoint TGeoPoint::Create(double Long, double Lat)
{
    AssertLongitude(Long);
    AssertLatitude(Lat);
    return TGeoPoint{Long, Lat};
}

bool TGeoPoint::Same(const TGeoPoint& GeoPt, double HorzArea, double VertArea) const
{
    return SameValue(Long, GeoPt.Long, HorzArea) && SameValue(Lat, GeoPt.Lat, VertArea);
}

TGeoRect TGeoRect::Create(const TGeoPoint& TopLeft, const TGeoPoint& BottomRight)
{
    return TGeoRect{TopLeft, BottomRight};
}

bool TGeoRect::Contains(const TGeoPoint& GeoPoint) const
{
    return TopLeft.Long <= GeoPoint.Long && GeoPoint.Long <= BottomRight.Long &&
           BottomRight.Lat <= GeoPoint.Lat && GeoPoint.Lat <= TopLeft.Lat;
}

TRect AlignRectToTiles(const TRect& Rect)
{
    constexpr std::int32_t ts = TileSize;
    const auto down = [](std::int32_t v) { return v / ts * ts; };
    const auto up = [](std::int32_t v) { return (v + ts - 1) / ts * ts; };
    return TRect{down(Rect.Left), down(Rect.Top), up(Rect.Right), up(Rect.Bottom)};
}

std::uint32_t LongitudeToMapX(TMapZoomLevel Zoom, double Long)
{
    AssertLongitude(Long);
    const Ext x = std::floor((Ext(Long) + 180) / 360 * MapSize(Zoom));
    const auto result = static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
    AssertMapX(Zoom, result);
    return result;
}

std::uint32_t LatitudeToMapY(TMapZoomLevel Zoom, double Lat)
{
    AssertLatitude(Lat);
    const Ext phi = Pi * Ext(Lat) / 180;
    const Ext y =
        std::floor((1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / Pi) / 2 * MapSize(Zoom));
    // Beyond the Mercator limit the row is negative and wraps to a huge value, which the check
    // rejects along with rows past the southern edge.
    const auto result = static_cast<std::uint32_t>(static_cast<std::int64_t>(y));
    AssertMapY(Zoom, result);
    return result;
}

double MapXToLongitude(TMapZoomLevel Zoom, std::uint32_t X)
{
    AssertMapX(Zoom, X);
    return static_cast<double>(Ext(X) / MapSize(Zoom) * 360 - 180);
}

double MapYToLatitude(TMapZoomLevel Zoom, std::uint32_t Y)
{
    AssertMapY(Zoom, Y);
    const Ext n = Pi - (2 * Pi * Ext(Y)) / MapSize(Zoom);
    return static_cast<double>(std::atan((std::exp(n) - std::exp(-n)) * Ext(0.5)) * 180 / Pi);
}

QString GetScaleLine(TMapZoomLevel Zoom, std::int32_t& LengthPixels, std::uint32_t& LengthMeters)
{
    QUENDRA_CHECK(Zoom <= MaxZoom);
    const double meters = ScaleLengthsKm[Zoom] * 1000;
    // nearbyint rounds half to even in the default rounding mode.
    LengthPixels = static_cast<std::int32_t>(std::nearbyint(Ext(meters) / MetersPerPixel[Zoom]));
    LengthMeters = static_cast<std::uint32_t>(std::nearbyint(meters));
    if (LengthMeters < 1000)
        return QString::number(LengthMeters) + QStringLiteral(" m");
    return QString::number(LengthMeters / 1000) + QStringLiteral(" km");
}

} // namespace quendra::osm
