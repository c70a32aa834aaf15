#pragma once
// Downloaded tiles kept for painting: three bounded memory caches (bitmaps ready to draw,
// decoded PNG images, the raw PNG bytes) over a file cache with one PNG file per tile. The
// bounds are maxima: the map's owner lets go of the bitmaps no map slot shows and of the decoded
// images of tiles the view has left (DropUnusedBitmaps, DropDecodedOutside).
// The storage itself is main-thread only, without locks; PrepareTile, RenewTileFiles and the
// file target they write to serve the download threads, so that decoding and writing never
// hold up the window.

#include "osm/SlippyMapUtils.h"
#include "osm/TileFreshness.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quendra::osm {

// Bytes that are no PNG we can decode.
class ETileDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Decodes PNG bytes with libspng. The image keeps the file's form where Qt has one: palette
// images stay 8-bit indexed, grey stays grey; other images become RGB888 or RGBA8888.
QImage DecodePng(const QByteArray& Bytes);
// DecodePng for map tiles: only a PNG of 256 x 256 pixels, its size read from the header before
// any pixel is decoded; anything else (a picture of another size, a decompression bomb) raises.
QImage DecodeTilePng(const QByteArray& Bytes);
// A tile file larger than this is no tile (nor is a download: the engine refuses more).
inline constexpr qsizetype MaxTileFileBytes = 1024 * 1024;
// A 32-bit-per-pixel copy, ready to draw: opaque images become RGB32, which is copied onto the
// map's opaque cache image without blending; images with transparency become premultiplied ARGB.
QImage PngToBitmap(const QImage& Image);
// Bytes an image really holds in memory (pixels and colour table), what the caches count.
std::uint32_t ImageBytes(const QImage& Image);

