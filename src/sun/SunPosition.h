#pragma once
// Where the sun stands: its apparent place from libnova, the point of the globe where it stands
// overhead, and its elevation seen from any place. Moments are Julian days of Universal Time.
// Pure functions, no heap use; SunElevation and DaylightOf are cheap enough for every pixel
// row and every mouse move.

#include "osm/SlippyMapUtils.h"

namespace quendra::sun {

// Julian day (UT) of a moment given in seconds since 1970-01-01 00:00 UTC, and of now.
constexpr double JulianDayOfUnixTime(double Seconds)
{
    return Seconds / 86400.0 + 2440587.5;
}
double JulianDayNow();

// Elevations of the sun's centre, in degrees, that bound day and the three twilights: the day
// ends where the sun's upper edge sets with standard refraction.
inline constexpr double kSunriseElevation = -0.833;
inline constexpr double kCivilTwilightEnd = -6;
inline constexpr double kNauticalTwilightEnd = -12;
inline constexpr double kAstronomicalTwilightEnd = -18;

enum class TDaylight {
    dlDay,
    dlCivilTwilight,
    dlNauticalTwilight,
    dlAstronomicalTwilight,
    dlNight
};

// The band an elevation (degrees) lies in; an elevation on a bound belongs to the lighter band.
TDaylight DaylightOf(double Elevation);

// The sun's apparent geocentric place (nutation and aberration included), in degrees.
struct TSunPlace
{
    double RightAscension; // 0..360
    double Declination;
};
TSunPlace SunPlace(double JulianDay);
// The same for a Julian day of dynamical (Terrestrial) Time.
TSunPlace SunPlaceOfDynamicalTime(double JulianEphemerisDay);

// Dynamical Time minus Universal Time in seconds, at a Julian day of UT: observed values up to
// the present, a smooth extrapolation beyond.
double DeltaT(double JulianDay);

// Greenwich apparent sidereal time in degrees, 0..360.
double SiderealTime(double JulianDay);

// The point where the sun stands in the zenith: latitude = declination, longitude in
// -180..180 (east positive).
osm::TGeoPoint SubsolarPoint(double JulianDay);

// The elevation in degrees of the sun's centre above the mathematical horizon of the place
// (Lat, Long), for the sun overhead at Subsolar; geometric, without refraction.
double SunElevation(const osm::TGeoPoint& Subsolar, double Lat, double Long);

} // namespace quendra::sun
