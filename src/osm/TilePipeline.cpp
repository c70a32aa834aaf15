#include "osm/TilePipeline.h"

#include "osm/MBTiles.h"
#include "osm/NetworkRequest.h"
#include "osm/NetworkRequestCurl.h"
#include "osm/TileArchive.h"
#include "osm/TilesProvider.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>

namespace quendra::osm {

namespace {

constexpr std::uint32_t kTileCacheBytes = 50'000'000;
constexpr const char* kTilePathPattern = "%d/%d/%d.png";
constexpr std::uint32_t kTasksPerWorker = 4;
constexpr std::uint32_t kMaxWorkers = 3;
// Arrived tiles are taken at most this often, so a fast server costs one repaint per frame.
constexpr qint64 kFrameMs = 16;

// Tells the main thread that downloaded tiles wait in FArrived; one is on its way at a time.
class TGotTileEvent final : public QEvent
{
public:
    static constexpr QEvent::Type MSG_GOTTILE = QEvent::Type(QEvent::User + 200);

    TGotTileEvent() : QEvent(MSG_GOTTILE) {}
};

} // namespace

TTilePipeline::TTilePipeline(TMapControl& Map, QString TileCacheDir, QObject* Parent)
    : QObject(Parent), FMap(Map), FTileCacheDir(std::move(TileCacheDir)),
      FCurlPool(std::make_unique<TCurlConnectionPool>()),
      FStorage(
          std::make_unique<TTileStorage>(kTileCacheBytes, QString::fromLatin1(kTilePathPattern)))
{
    FMap.OnDrawTile = [this](TMapControl& Sender, std::uint32_t X, std::uint32_t Y,
                             const QPoint& TopLeft, QPainter& Canvas,
                             bool& Handled) { DrawTile(Sender, X, Y, TopLeft, Canvas, Handled); };
    FMap.OnDrawTileLoading = [this](TMapControl& Sender, std::uint32_t, std::uint32_t,
                                    const QPoint& TopLeft, QPainter& Canvas, bool& Handled) {
        if (!FArchive || !FArchiveAlone)
            return; // a download may be on its way: the map's own placeholder
        const QRect square(TopLeft, QSize(int(TileSize), int(TileSize)));
        Canvas.setBrush(Sender.Color());
        Canvas.setPen(QColor(128, 128, 128));
        Canvas.drawRect(square.adjusted(0, 0, -1, -1));
        Canvas.setPen(QColor(90, 90, 90));
        Canvas.drawText(square, Qt::AlignCenter, ArchiveHoleText());
        Handled = true;
    };
    FMap.OnPrepareTiles =
        [this](TMapControl& Sender,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Tiles) {
            PrepareTiles(Sender, Tiles);
        };
    FMap.OnPrefetchTiles =
        [this](TMapControl& Sender,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Near,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Rest) {
            PrefetchTiles(Sender, Near, Rest);
        };
}

QString TTilePipeline::ArchiveHoleText()
{
    return QStringLiteral("Nicht im Archiv");
}

TTilePipeline::~TTilePipeline()
{
    FMap.OnDrawTile = nullptr;
    FMap.OnDrawTileLoading = nullptr;
    FMap.OnPrepareTiles = nullptr;
    FMap.OnPrefetchTiles = nullptr;
    // The queue first: its workers hand over tiles that only the storage can take; then the
    // tiles still being prepared.
    FQueue.reset();
    FPreparing.waitForDone();
    FStorage.reset();
}

void TTilePipeline::SelectProvider(const TTilesProviderClass& ProviderClass, const QString& CaFile)
{
    // One cache folder per tile source: switching servers never mixes their tiles.
    std::unique_ptr<TTilesProvider> provider = ProviderClass.Create();
    FStorage->SetFileCacheBaseDir(FTileCacheDir + u'/' + provider->CacheFolderName());
    FQueue.reset();
    // Tiles of the old queue still on their way belong to the old folder and are dropped.
    const std::uint64_t generation = ++FGeneration;
    const TTileFileTarget target = FStorage->FileTarget();
    FTileFilesWritable = target.Write;
    FRequestZoom = -1;
    FQueue = std::make_unique<TNetworkRequestQueue>(kTasksPerWorker, kMaxWorkers, &CurlRequest,
                                                    std::move(provider));
    THttpRequestProps& props = FQueue->RequestProps();
    props.HeaderLines = QStringList();
    for (const char* line : TileRequestHeaders)
        props.HeaderLines->append(QString::fromLatin1(line));
    props.Additional = FCurlPool.get();
    props.CaFile = CaFile;
    FQueue->SetOnGotTileBgThr(
        [this, target, generation](const TTile& Tile, std::unique_ptr<QByteArray> Ms,
                                   const QString& Error, const THttpResponse& Response) {
            GotTileBgThr(Tile, std::move(Ms), Error, Response, target, generation);
        });
    FMap.SetTilesProvider(ProviderClass.Create());
}

void TTilePipeline::ShowArchiveAlone(const TMBTilesArchive& Archive)
{
    auto provider = std::make_unique<TArchiveTilesProvider>(Archive);
    FStorage->SetFileCacheBaseDir(FTileCacheDir + u'/' + provider->CacheFolderName());
    // Nothing is fetched: the archive alone is the map.
    FQueue.reset();
    ++FGeneration;
    FRequestZoom = -1;
    FMap.SetTilesProvider(std::move(provider));
}

void TTilePipeline::SetArchive(std::shared_ptr<const TMBTilesArchive> Archive, bool Alone)
{
    FArchive = std::move(Archive);
    FArchiveAlone = Alone;
}

void TTilePipeline::DrawTile(TMapControl& Sender, std::uint32_t X, std::uint32_t Y,
                             const QPoint& TopLeft, QPainter& Canvas, bool& Handled)
{
    if (const QImage* bitmap = GetTile(Sender, X, Y)) {
        Canvas.drawImage(TopLeft, *bitmap);
        Handled = true;
    }
}

void TTilePipeline::PrepareTiles(TMapControl& Sender,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Tiles)
{
    // The tiles of a paint from the file cache together, decoded on all cores; each is then drawn
    // from memory by DrawTile.
    std::vector<TTile> tiles;
    tiles.reserve(Tiles.size());
    for (const auto& [x, y] : Tiles)
        tiles.push_back(TTile{static_cast<TMapZoomLevel>(Sender.Zoom()), x, y});
    // The bitmaps of slots given back (a whole level after a zoom) go before new ones are made.
    FStorage->DropUnusedBitmaps();
    FStorage->LoadTiles(tiles);
    FillFromArchive(tiles);
}

void TTilePipeline::PrefetchTiles(TMapControl& Sender,
                                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Near,
                                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Rest)
{
    const auto zoom = static_cast<TMapZoomLevel>(Sender.Zoom());
    std::vector<TTile> tiles;
    tiles.reserve(Near.size());
    for (const auto& [x, y] : Near)
        tiles.push_back(TTile{zoom, x, y});
    // A tile that has just left the view keeps neither its bitmap nor its decoded image: it is
    // decoded again here.
    FStorage->DropUnusedBitmaps();
    FStorage->LoadTiles(tiles, false);
    FillFromArchive(tiles);
    // Fetched as far as the cache image holds them, as the queue keeps only those.
    const TRect cache = Sender.CacheImageRect();
    const auto inCache = [&cache](const TTile& Tile) {
        const std::int64_t x = std::int64_t(Tile.ParameterX) * TileSize;
        const std::int64_t y = std::int64_t(Tile.ParameterY) * TileSize;
        return x >= cache.Left && x < cache.Right && y >= cache.Top && y < cache.Bottom;
    };
    for (const TTile& tile : tiles)
        if (!FStorage->InMemory(tile) && !ArchiveTile(tile) && inCache(tile))
            RequestTile(Sender, tile, nullptr);
    // The rest of the cache image only fetched where neither the file cache nor an archive may
    // have it: read when the view comes near.
    const bool files = !FStorage->HasOption(TTileStorageOption::tsoNoFileCache);
    for (const auto& [x, y] : Rest) {
        const TTile tile{zoom, x, y};
        if (!FArchive && !FStorage->InMemory(tile) &&
            !(files && QFile::exists(FStorage->TileFilePath(tile))))
            RequestTile(Sender, tile, nullptr);
    }
    // Archive tiles come with their bitmaps, which go; so do the decoded images the map has left
    // behind or shows as bitmaps (their bytes stay).
    FStorage->DropUnusedBitmaps();
    const TRect view = Sender.ViewRect();
    const auto ts = std::int32_t(TileSize);
    FStorage->DropDecodedOutside(
        zoom, TRect{view.Left - ts, view.Top - ts, view.Right + ts, view.Bottom + ts});
}

const QImage* TTilePipeline::GetTile(TMapControl& Sender, std::uint32_t X, std::uint32_t Y)
{
    const TTile tile{static_cast<TMapZoomLevel>(Sender.Zoom()), X, Y};
    const QImage* bitmap = FStorage->GetTile(tile);
    if (!bitmap)
        bitmap = ArchiveTile(tile); // found there, the tile is not fetched
    // A stale tile is drawn all the same and asked for again, conditionally, in the background.
    const TTileFreshness* due = bitmap ? FStorage->TakeRefresh(tile) : nullptr;
    if (!bitmap || due)
        RequestTile(Sender, tile, due);
    return bitmap;
}

void TTilePipeline::RequestTile(TMapControl& Sender, const TTile& Tile, const TTileFreshness* Due)
{
    if (FQueue) {
        FQueue->RequestProps().Proxy = QString::fromLatin1(SystemProxy);
        FQueue->SetCurrentViewRect(Sender.ViewRect());
        // The map moved on: what it no longer holds need not be fetched.
        if (Sender.Zoom() != FRequestZoom || !(Sender.CacheImageRect() == FRequestArea)) {
            FRequestZoom = Sender.Zoom();
            FRequestArea = Sender.CacheImageRect();
            for (const TTile& dropped :
                 FQueue->DropTasksOutside(static_cast<TMapZoomLevel>(FRequestZoom), FRequestArea))
                FStorage->RefreshFailed(dropped); // a stale one is asked for again later
        }
        FQueue->RequestTile(Tile, Due ? *Due : TTileFreshness());
    }
}

void TTilePipeline::GotTileBgThr(const TTile& Tile, std::unique_ptr<QByteArray> Ms,
                                 const QString& Error, const THttpResponse& Response,
                                 const TTileFileTarget& Target, std::uint64_t Generation)
{
    // Download thread: everything but the memory caches happens off the window's thread, so
    // the window never waits for a decode or a disk. The pipeline is alive as long as its queue
    // and the tiles still being prepared are (its destructor waits for both).
    const bool notModified = Error.isEmpty() && !Ms && Response.StatusCode == 304;
    auto data = std::make_shared<TGotTileData>(
        TGotTileData{Tile, std::move(Ms), Error, notModified, Response.Freshness, {}, Generation});
    // A server's max-age is taken at its word up to a year.
    data->Freshness.MaxAge = SaneMaxAge(data->Freshness.MaxAge);
    const auto handOver = [this](TGotTileData& Data) {
        bool post = false;
        {
            std::lock_guard lock(FArrivedLock);
            FArrived.push_back(std::move(Data));
            post = !std::exchange(FArrivalPosted, true);
        }
        if (post)
            QCoreApplication::postEvent(this, new TGotTileEvent());
    };
    if (!data->Error.isEmpty() || !data->Ms) {
        if (data->NotModified) {
            // Its syncs to the disk would stall the window.
            TTileFileTarget target = Target;
            target.Write = FTileFilesWritable;
            RenewTileFiles(Tile, data->Freshness, target);
        }
        handOver(*data);
        return;
    }
    // Decoded and written on the pool's threads: a connection that brings many tiles at once
    // (HTTP/2) goes on with the next while these are prepared side by side.
    FPreparing.start([this, data, Target, handOver] {
        // The folder is the queue's; whether files are written is the options' of now.
        TTileFileTarget target = Target;
        target.Write = FTileFilesWritable;
        try {
            // A full or read-only cache folder only costs the file: the tile is drawn.
            // No bitmap: most tiles arrive out of sight, and the one that shows gets its bitmap
            // when it is drawn.
            data->Prepared =
                PrepareTile(data->Tile, *data->Ms, data->Freshness, target, false);
        } catch (const std::exception&) {
            // Bytes that are no tile (or no memory to decode them): nothing is kept, the tile
            // is fetched again at its next paint.
            data->Ms.reset();
        }
        handOver(*data);
    });
}

void TTilePipeline::TakeArrivedTiles()
{
    // Not more often than once a frame: whatever arrives meanwhile joins the next batch.
    const qint64 since = FLastArrivalBatch.isValid() ? FLastArrivalBatch.elapsed() : kFrameMs;
    if (since < kFrameMs) {
        QTimer::singleShot(int(kFrameMs - since), this,
                           [this] { QCoreApplication::postEvent(this, new TGotTileEvent()); });
        return;
    }
    FLastArrivalBatch.start();
    std::vector<TGotTileData> batch;
    {
        std::lock_guard lock(FArrivedLock);
        batch.swap(FArrived);
        FArrivalPosted = false;
    }
    for (TGotTileData& data : batch)
        if (data.Generation == FGeneration)
            MsgGotTile(data);
}

void TTilePipeline::MsgGotTile(TGotTileData& Data)
{
    // A failed download shows nothing; the tile is asked for again at its next paint (a stale
    // one stays drawn meanwhile).
    if (!Data.Error.isEmpty()) {
        FStorage->RefreshFailed(Data.Tile);
        return;
    }
    if (Data.NotModified) {
        FStorage->RenewedTile(Data.Tile); // its files were renewed on the download thread
        return;
    }
    if (!Data.Prepared)
        return; // refused on its download thread
    FStorage->StorePreparedTile(Data.Tile, Data.Ms, std::move(*Data.Prepared));
    // A tile of another zoom is only stored; the slot is redrawn from the current zoom.
    FMap.RefreshTile(Data.Tile.ParameterX, Data.Tile.ParameterY);
}

bool TTilePipeline::event(QEvent* Event)
{
    if (Event->type() == TGotTileEvent::MSG_GOTTILE) {
        TakeArrivedTiles();
        return true;
    }
    return QObject::event(Event);
}

void TTilePipeline::SetUseFiles(bool Use)
{
    FStorage->SetOption(TTileStorageOption::tsoNoFileCache, !Use);
    FTileFilesWritable = FStorage->FileTarget().Write;
}

void TTilePipeline::SetSaveFiles(bool Save)
{
    FStorage->SetOption(TTileStorageOption::tsoReadOnlyFileCache, !Save);
    FTileFilesWritable = FStorage->FileTarget().Write;
}

const QImage* TTilePipeline::ArchiveTile(const TTile& Tile)
{
    if (!FArchive)
        return nullptr;
    std::optional<TPreparedTile> prepared = LoadArchiveTile(*FArchive, Tile);
    return prepared ? FStorage->KeepDecodedTile(Tile, std::move(*prepared)) : nullptr;
}

void TTilePipeline::FillFromArchive(const std::vector<TTile>& Tiles)
{
    if (!FArchive)
        return;
    // Under the online server a tile of the file cache comes first.
    const bool files = !FArchiveAlone && !FStorage->HasOption(TTileStorageOption::tsoNoFileCache);
    std::vector<TTile> wanted;
    for (const TTile& tile : Tiles)
        if (!FStorage->BmpCache().Find(tile) && !FStorage->PngCache().Find(tile) &&
            !(files && QFile::exists(FStorage->TileFilePath(tile))))
            wanted.push_back(tile);
    // One alone is as quick through ArchiveTile.
    if (wanted.size() < 2)
        return;
    std::vector<std::optional<TPreparedTile>> loaded = LoadArchiveTiles(*FArchive, wanted);
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (loaded[i])
            FStorage->KeepDecodedTile(wanted[i], std::move(*loaded[i]));
}

} // namespace quendra::osm
