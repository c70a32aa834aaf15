#include "osm/TileStorage.h"

#include "common/AtomicFile.h"
#include "osm/ParallelFor.h"
#include "osm/PixelMemory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spng.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quendra::osm {

namespace {

struct SpngCtxDeleter
{
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

void Check(int rc)
{
    if (rc != 0)
        throw ETileDecodeError(std::string("PNG decoding failed: ") + spng_strerror(rc));
}

// Tiles are 256 pixels square; anything far larger is no tile and not worth the memory.
constexpr std::uint32_t MaxImageSide = 4096;
// Ancillary chunks (text, profiles) are skipped over; none may cost much memory on the way.
constexpr std::size_t MaxChunkBytes = 1 << 20;
constexpr std::size_t MaxChunkCacheBytes = 1 << 20;

QImage DecodeIndexed(spng_ctx* ctx, const spng_ihdr& ihdr)
{
    spng_plte plte{};
    Check(spng_get_plte(ctx, &plte));
    spng_trns trns{};
    const bool hasTrns = spng_get_trns(ctx, &trns) == 0;

    std::size_t size = 0;
    Check(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size));
    QImage image = PooledImage(int(ihdr.width), int(ihdr.height), QImage::Format_Indexed8);
    if (image.isNull())
        throw ETileDecodeError("PNG decoding failed: out of memory");
    // Rows of one byte per pixel without padding, as map tiles have: decoded in place.
    const bool inPlace = ihdr.bit_depth == 8 && std::size_t(image.sizeInBytes()) == size;
    std::vector<unsigned char> packed(inPlace ? 0 : size);
    Check(spng_decode_image(ctx, inPlace ? image.bits() : packed.data(), size, SPNG_FMT_PNG, 0));
    // Indices beyond the palette show black rather than reading past the colour table.
    QList<QRgb> colors(1 << ihdr.bit_depth, qRgb(0, 0, 0));
    for (std::uint32_t i = 0; i < plte.n_entries && i < std::uint32_t(colors.size()); ++i) {
        const int alpha = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
        colors[i] = qRgba(plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, alpha);
    }
    image.setColorTable(colors);

    const int depth = ihdr.bit_depth;
    const std::size_t rowBytes = (std::size_t(ihdr.width) * depth + 7) / 8;
    for (std::uint32_t y = 0; !inPlace && y < ihdr.height; ++y) {
        const unsigned char* src = packed.data() + y * rowBytes;
        uchar* dst = image.scanLine(int(y));
        if (depth == 8) {
            std::memcpy(dst, src, ihdr.width);
            continue;
        }
        const int perByte = 8 / depth;
        const int mask = (1 << depth) - 1;
        for (std::uint32_t x = 0; x < ihdr.width; ++x) {
            const int shift = 8 - depth * (int(x % perByte) + 1);
            dst[x] = uchar((src[x / perByte] >> shift) & mask);
        }
    }
    return image;
}

QImage DecodeAs(spng_ctx* ctx, const spng_ihdr& ihdr, int fmt, int flags, QImage::Format format)
{
    std::size_t size = 0;
    Check(spng_decoded_image_size(ctx, fmt, &size));
    std::vector<unsigned char> pixels(size);
    Check(spng_decode_image(ctx, pixels.data(), size, fmt, flags));
    QImage image = PooledImage(int(ihdr.width), int(ihdr.height), format);
    if (image.isNull())
        throw ETileDecodeError("PNG decoding failed: out of memory");
    const std::size_t rowBytes = size / ihdr.height;
    for (std::uint32_t y = 0; y < ihdr.height; ++y)
        std::memcpy(image.scanLine(int(y)), pixels.data() + y * rowBytes, rowBytes);
    return image;
}

// printf-like "%d" substitution without handing a pattern to printf; "%%" is a percent sign.
QString FormatTilePath(const QString& pattern, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    const std::uint32_t values[3] = {a, b, c};
    int next = 0;
    QString result;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == u'%' && i + 1 < pattern.size()) {
            const QChar conversion = pattern.at(i + 1);
            if (conversion == u'd' && next < 3) {
                result += QString::number(values[next++]);
                ++i;
                continue;
            }
            if (conversion == u'%') {
                result += u'%';
                ++i;
                continue;
            }
        }
        result += pattern.at(i);
    }
    return result;
}

