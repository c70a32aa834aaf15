#pragma once
// The OpenStreetMap tile provider.

#include "osm/TilesProvider.h"

namespace quendra::osm {

class TOSMTilesProvider : public TTilesProvider
{
public:
    // The public standard tile server; the program's settings may point elsewhere.
    static constexpr const char* DefaultTileURLPatt =
        "https://tile.openstreetmap.org/{z}/{x}/{y}.png";

    // Takes its template from TileURLTemplate().
    TOSMTilesProvider();
    explicit TOSMTilesProvider(const QString& TileURLPatt);

    static QString ClassName() { return QStringLiteral("OpenStreetMap"); }
    QString Name() const override { return ClassName(); }
    QString GetTileURL(const TTile& Tile) const override;
    // The default server keeps the folder its tiles always had, "OpenStreetMap", so nothing
    // cached so far is lost; any other template gets a folder of its own
    // (TileCacheFolderName).
    QString CacheFolderName() const override;

    QString TileURLPatt;

    // Template that new instances start with (the tile server setting); DefaultTileURLPatt until
    // set. Set it before instances are made; safe from any thread.
    static QString TileURLTemplate();
    static void SetTileURLTemplate(const QString& Template);
};

// Registers TOSMTilesProvider (idempotent). Call once at program start before the main window
// is created: a static library drops self-registering objects nobody refers to.
void RegisterOSMTilesProvider();

} // namespace quendra::osm
