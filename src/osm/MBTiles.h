#pragma once
// Tile archives in the MBTiles format: one SQLite file with a table of tiles and a table of
// metadata, written by many map tools. Rows count from the south there (TMS numbering); the rest
// of the program counts from the north, so the flip happens here and nowhere else.

#include "osm/SlippyMapUtils.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace quendra::osm {

// An archive that cannot be opened, read or written; the message is German and names the file.
class EMBTilesError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TMBTilesMetadata
{
    QString Name;
    QString Format; // "png", "jpg" or "webp"
    // West, south, east, north in degrees; unset when the archive gives none.
    std::optional<std::array<double, 4>> Bounds;
    TMapZoomLevel MinZoom = 0;
    TMapZoomLevel MaxZoom = 0;
    QString Attribution; // as plain text, ready to be drawn as the copyright line
    std::map<QString, QString> All; // every row of the metadata table
};

// The row of a tile in the archive's numbering (from the south) and back; the same formula.
constexpr std::uint32_t FlipTileRow(TMapZoomLevel Zoom, std::uint32_t Row)
{
    return TileCount(Zoom) - 1 - Row;
}

// A key of one tile, for sets of tiles.
constexpr std::uint64_t TileKey(const TTile& Tile)
{
    return (std::uint64_t(Tile.Zoom) << 48) | (std::uint64_t(Tile.ParameterX) << 24) |
           Tile.ParameterY;
}

// A raster archive opened for reading. Nothing is ever written, rolled back, created or deleted,
// in the file or beside it: a journal or a WAL lying beside it is not looked at, whoever left it.
class TMBTilesArchive
{
public:
    // Opens and reads the metadata; EMBTilesError for a missing, damaged, locked or vector
    // archive.
    explicit TMBTilesArchive(const QString& FileName);
    ~TMBTilesArchive();
    TMBTilesArchive(const TMBTilesArchive&) = delete;
    TMBTilesArchive& operator=(const TMBTilesArchive&) = delete;

    const QString& FileName() const { return FFileName; }
    const TMBTilesMetadata& Metadata() const { return FMetadata; }

    // Any thread, any number at once: the stored bytes of Tile (rows counted from the north),
    // or nothing when the archive lacks it. EMBTilesError when the file cannot be read.
    std::optional<QByteArray> ReadTile(const TTile& Tile) const;

private:
    struct TReader;
    std::unique_ptr<TReader> Acquire() const;
    void Release(std::unique_ptr<TReader> Reader) const;

    QString FFileName;
    TMBTilesMetadata FMetadata;
    struct TFileHandle
    {
        int Fd = -1;
        ~TFileHandle();
    };
    TFileHandle FFile; // the file, for its change counter
    mutable std::mutex FPoolLock;
    mutable std::uint32_t FVersion = 0; // the change counter the idle connections have read
    mutable std::vector<std::unique_ptr<TReader>> FIdle; // one connection per thread at a time
};

// Writes tiles into a new archive or adds them to one this program wrote from the same server.
// Thread-safe: download threads write at once, one after the other under its lock. Tiles go in
// by transactions of a second's work, so a killed program leaves a valid archive holding every
// tile written until shortly before.
class TMBTilesWriter
{
public:
    // Source: a name for the tile server the tiles come from (never a key or password); an
    // existing archive of another source, or one that is not ours, is refused (EMBTilesError).
    TMBTilesWriter(const QString& FileName, const QString& Source);
    ~TMBTilesWriter(); // commits

    // The tiles already in the archive, as TileKey values.
    std::unordered_set<std::uint64_t> ExistingTiles() const;
    // Rows counted from the north. Replaces a tile that is there.
    void WriteTile(const TTile& Tile, const QByteArray& Bytes);
    // Sets a metadata row (in the current transaction).
    void SetMetadata(const QString& Name, const QString& Value);
    std::optional<QString> MetadataValue(const QString& Name) const;
    // Writes what is pending to the disk.
    void Commit();
    // The metadata of what the archive holds now: bounds, zoom range, the given name and
    // attribution, then commits. Bounds: the area asked for, widened by what the archive covered
    // before; unset: the extent of the tiles themselves.
    void Finish(const QString& Name, const QString& Attribution,
                const std::optional<std::array<double, 4>>& Bounds);

    const QString& FileName() const { return FFileName; }

private:
    void Exec(const char* Sql);
    void BeginIfNeeded();
    void CommitLocked();
    [[noreturn]] void Fail() const;

    QString FFileName;
    sqlite3* FDb = nullptr;
    mutable std::recursive_mutex FLock;
    bool FInTransaction = false;
    std::int64_t FTransactionStartMs = 0;
    int FPendingTiles = 0;
    struct TStatement;
    std::unique_ptr<TStatement> FInsert;
};

// An attribution row as the text of the copyright line: HTML tags dropped, the usual named
// entities and numeric character references read. Linear in the length of Value.
QString PlainAttribution(const QString& Value);

// The bounds of tiles as a west, south, east, north rectangle in degrees.
std::array<double, 4> TileBounds(const TTile& Tile);

} // namespace quendra::osm