// What the bytes hold in memory, spare room included.
std::uint32_t ByteCount(const QByteArray& bytes)
{
    return std::uint32_t(std::min<qsizetype>(std::max(bytes.size(), bytes.capacity()), UINT32_MAX));
}

} // namespace

namespace {

// The header is read and checked against the limits before a single pixel is inflated, so a
// small file announcing a huge picture costs nothing.
QImage Decode(const QByteArray& Bytes, std::uint32_t MaxSide, bool ExactSide)
{
    std::unique_ptr<spng_ctx, SpngCtxDeleter> ctx(spng_ctx_new(0));
    if (!ctx)
        throw ETileDecodeError("PNG decoding failed: out of memory");
    Check(spng_set_image_limits(ctx.get(), MaxSide, MaxSide));
    Check(spng_set_chunk_limits(ctx.get(), MaxChunkBytes, MaxChunkCacheBytes));
    Check(spng_set_png_buffer(ctx.get(), Bytes.constData(), std::size_t(Bytes.size())));
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(ctx.get(), &ihdr));
    if (ExactSide && (ihdr.width != MaxSide || ihdr.height != MaxSide))
        throw ETileDecodeError("PNG of " + std::to_string(ihdr.width) + " x " +
                               std::to_string(ihdr.height) + " pixels is no map tile");

    spng_trns trns{};
    const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
    switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_INDEXED:
        return DecodeIndexed(ctx.get(), ihdr);
    case SPNG_COLOR_TYPE_GRAYSCALE:
        if (!hasTrns) {
            if (ihdr.bit_depth == 16)
                return DecodeAs(ctx.get(), ihdr, SPNG_FMT_PNG, 0, QImage::Format_Grayscale16);
            return DecodeAs(ctx.get(), ihdr, SPNG_FMT_G8, 0, QImage::Format_Grayscale8);
        }
        break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        if (!hasTrns)
            return DecodeAs(ctx.get(), ihdr, SPNG_FMT_RGB8, 0, QImage::Format_RGB888);
        break;
    default:
        break;
    }
    return DecodeAs(ctx.get(), ihdr, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, QImage::Format_RGBA8888);
}

} // namespace

QImage DecodePng(const QByteArray& Bytes)
{
    return Decode(Bytes, MaxImageSide, false);
}

QImage DecodeTilePng(const QByteArray& Bytes)
{
    return Decode(Bytes, TileSize, true);
}

