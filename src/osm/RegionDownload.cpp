#include "osm/RegionDownload.h"

#include "osm/NetworkRequest.h"
#include "osm/NetworkRequestCurl.h"
#include "osm/TileStorage.h"
#include "osm/TilesProviderOSM.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <condition_variable>

namespace quendra::osm {

namespace {

// Tasks handed to the queue at a time: enough that all three workers stay busy, few enough that
// its duplicate checks stay short and a cancel drops little.
constexpr std::size_t kTasksInFlight = 24;

std::int64_t NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::uint32_t TileColumn(TMapZoomLevel Zoom, double Long)
{
    Long = std::clamp(Long, -180.0, 180.0);
    return std::min(LongitudeToMapX(Zoom, Long) / TileSize, TileCount(Zoom) - 1);
}

std::uint32_t TileRow(TMapZoomLevel Zoom, double Lat)
{
    Lat = std::clamp(Lat, -MaxLat, MaxLat);
    return std::min(LatitudeToMapY(Zoom, Lat) / TileSize, TileCount(Zoom) - 1);
}

struct TTileSpan
{
    std::uint32_t Left, Top, Right, Bottom; // inclusive
};

TTileSpan SpanAt(const TRegion& Region, TMapZoomLevel Zoom)
{
    const double west = std::min(Region.Area.TopLeft.Long, Region.Area.BottomRight.Long);
    const double east = std::max(Region.Area.TopLeft.Long, Region.Area.BottomRight.Long);
    const double north = std::max(Region.Area.TopLeft.Lat, Region.Area.BottomRight.Lat);
    const double south = std::min(Region.Area.TopLeft.Lat, Region.Area.BottomRight.Lat);
    return TTileSpan{TileColumn(Zoom, west), TileRow(Zoom, north), TileColumn(Zoom, east),
                     TileRow(Zoom, south)};
}

// A PNG of 256 x 256 pixels by its header: the file cache holds only tiles checked when they
// arrived; this keeps out what else may lie in the folder.
bool LooksLikeTilePng(const QByteArray& Bytes)
{
    if (Bytes.size() < 24 || !Bytes.startsWith("\x89PNG\r\n\x1a\n") || Bytes.mid(12, 4) != "IHDR")
        return false;
    const auto be32 = [&](int at) {
        return (std::uint32_t(std::uint8_t(Bytes[at])) << 24) |
               (std::uint32_t(std::uint8_t(Bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(Bytes[at + 2])) << 8) | std::uint8_t(Bytes[at + 3]);
    };
    return be32(16) == TileSize && be32(20) == TileSize;
}

QString RegionName(const TRegion& Region)
{
    return QStringLiteral("Quendra: Gebiet %1 %2 bis %3 %4")
        .arg(Region.Area.TopLeft.Lat, 0, 'f', 4)
        .arg(Region.Area.TopLeft.Long, 0, 'f', 4)
        .arg(Region.Area.BottomRight.Lat, 0, 'f', 4)
        .arg(Region.Area.BottomRight.Long, 0, 'f', 4);
}

} // namespace

std::vector<TTile> RegionTiles(const TRegion& Region)
{
    std::vector<TTile> tiles;
    for (int z = Region.MinZoom; z <= Region.MaxZoom && z <= MaxZoom; ++z) {
        const auto zoom = TMapZoomLevel(z);
        const TTileSpan span = SpanAt(Region, zoom);
        for (std::uint32_t y = span.Top; y <= span.Bottom; ++y)
            for (std::uint32_t x = span.Left; x <= span.Right; ++x)
                tiles.push_back(TTile{zoom, x, y});
    }
    return tiles;
}

std::uint64_t RegionTileCount(const TRegion& Region)
{
    std::uint64_t count = 0;
    for (int z = Region.MinZoom; z <= Region.MaxZoom && z <= MaxZoom; ++z) {
        const TTileSpan span = SpanAt(Region, TMapZoomLevel(z));
        count += std::uint64_t(span.Right - span.Left + 1) * (span.Bottom - span.Top + 1);
    }
    return count;
}

void CheckBulkDownloadAllowed(const QString& TileURLTemplate)
{
    // Tokens may stand in the host ("{a|b|c}.tile..."): any text there still leaves the host's
    // own name behind it.
    const QString url = ReplaceTokens(TileURLTemplate, QStringLiteral("{"), QStringLiteral("}"),
                                      [](const QString&) { return QStringLiteral("x"); });
    QString host = QUrl(url.trimmed()).host().toLower();
    while (host.endsWith(u'.'))
        host.chop(1);
    for (const char* own : {"tile.openstreetmap.org", "tile.osm.org"}) {
        const QString name = QString::fromLatin1(own);
        if (host == name || host.endsWith(u'.' + name))
            throw ERegionRefused(
                QStringLiteral(
                    "Der Standard-Kartenserver von OpenStreetMap (%1) darf nach seinen "
                    "Nutzungsrichtlinien (OSMF Tile Usage Policy) nicht für das Herunterladen "
                    "ganzer Gebiete auf Vorrat genutzt werden: er dient nur dem Ansehen der "
                    "Karte. Bitte unter \"Einstellungen\", \"Kartenserver\" die Adresse eines "
                    "Kartenservers eintragen, der das Herunterladen erlaubt, oder den "
                    "Kartencache als Archiv speichern.")
                    .arg(name)
                    .toStdString());
    }
}

QString ArchiveSourceName(const QString& TileURLTemplate)
{
    return TOSMTilesProvider(TileURLTemplate).CacheFolderName();
}

// ---------------------------------------------------------------------------------------------

TArchiveJob::~TArchiveJob()
{
    Cancel();
    Wait();
}

void TArchiveJob::Start()
{
    FStartMs = NowMs();
    FThread = std::thread([this] {
        try {
            Run();
        } catch (const std::exception& e) {
            Fail(QString::fromUtf8(e.what()));
        }
        FFinished = true;
    });
}

void TArchiveJob::Cancel()
{
    FCancelled = true;
}

void TArchiveJob::Wait()
{
    if (FThread.joinable())
        FThread.join();
}

void TArchiveJob::StartClock()
{
    FStartMs = NowMs();
}

void TArchiveJob::Fail(const QString& Message)
{
    std::lock_guard lock(FErrorLock);
    if (FError.isEmpty())
        FError = Message;
    FCancelled = true;
}

TArchiveProgress TArchiveJob::Progress() const
{
    TArchiveProgress progress;
    progress.Total = FTotal;
    progress.Done = FDone;
    progress.Failed = FFailed;
    progress.Finished = FFinished;
    progress.Cancelled = FCancelled;
    const double seconds = std::max<std::int64_t>(NowMs() - FStartMs, 1) / 1000.0;
    progress.TilesPerSecond = FWritten / seconds;
    const std::uint64_t open =
        progress.Total - std::min(progress.Total, progress.Done + progress.Failed);
    if (progress.TilesPerSecond > 0)
        progress.SecondsLeft = open / progress.TilesPerSecond;
    std::lock_guard lock(FErrorLock);
    progress.Error = FError;
    return progress;
}

// ---------------------------------------------------------------------------------------------

TRegionDownload::TRegionDownload(const QString& FileName, const TRegion& Region,
                                 const QString& TileURLTemplate, const QString& Attribution)
    : TArchiveJob(FileName), FRegion(Region), FTemplate(TileURLTemplate), FAttribution(Attribution)
{
    CheckBulkDownloadAllowed(TileURLTemplate);
    const std::uint64_t count = RegionTileCount(Region);
    if (count > MaxRegionTiles)
        throw ERegionRefused(
            QStringLiteral("Das Gebiet umfasst %L1 Kacheln; mehr als %L2 Kacheln auf einmal "
                           "lädt Quendra nicht, um den Kartenserver nicht zu überlasten. Bitte "
                           "ein kleineres Gebiet oder weniger Zoomstufen wählen.")
                .arg(count)
                .arg(MaxRegionTiles)
                .toStdString());
}

TRegionDownload::~TRegionDownload()
{
    // Here, not in the base: Run uses this object's members.
    Cancel();
    Wait();
}

void TRegionDownload::Run()
{
    TMBTilesWriter writer(FileName(), ArchiveSourceName(FTemplate));
    // Declared before the queue, which uses them until it is gone.
    TCurlConnectionPool pool;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t inFlight = 0;

    std::vector<TTile> missing;
    {
        const std::unordered_set<std::uint64_t> existing = writer.ExistingTiles();
        const std::vector<TTile> all = RegionTiles(FRegion);
        FTotal = all.size();
        for (const TTile& tile : all)
            if (!existing.contains(TileKey(tile)))
                missing.push_back(tile);
        FDone = all.size() - missing.size();
    }
    StartClock();

    auto queue = std::make_unique<TNetworkRequestQueue>(
        4, 3, &CurlRequest, std::make_unique<TOSMTilesProvider>(FTemplate));
    // Every task stays: the zoom rule of the map's queue would drop the region's other zooms.
    queue->SetDumbQueueOrder(true);
    THttpRequestProps& props = queue->RequestProps();
    props.HeaderLines = QStringList();
    for (const char* line : TileRequestHeaders)
        props.HeaderLines->append(QString::fromLatin1(line));
    props.Proxy = QString::fromLatin1(SystemProxy);
    props.Additional = &pool;
    // The workers only hand their tiles over: checking and writing happen on this thread, so
    // that a commit never holds up the next request.
    struct TArrived
    {
        TTile Tile;
        std::unique_ptr<QByteArray> Ms;
    };
    std::vector<TArrived> arrived;
    queue->SetOnGotTileBgThr([&](const TTile& Tile, std::unique_ptr<QByteArray> Ms,
                                 const QString& Error, const THttpResponse&) {
        {
            std::lock_guard guard(lock);
            if (Error.isEmpty() && Ms)
                arrived.push_back(TArrived{Tile, std::move(Ms)});
            else
                ++FFailed;
            --inFlight;
        }
        changed.notify_one();
    });

    std::size_t next = 0;
    std::unique_lock guard(lock);
    while (!Cancelled()) {
        while (next < missing.size() && inFlight < kTasksInFlight) {
            ++inFlight;
            guard.unlock();
            queue->RequestTile(missing[next++]);
            guard.lock();
        }
        if (arrived.empty() && next == missing.size() && inFlight == 0)
            break;
        // Woken by a tile, to top the tasks up again, or when the last one is done; a cancel
        // is seen within the time-out.
        changed.wait_for(guard, std::chrono::milliseconds(200), [&] {
            return Cancelled() || !arrived.empty() || inFlight == 0 ||
                   (next < missing.size() && inFlight < kTasksInFlight / 2);
        });
        std::vector<TArrived> batch;
        batch.swap(arrived);
        guard.unlock();
        for (TArrived& tile : batch) {
            try {
                // The map's own check of every tile: a 256 x 256 PNG, not an error page.
                DecodeTilePng(*tile.Ms);
                writer.WriteTile(tile.Tile, *tile.Ms);
                ++FDone;
                ++FWritten;
            } catch (const ETileDecodeError&) {
                ++FFailed;
            } catch (const EMBTilesError& e) {
                Fail(QString::fromUtf8(e.what()));
                break;
            }
        }
        guard.lock();
    }
    guard.unlock();
    // Running requests are cancelled; no callback comes after this.
    queue.reset();
    writer.Finish(RegionName(FRegion), FAttribution,
                  std::array<double, 4>{FRegion.Area.TopLeft.Long, FRegion.Area.BottomRight.Lat,
                                        FRegion.Area.BottomRight.Long, FRegion.Area.TopLeft.Lat});
}

// ---------------------------------------------------------------------------------------------

TCacheExport::TCacheExport(const QString& FileName, const QString& CacheDir, const QString& Source,
                           const QString& Attribution)
    : TArchiveJob(FileName), FCacheDir(CacheDir), FSource(Source), FAttribution(Attribution)
{
}

TCacheExport::~TCacheExport()
{
    Cancel();
    Wait();
}

void TCacheExport::Run()
{
    TMBTilesWriter writer(FileName(), FSource);
    std::vector<std::pair<TTile, QString>> files;
    const QDir base(FCacheDir);
    QDirIterator it(FCacheDir, {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && !Cancelled()) {
        const QString path = it.next();
        const QStringList parts = base.relativeFilePath(path).split(u'/');
        if (parts.size() != 3)
            continue;
        bool okZ = false, okX = false, okY = false;
        const uint z = parts[0].toUInt(&okZ);
        const uint x = parts[1].toUInt(&okX);
        const uint y = QString(parts[2]).chopped(4).toUInt(&okY);
        if (!okZ || !okX || !okY || z > MaxZoom || x >= TileCount(TMapZoomLevel(z)) ||
            y >= TileCount(TMapZoomLevel(z)))
            continue;
        files.push_back({TTile{TMapZoomLevel(z), x, y}, path});
    }
    FTotal = files.size();
    StartClock();
    for (const auto& [tile, path] : files) {
        if (Cancelled())
            break;
        QFile file(path);
        QByteArray bytes;
        if (file.size() <= MaxTileFileBytes && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (!LooksLikeTilePng(bytes)) {
            ++FFailed;
            continue;
        }
        writer.WriteTile(tile, bytes);
        ++FDone;
        ++FWritten;
    }
    writer.Finish(QStringLiteral("Quendra: Kartencache %1").arg(FSource), FAttribution,
                  std::nullopt);
}

} // namespace quendra::osm
