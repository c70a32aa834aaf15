// The sun against published figures: its place and the sidereal time from the worked examples
// of Meeus's "Astronomical Algorithms" (2nd ed.), sunrise and sunset from the U.S. Naval
// Observatory's yearly tables (aa.usno.navy.mil, "Rise and Set for the Sun for 2019",
// Universal Time, for 0 E 60 N, 150 W 60 S, 81 W 29 N and 0 E 80 N), and the place against the
// IAU's own routines (ERFA).
#include "sun/SunClock.h"
#include "sun/SunPosition.h"
#include "sun/SunTimes.h"

#include <QDateTime>
#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace quendra;
using namespace quendra::sun;

namespace {

double Jd(int year, int month, int day, int hour = 0, int minute = 0, double second = 0)
{
    const QDateTime at(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
    return JulianDayOfUnixTime(double(at.toSecsSinceEpoch()) + second);
}

std::string UtcText(double jd)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((jd - 2440587.5) * 86400000.0)),
                                          Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        .toStdString();
}

double Hms(double h, double m, double s)
{
    return (h + m / 60 + s / 3600) * 15;
}
double Dms(double d, double m, double s)
{
    return d + m / 60 + s / 3600;
}

} // namespace

TEST(SunPositionTest, PlaceAndSiderealTimeAgreeWithMeeus)
{
    // Example 25.b: 1992 October 13.0 TD, apparent place by VSOP87, to half an arcsecond.
    const TSunPlace place = SunPlaceOfDynamicalTime(2448908.5);
    EXPECT_NEAR(place.RightAscension, Hms(13, 13, 30.749), 0.5 / 3600);
    EXPECT_NEAR(place.Declination, -Dms(7, 47, 1.74), 0.5 / 3600);
    // Example 12.a: 1987 April 10, 0h UT, apparent sidereal time at Greenwich.
    EXPECT_NEAR(SiderealTime(2446895.5), Hms(13, 10, 46.1351), 0.0002);
    // Where the sun stands overhead follows from both, at the moment of Universal Time.
    const osm::TGeoPoint overhead = SubsolarPoint(2448908.5);
    const TSunPlace atUt = SunPlace(2448908.5);
    EXPECT_NEAR(overhead.Lat, atUt.Declination, 1e-9);
    double longitude = std::fmod(atUt.RightAscension - SiderealTime(2448908.5) + 540, 360) - 180;
    EXPECT_NEAR(overhead.Long, longitude, 1e-9);
}

namespace {

// The sun's apparent geocentric place after the IAU's own routines (ERFA): the earth's
// heliocentric place and barycentric velocity, aberration, then the IAU 2006/2000A precession
// and nutation to the true equator and equinox of the date. Tt is a Julian day of
// Terrestrial Time.
TSunPlace ErfaSunPlace(double Tt)
{
    double heliocentric[2][3], barycentric[2][3];
    eraEpv00(Tt, 0, heliocentric, barycentric);
    double toSun[3] = {-heliocentric[0][0], -heliocentric[0][1], -heliocentric[0][2]};
    double distance = 0, direction[3];
    eraPn(toSun, &distance, direction);
    double velocity[3];
    eraSxp(1 / ERFA_DC, barycentric[1], velocity);
    double apparent[3];
    eraAb(direction, velocity, distance, std::sqrt(1 - eraPdp(velocity, velocity)), apparent);
    double npb[3][3];
    eraPnm06a(Tt, 0, npb);
    double ofDate[3];
    eraRxp(npb, apparent, ofDate);
    double ra = 0, dec = 0;
    eraC2s(ofDate, &ra, &dec);
    return {eraAnp(ra) * ERFA_DR2D, dec * ERFA_DR2D};
}

// Terrestrial Time minus UTC in seconds at a Julian day of UTC; UT1 stays within 0.9 s of UTC,
// which moves the sun by less than 0.01".
double TtMinusUtc(double Utc)
{
    int year = 0, month = 0, day = 0;
    double fraction = 0;
    eraJd2cal(Utc, 0, &year, &month, &day, &fraction);
    double taiMinusUtc = 0;
    EXPECT_GE(eraDat(year, month, day, fraction, &taiMinusUtc), 0);
    return taiMinusUtc + 32.184;
}

} // namespace

