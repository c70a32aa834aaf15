#pragma once
// AD1C's country file (cty.csv or cty.dat) held in memory, and the country of any callsign.
// Loaded once, then read-only: Resolve may be called from any thread at the same time and takes
// no heap memory.

#include <QDate>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quendra::dxcc {

// A file that is no country file, or a damaged one; the German message names the file and the
// line.
class ECountryFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One line of the file: a DXCC entity, or an entity of the WAE list only.
struct TEntity
{
    QString Name;          // "Fed. Rep. of Germany"
    QString PrimaryPrefix; // "DL"; "*IT9" for an entity of the WAE list only
    int Adif = 0; // ADIF entity number, 230; a WAE-only entity has its parent's; 0: none known
    bool WaeOnly = false;
    char Continent[3] = {}; // "EU"
    int Cqz = 0;
    int Ituz = 0;
    double Latitude = 0;  // degrees north
    double Longitude = 0; // degrees east (the file counts west)
    double UtcOffset = 0; // hours east of UTC (the file's sign is the other way round)
};

// Why a callsign has no entity.
enum class TNoEntity : std::uint8_t { None, Unknown, MaritimeMobile, AeronauticalMobile };

// What one callsign resolves to: the entity's values with the file's overrides for this call or
// prefix applied. Entity points into the country file and lives as long as it.
struct TResolution
{
    const TEntity* Entity = nullptr; // nullptr: no entity, see Why
    const TEntity* Dxcc = nullptr;   // the DXCC entity: Entity itself, or a WAE entity's parent
    TNoEntity Why = TNoEntity::Unknown;
    int Cqz = 0;
    int Ituz = 0;
    char Continent[3] = {};
    double Latitude = 0;  // degrees north
    double Longitude = 0; // degrees east
    double UtcOffset = 0; // hours east of UTC

    explicit operator bool() const { return Entity != nullptr; }
    int Adif() const { return Dxcc ? Dxcc->Adif : 0; }
};

enum class TCountryFormat { Csv, Dat };

class TCountryFile
{
public:
    // An empty file: every callsign is unknown.
    TCountryFile() = default;
    // Reads a cty.csv or cty.dat (told apart by their lines, not their names). Throws
    // ECountryFileError with a German message naming the file and the line.
    static std::shared_ptr<const TCountryFile> Load(const QString& fileName);
    // The same from bytes; fileName only names them in messages, fileTime is the date when the
    // bytes carry no version stamp.
    static std::shared_ptr<const TCountryFile>
    Parse(const QByteArray& bytes, const QString& fileName, const QDate& fileTime = {});

    // Blanks anywhere and lower case are allowed; anything else a callsign cannot hold gives
    // TNoEntity::Unknown. No heap allocation.
    TResolution Resolve(QStringView callsign) const;

    const QString& FileName() const { return FFileName; }
    TCountryFormat Format() const { return FFormat; }
    // The file's version stamp (=VERyyyymmdd) when it has one, else the file's time.
    QDate Date() const { return FDate; }
    const std::vector<TEntity>& Entities() const { return FEntities; }
    // The DXCC entity of an ADIF number (never a WAE-only one); nullptr when the file has none.
    const TEntity* EntityOfAdif(int adif) const;
    int PrefixCount() const { return FPrefixes.Count; }
    int ExactCallCount() const { return FExact.Count; }

    // Longest callsign Resolve looks at; a longer text is unknown.
    static constexpr int kMaxCallLength = 31;

private:
    // One prefix or exact call of the file with its overrides (0 or NaN: the entity's value).
    struct TEntry
    {
        std::uint32_t KeyOffset;
        std::uint16_t KeyLength;
        std::uint16_t Entity;
        std::int8_t Cqz;
        std::int8_t Ituz;
        char Continent[2];
        float Latitude;
        float Longitude;
        float UtcOffset;
    };

    // Keys in one buffer and an open-addressed table over them: a look-up hashes and compares
    // bytes, nothing else.
    struct TTable
    {
        std::vector<TEntry> Entries;
        std::vector<std::uint32_t> Slots; // entry index + 1; 0 is empty
        int Count = 0;
        int MaxKeyLength = 0;
    };

    friend class TCountryFileReader;

    const TEntry* Find(const TTable& table, const char* key, int length, std::uint32_t hash) const;
    const TEntry* Exact(const char* call, int length) const;
    const TEntry* LongestPrefix(const char* call, int length, int maxLength) const;
    TResolution Result(const TEntry& entry) const;

    QString FFileName;
    TCountryFormat FFormat = TCountryFormat::Csv;
    QDate FDate;
    std::string FStamp; // "VER20230502": the stamp is no callsign
    std::vector<TEntity> FEntities;
    std::vector<int> FDxccOfEntity; // per entity: the index of its DXCC entity
    std::string FKeys;
    TTable FPrefixes;
    TTable FExact;
};

// The callsign's own part, as the log and the worked-before status count a station: blanks
// dropped, upper case, /P /M /QRP /A and a portable prefix or suffix left off ("DL/OK1ABC/P" ->
// "OK1ABC"). Writes at most kMaxCallLength characters to out and returns their number; 0 when
// the text is no callsign. No heap allocation.
int HomeCall(QStringView callsign, char* out);

} // namespace quendra::dxcc