QImage PngToBitmap(const QImage& Image)
{
    // Palette tiles, the common case, through their colour table directly: into pooled memory
    // (PooledImage), which the general conversion cannot use, and in about half its time.
    if (Image.format() == QImage::Format_Indexed8 && !Image.hasAlphaChannel()) {
        QRgb lut[256];
        std::fill(std::begin(lut), std::end(lut), qRgb(0, 0, 0));
        const QList<QRgb> table = Image.colorTable();
        for (qsizetype i = 0; i < table.size() && i < 256; ++i)
            lut[i] = table[i] | 0xff000000u;
        QImage bitmap = PooledImage(Image.width(), Image.height(), QImage::Format_RGB32);
        if (bitmap.isNull())
            return bitmap;
        const int width = Image.width();
        const int height = Image.height();
        for (int y = 0; y < height; ++y) {
            const uchar* src = Image.constScanLine(y);
            auto* dst = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
            int x = 0;
            for (; x + 4 <= width; x += 4) {
                const QRgb a = lut[src[x]], b = lut[src[x + 1]];
                const QRgb c = lut[src[x + 2]], d = lut[src[x + 3]];
                dst[x] = a;
                dst[x + 1] = b;
                dst[x + 2] = c;
                dst[x + 3] = d;
            }
            for (; x < width; ++x)
                dst[x] = lut[src[x]];
        }
        return bitmap;
    }
    return Image.convertToFormat(Image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

std::uint32_t ImageBytes(const QImage& Image)
{
    const qsizetype bytes = Image.sizeInBytes() + Image.colorCount() * qsizetype(sizeof(QRgb));
    return std::uint32_t(std::min<qsizetype>(bytes, UINT32_MAX));
}

QString TTileFileTarget::TileFilePath(const TTile& Tile) const
{
    // Without a base folder there is no file cache: never fall back to the working folder.
    if (BaseDir.isEmpty())
        return QString();
    QString path = BaseDir;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + FormatTilePath(TilePathPatt, Tile.Zoom, Tile.ParameterX, Tile.ParameterY);
}

QString TTileFileTarget::FreshnessFilePath(const TTile& Tile) const
{
    const QString path = TileFilePath(Tile);
    return path.isEmpty() ? path : path + QStringLiteral(".meta");
}

namespace {

// Names the bytes of one tile file: its length and CRC-32, as the side file's "Tile:" line.
QByteArray TileIdentity(const QByteArray& Bytes)
{
    const uLong crc =
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(Bytes.constData()),
                uInt(Bytes.size()));
    return QByteArray::number(Bytes.size()) + ' ' +
           QByteArray::number(quint32(crc), 16).rightJustified(8, '0');
}

// The side file holds "ETag: ...", "Last-Modified: ..." and "Max-Age: <seconds>" lines, as far
// as the server sent them, and a "Tile: <bytes> <crc32>" line naming the tile file they came
// with; the tile file's own time is the tile's age. Without anything to keep there is no side
// file. Losing it only costs a plain request instead of a conditional one.
// Tile and side file are two files, replaced one after the other: a kill between the two, or a
// reader on another thread between them, finds a new tile beside the old tile's side file. The
// "Tile:" line lets the reader see that (ReadFreshnessOf), whatever the order and the moment;
// one file holding both cannot be, as the tile file is the bare PNG other programs read too.
void WriteFreshnessFile(const QString& Path, const TTileFreshness& Freshness,
                        const QByteArray& TileBytes)
{
    if (Path.isEmpty())
        return;
    QByteArray text;
    if (!Freshness.ETag.isEmpty())
        text += "ETag: " + Freshness.ETag + '\n';
    if (!Freshness.LastModified.isEmpty())
        text += "Last-Modified: " + Freshness.LastModified + '\n';
    if (const auto maxAge = SaneMaxAge(Freshness.MaxAge))
        text += "Max-Age: " + QByteArray::number(qlonglong(*maxAge)) + '\n';
    if (text.isEmpty()) {
        QFile::remove(Path);
        return;
    }
    text += "Tile: " + TileIdentity(TileBytes) + '\n';
    try {
        WriteFileAtomically(Path, text);
    } catch (const EAtomicWriteError&) {
        QFile::remove(Path); // an outdated validator would be worse than none
    }
}

// False when the folder or the file cannot be written (a full or read-only disk): the tile is
// then only kept in memory, and the file is tried again the next time the tile comes.
bool WriteTileFile(const QString& Path, const QByteArray& Bytes)
{
    if (Path.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(Path).path()))
        return false;
    // Written whole or not at all: a half-written tile would be a damaged file later.
    try {
        WriteFileAtomically(Path, Bytes);
        return true;
    } catch (const EAtomicWriteError&) {
        return false;
    }
}

// The bytes of an open tile file, in a buffer of exactly its size (the caches count a tile's
// bytes, and readAll's or resize's buffer keeps nearly as much again spare); empty when the file
// is too large for a tile or cannot be read. Any thread.
QByteArray ReadTileBytes(QFile& File)
{
    if (File.size() > MaxTileFileBytes)
        return QByteArray();
    QByteArray bytes(File.size(), Qt::Uninitialized);
    const qint64 read = File.read(bytes.data(), bytes.size());
    if (read < 0 || File.error() != QFileDevice::NoError)
        return QByteArray();
    bytes.resize(read);
    return bytes;
}

// The validators and max-age of a tile's side file (WriteFreshnessFile) for the tile file's
// TileBytes: nothing where it is missing, unreadable or too large to be one; nullopt where it
// names other bytes. A side file without a "Tile:" line, as earlier versions wrote them, is
// taken for the tile beside it. Any thread.
std::optional<TTileFreshness> ReadFreshnessOf(const QString& Path, const QByteArray& TileBytes)
{
    TTileFreshness freshness;
    QFile file(Path);
    if (file.fileName().isEmpty() || file.size() > 4096 || !file.open(QIODevice::ReadOnly))
        return freshness;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        bool ok = false;
        if (name == "ETag")
            freshness.ETag = value;
        else if (name == "Last-Modified")
            freshness.LastModified = value;
        else if (name == "Max-Age") {
            if (const qlonglong seconds = value.toLongLong(&ok); ok && seconds >= 0)
                freshness.MaxAge = SaneMaxAge(seconds);
        } else if (name == "Tile" && value != TileIdentity(TileBytes)) {
            return std::nullopt;
        }
    }
    return freshness;
}