TEST(SunPositionTest, PlaceAgreesWithTheIauRoutinesWithinAnArcsecond)
{
    // Every 9.3 days through the years of leap seconds, where the time scales are known.
    double worstDeclination = 0, worstRightAscension = 0;
    for (double utc = Jd(1972, 1, 1); utc < Jd(2026, 6, 1); utc += 9.3) {
        const TSunPlace ours = SunPlace(utc);
        const TSunPlace reference = ErfaSunPlace(utc + TtMinusUtc(utc) / 86400);
        const double declination = std::fabs(ours.Declination - reference.Declination) * 3600;
        double rightAscension = std::fabs(ours.RightAscension - reference.RightAscension);
        rightAscension = std::min(rightAscension, 360 - rightAscension) * 3600;
        ASSERT_LE(declination, 1) << UtcText(utc);
        ASSERT_LE(rightAscension, 1) << UtcText(utc);
        worstDeclination = std::max(worstDeclination, declination);
        worstRightAscension = std::max(worstRightAscension, rightAscension);
    }
    // Before and after those years, by dynamical time, whatever the earth's rotation does.
    for (double tt = Jd(1900, 1, 1); tt < Jd(2100, 1, 1); tt += 53.1) {
        const TSunPlace ours = SunPlaceOfDynamicalTime(tt);
        const TSunPlace reference = ErfaSunPlace(tt);
        ASSERT_NEAR(ours.Declination, reference.Declination, 1.0 / 3600) << UtcText(tt);
        const double rightAscension = std::fabs(ours.RightAscension - reference.RightAscension);
        ASSERT_LE(std::min(rightAscension, 360 - rightAscension), 1.0 / 3600) << UtcText(tt);
    }
    // The step between the time scales, against the IERS's yearly values.
    EXPECT_NEAR(DeltaT(Jd(1960, 1, 1)), 33.15, 1);
    EXPECT_NEAR(DeltaT(Jd(1980, 1, 1)), 50.54, 1);
    EXPECT_NEAR(DeltaT(Jd(2000, 1, 1)), 63.83, 1);
    EXPECT_NEAR(DeltaT(Jd(2020, 1, 1)), 69.36, 3);
    std::printf("worst difference from ERFA: declination %.2f\", right ascension %.2f\"\n",
                worstDeclination, worstRightAscension);
}

TEST(SunPositionTest, ElevationAndBands)
{
    const osm::TGeoPoint overhead{30, 10};
    EXPECT_NEAR(SunElevation(overhead, 10, 30), 90, 1e-5);
    EXPECT_NEAR(SunElevation(overhead, -10, -150), -90, 1e-5);       // the antipode
    EXPECT_NEAR(SunElevation(overhead, 10, 60), 90 - 29.5331, 1e-3); // 29.5331 deg away
    EXPECT_NEAR(SunElevation(overhead, 80, 30), 20, 1e-9);           // along the meridian

    const std::pair<double, TDaylight> bands[] = {
        {5, TDaylight::dlDay},
        {-0.833, TDaylight::dlDay},
        {-0.84, TDaylight::dlCivilTwilight},
        {-6, TDaylight::dlCivilTwilight},
        {-6.01, TDaylight::dlNauticalTwilight},
        {-12.01, TDaylight::dlAstronomicalTwilight},
        {-18, TDaylight::dlAstronomicalTwilight},
        {-18.01, TDaylight::dlNight},
        {-90, TDaylight::dlNight},
    };
    for (const auto& [elevation, band] : bands)
        EXPECT_EQ(DaylightOf(elevation), band) << elevation;
}

namespace {

// One day of a USNO table. The rise and set are given as UT date and time; the moment asked
// about is noon of the place's local day.
struct TUsnoDay
{
    const char* Place;
    double Lat, Long;
    int Year, Month, Day;
    int RiseDay, RiseH, RiseM; // day of month of the event (it may fall on the next UT date)
    int SetDay, SetH, SetM;
};

double LocalNoon(const TUsnoDay& d)
{
    return Jd(d.Year, d.Month, d.Day, 12) - d.Long / 360;
}

} // namespace

