#pragma once
// Coordinate texts, Maidenhead locators and the distance between two stations. Pure functions
// without state, used by the main window's commands and the address look-up.

#include "osm/SlippyMapUtils.h"

#include <QChar>
#include <QString>

#include <stdexcept>

namespace quendra {

// A text that is no number of the expected kind; the message is German, e.g.
// "'abc' ist kein gültiger Gleitkommawert".
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads "9,5" as well as "9.5", whatever the user's regional settings are, and the regional
// decimal separator where it is neither (so that FloatToText's texts read back). Optional sign
// and exponent, ASCII digits, no thousands separators, surrounding blanks ignored. Raises
// EConvertError.
double StrToCoord(const QString& Text);

// Six-character locator ("JO62qm") of the point given as coordinate texts, latitude first.
// Values outside the globe are not rejected and give characters outside the usual ranges.
QString CoordsToLocator(const QString& LatText, const QString& LongText);

// What CoordsToLocator gives for the texts FloatToText makes of Lat and Long, written into Text
// without touching the heap (the mouse readout runs it at every move). Raises EConvertError for
// values no locator arithmetic can hold. Returns the number of characters (6 on the globe).
inline constexpr int kLocatorCapacity = 32;
int WriteLocator(double Lat, double Long, char16_t (&Text)[kLocatorCapacity]);

// Centre of a four-character square, south-west corner of a six-character subsquare; both
// values rounded to 0.01°. The point is not range-checked. Raises EConvertError for a
// non-digit in position 3 or 4 and for a text shorter than four characters.
osm::TGeoPoint LocatorToCoords(const QString& Locator);

// Distance in metres on the ellipsoid (Andoyer-Lambert); 0 where it cannot be computed
// (the same point twice, antipodes, non-finite input). Never raises.
double CalcDistance(double Lat1, double Long1, double Lat2, double Long2);

// Key filter of the coordinate edits: a typed comma becomes a point, every other key passes.
QChar CoordKeyFilter(QChar Key);

} // namespace quendra