TTileFreshness ReadFreshness(const QString& Path, const QByteArray& TileBytes)
{
    return ReadFreshnessOf(Path, TileBytes).value_or(TTileFreshness());
}

// One tile for LoadTiles, loaded on any thread: its file read (unless its bytes are known),
// decoded and made a bitmap. Ok stays false for a missing, unreadable or damaged tile.
struct TLoadJob
{
    TTile Tile;
    QString Path; // empty: Bytes hold the tile already
    QString FreshnessPath;
    QByteArray Bytes;
    QDateTime Time;
    TTileFreshness Freshness; // of a tile read from its file
    TPreparedTile Prepared;
    bool Bitmap = true; // made here as well, else only decoded
    bool Ok = false;

    void Run()
    {
        if (!Path.isEmpty()) {
            QFile file(Path);
            if (!file.open(QIODevice::ReadOnly))
                return;
            Bytes = ReadTileBytes(file);
            if (Bytes.isEmpty())
                return;
            Time = file.fileTime(QFileDevice::FileModificationTime);
            Freshness = ReadFreshness(FreshnessPath, Bytes);
        }
        try {
            Prepared.Image = DecodeTilePng(Bytes);
            if (Bitmap)
                Prepared.Bitmap = PngToBitmap(Prepared.Image);
            Ok = !Bitmap || !Prepared.Bitmap.isNull();
        } catch (const std::exception&) {
            // Damaged, or no memory: left to GetTile, which deals with it on the main thread.
        }
    }
};

} // namespace

TPreparedTile PrepareTile(const TTile& Tile, const QByteArray& Bytes,
                          const TTileFreshness& Freshness, const TTileFileTarget& Target,
                          bool Bitmap)
{
    TPreparedTile prepared;
    prepared.Image = DecodeTilePng(Bytes);
    if (Bitmap)
        prepared.Bitmap = PngToBitmap(prepared.Image);
    // The side file after its tile: where the tile could not be written, the one on disk keeps
    // its own.
    if (Target.Write && WriteTileFile(Target.TileFilePath(Tile), Bytes))
        WriteFreshnessFile(Target.FreshnessFilePath(Tile), Freshness, Bytes);
    return prepared;
}

void RenewTileFiles(const TTile& Tile, const TTileFreshness& Answer, const TTileFileTarget& Target)
{
    if (!Target.Write)
        return;
    // Only a tile that is still there is renewed; its bytes stay as they are.
    QFile file(Target.TileFilePath(Tile));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = ReadTileBytes(file);
    file.close();
    if (bytes.isEmpty())
        return;
    const QString sidePath = Target.FreshnessFilePath(Tile);
    std::optional<TTileFreshness> kept = ReadFreshnessOf(sidePath, bytes);
    // Other bytes than those asked about came in meanwhile: the answer is not about them.
    if (!kept)
        return;
    if (::utimensat(AT_FDCWD, QFile::encodeName(file.fileName()).constData(), nullptr, 0) != 0)
        return;
    // A 304 may repeat or update what the first answer said; what it leaves out stays.
    if (!Answer.ETag.isEmpty())
        kept->ETag = Answer.ETag;
    if (!Answer.LastModified.isEmpty())
        kept->LastModified = Answer.LastModified;
    if (Answer.MaxAge)
        kept->MaxAge = Answer.MaxAge;
    WriteFreshnessFile(sidePath, *kept, bytes);
}