TEST(SunTimesTest, RiseAndSetWithinAMinuteOfTheUsnoTables)
{
    const TUsnoDay days[] = {
        // 0 E, 60 N, 2019: equinoxes and solstices.
        {"N60 E000", 60, 0, 2019, 3, 20, 20, 6, 3, 20, 18, 14},
        {"N60 E000", 60, 0, 2019, 6, 21, 21, 2, 36, 21, 21, 28},
        {"N60 E000", 60, 0, 2019, 9, 23, 23, 5, 46, 23, 17, 58},
        {"N60 E000", 60, 0, 2019, 12, 21, 21, 9, 2, 21, 14, 54},
        // 150 W, 60 S, 2019: the southern winter and summer; the local day's sunset comes
        // after 0h UT, on the next UT date.
        {"S60 W150", -60, -150, 2019, 3, 20, 20, 16, 0, 21, 4, 13},
        {"S60 W150", -60, -150, 2019, 6, 21, 21, 19, 6, 22, 0, 58},
        {"S60 W150", -60, -150, 2019, 12, 21, 21, 12, 32, 22, 7, 24},
        // 81 W, 29 N, 2019: low latitude; the June sunset, too, falls on the next UT date.
        {"N29 W081", 29, -81, 2019, 3, 20, 20, 11, 28, 20, 23, 35},
        {"N29 W081", 29, -81, 2019, 6, 21, 21, 10, 26, 22, 0, 26},
        {"N29 W081", 29, -81, 2019, 12, 21, 21, 12, 13, 21, 22, 31},
    };
    double worst = 0;
    for (const TUsnoDay& d : days) {
        SCOPED_TRACE(std::string(d.Place) + " " + std::to_string(d.Year) + "-" +
                     std::to_string(d.Month) + "-" + std::to_string(d.Day));
        const TSunTimes times = SunTimesOn(d.Lat, d.Long, LocalNoon(d));
        ASSERT_EQ(times.Kind, TSunTimes::TKind::stRiseSet);
        ASSERT_TRUE(times.Rise && times.Set);
        const double rise = Jd(d.Year, d.Month, d.RiseDay, d.RiseH, d.RiseM);
        const double set = Jd(d.Year, d.Month, d.SetDay, d.SetH, d.SetM);
        const double riseError = std::fabs(*times.Rise - rise) * 86400;
        const double setError = std::fabs(*times.Set - set) * 86400;
        EXPECT_LE(riseError, 60) << UtcText(*times.Rise);
        EXPECT_LE(setError, 60) << UtcText(*times.Set);
        worst = std::max({worst, riseError, setError});
    }
    // The tables give whole minutes: up to 30 s of this is theirs.
    std::printf("worst difference from the USNO tables: %.0f s\n", worst);
}

TEST(SunTimesTest, PolarDaysAndNightsAndTheDaysBetween)
{
    // USNO, 0 E, 80 N, 2019: the sun stays up in June, down in December; on April 13 it rises
    // at 00:57 and does not set, on August 30 it sets at 23:01 after a day without sunrise.
    EXPECT_EQ(SunTimesOn(80, 0, Jd(2019, 6, 21, 12)).Kind, TSunTimes::TKind::stPolarDay);
    EXPECT_EQ(SunTimesOn(80, 0, Jd(2019, 12, 21, 12)).Kind, TSunTimes::TKind::stPolarNight);
    const TSunTimes april = SunTimesOn(80, 0, Jd(2019, 4, 13, 12));
    EXPECT_EQ(april.Kind, TSunTimes::TKind::stRiseSet);
    ASSERT_TRUE(april.Rise);
    EXPECT_NEAR(*april.Rise, Jd(2019, 4, 13, 0, 57), 60.0 / 86400);
    EXPECT_FALSE(april.Set);
    const TSunTimes august = SunTimesOn(80, 0, Jd(2019, 8, 30, 12));
    EXPECT_FALSE(august.Rise);
    ASSERT_TRUE(august.Set);
    EXPECT_NEAR(*august.Set, Jd(2019, 8, 30, 23, 1), 60.0 / 86400);
    // The southern hemisphere the other way round (80 S: the sun 13 degrees below the horizon at
    // noon in June, 13 above at midnight in December).
    EXPECT_EQ(SunTimesOn(-80, -150, Jd(2019, 6, 21, 22)).Kind, TSunTimes::TKind::stPolarNight);
    EXPECT_EQ(SunTimesOn(-80, -150, Jd(2019, 12, 21, 22)).Kind, TSunTimes::TKind::stPolarDay);
}

