#pragma once
// Whether a station heard is worth a call: the worked-before status a decode is marked with,
// as the country module answers it for the callsign on the band and mode WSJT-X works in.

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>

namespace quendra::wsjtx {

enum class TWorkedStatus : std::uint8_t {
    wsUnknown,   // nobody asked, or the callsign is no entity's
    wsNewEntity, // a country never worked
    wsNewBand,   // the country, but not on this band
    wsNewMode,   // the country on this band, but not in this mode
    wsNewCall,   // the country in this mode, but never this callsign
    wsWorked,    // worked before
};

// Callsign, the log's band name ("20 M") and the log's mode ("FT8", "FT4") to the status.
using TStatusLookup =
    std::function<TWorkedStatus(const QString& Callsign, const QString& Band, const QString& Mode)>;

// The German word the dock shows ("Neues Land"); empty for wsUnknown.
QString WorkedStatusText(TWorkedStatus Status);
// The colour of a decode of that status, in the dock and on the map.
QColor WorkedStatusColour(TWorkedStatus Status);

} // namespace quendra::wsjtx
