#pragma once
// What the log asks about a callsign while a QSO is typed or imported: its country fields and
// whether it is a new one. The program answers from its country file and the log's own
// worked-before index; the logbook itself knows neither.

#include <QString>

#include <functional>
#include <optional>

namespace quendra::logbook {

struct TCallInfo
{
    QString Cqz;        // CQ zone as the log keeps it, "14"
    QString Ituz;       // ITU zone, "28"
    QString Dxcc;       // ADIF entity number, "230"
    QString EntityName; // "Fed. Rep. of Germany"
    QString Continent;  // "EU"
    // "Neues Land", "Neues Band", "Neue Betriebsart" or "schon gearbeitet" with the number of
    // QSOs and the last date; empty when no status is known.
    QString Status;
};

// Called on the window's thread, never blocks; nullopt when the callsign has no entity (an
// unknown prefix, /MM, /AM) or nothing answers.
using TCallInfoSource = std::function<std::optional<TCallInfo>(
    const QString& callsign, const QString& band, const QString& mode)>;

} // namespace quendra::logbook