// First in, first out cache of objects per tile. Keys need not be unique; Find gives the oldest.
template <typename T> class TTileObjectCache
{
public:
    struct TCacheItem
    {
        TTile Tile;
        T Obj;
        std::uint32_t Size;
    };

    // Capacity: most entries, 0 = no count limit. SizeLimit: most bytes counted.
    TTileObjectCache(std::uint32_t Capacity, std::uint32_t SizeLimit)
        : FCapacity(Capacity), FSizeLimit(SizeLimit)
    {
    }

    // Makes room and appends. A full count-bounded cache drops exactly its oldest entry;
    // otherwise the oldest go until the bytes fit. An object larger than the whole byte budget
    // is not kept (nullptr), and nothing is evicted for it. Returns the stored object.
    const T* Push(const TTile& Tile, T Obj, std::uint32_t Size)
    {
        if (Size > FSizeLimit)
            return nullptr;
        if (FCapacity != 0 && FCache.size() == FCapacity)
            PopOldest();
        else
            while (!FCache.empty() && std::uint64_t(FTotalSize) + Size > FSizeLimit)
                PopOldest();
        FCache.push_back(TCacheItem{Tile, std::move(Obj), Size});
        FTotalSize += Size;
        return &FCache.back().Obj;
    }

    // The oldest entry of Tile, or nullptr; reading does not change the order.
    const T* Find(const TTile& Tile) const
    {
        for (const auto& item : FCache)
            if (item.Tile == Tile)
                return &item.Obj;
        return nullptr;
    }

    // Drops every entry of Tile.
    void Remove(const TTile& Tile)
    {
        RemoveIf([&Tile](const TCacheItem& Item) { return Item.Tile == Tile; });
    }

    // Drops every entry Pred(item) is true for; the rest keep their order.
    template <typename TPred> void RemoveIf(TPred Pred)
    {
        for (auto it = FCache.begin(); it != FCache.end();) {
            if (Pred(*it)) {
                FTotalSize -= it->Size;
                it = FCache.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Clear()
    {
        while (!FCache.empty())
            PopOldest();
    }

    std::size_t Count() const { return FCache.size(); }
    std::uint32_t TotalSize() const { return FTotalSize; }
    std::uint32_t Capacity() const { return FCapacity; }
    std::uint32_t SizeLimit() const { return FSizeLimit; }

private:
    void PopOldest()
    {
        FTotalSize -= FCache.front().Size;
        FCache.pop_front();
    }

    std::deque<TCacheItem> FCache;
    std::uint32_t FTotalSize = 0;
    const std::uint32_t FCapacity;
    const std::uint32_t FSizeLimit;
};

struct TCacheLimits
{
    std::uint32_t BmpCount = 0;
    std::uint32_t PngTotalSize = 0;
    std::uint32_t PngCount = 0;
    std::uint32_t StmSize = 0;

    friend bool operator==(const TCacheLimits&, const TCacheLimits&) = default;
};

enum class TTileStorageOption : std::uint8_t {
    tsoNoFileCache = 1,       // files neither read nor written
    tsoReadOnlyFileCache = 2, // files read, never written
};
using TTileStorageOptions = std::uint8_t; // set of TTileStorageOption bits

inline constexpr std::uint32_t BitmapTileBytes = 256 * 256 * 4;

// Where the files of tiles go, copied from a storage on the main thread to be used on another.
struct TTileFileTarget
{
    QString BaseDir;      // empty: no file cache
    QString TilePathPatt; // as the storage's
    bool Write = false;   // the storage's options allow writing

    QString TileFilePath(const TTile& Tile) const;
    QString FreshnessFilePath(const TTile& Tile) const;
};

// A downloaded tile made ready off the main thread: decoded, its bitmap made, its files written.
struct TPreparedTile
{
    QImage Image;  // as decoded
    QImage Bitmap; // PngToBitmap(Image); null: made when the tile is drawn
};

// Any thread. Decodes Bytes as a map tile (ETileDecodeError: nothing is written), makes its
// bitmap (unless Bitmap is false) and writes the tile file and its freshness when Target allows.
// The file cache is only a cache: a file that cannot be written (full or read-only disk) leaves
// the one on disk as it was and the tile is prepared all the same.
TPreparedTile PrepareTile(const TTile& Tile, const QByteArray& Bytes,
                          const TTileFreshness& Freshness, const TTileFileTarget& Target,
                          bool Bitmap = true);

// Any thread. The server confirmed the stored copy of Tile (304): when Target allows writing,
// the file's age starts anew and what Answer says about freshness replaces what its side file
// kept. Nothing happens to a tile file that is gone or is no longer the one its side file
// names.
void RenewTileFiles(const TTile& Tile, const TTileFreshness& Answer, const TTileFileTarget& Target);

class TTileStorage
{
public:
    // TilePathPatt: path of a tile file below the base folder, "%d" for zoom, column and row in
    // this order, e.g. "%d/%d/%d.png".
    TTileStorage(const TCacheLimits& CacheLimits, const QString& TilePathPatt);
    // Splits one byte budget roughly into thirds (SplitCacheBudget).
    TTileStorage(std::uint32_t CacheSize, const QString& TilePathPatt);

    static TCacheLimits SplitCacheBudget(std::uint32_t CacheSize);

    // The bitmap of Tile from the caches or the file cache, or nullptr. It belongs to the
    // storage and stays valid until the next call that changes the storage. A tile whose bytes
    // are no 256 x 256 PNG counts as missing: it is dropped from the caches and its file
    // deleted. A file older than its max-age is returned all the same and noted as due for a
    // refresh (DueForRefresh).
    const QImage* GetTile(const TTile& Tile);

    // Brings the tiles that are not in memory yet in at once: their files read (or their kept
    // bytes taken), decoded and made bitmaps on several cores, then cached as GetTile would cache
    // them. Without Bitmaps they are only decoded (a quarter of a bitmap's memory): GetTile makes
    // the bitmap when the tile is drawn. Missing, unreadable and damaged tiles are left to
    // GetTile.
    void LoadTiles(const std::vector<TTile>& Tiles, bool Bitmaps = true);
    // In the memory caches, as a bitmap or decoded: GetTile answers without reading a file.
    bool InMemory(const TTile& Tile) const;
    // Drops the cached bitmaps nobody else holds (no map slot shows them): a bitmap is four times
    // its decoded image, which makes it again when the tile is drawn.
    void DropUnusedBitmaps();
    // Drops the decoded images of the tiles outside Area (map pixels at Zoom) and of other
    // zooms, and of those whose bitmap somebody holds (a map slot shows it): their bytes (or
    // their files) stay and are decoded again when the map needs them.
    void DropDecodedOutside(TMapZoomLevel Zoom, const TRect& Area);

    // Takes the downloaded bytes over: decodes, writes the file and its freshness (unless the
    // options forbid, or the disk refuses: the tile is kept in memory all the same), replaces
    // whatever the caches held of Tile; Ms is empty afterwards. Bytes that are no 256 x 256 PNG
    // raise ETileDecodeError after Ms was freed.
    void StoreTile(const TTile& Tile, std::unique_ptr<QByteArray>& Ms,
                   const TTileFreshness& Freshness = {});
    // StoreTile for a tile PrepareTile has decoded and written already (with FileTarget()): only
    // the memory caches are filled. Ms is empty afterwards.
    void StorePreparedTile(const TTile& Tile, std::unique_ptr<QByteArray>& Ms,
                           TPreparedTile Prepared);
    // Where StoreTile would write now.
    TTileFileTarget FileTarget() const;
    // Keeps a tile decoded elsewhere (a tile archive) in the memory caches only: no bytes, no
    // file. Returns its bitmap, as GetTile would.
    const QImage* KeepDecodedTile(const TTile& Tile, TPreparedTile Prepared);

    // The server confirmed the stored copy (304): RenewTileFiles with FileTarget(), then
    // RenewedTile.
    void RenewTile(const TTile& Tile, const TTileFreshness& Answer);
    // RenewTileFiles has been done for Tile (on another thread): no longer due.
    void RenewedTile(const TTile& Tile);

    // The validators to ask the server with when Tile, read from its file, was found older than
    // its max-age; nullptr while it is fresh. Stays due until it is stored or renewed.
    const TTileFreshness* DueForRefresh(const TTile& Tile) const;
    // DueForRefresh for the one who asks the server: nullptr as well while an earlier refresh is
    // on its way, so that paints before its answer do not ask again. RefreshFailed lets the
    // next paint ask anew.
    const TTileFreshness* TakeRefresh(const TTile& Tile);
    void RefreshFailed(const TTile& Tile);

    // Empties the memory caches; files stay.
    void ClearCache();

    TTileStorageOptions Options = 0;
    bool HasOption(TTileStorageOption Option) const { return Options & std::uint8_t(Option); }
    void SetOption(TTileStorageOption Option, bool On)
    {
        Options = On ? (Options | std::uint8_t(Option)) : (Options & ~std::uint8_t(Option));
    }

    const QString& FileCacheBaseDir() const { return FFileCacheBaseDir; }
    // A different folder empties the memory caches, so one provider's tiles never show up
    // under another's.
    void SetFileCacheBaseDir(const QString& Value);

    // The file of Tile in the file cache, and the side file with its validators and max-age.
    QString TileFilePath(const TTile& Tile) const;
    QString FreshnessFilePath(const TTile& Tile) const;

    const TTileObjectCache<QImage>& BmpCache() const { return FBmpCache; }
    const TTileObjectCache<QImage>& PngCache() const { return FPngCache; }
    const TTileObjectCache<QByteArray>& StmCache() const { return FStmCache; }

private:
    // The bytes of the tile file at Path and its time; nullptr when missing or damaged (a
    // damaged file is deleted unless the cache is read-only).
    std::unique_ptr<QByteArray> GetTileFromFile(const TTile& Tile, const QString& Path,
                                                QDateTime& Time);
    void NoteIfStale(const TTile& Tile, const QDateTime& FileTime, const TTileFreshness& Freshness);
    void DropDue(const TTile& Tile);
    bool MayWriteFiles() const;
    // Keeps a copy made on this thread of bytes another thread allocated (a download, a tile
    // file read on a helper): memory freed back to that thread's arena would not serve the
    // tiles this thread reads next.
    void KeepBytesCopy(const TTile& Tile, const QByteArray& Bytes);
    void KeepDecoded(const TTile& Tile, QImage Image);
    // Keeps a decoded tile and its bitmap; the bitmap as PushBitmap hands it out.
    const QImage* KeepImages(const TTile& Tile, QImage Image, QImage Bitmap);
    const QImage* PushBitmap(const TTile& Tile, QImage Bitmap);
    void ForgetInMemory(const TTile& Tile);
    void Forget(const TTile& Tile);

    TTileObjectCache<QImage> FBmpCache;
    TTileObjectCache<QImage> FPngCache;
    TTileObjectCache<QByteArray> FStmCache;
    QString FFileCacheBaseDir;
    QString FTilePathPatt;
    // A bitmap the bitmap cache could not take (no room at all); kept until the next lookup so
    // the pointer handed out stays valid.
    QImage FUncachedBmp;
    // Tiles found stale, oldest first; bounded, a tile dropped here is found again when its
    // file is read the next time.
    struct TDue
    {
        TTile Tile;
        TTileFreshness Freshness;
        bool Asked = false;
    };
    std::vector<TDue> FDue;
    TDue* FindDue(const TTile& Tile);
    static constexpr std::size_t MaxDue = 1024;
};

} // namespace quendra::osm
