#include "sun/SunPosition.h"

#include <libnova/nutation.h>
#include <libnova/sidereal_time.h>
#include <libnova/solar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace quendra::sun {

namespace {

constexpr double kRad = std::numbers::pi / 180;

double Wrap360(double Degrees)
{
    const double d = std::fmod(Degrees, 360.0);
    return d < 0 ? d + 360 : d;
}

} // namespace

double JulianDayNow()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return JulianDayOfUnixTime(std::chrono::duration<double>(since).count());
}

TDaylight DaylightOf(double Elevation)
{
    if (Elevation >= kSunriseElevation)
        return TDaylight::dlDay;
    if (Elevation >= kCivilTwilightEnd)
        return TDaylight::dlCivilTwilight;
    if (Elevation >= kNauticalTwilightEnd)
        return TDaylight::dlNauticalTwilight;
    if (Elevation >= kAstronomicalTwilightEnd)
        return TDaylight::dlAstronomicalTwilight;
    return TDaylight::dlNight;
}

double DeltaT(double JulianDay)
{
    // Espenak and Meeus's polynomials (NASA's "Five Millennium Canon of Solar Eclipses"), fitted
    // to the observed values up to 2005 and extrapolated beyond.
    const double y = 2000 + (JulianDay - 2451544.5) / 365.2425;
    if (y < 1900 || y >= 2150) {
        const double u = (y - 1820) / 100;
        return -20 + 32 * u * u;
    }
    if (y < 1920) {
        const double t = y - 1900;
        return -2.79 + t * (1.494119 + t * (-0.0598939 + t * (0.0061966 - t * 0.000197)));
    }
    if (y < 1941) {
        const double t = y - 1920;
        return 21.20 + t * (0.84493 + t * (-0.076100 + t * 0.0020936));
    }
    if (y < 1961) {
        const double t = y - 1950;
        return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
    }
    if (y < 1986) {
        const double t = y - 1975;
        return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
    }
    if (y < 2005) {
        const double t = y - 2000;
        return 63.86 + t * (0.3345 + t * (-0.060374 +
                                          t * (0.0017275 + t * (0.000651814 + t * 0.00002373599))));
    }
    if (y < 2050) {
        const double t = y - 2000;
        return 62.92 + t * (0.32217 + t * 0.005589);
    }
    const double u = (y - 1820) / 100;
    return -20 + 32 * u * u - 0.5628 * (2150 - y);
}

namespace {

struct TVector
{
    double X, Y, Z;
};

// Turns of the coordinate frame about its axes (the frame turns by Angle, the point stays).
TVector TurnAboutX(const TVector& v, double Angle)
{
    const double c = std::cos(Angle), s = std::sin(Angle);
    return {v.X, c * v.Y + s * v.Z, -s * v.Y + c * v.Z};
}
TVector TurnAboutY(const TVector& v, double Angle)
{
    const double c = std::cos(Angle), s = std::sin(Angle);
    return {c * v.X - s * v.Z, v.Y, s * v.X + c * v.Z};
}
TVector TurnAboutZ(const TVector& v, double Angle)
{
    const double c = std::cos(Angle), s = std::sin(Angle);
    return {c * v.X + s * v.Y, -s * v.X + c * v.Y, v.Z};
}

constexpr double kArcsecond = kRad / 3600;

} // namespace

TSunPlace SunPlaceOfDynamicalTime(double JulianEphemerisDay)
{
    // libnova's VSOP87 gives the sun's geometric place on the ecliptic and equinox of J2000, and
    // its own apparent place takes that for the ecliptic of the date: the ecliptic has moved by
    // some 47" a century since, and its conversion turns by the mean obliquity, so nutation in
    // obliquity is lost too. The place is carried here as a vector instead: from the ecliptic of
    // J2000 to its equator, precessed to the mean equator of the date (IAU 1976, Meeus ch. 21),
    // then nutated to the true equator with both angles of the IAU 1980 nutation.
    ln_helio_posn geometric{};
    ln_get_solar_geom_coords(JulianEphemerisDay, &geometric);
    // Annual aberration, the sun seen 20.5" behind its geometric place along the ecliptic.
    const double longitude = (geometric.L - 20.4898 / 3600 / geometric.R) * kRad;
    const double latitude = geometric.B * kRad;
    TVector v{std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude),
              std::sin(latitude)};
    v = TurnAboutX(v, -84381.448 * kArcsecond); // the obliquity of J2000

    const double t = (JulianEphemerisDay - 2451545.0) / 36525;
    const double zeta = (2306.2181 + (0.30188 + 0.017998 * t) * t) * t * kArcsecond;
    const double z = (2306.2181 + (1.09468 + 0.018203 * t) * t) * t * kArcsecond;
    const double theta = (2004.3109 - (0.42665 + 0.041833 * t) * t) * t * kArcsecond;
    v = TurnAboutZ(TurnAboutY(TurnAboutZ(v, -zeta), theta), -z);

    ln_nutation nutation{};
    ln_get_nutation(JulianEphemerisDay, &nutation);
    const double meanObliquity = nutation.ecliptic * kRad; // libnova's "ecliptic" is the mean one
    const double trueObliquity = (nutation.ecliptic + nutation.obliquity) * kRad;
    v = TurnAboutX(TurnAboutZ(TurnAboutX(v, meanObliquity), -nutation.longitude * kRad),
                   -trueObliquity);

    return {Wrap360(std::atan2(v.Y, v.X) / kRad), std::atan2(v.Z, std::hypot(v.X, v.Y)) / kRad};
}

TSunPlace SunPlace(double JulianDay)
{
    return SunPlaceOfDynamicalTime(JulianDay + DeltaT(JulianDay) / 86400);
}

double SiderealTime(double JulianDay)
{
    return Wrap360(ln_get_apparent_sidereal_time(JulianDay) * 15);
}

osm::TGeoPoint SubsolarPoint(double JulianDay)
{
    const TSunPlace place = SunPlace(JulianDay);
    // The sun culminates where the local sidereal time equals its right ascension.
    double longitude = Wrap360(place.RightAscension - SiderealTime(JulianDay));
    if (longitude > 180)
        longitude -= 360;
    return osm::TGeoPoint{longitude, place.Declination};
}

double SunElevation(const osm::TGeoPoint& Subsolar, double Lat, double Long)
{
    const double phi = Lat * kRad;
    const double delta = Subsolar.Lat * kRad;
    const double hourAngle = (Long - Subsolar.Long) * kRad;
    const double s =
        std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(hourAngle);
    return std::asin(std::clamp(s, -1.0, 1.0)) / kRad;
}

} // namespace quendra::sun
