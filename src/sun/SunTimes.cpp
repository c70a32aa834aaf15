#include "sun/SunTimes.h"

#include "sun/SunPosition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

namespace quendra::sun {

namespace {

constexpr double kRad = std::numbers::pi / 180;
// Degrees the Earth turns against the stars per day of UT.
constexpr double kSiderealDegreesPerDay = 360.98564736629;
// The sun's height is sampled this often; a dip below the horizon shorter than that at the
// edge of a polar day may be missed, nothing else.
constexpr int kSamplesPerDay = 288;

// The sun over one day: its place from three exact positions, interpolated (it moves about a
// degree a day, smoothly), and the Earth's turn from the sidereal time at the start.
class TSunDay
{
public:
    explicit TSunDay(double Start) : FStart(Start), FSidereal(SiderealTime(Start))
    {
        for (int i = 0; i < 3; ++i) {
            const TSunPlace place = SunPlace(Start + 0.5 * i);
            FRa[i] = place.RightAscension;
            FDec[i] = place.Declination;
        }
        // Right ascension runs through 360 once a year: keep the three in one turn.
        for (int i = 1; i < 3; ++i) {
            if (FRa[i] - FRa[i - 1] > 180)
                FRa[i] -= 360;
            else if (FRa[i] - FRa[i - 1] < -180)
                FRa[i] += 360;
        }
    }

    double Elevation(double Lat, double Long, double JulianDay) const
    {
        const double n = (JulianDay - FStart) / 0.5 - 1; // -1 .. 1 over the day
        const double ra = Interpolate(FRa, n);
        const double dec = Interpolate(FDec, n);
        const double hourAngle =
            FSidereal + kSiderealDegreesPerDay * (JulianDay - FStart) + Long - ra;
        const double s = std::sin(Lat * kRad) * std::sin(dec * kRad) +
                         std::cos(Lat * kRad) * std::cos(dec * kRad) * std::cos(hourAngle * kRad);
        return std::asin(std::clamp(s, -1.0, 1.0)) / kRad;
    }

private:
    // Three values at n = -1, 0, 1, interpolated at n.
    static double Interpolate(const double (&y)[3], double n)
    {
        const double a = y[1] - y[0];
        const double b = y[2] - y[1];
        return y[1] + n / 2 * (a + b + n * (b - a));
    }

    double FStart;
    double FSidereal;
    double FRa[3];
    double FDec[3];
};

} // namespace

TSunTimes SunTimesOn(double Lat, double Long, double JulianDay)
{
    TSunTimes times;
    if (!std::isfinite(Lat) || !std::isfinite(Long) || !std::isfinite(JulianDay))
        return times;
    // Midnight at the start of the place's local mean day, in UT.
    const double shift = Long / 360;
    const double start = std::floor(JulianDay + shift + 0.5) - 0.5 - shift;
    const TSunDay day(start);
    const auto above = [&](double t) { return day.Elevation(Lat, Long, t) - kSunriseElevation; };

    double t0 = start;
    double f0 = above(t0);
    bool everAbove = f0 >= 0;
    for (int i = 1; i <= kSamplesPerDay && !(times.Rise && times.Set); ++i) {
        const double t1 = start + double(i) / kSamplesPerDay;
        const double f1 = above(t1);
        everAbove = everAbove || f1 >= 0;
        const bool rises = f0 < 0 && f1 >= 0;
        const bool sets = f0 >= 0 && f1 < 0;
        if ((rises && !times.Rise) || (sets && !times.Set)) {
            // Halving to well below a second.
            double lo = t0, hi = t1;
            for (int k = 0; k < 24; ++k) {
                const double mid = (lo + hi) / 2;
                if ((above(mid) >= 0) == rises)
                    hi = mid;
                else
                    lo = mid;
            }
            (rises ? times.Rise : times.Set) = (lo + hi) / 2;
        }
        t0 = t1;
        f0 = f1;
    }
    if (!times.Rise && !times.Set)
        times.Kind = everAbove ? TSunTimes::TKind::stPolarDay : TSunTimes::TKind::stPolarNight;
    return times;
}

QString UtcClockText(double JulianDay)
{
    // Minutes since midnight UT, rounded; 23:59.6 is the next day's 00:00.
    const double dayFraction = JulianDay - 0.5 - std::floor(JulianDay - 0.5);
    const long minutes = std::lround(dayFraction * 1440) % 1440;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString SunTimesText(const TSunTimes& Times)
{
    switch (Times.Kind) {
    case TSunTimes::TKind::stPolarDay:
        return QStringLiteral("Polartag");
    case TSunTimes::TKind::stPolarNight:
        return QStringLiteral("Polarnacht");
    case TSunTimes::TKind::stRiseSet:
        break;
    }
    // "UTC" once, after the last time given: the line holds two places on a narrow screen.
    const auto clock = [](const std::optional<double>& When) {
        return When ? UtcClockText(*When) : QStringLiteral("–");
    };
    if (!Times.Set)
        return QStringLiteral("Aufgang %1%2, Untergang –")
            .arg(clock(Times.Rise), Times.Rise ? QStringLiteral(" UTC") : QString());
    return QStringLiteral("Aufgang %1, Untergang %2 UTC").arg(clock(Times.Rise), clock(Times.Set));
}

int WriteSunReadout(double Elevation, char16_t* Out, int Capacity)
{
    int length = 0;
    const auto put = [&](std::u16string_view part) {
        for (const char16_t c : part)
            if (length < Capacity)
                Out[length++] = c;
    };
    if (!std::isfinite(Elevation))
        return 0;
    const long degrees = std::lround(std::fabs(Elevation));
    char digits[8];
    const char* end = std::to_chars(digits, digits + sizeof digits, degrees).ptr;
    put(u"Sonne ");
    static constexpr char16_t kDigits[] = u"0123456789";
    for (const char* c = digits; c != end; ++c)
        put(std::u16string_view(kDigits + (*c - '0'), 1));
    put(Elevation >= 0 ? u"° über dem Horizont\n" : u"° unter dem Horizont\n");
    switch (DaylightOf(Elevation)) {
    case TDaylight::dlDay:
        put(u"Tag");
        break;
    case TDaylight::dlCivilTwilight:
        put(u"Bürgerliche Dämmerung");
        break;
    case TDaylight::dlNauticalTwilight:
        put(u"Nautische Dämmerung");
        break;
    case TDaylight::dlAstronomicalTwilight:
        put(u"Astronomische Dämmerung");
        break;
    case TDaylight::dlNight:
        put(u"Nacht");
        break;
    }
    return length;
}

} // namespace quendra::sun
