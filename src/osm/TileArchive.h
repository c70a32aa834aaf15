#pragma once
// A tile archive as a map source: its tiles decoded for the map, the provider that gives the map
// its zoom range and copyright line, and a parallel load for the tiles of one paint.

#include "osm/MBTiles.h"
#include "osm/TileStorage.h"
#include "osm/TilesProvider.h"

#include <memory>
#include <optional>
#include <vector>

namespace quendra::osm {

// Any thread. Decodes archive bytes (png, jpg, webp) into a map tile: 256 x 256 as it is, square
// tiles up to 1024 pixels (high-resolution archives) scaled down; anything else raises
// ETileDecodeError, before a pixel of a too large picture is decoded.
TPreparedTile DecodeArchiveTile(const QByteArray& Bytes);

// Any thread. Tile from Archive, decoded; nothing when the archive lacks it or it is damaged:
// the map then shows what it shows for any missing tile.
std::optional<TPreparedTile> LoadArchiveTile(const TMBTilesArchive& Archive, const TTile& Tile);
// The same for several tiles at once, on several cores; results in the order of Tiles.
std::vector<std::optional<TPreparedTile>> LoadArchiveTiles(const TMBTilesArchive& Archive,
                                                           const std::vector<TTile>& Tiles);

// The map's provider while an archive alone is shown: zoom 0 up to the archive's highest (the
// rest of the world shows the placeholders), its attribution as the copyright line. It asks the
// network for nothing.
class TArchiveTilesProvider : public TTilesProvider
{
public:
    explicit TArchiveTilesProvider(const TMBTilesArchive& Archive);
    static QString ClassName() { return QStringLiteral("Kartenarchiv"); }
    QString Name() const override { return ClassName(); }
    // A folder of its own, which nothing writes into: tiles of the online server never show
    // under the archive.
    QString CacheFolderName() const override { return FCacheFolder; }
    QString GetTileURL(const TTile& Tile) const override;

private:
    QString FCacheFolder;
};

} // namespace quendra::osm
