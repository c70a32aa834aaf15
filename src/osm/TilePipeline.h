#pragma once
// The live map's tiles: the map control asks for them, the storage answers from memory or the
// file cache (or a tile archive), the download queue fetches what is missing. A downloaded tile
// is decoded and written to the file cache on the thread pool, and a tile the server confirmed
// (304) has its files renewed on its download thread; the main thread only takes the ready
// tiles, in one batch per frame, into the memory caches and redraws them.

#include "osm/MapControl.h"
#include "osm/SlippyMapUtils.h"
#include "osm/TileFreshness.h"
#include "osm/TileStorage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quendra::osm {

class TCurlConnectionPool;
class TMBTilesArchive;
class TNetworkRequestQueue;
struct TTilesProviderClass;
struct THttpResponse;

// A downloaded tile handed from a worker thread to the main thread.
struct TGotTileData
{
    TTile Tile;
    std::unique_ptr<QByteArray> Ms; // the bytes; empty when the download failed or the
                                    // server confirmed the stored copy
    QString Error;                  // empty on success
    bool NotModified = false;       // 304: the stored copy is still good
    TTileFreshness Freshness;       // what the answer said about keeping the tile
    // Decoded and its file written (as far as the disk lets) on the download thread, its bitmap
    // left to the paint that shows it; unset for bytes that were refused there as no tile:
    // fetched again.
    std::optional<TPreparedTile> Prepared;
    std::uint64_t Generation = 0; // of the download queue it came from
};

// Main thread. Answers Map's tile events (it sets OnDrawTile, OnPrepareTiles and
// OnPrefetchTiles); Map must outlive it. The storage keeps a tile's bitmap (and not its decoded
// image) while a map slot shows it; tiles near the view wait decoded, a quarter of the memory,
// until they come into view; the others keep only their bytes (or their files). The file cache keeps one folder per tile source below TileCacheDir.
class TTilePipeline final : public QObject
{
public:
    // What a square says where an archive shown alone has no tile: nothing is on its way.
    static QString ArchiveHoleText();

    TTilePipeline(TMapControl& Map, QString TileCacheDir, QObject* Parent = nullptr);
    // Ends the queue and waits for the tiles still being prepared.
    ~TTilePipeline() override;

    TTileStorage& Storage() { return *FStorage; }
    const TTileStorage& Storage() const { return *FStorage; }
    // The running download queue; null while an archive alone is shown.
    TNetworkRequestQueue* Queue() { return FQueue.get(); }

    // An online tile server: its cache folder, a new download queue (tiles of the old one still
    // on their way are dropped) and the map's provider. CaFile: a PEM authority for a private
    // server's certificate, empty for the system's.
    void SelectProvider(const TTilesProviderClass& ProviderClass, const QString& CaFile);
    // The archive alone is the map: nothing is fetched. Its zoom range is the caller's to set.
    void ShowArchiveAlone(const TMBTilesArchive& Archive);
    // The archive that fills the gaps of the file cache (or that is shown alone); null: none.
    // Alone: it is the only source, the file cache is not looked at first.
    void SetArchive(std::shared_ptr<const TMBTilesArchive> Archive, bool Alone);

    // The two file cache options of the settings tab.
    void SetUseFiles(bool Use);
    void SetSaveFiles(bool Save);

protected:
    bool event(QEvent* Event) override;

private:
    void DrawTile(TMapControl& Sender, std::uint32_t X, std::uint32_t Y, const QPoint& TopLeft,
                  QPainter& Canvas, bool& Handled);
    void PrepareTiles(TMapControl& Sender,
                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Tiles);
    // Tiles near the view decoded, not made bitmaps; missing ones of the cache image fetched.
    void PrefetchTiles(TMapControl& Sender,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Near,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Rest);
    const QImage* GetTile(TMapControl& Sender, std::uint32_t X, std::uint32_t Y);
    // Asks the queue for Tile: missing, or stale (Due) and drawn all the same.
    void RequestTile(TMapControl& Sender, const TTile& Tile, const TTileFreshness* Due);
    // Download thread: decodes and writes the tile, or renews its files when the server
    // confirmed it (into Target, the files of the queue's provider), and hands it over.
    void GotTileBgThr(const TTile& Tile, std::unique_ptr<QByteArray> Ms, const QString& Error,
                      const THttpResponse& Response, const TTileFileTarget& Target,
                      std::uint64_t Generation);
    // Stores every tile handed over since the last batch; their repaints come together.
    void TakeArrivedTiles();
    void MsgGotTile(TGotTileData& Data);
    // The tile from the archive, kept in the storage's memory; nullptr without one.
    const QImage* ArchiveTile(const TTile& Tile);
    void FillFromArchive(const std::vector<TTile>& Tiles);

    TMapControl& FMap;
    QString FTileCacheDir;
    // Decodes and writes downloaded tiles, a thread per core: a pool of its own, so that how
    // many threads the program's global pool runs does not hold up a cold fill.
    QThreadPool FPreparing;
    // Tiles handed over by the download threads, taken by the main thread in batches: one
    // posted event per batch, at most one batch per frame.
    std::mutex FArrivedLock;
    std::vector<TGotTileData> FArrived;
    bool FArrivalPosted = false; // an event is on its way; guarded by FArrivedLock
    QElapsedTimer FLastArrivalBatch;
    // Read by the download threads, which write the tile files. All of this outlives the
    // queue, whose threads use it.
    std::atomic<bool> FTileFilesWritable{true};
    std::uint64_t FGeneration = 0; // counts the download queues made
    // Declared before the queue: the queue's workers hand their connections back to it.
    std::unique_ptr<TCurlConnectionPool> FCurlPool;
    std::unique_ptr<TTileStorage> FStorage;
    std::unique_ptr<TNetworkRequestQueue> FQueue;
    // The cache image area the queue was last trimmed to.
    TRect FRequestArea;
    int FRequestZoom = -1;
    std::shared_ptr<const TMBTilesArchive> FArchive;
    bool FArchiveAlone = false;
};

} // namespace quendra::osm
