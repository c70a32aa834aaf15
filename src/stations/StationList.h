#pragma once
// The station record TOM, kept byte for byte in the layout of the station list file
// "omdata.dat", and reading and writing that file.

#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace quendra {

static_assert(std::endian::native == std::endian::little,
              "the station file is little-endian and is read straight into memory");

#pragma pack(push, 1)
// A length-prefixed Windows-1252 text of fixed capacity. Bytes behind the text are not
// significant, but are kept so that a record read from a file is written back unchanged.
template <std::size_t Capacity> struct TAnsiField
{
    std::uint8_t Length = 0;
    char Bytes[Capacity] = {};

    QString text() const;
    // Takes at most Capacity characters of text, converted to Windows-1252; a character the
    // code page lacks becomes "?". The bytes behind the new text are cleared.
    void setText(const QString& text);
};

struct TOM
{
    double Long = 0; // longitude of the station address once located, else 0 (or as read)
    double Lat = 0;  // latitude of the station address once located, else 0 (or as read)
    TAnsiField<10> QTHLocator;
    TAnsiField<10> Callsign;
    TAnsiField<5> Klasse;
    TAnsiField<255> Inhaber;         // holder's name and address, lines joined by "; "
    TAnsiField<255> Betriebsstaette; // station address, lines joined by "; "
    TAnsiField<255> EntfernungZumQTH;
    TAnsiField<255> Bemerkung; // remarks, each begun with " | "
};
#pragma pack(pop)

static_assert(sizeof(TOM) == 1068);
static_assert(std::is_trivially_copyable_v<TOM>);
static_assert(offsetof(TOM, QTHLocator) == 16);
static_assert(offsetof(TOM, Callsign) == 27);
static_assert(offsetof(TOM, Klasse) == 38);
static_assert(offsetof(TOM, Inhaber) == 44);
static_assert(offsetof(TOM, Betriebsstaette) == 300);
static_assert(offsetof(TOM, EntfernungZumQTH) == 556);
static_assert(offsetof(TOM, Bemerkung) == 812);

// Whether the record carries the coordinates of its station: finite, on the globe and not the
// 0/0 of a record that was never located (no German station lies in the Gulf of Guinea).
bool HasCoordinates(const TOM& station);

// Separator that begins every remark added to TOM::Bemerkung.
inline constexpr const char16_t* kRemarkSeparator = u" | ";

// Raised when the station file cannot be read or written; the message is German and says why.
class EStationFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the whole station file. A file that is not a station list (too short for the count it
// declares, a negative count) is refused with EStationFileError and nothing is returned.
std::vector<TOM> ReadStationFile(const QString& fileName);

// Writes the station file atomically: a failed write leaves the old file as it was.
void WriteStationFile(const QString& fileName, const std::vector<TOM>& stations);

} // namespace quendra