TEST(SunTimesTest, BothSidesOfTheDateLineSeeTheSameSunrise)
{
    // Fiji: a quarter degree west and east of the line, at the same moment. Their local days
    // are a date apart, yet the sun rises over both, the eastern one two minutes earlier.
    for (const double moment :
         {Jd(2019, 6, 21, 0), Jd(2019, 6, 21, 11, 50), Jd(2019, 6, 21, 12, 10)}) {
        SCOPED_TRACE(UtcText(moment));
        const TSunTimes east = SunTimesOn(-17.5, 179.75, moment);
        const TSunTimes west = SunTimesOn(-17.5, -179.75, moment);
        ASSERT_TRUE(east.Rise && west.Rise && east.Set && west.Set);
        EXPECT_NEAR((*west.Rise - *east.Rise) * 1440, -2, 0.1);
        EXPECT_NEAR((*west.Set - *east.Set) * 1440, -2, 0.1);
        // Each lies in its own local day, which holds the moment.
        for (const auto& [times, longitude] : {std::pair{east, 179.75}, std::pair{west, -179.75}}) {
            const double start = std::floor(moment + longitude / 360 + 0.5) - 0.5 - longitude / 360;
            EXPECT_GE(*times.Rise, start);
            EXPECT_LT(*times.Set, start + 1);
        }
    }
}

TEST(SunTimesTest, Texts)
{
    TSunTimes times;
    times.Rise = Jd(2019, 3, 20, 6, 12, 29);
    times.Set = Jd(2019, 3, 20, 15, 57, 31);
    EXPECT_EQ(SunTimesText(times), "Aufgang 06:12, Untergang 15:58 UTC");
    times.Set.reset();
    times.Rise = Jd(2019, 3, 20, 23, 59, 40); // rounds into the next day
    EXPECT_EQ(SunTimesText(times), "Aufgang 00:00 UTC, Untergang –");
    times.Rise.reset();
    times.Set = Jd(2019, 3, 20, 0, 0, 10);
    EXPECT_EQ(SunTimesText(times), "Aufgang –, Untergang 00:00 UTC");
    times.Kind = TSunTimes::TKind::stPolarDay;
    EXPECT_EQ(SunTimesText(times), "Polartag");
    times.Kind = TSunTimes::TKind::stPolarNight;
    EXPECT_EQ(SunTimesText(times), "Polarnacht");
}

TEST(SunTimesTest, ReadoutUnderTheMouse)
{
    const std::pair<double, const char16_t*> cases[] = {
        {4.4, u"Sonne 4° über dem Horizont\nTag"},
        {0.2, u"Sonne 0° über dem Horizont\nTag"},
        {-0.7, u"Sonne 1° unter dem Horizont\nTag"},
        {-3.6, u"Sonne 4° unter dem Horizont\nBürgerliche Dämmerung"},
        {-9, u"Sonne 9° unter dem Horizont\nNautische Dämmerung"},
        {-15, u"Sonne 15° unter dem Horizont\nAstronomische Dämmerung"},
        {-63.5, u"Sonne 64° unter dem Horizont\nNacht"},
    };
    for (const auto& [elevation, expected] : cases) {
        char16_t text[80];
        const int n = WriteSunReadout(elevation, text, 80);
        EXPECT_EQ(QString::fromUtf16(text, n), QString::fromUtf16(expected)) << elevation;
    }
    char16_t shortText[8];
    EXPECT_EQ(QString::fromUtf16(shortText, WriteSunReadout(-3, shortText, 8)), "Sonne 3°");
    EXPECT_EQ(WriteSunReadout(std::nan(""), shortText, 8), 0);
}

TEST(SunClockTest, RenewsFromItsClockAtFullMinutes)
{
    EXPECT_NEAR(TSunClock::MillisecondsToNextMinute(Jd(2019, 3, 20, 12, 0, 59.5)), 500, 1);
    EXPECT_NEAR(TSunClock::MillisecondsToNextMinute(Jd(2019, 3, 20, 12, 0, 0.25)), 59750, 1);
    // A Julian day holds the time of day to some 50 microseconds.
    EXPECT_NEAR(TSunClock::MillisecondsToNextMinute(Jd(2019, 3, 20, 23, 59, 59.9)), 100, 1);

    double now = Jd(2019, 3, 20, 12);
    TSunClock clock(nullptr, [&] { return now; });
    EXPECT_EQ(clock.JulianDay(), now);
    int renewed = 0;
    QObject::connect(&clock, &TSunClock::Renewed, [&] { ++renewed; });
    now = Jd(2019, 3, 20, 18);
    clock.Renew();
    EXPECT_EQ(renewed, 1);
    EXPECT_EQ(clock.JulianDay(), now);
    // Six hours on, the sun stands 90 degrees further west.
    const osm::TGeoPoint at18 = SubsolarPoint(now);
    EXPECT_EQ(clock.Subsolar().Long, at18.Long);
    EXPECT_NEAR(at18.Long, -90, 2.5);
    EXPECT_NEAR(at18.Lat, 0, 0.2); // the equinox
}