TCacheLimits TTileStorage::SplitCacheBudget(std::uint32_t CacheSize)
{
    TCacheLimits limits;
    limits.BmpCount = std::min<std::uint32_t>(CacheSize / (3 * BitmapTileBytes), 750);
    limits.PngTotalSize = CacheSize / 3;
    limits.PngCount = (3000 - limits.BmpCount) / 3;
    limits.StmSize = CacheSize - limits.BmpCount * BitmapTileBytes - CacheSize / 3;
    return limits;
}

TTileStorage::TTileStorage(const TCacheLimits& CacheLimits, const QString& TilePathPatt)
    : FBmpCache(CacheLimits.BmpCount, CacheLimits.BmpCount * BitmapTileBytes),
      FPngCache(CacheLimits.PngCount, CacheLimits.PngTotalSize), FStmCache(0, CacheLimits.StmSize),
      FTilePathPatt(TilePathPatt)
{
}

TTileStorage::TTileStorage(std::uint32_t CacheSize, const QString& TilePathPatt)
    : TTileStorage(SplitCacheBudget(CacheSize), TilePathPatt)
{
}

TTileFileTarget TTileStorage::FileTarget() const
{
    return TTileFileTarget{FFileCacheBaseDir, FTilePathPatt, MayWriteFiles()};
}

QString TTileStorage::FreshnessFilePath(const TTile& Tile) const
{
    return FileTarget().FreshnessFilePath(Tile);
}

QString TTileStorage::TileFilePath(const TTile& Tile) const
{
    return FileTarget().TileFilePath(Tile);
}

void TTileStorage::SetFileCacheBaseDir(const QString& Value)
{
    if (Value == FFileCacheBaseDir)
        return;
    FFileCacheBaseDir = Value;
    ClearCache();
}

void TTileStorage::ClearCache()
{
    FBmpCache.Clear();
    FPngCache.Clear();
    FStmCache.Clear();
    FUncachedBmp = QImage();
    FDue.clear(); // found again when the files are read anew, in whatever folder
}

std::unique_ptr<QByteArray> TTileStorage::GetTileFromFile(const TTile& Tile, const QString& Path,
                                                          QDateTime& Time)
{
    if (Path.isEmpty())
        return nullptr;
    // Opened straight away: a missing file, the common miss, costs one failed open.
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(Path))
            return nullptr;
    }
    auto bytes = std::make_unique<QByteArray>();
    // A file too large for a tile is not read into memory at all; it goes like a damaged one.
    if (file.isOpen()) {
        *bytes = ReadTileBytes(file);
        Time = file.fileTime(QFileDevice::FileModificationTime);
    }
    if (bytes->isEmpty()) {
        // A read-only file cache is never changed, a damaged file in it included.
        if (!HasOption(TTileStorageOption::tsoReadOnlyFileCache)) {
            file.close();
            QFile::remove(Path);
            QFile::remove(FreshnessFilePath(Tile));
        }
        return nullptr;
    }
    return bytes;
}

const QImage* TTileStorage::PushBitmap(const TTile& Tile, QImage Bitmap)
{
    const std::uint32_t size = ImageBytes(Bitmap);
    if (const QImage* stored = FBmpCache.Push(Tile, Bitmap, size))
        return stored;
    FUncachedBmp = std::move(Bitmap);
    return &FUncachedBmp;
}

bool TTileStorage::MayWriteFiles() const
{
    return !HasOption(TTileStorageOption::tsoNoFileCache) &&
           !HasOption(TTileStorageOption::tsoReadOnlyFileCache);
}

void TTileStorage::NoteIfStale(const TTile& Tile, const QDateTime& FileTime,
                               const TTileFreshness& Freshness)
{
    const qint64 ageMs = FileTime.msecsTo(QDateTime::currentDateTimeUtc());
    DropDue(Tile);
    if (ageMs <= SaneMaxAge(Freshness.MaxAge).value_or(DefaultTileMaxAge) * 1000)
        return;
    if (FDue.size() >= MaxDue)
        FDue.erase(FDue.begin());
    FDue.push_back(TDue{Tile, Freshness});
}

void TTileStorage::DropDue(const TTile& Tile)
{
    std::erase_if(FDue, [&Tile](const TDue& due) { return due.Tile == Tile; });
}

