#pragma once
// What the log has worked: QSOs per entity, per entity and band, per entity and mode, and per
// station. Built from the log's rows (on any thread, then handed to the window's thread), kept up
// to date row by row, and asked without touching the log or the heap.

#include "dxcc/CountryFile.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quendra::dxcc {

// The fields of one log row the index counts, as the log holds them.
struct TWorkedQso
{
    QString Callsign;
    QDate Date;   // invalid: the row's date could not be read; the QSO still counts
    QString Band; // "20 M"; compared without blanks and case ("20m" is the same band)
    QString Mode;
    QString Dxcc; // the row's DXCC column: when it holds a number, it decides the entity
};

enum class TWorkedKind : std::uint8_t {
    NoEntity,   // the call has no entity: unknown, /MM or /AM
    NewCountry, // no QSO with the entity yet
    NewBand,    // the entity, but never on this band
    NewMode,    // the entity on this band, but never in this mode (on any band)
    Worked,     // the entity on this band and in this mode
};

struct TWorkedStatus
{
    TWorkedKind Kind = TWorkedKind::NoEntity;
    int EntityQsos = 0; // QSOs with the entity
    int CallQsos = 0;   // QSOs with the station (its own call, any portable form)
    QDate CallLastDate; // the latest of those, invalid when none has a date
};

// "Neues Land", "Neues Band", "Neue Betriebsart" or "schon gearbeitet", with the station's QSOs
// and the last date when it was worked before; empty for NoEntity with no QSO.
QString StatusText(const TWorkedStatus& status);

class TWorkedIndex
{
public:
    // countries resolves the calls of rows whose DXCC column holds no number; it is shared and
    // must not change (a new country file means a new index).
    explicit TWorkedIndex(std::shared_ptr<const TCountryFile> countries);
    TWorkedIndex(std::shared_ptr<const TCountryFile> countries,
                 const std::vector<TWorkedQso>& qsos);

    // A row added, or removed (with the values it had); an edit is both.
    void Add(const TWorkedQso& qso);
    void Remove(const TWorkedQso& qso);

    // The status a QSO with this call on this band in this mode would have. An empty band or
    // mode is not asked about. No heap allocation.
    TWorkedStatus Status(QStringView callsign, QStringView band, QStringView mode) const;
    // The same for a call already resolved.
    TWorkedStatus Status(const TResolution& resolution, QStringView callsign, QStringView band,
                         QStringView mode) const;

    // The entity a row counts for: its DXCC column when that holds a number, else the entity
    // its call resolves to; 0 for none. WAE-only entities count for their parent's number.
    int EntityKey(const TWorkedQso& qso) const;
    int QsoCount() const { return FQsos; }
    const std::shared_ptr<const TCountryFile>& Countries() const { return FCountries; }

private:
    struct TTextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>()(text);
        }
    };
    using TTextMap = std::unordered_map<std::string, int, TTextHash, std::equal_to<>>;
    struct TStation
    {
        int Qsos = 0;
        std::vector<int> Days; // Julian days of the dated QSOs, ascending
    };

    void Count(const TWorkedQso& qso, int step);
    int KeyOf(const TResolution& resolution) const;
    int TextId(const TTextMap& map, QStringView text) const;
    int AddText(TTextMap& map, QStringView text);

    std::shared_ptr<const TCountryFile> FCountries;
    int FQsos = 0;
    std::unordered_map<int, int> FEntities;
    std::unordered_map<std::uint64_t, int> FEntityBands;
    std::unordered_map<std::uint64_t, int> FEntityModes;
    TTextMap FBands;
    TTextMap FModes;
    std::unordered_map<std::string, TStation, TTextHash, std::equal_to<>> FStations;
};

} // namespace quendra::dxcc
