#pragma once
// Sunrise and sunset of a place's day, and their texts as the window shows them.
//
// A place's day runs from midnight to midnight of its local mean time (UTC + longitude / 15 h):
// the day a station lives in, whatever its time zone. So a place near the date line gets the
// rise and the set of its own day, and both sides of the line agree on the same sunrise.

#include <QString>

#include <optional>

namespace quendra::sun {

struct TSunTimes
{
    enum class TKind { stRiseSet, stPolarDay, stPolarNight };
    TKind Kind = TKind::stRiseSet;
    // Julian days (UT). On the day the midnight sun begins or ends only one of them happens.
    std::optional<double> Rise;
    std::optional<double> Set;
};

// The first sunrise and the first sunset (the sun's centre at 0.833 degrees below the
// horizon) of the day at (Lat, Long) that holds the moment JulianDay; a polar day or night when
// the sun stays above or below all day.
TSunTimes SunTimesOn(double Lat, double Long, double JulianDay);

// "Aufgang 06:12, Untergang 15:58 UTC" (to the nearest minute); "–" for an event the day lacks;
// "Polartag" or "Polarnacht".
QString SunTimesText(const TSunTimes& Times);

// "06:12": the UTC time of day of a Julian day, to the nearest minute.
QString UtcClockText(double JulianDay);

// Writes the readout under the mouse for a sun elevation (degrees) into Out, two lines:
// "Sonne 4° über dem Horizont" or "Sonne 7° unter dem Horizont", then the band ("Tag",
// "Bürgerliche Dämmerung", "Nautische Dämmerung", "Astronomische Dämmerung", "Nacht").
// Returns the characters written, cut to Capacity; never allocates.
int WriteSunReadout(double Elevation, char16_t* Out, int Capacity);

} // namespace quendra::sun