TTileStorage::TDue* TTileStorage::FindDue(const TTile& Tile)
{
    const auto it = std::find_if(FDue.begin(), FDue.end(),
                                 [&Tile](const TDue& due) { return due.Tile == Tile; });
    return it == FDue.end() ? nullptr : &*it;
}

const TTileFreshness* TTileStorage::DueForRefresh(const TTile& Tile) const
{
    const TDue* due = const_cast<TTileStorage*>(this)->FindDue(Tile);
    return due ? &due->Freshness : nullptr;
}

const TTileFreshness* TTileStorage::TakeRefresh(const TTile& Tile)
{
    TDue* due = FindDue(Tile);
    if (!due || due->Asked)
        return nullptr;
    due->Asked = true;
    return &due->Freshness;
}

void TTileStorage::RefreshFailed(const TTile& Tile)
{
    if (TDue* due = FindDue(Tile))
        due->Asked = false;
}

void TTileStorage::RenewTile(const TTile& Tile, const TTileFreshness& Answer)
{
    RenewTileFiles(Tile, Answer, FileTarget());
    RenewedTile(Tile);
}

void TTileStorage::RenewedTile(const TTile& Tile)
{
    DropDue(Tile);
}

void TTileStorage::ForgetInMemory(const TTile& Tile)
{
    FBmpCache.Remove(Tile);
    FPngCache.Remove(Tile);
    FStmCache.Remove(Tile);
    DropDue(Tile);
}

void TTileStorage::Forget(const TTile& Tile)
{
    ForgetInMemory(Tile);
    // A read-only file cache is never changed, a damaged file in it included.
    if (!HasOption(TTileStorageOption::tsoNoFileCache) &&
        !HasOption(TTileStorageOption::tsoReadOnlyFileCache)) {
        const QString path = TileFilePath(Tile);
        if (!path.isEmpty()) {
            QFile::remove(path);
            QFile::remove(FreshnessFilePath(Tile));
        }
    }
}

const QImage* TTileStorage::GetTile(const TTile& Tile)
{
    if (const QImage* bitmap = FBmpCache.Find(Tile))
        return bitmap;
    if (const QImage* image = FPngCache.Find(Tile))
        return PushBitmap(Tile, PngToBitmap(*image));

    QByteArray bytes;
    bool fromFile = false;
    QDateTime fileTime;
    if (const QByteArray* cached = FStmCache.Find(Tile)) {
        bytes = *cached;
    } else {
        if (HasOption(TTileStorageOption::tsoNoFileCache))
            return nullptr;
        const auto loaded = GetTileFromFile(Tile, TileFilePath(Tile), fileTime);
        if (!loaded)
            return nullptr;
        bytes = *loaded;
        fromFile = true;
    }

    QImage image;
    try {
        image = DecodeTilePng(bytes);
    } catch (const ETileDecodeError&) {
        // A damaged tile, or no tile at all, is as good as a missing one: drop it everywhere so
        // it is fetched anew.
        Forget(Tile);
        return nullptr;
    }
    if (fromFile) {
        FStmCache.Push(Tile, bytes, ByteCount(bytes));
        NoteIfStale(Tile, fileTime, ReadFreshness(FreshnessFilePath(Tile), bytes));
    }
    QImage bitmap = PngToBitmap(image);
    return KeepImages(Tile, std::move(image), std::move(bitmap));
}

bool TTileStorage::InMemory(const TTile& Tile) const
{
    return FBmpCache.Find(Tile) || FPngCache.Find(Tile);
}

void TTileStorage::DropUnusedBitmaps()
{
    FBmpCache.RemoveIf([](const auto& Item) { return Item.Obj.isDetached(); });
    FUncachedBmp = QImage();
}

void TTileStorage::DropDecodedOutside(TMapZoomLevel Zoom, const TRect& Area)
{
    FPngCache.RemoveIf([&](const auto& Item) {
        const std::int64_t x = std::int64_t(Item.Tile.ParameterX) * TileSize;
        const std::int64_t y = std::int64_t(Item.Tile.ParameterY) * TileSize;
        if (Item.Tile.Zoom != Zoom || x + TileSize <= Area.Left || x >= Area.Right ||
            y + TileSize <= Area.Top || y >= Area.Bottom)
            return true;
        const QImage* bitmap = FBmpCache.Find(Item.Tile);
        return bitmap && !bitmap->isDetached();
    });
}

