#include "osm/TilesProviderOSM.h"

#include <mutex>

namespace quendra::osm {

namespace {
std::mutex templateMutex;
QString& CurrentTemplate()
{
    static QString current = QString::fromLatin1(TOSMTilesProvider::DefaultTileURLPatt);
    return current;
}
} // namespace

TOSMTilesProvider::TOSMTilesProvider() : TOSMTilesProvider(TileURLTemplate()) {}

TOSMTilesProvider::TOSMTilesProvider(const QString& TileURLPatt) : TileURLPatt(TileURLPatt)
{
    MinZoomLevel = 0;
    MaxZoomLevel = 19;
    TilesCopyright = QStringLiteral("(c) OpenStreetMap contributors");
}

QString TOSMTilesProvider::GetTileURL(const TTile& Tile) const
{
    return FormatTileURL(TileURLPatt, Tile, *this);
}

QString TOSMTilesProvider::CacheFolderName() const
{
    // The same server's tiles over plain http are the same tiles.
    const QString fallback = QString::fromLatin1(DefaultTileURLPatt);
    if (TileURLPatt == fallback ||
        TileURLPatt ==
            QString(fallback).replace(QStringLiteral("https://"), QStringLiteral("http://")))
        return Name();
    return TileCacheFolderName(TileURLPatt);
}

QString TOSMTilesProvider::TileURLTemplate()
{
    std::lock_guard lock(templateMutex);
    return CurrentTemplate();
}

void TOSMTilesProvider::SetTileURLTemplate(const QString& Template)
{
    std::lock_guard lock(templateMutex);
    CurrentTemplate() = Template;
}

void RegisterOSMTilesProvider()
{
    RegisterTilesProvider(TilesProviderClassOf<TOSMTilesProvider>());
}

namespace {
// Registered as the module loads when the linker keeps this file anyway.
[[maybe_unused]] const bool registered = (RegisterOSMTilesProvider(), true);
} // namespace

} // namespace quendra::osm
