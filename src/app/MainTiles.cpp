// The live map: the map control asks for tiles, the storage answers from memory or the file
// cache, the download queue fetches what is missing, and every downloaded tile comes back to
// the main thread as an event, is stored and redrawn.
#include "app/MainUnit.h"

#include "app/QuendraApplication.h"
#include "osm/MapControl.h"
#include "osm/NetworkRequestCurl.h"
#include "osm/TileStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

namespace quendra {

namespace {

constexpr std::uint32_t kTileCacheBytes = 50'000'000;
constexpr const char* kTilePathPattern = "%d/%d/%d.png";
constexpr std::uint32_t kTasksPerWorker = 4;
constexpr std::uint32_t kMaxWorkers = 3;

} // namespace

// A downloaded tile on its way from a worker thread to the main thread.
class TGotTileEvent final : public QEvent
{
public:
    static constexpr QEvent::Type MSG_GOTTILE = QEvent::Type(QEvent::User + 200);

    explicit TGotTileEvent(TGotTileData data) : QEvent(MSG_GOTTILE), Data(std::move(data)) {}
    TGotTileData Data;
};

void TMainForm::CreateTileStorage()
{
    TileStorage = std::make_unique<osm::TTileStorage>(kTileCacheBytes,
                                                      QString::fromLatin1(kTilePathPattern));
}

void TMainForm::FormDestroy()
{
    // The queue first: its workers post tiles that only the storage can take.
    NetRequest.reset();
    TileStorage.reset();
}

void TMainForm::cbProviderChange()
{
    const int index = cbProvider->currentIndex();
    const auto& providers = osm::TilesProviders();
    if (index >= 0 && index < static_cast<int>(providers.size()))
        SelectTilesProvider(providers[static_cast<std::size_t>(index)]);
}

void TMainForm::SelectTilesProvider(const osm::TTilesProviderClass& ProviderClass)
{
    // One cache folder per tile source: switching servers never mixes their tiles.
    std::unique_ptr<osm::TTilesProvider> provider = ProviderClass.Create();
    TileStorage->SetFileCacheBaseDir(FFolders.TileCache + u'/' + provider->CacheFolderName());
    NetRequest.reset();
    NetRequest = std::make_unique<osm::TNetworkRequestQueue>(
        kTasksPerWorker, kMaxWorkers, &osm::CurlRequest, std::move(provider));
    osm::THttpRequestProps& props = NetRequest->RequestProps();
    props.HeaderLines = QStringList();
    for (const char* line : osm::TileRequestHeaders)
        props.HeaderLines->append(QString::fromLatin1(line));
    props.Additional = FCurlPool.get();
    NetRequest->SetOnGotTileBgThr([this](const osm::TTile& Tile, std::unique_ptr<QByteArray> Ms,
                                         const QString& Error, const osm::THttpResponse& Response) {
        NetReqGotTileBgThr(Tile, std::move(Ms), Error, Response);
    });
    mMap->SetTilesProvider(ProviderClass.Create());
}

void TMainForm::mMapDrawTile(osm::TMapControl& Sender, std::uint32_t TileHorzNum,
                             std::uint32_t TileVertNum, const QPoint& TopLeft, QPainter& Canvas,
                             bool& Handled)
{
    if (const QImage* bitmap = mMapGetTile(Sender, TileHorzNum, TileVertNum)) {
        Canvas.drawImage(TopLeft, *bitmap);
        Handled = true;
    }
}

const QImage* TMainForm::mMapGetTile(osm::TMapControl& Sender, std::uint32_t TileHorzNum,
                                     std::uint32_t TileVertNum)
{
    if (!TileStorage)
        return nullptr;
    const osm::TTile tile{static_cast<osm::TMapZoomLevel>(Sender.Zoom()), TileHorzNum, TileVertNum};
    const QImage* bitmap = TileStorage->GetTile(tile);
    // A stale tile is drawn all the same and asked for again, conditionally, in the background.
    const osm::TTileFreshness* due = bitmap ? TileStorage->TakeRefresh(tile) : nullptr;
    if (NetRequest && (!bitmap || due)) {
        NetRequest->RequestProps().Proxy = QString::fromLatin1(osm::SystemProxy);
        NetRequest->SetCurrentViewRect(Sender.ViewRect());
        NetRequest->RequestTile(tile, due ? *due : osm::TTileFreshness());
    }
    return bitmap;
}

void TMainForm::NetReqGotTileBgThr(const osm::TTile& Tile, std::unique_ptr<QByteArray> Ms,
                                   const QString& Error, const osm::THttpResponse& Response)
{
    // Worker thread: only hand the tile over; the window is alive as long as its queue is.
    const bool notModified = Error.isEmpty() && !Ms && Response.StatusCode == 304;
    QCoreApplication::postEvent(this,
                                new TGotTileEvent(TGotTileData{Tile, std::move(Ms), Error,
                                                               notModified, Response.Freshness}));
}

void TMainForm::MsgGotTile(TGotTileData& Data)
{
    if (!TileStorage)
        return;
    // A failed download shows nothing; the tile is asked for again at its next paint (a stale
    // one stays drawn meanwhile).
    if (!Data.Error.isEmpty()) {
        TileStorage->RefreshFailed(Data.Tile);
        return;
    }
    if (Data.NotModified) {
        TileStorage->RenewTile(Data.Tile, Data.Freshness);
        return;
    }
    try {
        TileStorage->StoreTile(Data.Tile, Data.Ms, Data.Freshness);
        // A tile of another zoom is only stored; the slot is redrawn from the current zoom.
        mMap->RefreshTile(Data.Tile.ParameterX, Data.Tile.ParameterY);
    } catch (const std::exception&) {
        // Undecodable bytes or an unwritable cache folder: the tile is simply fetched again.
    }
}

bool TMainForm::event(QEvent* Event)
{
    if (Event->type() == TGotTileEvent::MSG_GOTTILE) {
        MsgGotTile(static_cast<TGotTileEvent*>(Event)->Data);
        return true;
    }
    return QMainWindow::event(Event);
}

void TMainForm::chbCacheUseFilesClick()
{
    TileStorage->SetOption(osm::TTileStorageOption::tsoNoFileCache, !chbCacheUseFiles->isChecked());
}

void TMainForm::chbCacheSaveFilesClick()
{
    TileStorage->SetOption(osm::TTileStorageOption::tsoReadOnlyFileCache,
                           !chbCacheSaveFiles->isChecked());
}

} // namespace quendra