void TTileStorage::LoadTiles(const std::vector<TTile>& Tiles, bool Bitmaps)
{
    std::vector<TLoadJob> jobs;
    for (const TTile& tile : Tiles) {
        if (InMemory(tile))
            continue;
        TLoadJob job;
        job.Tile = tile;
        job.Bitmap = Bitmaps;
        if (const QByteArray* cached = FStmCache.Find(tile))
            job.Bytes = *cached;
        else if (HasOption(TTileStorageOption::tsoNoFileCache) ||
                 (job.Path = TileFilePath(tile)).isEmpty())
            continue;
        else
            job.FreshnessPath = FreshnessFilePath(tile);
        jobs.push_back(std::move(job));
    }
    // One alone is loaded as quickly by GetTile (which makes its bitmap as well).
    if (jobs.size() < (Bitmaps ? 2u : 1u))
        return;
    ParallelFor(jobs.size(), [&jobs](std::size_t i) { jobs[i].Run(); });
    for (TLoadJob& job : jobs) {
        if (!job.Ok)
            continue; // GetTile finds out again, and drops a damaged file
        if (!job.Path.isEmpty()) {
            KeepBytesCopy(job.Tile, job.Bytes); // read on a helper thread
            NoteIfStale(job.Tile, job.Time, job.Freshness);
        }
        if (job.Bitmap)
            KeepImages(job.Tile, std::move(job.Prepared.Image), std::move(job.Prepared.Bitmap));
        else
            KeepDecoded(job.Tile, std::move(job.Prepared.Image));
    }
}

void TTileStorage::StoreTile(const TTile& Tile, std::unique_ptr<QByteArray>& Ms,
                             const TTileFreshness& Freshness)
{
    if (!Ms)
        return;
    TPreparedTile prepared;
    try {
        prepared = PrepareTile(Tile, *Ms, Freshness, FileTarget());
    } catch (const ETileDecodeError&) {
        Ms.reset();
        throw;
    }
    StorePreparedTile(Tile, Ms, std::move(prepared));
}

void TTileStorage::StorePreparedTile(const TTile& Tile, std::unique_ptr<QByteArray>& Ms,
                                     TPreparedTile Prepared)
{
    if (!Ms)
        return;
    // A refreshed tile replaces the copy drawn so far.
    ForgetInMemory(Tile);
    KeepBytesCopy(Tile, *Ms); // allocated by a download thread
    Ms.reset();
    if (Prepared.Bitmap.isNull())
        KeepDecoded(Tile, std::move(Prepared.Image)); // its bitmap is made when it is drawn
    else
        KeepImages(Tile, std::move(Prepared.Image), std::move(Prepared.Bitmap));
}

const QImage* TTileStorage::KeepDecodedTile(const TTile& Tile, TPreparedTile Prepared)
{
    ForgetInMemory(Tile);
    return KeepImages(Tile, std::move(Prepared.Image), std::move(Prepared.Bitmap));
}

void TTileStorage::KeepBytesCopy(const TTile& Tile, const QByteArray& Bytes)
{
    // The copy is counted, not the other buffer with whatever room to grow it had.
    QByteArray bytes(Bytes.constData(), Bytes.size());
    const std::uint32_t size = ByteCount(bytes);
    FStmCache.Push(Tile, std::move(bytes), size);
}

void TTileStorage::KeepDecoded(const TTile& Tile, QImage Image)
{
    // Counted at what the decoded image holds, not at its file size, so the budget holds.
    const std::uint32_t imageBytes = ImageBytes(Image);
    FPngCache.Push(Tile, std::move(Image), imageBytes);
}

const QImage* TTileStorage::KeepImages(const TTile& Tile, QImage Image, QImage Bitmap)
{
    if (Bitmap.isNull())
        Bitmap = PngToBitmap(Image);
    KeepDecoded(Tile, std::move(Image));
    return PushBitmap(Tile, std::move(Bitmap));
}

} // namespace quendra::osm
