#pragma once
// Tile providers: where tiles come from (URL template), which zooms exist, whose copyright line
// goes with them. Instances are made through a provider class so the window can list classes by
// name and create one instance for the map and another for the download queue.

#include "osm/SlippyMapUtils.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quendra::osm {

class TTilesProvider
{
public:
    virtual ~TTilesProvider() = default;

    TMapZoomLevel MinZoomLevel = 0;
    TMapZoomLevel MaxZoomLevel = 0;
    QString TilesCopyright;
    QString APIKey; // replaces the "key" token; empty unless set

    // Named settings of a concrete provider; a template token that is no built-in one is read
    // here. The base has none and raises std::runtime_error.
    virtual QString GetProperty(const QString& Index) const;
    virtual void SetProperty(const QString& Index, const QString& Value);

    virtual QString Name() const = 0;
    // The folder below the file cache's root that holds this provider's tiles: one per tile
    // source, so that tiles of two servers never mix. The base gives its Name().
    virtual QString CacheFolderName() const { return Name(); }
    // Safe to call from several threads at once: reads only what the constructor set.
    virtual QString GetTileURL(const TTile& Tile) const = 0;
};

// A provider class: its name without an instance, and a factory. Equal classes share the
// factory, which is how the registry tells classes apart.
struct TTilesProviderClass
{
    QString (*Name)() = nullptr;
    std::unique_ptr<TTilesProvider> (*Create)() = nullptr;

    friend bool operator==(const TTilesProviderClass& a, const TTilesProviderClass& b)
    {
        return a.Create == b.Create;
    }
};

template <typename T> std::unique_ptr<TTilesProvider> CreateTilesProvider()
{
    return std::make_unique<T>();
}
// The class of T, which must have a static ClassName().
template <typename T> TTilesProviderClass TilesProviderClassOf()
{
    return TTilesProviderClass{&T::ClassName, &CreateTilesProvider<T>};
}

// Placeholder of the map control: whole zoom range, never asks the network for anything.
class TDummyTilesProvider : public TTilesProvider
{
public:
    TDummyTilesProvider();
    static QString ClassName() { return QStringLiteral("Dummy"); }
    QString Name() const override { return ClassName(); }
    QString GetTileURL(const TTile& Tile) const override;
};

// Registry of provider classes in registration order; main thread only, filled before the
// main window exists. Registering a class twice keeps one entry.
void RegisterTilesProvider(const TTilesProviderClass& ProviderClass);
const std::vector<TTilesProviderClass>& TilesProviders();

// Replaces every Open...Close token of Text by Callback(token). An unpaired opening delimiter
// and everything after it is copied unchanged; tokens do not nest.
QString ReplaceTokens(const QString& Text, const QString& Open, const QString& Close,
                      const std::function<QString(const QString&)>& Callback);

// A folder name for the tiles of a URL template: the server's host name cleaned to letters,
// digits, dots and dashes, a dash and 8 hex digits of the template's SHA-1, e.g.
// "tiles.example.org-1a2b3c4d". Equal templates give equal names, different ones (in practice)
// different names.
QString TileCacheFolderName(const QString& Template);

// Builds a tile URL from a template: {x} {y} {z} {key}, choices {a|b|c}, character ranges
// {a-c}, anything else through Provider.GetProperty. Choices are drawn anew on every call.
QString FormatTileURL(const QString& Template, const TTile& Tile, const TTilesProvider& Provider);

} // namespace quendra::osm
