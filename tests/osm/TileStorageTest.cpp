#include "osm/TileStorage.h"

#include "fakes/FakeTileServer.h"

#include "FaultInjection.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;

namespace {

const TTile A{5, 17, 10}, B{5, 18, 10}, C{5, 19, 10};

QByteArray Png(const TTile& t)
{
    return FakeTileServer::TilePng(t.Zoom, t.ParameterX, t.ParameterY);
}

QByteArray Encode(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SetAge(const QString& path, qint64 seconds)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                              QFileDevice::FileModificationTime));
}

// As the side file names a tile's bytes.
QByteArray Crc32(const QByteArray& bytes)
{
    return QByteArray::number(quint32(::crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()),
                                              uInt(bytes.size()))),
                              16)
        .rightJustified(8, '0');
}

qint64 Age(const QString& path)
{
    return QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime());
}

// PNGs that are no map tile, though valid pictures.
struct NoTile
{
    const char* name;
    QByteArray png;
};
std::vector<NoTile> NoTiles()
{
    return {
        {"512 x 100", FakeTileServer::WrongSizePng()},
        {"255 x 256", Encode(QImage(255, 256, QImage::Format_RGB32))},
        {"4096 x 4096 bomb", FakeTileServer::BombPng()},
    };
}

struct Storage : ::testing::Test
{
    QTemporaryDir dir;
    TTileStorage storage{50'000'000, QStringLiteral("%d/%d/%d.png")};
    void SetUp() override { storage.SetFileCacheBaseDir(dir.path() + "/Map/OpenStreetMap"); }

    void Store(const TTile& t, QByteArray bytes)
    {
        auto ms = std::make_unique<QByteArray>(std::move(bytes));
        storage.StoreTile(t, ms);
        EXPECT_EQ(ms, nullptr);
    }
    std::size_t Cached() const
    {
        return storage.BmpCache().Count() + storage.PngCache().Count() + storage.StmCache().Count();
    }
};

} // namespace

TEST(TileObjectCache, EvictsOldestFirst)
{
    TTileObjectCache<int> byCount(2, 1'000'000);
    byCount.Push(A, 1, 10);
    byCount.Push(B, 2, 10);
    EXPECT_NE(byCount.Find(A), nullptr); // a read does not keep A alive
    byCount.Push(C, 3, 10);
    EXPECT_EQ(byCount.Find(A), nullptr);
    EXPECT_EQ(*byCount.Find(B), 2);
    EXPECT_EQ(*byCount.Find(C), 3);
    EXPECT_EQ(byCount.TotalSize(), 20u);

    TTileObjectCache<int> byBytes(0, 100);
    byBytes.Push(A, 1, 40);
    byBytes.Push(B, 2, 50);
    byBytes.Push(C, 3, 30); // 50 + 30 fits: only A goes
    EXPECT_EQ(byBytes.Count(), 2u);
    EXPECT_EQ(byBytes.Find(A), nullptr);
    EXPECT_EQ(byBytes.TotalSize(), 80u);

    // Without a count limit many small entries stay.
    TTileObjectCache<int> many(0, 1000);
    for (unsigned i = 0; i < 500; ++i)
        many.Push(TTile{1, i, 0}, int(i), 2);
    EXPECT_EQ(many.Count(), 500u);
    many.Push(TTile{1, 999, 0}, 0, 2);
    EXPECT_EQ(many.Count(), 500u);
    EXPECT_EQ(many.Find(TTile{1, 0, 0}), nullptr);

    // A full count-bounded cache drops exactly one entry, whatever the bytes say.
    TTileObjectCache<int> full(2, 100);
    full.Push(A, 1, 50);
    full.Push(B, 2, 50);
    full.Push(C, 3, 90);
    EXPECT_EQ(full.Count(), 2u);
    EXPECT_EQ(full.TotalSize(), 140u);

    // Larger than the whole budget: not kept, nothing evicted for it.
    TTileObjectCache<int> small(0, 100);
    small.Push(A, 1, 60);
    EXPECT_EQ(small.Push(B, 2, 101), nullptr);
    EXPECT_EQ(small.Count(), 1u);
    EXPECT_NE(small.Find(A), nullptr);

    // Keys may repeat; the oldest is found.
    TTileObjectCache<int> dup(0, 100);
    dup.Push(A, 1, 1);
    dup.Push(A, 2, 1);
    EXPECT_EQ(*dup.Find(A), 1);
    dup.Clear();
    EXPECT_EQ(dup.Count(), 0u);
    EXPECT_EQ(dup.TotalSize(), 0u);
}

TEST(TileStorageLimits, BudgetSplitsIntoThirds)
{
    EXPECT_EQ(TTileStorage::SplitCacheBudget(50'000'000),
              (TCacheLimits{63, 16'666'666, 979, 16'818'262}));
    const TCacheLimits big = TTileStorage::SplitCacheBudget(1'000'000'000);
    EXPECT_EQ(big.BmpCount, 750u);
    EXPECT_EQ(big.PngCount, 750u);

    TTileStorage storage(50'000'000, QStringLiteral("%d/%d/%d.png"));
    EXPECT_EQ(storage.BmpCache().Capacity(), 63u);
    EXPECT_EQ(storage.BmpCache().SizeLimit(), 16'515'072u);
    EXPECT_EQ(storage.PngCache().Capacity(), 979u);
    EXPECT_EQ(storage.PngCache().SizeLimit(), 16'666'666u);
    EXPECT_EQ(storage.StmCache().Capacity(), 0u);
    EXPECT_EQ(storage.StmCache().SizeLimit(), 16'818'262u);
}

TEST(TileStorageLimits, FilePaths)
{
    TTileStorage storage(50'000'000, QStringLiteral("%d/%d/%d.png"));
    EXPECT_EQ(storage.TileFilePath(A), QString()); // no base folder, no file cache
    storage.SetFileCacheBaseDir(QStringLiteral("/data/Map/OSM"));
    EXPECT_EQ(storage.TileFilePath(A), QStringLiteral("/data/Map/OSM/5/17/10.png"));
    storage.SetFileCacheBaseDir(QStringLiteral("/data/Map/OSM/"));
    EXPECT_EQ(storage.TileFilePath(A), QStringLiteral("/data/Map/OSM/5/17/10.png"));
    TTileStorage odd(1000, QStringLiteral("z%d_%%_%d_%d_%d%s"));
    odd.SetFileCacheBaseDir(QStringLiteral("b"));
    EXPECT_EQ(odd.TileFilePath(TTile{20, 1048575, 7}), QStringLiteral("b/z20_%_1048575_7_%d%s"));
}

TEST(TileStorageDecode, KeepsThePngsOwnFormAndPixels)
{
    QImage rgb(16, 8, QImage::Format_RGB32);
    QImage argb(16, 8, QImage::Format_ARGB32);
    QImage grey(16, 8, QImage::Format_Grayscale8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            rgb.setPixel(x, y, qRgb(x * 16, y * 32, 7));
            argb.setPixel(x, y, qRgba(x * 16, y * 32, 7, x * 10 + y));
            grey.setPixel(x, y, qRgb(x * 16, x * 16, x * 16));
        }
    QImage mono(13, 5, QImage::Format_Mono); // a 1-bit palette
    mono.setColorTable({qRgb(200, 0, 0), qRgb(0, 0, 200)});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            mono.setPixel(x, y, (x + y) % 2);
    const struct
    {
        const char* name;
        QByteArray png;
        QImage::Format format;
    } cases[] = {
        {"palette tile", Png(A), QImage::Format_Indexed8},
        {"rgb tile", FakeTileServer::TilePng(1, 1, 1, false), QImage::Format_RGB888},
        {"rgb", Encode(rgb), QImage::Format_RGB888},
        {"rgba", Encode(argb), QImage::Format_RGBA8888},
        {"grey", Encode(grey), QImage::Format_Grayscale8},
        {"1-bit palette", Encode(mono), QImage::Format_Indexed8},
    };
    // IHDR: bit depth at byte 24, colour type at 25; the mono case must really be packed.
    ASSERT_EQ(int(cases[5].png.at(24)), 1);
    ASSERT_EQ(int(cases[5].png.at(25)), 3);
    ASSERT_EQ(int(cases[0].png.at(25)), 3);
    for (const auto& c : cases) {
        const QImage decoded = DecodePng(c.png);
        EXPECT_EQ(decoded.format(), c.format) << c.name;
        const QImage reference =
            QImage::fromData(c.png, "PNG").convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), reference) << c.name;
        const QImage bitmap = PngToBitmap(decoded);
        EXPECT_EQ(bitmap.depth(), 32) << c.name;
        EXPECT_EQ(bitmap.size(), reference.size()) << c.name;
    }
    const QByteArray tile = Png(A);
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("<html>404</html>"), tile.left(tile.size() / 2),
          QByteArray(tile).replace(60, 8, "garbage!")})
        EXPECT_THROW(DecodePng(bad), ETileDecodeError);
}

TEST(TileStorageDecode, ATileIs256PixelsSquareAndChecksItsHeaderFirst)
{
    EXPECT_EQ(DecodeTilePng(Png(A)).size(), QSize(256, 256));
    const QByteArray bomb = FakeTileServer::BombPng();
    ASSERT_LT(bomb.size(), 10'000); // a few KB announcing 16 million pixels
    for (const NoTile& c : NoTiles()) {
        try {
            DecodeTilePng(c.png);
            ADD_FAILURE() << c.name;
        } catch (const ETileDecodeError& e) {
            // Refused on its header's size, not on anything found while inflating.
            const std::string what = e.what();
            EXPECT_TRUE(what.find("no map tile") != std::string::npos ||
                        what.find("exceeds user limit") != std::string::npos)
                << c.name << ": " << what;
        }
    }
    // As a plain picture, the wrong-size one is fine.
    EXPECT_EQ(DecodePng(FakeTileServer::WrongSizePng()).size(), QSize(512, 100));
}

TEST_F(Storage, StoreTileTakesTheBytesAndWritesTheFile)
{
    // A download's buffer has room to grow, as the engine's does; the cache counts what it keeps.
    auto ms = std::make_unique<QByteArray>(Png(A));
    ms->reserve(64 * 1024);
    storage.StoreTile(A, ms);
    EXPECT_EQ(ms, nullptr);
    EXPECT_EQ(storage.StmCache().TotalSize(), std::uint32_t(Png(A).size()));
    const QString path = dir.path() + "/Map/OpenStreetMap/5/17/10.png";
    EXPECT_EQ(ReadFile(path), Png(A)); // exactly the downloaded bytes
    ASSERT_TRUE(QFile::remove(path));
    const QImage* bitmap = storage.GetTile(A); // from memory, not the disk
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->size(), QSize(256, 256));
    EXPECT_EQ(bitmap->depth(), 32);
    EXPECT_EQ(bitmap->pixel(0, 0),
              QImage::fromData(Png(A)).convertToFormat(QImage::Format_ARGB32).pixel(0, 0));
    EXPECT_EQ(storage.GetTile(B), nullptr);
}

TEST_F(Storage, ReadsTheFileCacheAndFillsEveryLevel)
{
    WriteFile(storage.TileFilePath(B), Png(B));
    ASSERT_NE(storage.GetTile(B), nullptr);
    EXPECT_EQ(storage.StmCache().Count(), 1u);
    EXPECT_EQ(storage.StmCache().TotalSize(), std::uint32_t(Png(B).size()));
    // The bytes held are the bytes counted: a read with room to spare (QIODevice::readAll
    // keeps nearly twice a tile's size) would let the cache hold far more than its budget.
    ASSERT_NE(storage.StmCache().Find(B), nullptr);
    EXPECT_EQ(storage.StmCache().Find(B)->capacity(), Png(B).size());
    ASSERT_NE(storage.PngCache().Find(B), nullptr);
    EXPECT_EQ(storage.PngCache().Find(B)->format(), QImage::Format_Indexed8);
    EXPECT_EQ(storage.BmpCache().Count(), 1u);
}

TEST_F(Storage, CachesCountWhatTheirImagesHoldSoTheBudgetHolds)
{
    // 256 x 256 palette tiles hold 64 KiB each however small their files are: a budget of
    // 200,000 bytes for decoded images keeps three of them, not the hundred their files fit.
    TTileStorage small(TCacheLimits{2, 200'000, 1000, 1'000'000}, QStringLiteral("%d/%d/%d.png"));
    small.Options = std::uint8_t(TTileStorageOption::tsoNoFileCache);
    for (unsigned x = 0; x < 10; ++x) {
        auto ms = std::make_unique<QByteArray>(Png(TTile{5, x, 0}));
        small.StoreTile(TTile{5, x, 0}, ms);
    }
    EXPECT_EQ(small.PngCache().Count(), 3u);
    EXPECT_EQ(small.PngCache().TotalSize(), 3 * ImageBytes(*small.PngCache().Find(TTile{5, 9, 0})));
    EXPECT_GE(small.PngCache().TotalSize(), 3u * 65536);
    EXPECT_EQ(small.BmpCache().Count(), 2u);
    EXPECT_EQ(small.BmpCache().TotalSize(), 2 * BitmapTileBytes);
}

TEST(TileStorageBitmaps, OpaqueTilesBecomePlainRgbTransparentOnesPremultiplied)
{
    QImage seeThrough(256, 256, QImage::Format_ARGB32);
    seeThrough.fill(qRgba(200, 100, 50, 128));
    const struct
    {
        const char* name;
        QByteArray png;
        QImage::Format bitmap;
    } cases[] = {
        {"palette tile", Png(A), QImage::Format_RGB32},
        {"rgb tile", FakeTileServer::TilePng(1, 1, 1, false), QImage::Format_RGB32},
        {"map-like tile", FakeTileServer::OsmLikePng(13, 4400, 2687), QImage::Format_RGB32},
        {"half transparent", Encode(seeThrough), QImage::Format_ARGB32_Premultiplied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = DecodeTilePng(c.png);
        const QImage bitmap = PngToBitmap(image);
        EXPECT_EQ(bitmap.format(), c.bitmap);
        // The pixels as Qt's own PNG reader sees them (alpha after rounding).
        const QImage reference = QImage::fromData(c.png).convertToFormat(QImage::Format_ARGB32);
        const QImage shown = bitmap.convertToFormat(QImage::Format_ARGB32);
        for (const QPoint p : {QPoint(0, 0), QPoint(100, 37), QPoint(255, 255)}) {
            EXPECT_NEAR(qRed(shown.pixel(p)), qRed(reference.pixel(p)), 1);
            EXPECT_NEAR(qGreen(shown.pixel(p)), qGreen(reference.pixel(p)), 1);
            EXPECT_EQ(qAlpha(shown.pixel(p)), qAlpha(reference.pixel(p)));
        }
    }
}

TEST_F(Storage, APreparedTileIsWrittenWhereTheTargetSaysAndOnlyCachedAfterwards)
{
    const TTileFileTarget target = storage.FileTarget();
    TPreparedTile prepared = PrepareTile(A, Png(A), {}, target);
    EXPECT_EQ(ReadFile(storage.TileFilePath(A)), Png(A)) << "written by the preparing thread";
    EXPECT_EQ(Cached(), 0u);
    auto ms = std::make_unique<QByteArray>(Png(A));
    storage.StorePreparedTile(A, ms, std::move(prepared));
    EXPECT_EQ(ms, nullptr);
    EXPECT_EQ(Cached(), 3u);
    ASSERT_TRUE(QFile::remove(storage.TileFilePath(A)));
    EXPECT_NE(storage.GetTile(A), nullptr) << "from memory";

    // A target that may not write leaves the disk alone; bytes that are no tile raise.
    TTileFileTarget readOnly = target;
    readOnly.Write = false;
    PrepareTile(B, Png(B), {}, readOnly);
    EXPECT_FALSE(QFile::exists(storage.TileFilePath(B)));
    EXPECT_THROW(PrepareTile(C, FakeTileServer::BombPng(), {}, target), ETileDecodeError);
    EXPECT_FALSE(QFile::exists(storage.TileFilePath(C)));
}

TEST_F(Storage, EvictedBitmapIsRebuiltFromTheLowerLevels)
{
    TTileStorage one(TCacheLimits{1, 1'000'000, 10, 1'000'000}, QStringLiteral("%d/%d/%d.png"));
    one.Options = std::uint8_t(TTileStorageOption::tsoNoFileCache);
    for (const TTile& t : {A, B}) {
        auto ms = std::make_unique<QByteArray>(Png(t));
        one.StoreTile(t, ms);
    }
    EXPECT_EQ(one.BmpCache().Find(A), nullptr);
    const QImage* a = one.GetTile(A);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(one.BmpCache().Find(A), a);
    EXPECT_EQ(one.BmpCache().Count(), 1u);

    // A budget too small for any bitmap still hands one out.
    TTileStorage none(TCacheLimits{0, 1'000'000, 10, 1'000'000}, QStringLiteral("%d/%d/%d.png"));
    none.Options = std::uint8_t(TTileStorageOption::tsoNoFileCache);
    auto ms = std::make_unique<QByteArray>(Png(C));
    none.StoreTile(C, ms);
    const QImage* c = none.GetTile(C);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), QSize(256, 256));
    EXPECT_EQ(none.BmpCache().Count(), 0u);
}

TEST_F(Storage, Options)
{
    WriteFile(storage.TileFilePath(A), Png(A));

    storage.SetOption(TTileStorageOption::tsoNoFileCache, true);
    EXPECT_EQ(storage.GetTile(A), nullptr);
    Store(B, Png(B));
    EXPECT_FALSE(QFile::exists(storage.TileFilePath(B)));
    EXPECT_NE(storage.GetTile(B), nullptr);

    storage.Options = std::uint8_t(TTileStorageOption::tsoReadOnlyFileCache);
    EXPECT_NE(storage.GetTile(A), nullptr);
    Store(C, Png(C));
    EXPECT_FALSE(QFile::exists(storage.TileFilePath(C)));

    storage.SetOption(TTileStorageOption::tsoReadOnlyFileCache, false);
    EXPECT_EQ(storage.Options, 0);
    Store(C, Png(C));
    EXPECT_TRUE(QFile::exists(storage.TileFilePath(C)));
}

TEST_F(Storage, EmptyOrDamagedFilesCountAsMissingAndGo)
{
    const QByteArray tile = Png(A);
    std::vector<QByteArray> contents = {QByteArray(), QByteArray("<html>Bad Gateway</html>"),
                                        tile.left(tile.size() - 40),
                                        // a tile followed by more than any tile can hold
                                        tile + QByteArray(MaxTileFileBytes, '\0')};
    for (const NoTile& c : NoTiles())
        contents.push_back(c.png); // left by an earlier version that took anything
    for (const QByteArray& content : contents) {
        WriteFile(storage.TileFilePath(A), content);
        WriteFile(storage.FreshnessFilePath(A), "ETag: \"1\"\n");
        EXPECT_EQ(storage.GetTile(A), nullptr) << content.size();
        EXPECT_FALSE(QFile::exists(storage.TileFilePath(A)));
        EXPECT_FALSE(QFile::exists(storage.FreshnessFilePath(A)));
        EXPECT_EQ(Cached(), 0u);
    }
    // Fetched again, it is stored and found as usual.
    Store(A, tile);
    EXPECT_NE(storage.GetTile(A), nullptr);
}

TEST_F(Storage, ReadOnlyFileCacheKeepsEvenDamagedFiles)
{
    storage.Options = std::uint8_t(TTileStorageOption::tsoReadOnlyFileCache);
    const QByteArray tile = Png(A);
    for (const QByteArray& content : {QByteArray(), tile.left(tile.size() - 40)}) {
        WriteFile(storage.TileFilePath(A), content);
        EXPECT_EQ(storage.GetTile(A), nullptr);
        EXPECT_TRUE(QFile::exists(storage.TileFilePath(A)));
        EXPECT_EQ(ReadFile(storage.TileFilePath(A)), content);
    }
}

TEST_F(Storage, BytesThatAreNoTileAreRefused)
{
    std::vector<NoTile> cases = NoTiles();
    cases.push_back({"error page", "<html><body>404 Not Found</body></html>"});
    for (const NoTile& c : cases) {
        auto ms = std::make_unique<QByteArray>(c.png);
        EXPECT_THROW(storage.StoreTile(A, ms), ETileDecodeError) << c.name;
        EXPECT_EQ(ms, nullptr);
        EXPECT_FALSE(QFile::exists(storage.TileFilePath(A))) << c.name;
        EXPECT_EQ(Cached(), 0u) << c.name;
    }
}

TEST_F(Storage, FreshnessIsKeptBesideTheTile)
{
    const TTileFreshness answer{"\"5-17-10\"", "Tue, 01 Dec 2026 10:00:00 GMT", 3600};
    auto ms = std::make_unique<QByteArray>(Png(A));
    storage.StoreTile(A, ms, answer);
    // With the tile file it belongs to: its length and CRC-32.
    const QByteArray tileLine = "Tile: " + QByteArray::number(Png(A).size()) + " " + Crc32(Png(A));
    EXPECT_EQ(ReadFile(storage.FreshnessFilePath(A)),
              "ETag: \"5-17-10\"\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\nMax-Age: 3600\n" +
                  tileLine + "\n");
    EXPECT_EQ(ReadFile(storage.TileFilePath(A)), Png(A)); // the tile file stays the bare PNG
    // Stored again without anything to keep: no side file left behind to mislead.
    Store(A, Png(A));
    EXPECT_FALSE(QFile::exists(storage.FreshnessFilePath(A)));
    // Nothing is written where files are not to be written.
    storage.SetOption(TTileStorageOption::tsoReadOnlyFileCache, true);
    auto again = std::make_unique<QByteArray>(Png(B));
    storage.StoreTile(B, again, answer);
    EXPECT_FALSE(QFile::exists(storage.FreshnessFilePath(B)));
}

TEST_F(Storage, AStaleTileIsDrawnAndDueForARefresh)
{
    const QString validators = "ETag: \"e1\"\nLast-Modified: Mon, 30 Nov 2026 08:00:00 GMT\n";
    const struct
    {
        const char* name;
        QByteArray side; // empty: no side file
        qint64 age;      // seconds
        bool due;
    } cases[] = {
        {"no headers, a day old", "", 24 * 3600, false},
        {"no headers, eight days old", "", 8 * 24 * 3600, true},
        {"max-age 60, two minutes old", (validators + "Max-Age: 60\n").toUtf8(), 120, true},
        {"max-age 600, two minutes old", (validators + "Max-Age: 600\n").toUtf8(), 120, false},
        {"max-age 30 days, eight days old", "Max-Age: 2592000\n", 8 * 24 * 3600, false},
        {"damaged side file, eight days old", "\x01\x02garbage", 8 * 24 * 3600, true},
    };
    for (const auto& c : cases) {
        storage.ClearCache();
        QFile::remove(storage.FreshnessFilePath(A));
        WriteFile(storage.TileFilePath(A), Png(A));
        if (!c.side.isEmpty())
            WriteFile(storage.FreshnessFilePath(A), c.side);
        SetAge(storage.TileFilePath(A), c.age);
        EXPECT_NE(storage.GetTile(A), nullptr) << c.name; // drawn at once, stale or not
        const TTileFreshness* due = storage.DueForRefresh(A);
        EXPECT_EQ(due != nullptr, c.due) << c.name;
        if (due && c.side.startsWith("ETag")) {
            EXPECT_EQ(due->ETag, QByteArray("\"e1\""));
            EXPECT_EQ(due->LastModified, QByteArray("Mon, 30 Nov 2026 08:00:00 GMT"));
        }
        EXPECT_EQ(storage.DueForRefresh(B), nullptr);
    }
}

TEST_F(Storage, ARenewedTileIsFreshAgainAndARefreshedOneReplacesTheOldCopy)
{
    WriteFile(storage.TileFilePath(A), Png(A));
    WriteFile(storage.FreshnessFilePath(A), "ETag: \"e1\"\nMax-Age: 60\n");
    SetAge(storage.TileFilePath(A), 3600);
    ASSERT_NE(storage.GetTile(A), nullptr);
    ASSERT_NE(storage.DueForRefresh(A), nullptr);
    // Asked for once until its answer comes, and again after a failed one.
    const TTileFreshness* asked = storage.TakeRefresh(A);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->ETag, QByteArray("\"e1\""));
    EXPECT_EQ(storage.TakeRefresh(A), nullptr);
    EXPECT_NE(storage.DueForRefresh(A), nullptr);
    storage.RefreshFailed(A);
    EXPECT_NE(storage.TakeRefresh(A), nullptr);

    // 304 with a longer max-age and no ETag: the age starts anew, the ETag stays.
    storage.RenewTile(A, TTileFreshness{{}, {}, 86400});
    EXPECT_EQ(storage.DueForRefresh(A), nullptr);
    EXPECT_LE(Age(storage.TileFilePath(A)), 5);
    EXPECT_TRUE(
        ReadFile(storage.FreshnessFilePath(A)).startsWith("ETag: \"e1\"\nMax-Age: 86400\nTile: "));
    EXPECT_EQ(ReadFile(storage.TileFilePath(A)), Png(A));
    storage.ClearCache();
    ASSERT_NE(storage.GetTile(A), nullptr);
    EXPECT_EQ(storage.DueForRefresh(A), nullptr);

    // New bytes for a tile in memory: the new picture is drawn, not the old one.
    SetAge(storage.TileFilePath(A), 90000);
    storage.ClearCache();
    ASSERT_NE(storage.GetTile(A), nullptr);
    ASSERT_NE(storage.DueForRefresh(A), nullptr);
    auto ms = std::make_unique<QByteArray>(Png(C));
    storage.StoreTile(A, ms, TTileFreshness{"\"e2\"", {}, {}});
    EXPECT_EQ(storage.DueForRefresh(A), nullptr);
    const QImage* drawn = storage.GetTile(A);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(*drawn, PngToBitmap(DecodePng(Png(C))));
    EXPECT_EQ(storage.BmpCache().Count(), 1u);
    EXPECT_EQ(storage.StmCache().Count(), 1u);

    // Read-only files: a 304 ends the refresh for this run but leaves the file as it was.
    storage.SetOption(TTileStorageOption::tsoReadOnlyFileCache, true);
    SetAge(storage.TileFilePath(A), 90000);
    storage.ClearCache();
    ASSERT_NE(storage.GetTile(A), nullptr);
    storage.RenewTile(A, TTileFreshness{"\"e3\"", {}, {}});
    EXPECT_EQ(storage.DueForRefresh(A), nullptr);
    EXPECT_GE(Age(storage.TileFilePath(A)), 89000);
    EXPECT_TRUE(ReadFile(storage.FreshnessFilePath(A)).startsWith("ETag: \"e2\"\nTile: "));
}

TEST_F(Storage, AnUnwritableFolderCostsTheFileNotTheTile)
{
    // The base folder is a plain file, so no tile folder can be made below it.
    const QString blocker = dir.path() + "/blocker";
    WriteFile(blocker, "x");
    storage.SetFileCacheBaseDir(blocker);
    Store(A, Png(A));
    EXPECT_EQ(Cached(), 3u);
    const QImage* drawn = storage.GetTile(A);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(*drawn, PngToBitmap(DecodePng(Png(A))));
    // Prepared on a download thread, the same.
    TPreparedTile prepared = PrepareTile(B, Png(B), {"\"b\"", {}, 60}, storage.FileTarget());
    EXPECT_FALSE(prepared.Bitmap.isNull());
}

TEST(TileStorageOnFullDisk, TheTileIsKeptInMemoryAndTheFileTriedAgainLater)
{
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        quendra::test::TSmallDisk disk("64k");
        if (!disk.Ok())
            GTEST_SKIP() << disk.Why().toStdString();
        TTileStorage storage{50'000'000, QStringLiteral("%d/%d/%d.png")};
        storage.SetFileCacheBaseDir(disk.Path());
        auto first = std::make_unique<QByteArray>(Png(A));
        storage.StoreTile(A, first, TTileFreshness{"\"old\"", {}, 60});
        const QByteArray before = ReadFile(storage.TileFilePath(A));
        ASSERT_EQ(before, Png(A));
        SetAge(storage.TileFilePath(A), 3600); // stale, so that its validators are asked for
        if (full)
            disk.Fill();
        else
            ASSERT_TRUE(disk.MakeReadOnly());

        // The same tile again, now rendered differently by the server, and a new one.
        const QByteArray changed = FakeTileServer::TilePng(5, 17, 10, false);
        auto again = std::make_unique<QByteArray>(changed);
        storage.StoreTile(A, again, TTileFreshness{"\"new\"", {}, 60});
        EXPECT_EQ(again, nullptr);
        auto other = std::make_unique<QByteArray>(Png(B));
        storage.StoreTile(B, other);
        for (const auto& [tile, png] : {std::pair{A, changed}, std::pair{B, Png(B)}}) {
            const QImage* drawn = storage.GetTile(tile);
            ASSERT_NE(drawn, nullptr);
            EXPECT_EQ(*drawn, PngToBitmap(DecodePng(png)));
        }
        // On disk the old tile with its own validators, nothing half-written beside it.
        EXPECT_EQ(ReadFile(storage.TileFilePath(A)), before);
        EXPECT_FALSE(QFile::exists(storage.TileFilePath(B)));
        EXPECT_EQ(QDir(QFileInfo(storage.TileFilePath(A)).path())
                      .entryList(QDir::Files | QDir::Hidden)
                      .size(),
                  2);
        storage.ClearCache();
        ASSERT_NE(storage.GetTile(A), nullptr);
        ASSERT_NE(storage.DueForRefresh(A), nullptr);
        EXPECT_EQ(storage.DueForRefresh(A)->ETag, "\"old\"");

        if (full) {
            // Room again: the next tile that comes is written.
            disk.Free();
            auto later = std::make_unique<QByteArray>(Png(B));
            storage.StoreTile(B, later);
            EXPECT_EQ(ReadFile(storage.TileFilePath(B)), Png(B));
        }
    }
}

TEST_F(Storage, AServersMaxAgeCountsForAYearAtMost)
{
    // As sent (beyond what milliseconds in 64 bits hold), and as a side file may say it.
    auto ms = std::make_unique<QByteArray>(Png(A));
    storage.StoreTile(A, ms, TTileFreshness{"\"a\"", {}, 9'300'000'000'000'000LL});
    EXPECT_TRUE(ReadFile(storage.FreshnessFilePath(A)).contains("\nMax-Age: 31536000\n"));
    const struct
    {
        const char* name;
        QByteArray side;
        qint64 age; // seconds
        bool due;
    } cases[] = {
        {"huge, two days old", "Max-Age: 9300000000000000\n", 2 * 86400, false},
        {"largest 64-bit, two days old", "Max-Age: 9223372036854775807\n", 2 * 86400, false},
        {"huge, a year and a day old", "Max-Age: 9300000000000000\n", 366 * 86400, true},
    };
    for (const auto& c : cases) {
        storage.ClearCache();
        WriteFile(storage.TileFilePath(B), Png(B));
        WriteFile(storage.FreshnessFilePath(B), c.side);
        SetAge(storage.TileFilePath(B), c.age);
        ASSERT_NE(storage.GetTile(B), nullptr) << c.name;
        EXPECT_EQ(storage.DueForRefresh(B) != nullptr, c.due) << c.name;
    }
}

TEST_F(Storage, ASideFileIsOnlyUsedWithTheTileItWasWrittenFor)
{
    // What a kill between the two writes leaves: the new tile beside the old tile's side file.
    auto ms = std::make_unique<QByteArray>(Png(A));
    storage.StoreTile(A, ms, TTileFreshness{"\"old\"", {}, 60});
    const QByteArray changed = FakeTileServer::TilePng(5, 17, 10, false);
    WriteFile(storage.TileFilePath(A), changed);
    SetAge(storage.TileFilePath(A), 8 * 86400);
    storage.ClearCache();
    ASSERT_NE(storage.GetTile(A), nullptr);
    // Stale by the default age, asked for without the old validators.
    ASSERT_NE(storage.DueForRefresh(A), nullptr);
    EXPECT_FALSE(storage.DueForRefresh(A)->HasValidator());
    // Nor does a 304 about the old tile renew the new one.
    RenewTileFiles(A, TTileFreshness{"\"old\"", {}, 60}, storage.FileTarget());
    EXPECT_GE(Age(storage.TileFilePath(A)), 8 * 86400 - 5);
    // A side file as earlier versions wrote it, without naming its tile, is taken as it is.
    WriteFile(storage.FreshnessFilePath(A), "ETag: \"legacy\"\n");
    storage.ClearCache();
    ASSERT_NE(storage.GetTile(A), nullptr);
    ASSERT_NE(storage.DueForRefresh(A), nullptr);
    EXPECT_EQ(storage.DueForRefresh(A)->ETag, "\"legacy\"");
}

TEST_F(Storage, ChangingTheBaseFolderEmptiesTheMemoryCaches)
{
    Store(A, Png(A));
    storage.SetFileCacheBaseDir(storage.FileCacheBaseDir()); // same value: kept
    EXPECT_EQ(storage.BmpCache().Count(), 1u);
    storage.SetFileCacheBaseDir(dir.path() + "/Map/Other");
    EXPECT_EQ(Cached(), 0u);
    EXPECT_EQ(storage.GetTile(A), nullptr); // the other provider's folder has no such file
    storage.SetFileCacheBaseDir(dir.path() + "/Map/OpenStreetMap");
    EXPECT_NE(storage.GetTile(A), nullptr); // the file stayed
    storage.ClearCache();
    EXPECT_EQ(Cached(), 0u);
    EXPECT_TRUE(QFile::exists(storage.TileFilePath(A)));
}

TEST_F(Storage, LoadTilesBringsAPaintsTilesInAsGetTileWould)
{
    // A paint's tiles from the file cache: good ones (one of them stale), a damaged file and a
    // missing one.
    std::vector<TTile> tiles;
    for (std::uint32_t x = 0; x < 6; ++x) {
        tiles.push_back(TTile{5, x, 3});
        WriteFile(storage.TileFilePath(tiles.back()), Png(tiles.back()));
    }
    const TTile stale = tiles[1];
    WriteFile(storage.FreshnessFilePath(stale), "ETag: \"s\"\nMax-Age: 60\n");
    SetAge(storage.TileFilePath(stale), 120);
    const TTile damaged{5, 7, 3}, missing{5, 8, 3};
    WriteFile(storage.TileFilePath(damaged), "no png at all");
    tiles.push_back(damaged);
    tiles.push_back(missing);

    storage.LoadTiles(tiles);

    // Every good tile is in memory now: drawn without its file, pixel for pixel, its bytes
    // counted as held.
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(QFile::remove(storage.TileFilePath(tiles[i])));
        ASSERT_NE(storage.BmpCache().Find(tiles[i]), nullptr);
        const QImage* bitmap = storage.GetTile(tiles[i]);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(*bitmap, QImage::fromData(Png(tiles[i])).convertToFormat(bitmap->format()));
        ASSERT_NE(storage.StmCache().Find(tiles[i]), nullptr);
        EXPECT_EQ(storage.StmCache().Find(tiles[i])->capacity(), Png(tiles[i]).size());
    }
    ASSERT_NE(storage.DueForRefresh(stale), nullptr);
    EXPECT_EQ(storage.DueForRefresh(stale)->ETag, "\"s\""); // the side file's validator
    EXPECT_EQ(storage.DueForRefresh(tiles[0]), nullptr);
    // The damaged file is left to GetTile, which drops it as ever.
    EXPECT_TRUE(QFile::exists(storage.TileFilePath(damaged)));
    EXPECT_EQ(storage.GetTile(damaged), nullptr);
    EXPECT_FALSE(QFile::exists(storage.TileFilePath(damaged)));
    EXPECT_EQ(storage.GetTile(missing), nullptr);
}

TEST_F(Storage, TilesWaitDecodedAndBitmapsStayOnlyWhileSomebodyShowsThem)
{
    // Brought in without bitmaps, as the tiles near the map's view are; downloaded ones too.
    for (const TTile& t : {A, B})
        WriteFile(storage.TileFilePath(t), Png(t));
    storage.LoadTiles({A}, false); // one alone as well
    storage.LoadTiles({B}, false);
    auto ms = std::make_unique<QByteArray>(Png(C));
    storage.StorePreparedTile(C, ms, PrepareTile(C, Png(C), {}, storage.FileTarget(), false));
    EXPECT_EQ(storage.BmpCache().Count(), 0u);
    for (const TTile& t : {A, B, C})
        EXPECT_TRUE(storage.InMemory(t));

    // Drawn, each gets its bitmap; the one a map slot still holds outlives the trim.
    const QImage shown = *storage.GetTile(A);
    ASSERT_NE(storage.GetTile(B), nullptr);
    EXPECT_EQ(shown, QImage::fromData(Png(A)).convertToFormat(shown.format()));
    storage.DropUnusedBitmaps();
    EXPECT_EQ(storage.BmpCache().Count(), 1u);
    EXPECT_NE(storage.BmpCache().Find(A), nullptr);

    // The decoded images the view has left behind go, and that of the tile shown as a bitmap;
    // their bytes stay and draw them again.
    const TTile otherZoom{6, 34, 20};
    WriteFile(storage.TileFilePath(otherZoom), Png(otherZoom));
    storage.LoadTiles({otherZoom}, false);
    storage.DropDecodedOutside(5, TRect{17 * 256, 0, 19 * 256, 256 * 32}); // A's and B's
    EXPECT_EQ(storage.PngCache().Count(), 1u);
    EXPECT_NE(storage.PngCache().Find(B), nullptr);
    for (const TTile& t : {A, C, otherZoom})
        ASSERT_TRUE(QFile::remove(storage.TileFilePath(t)));
    ASSERT_NE(storage.GetTile(C), nullptr) << "from its bytes";
    EXPECT_EQ(*storage.GetTile(C), QImage::fromData(Png(C)).convertToFormat(shown.format()));
}

TEST(TileStorageKilled, ATileIsNeverPairedWithTheValidatorsOfAnother)
{
    // A writer storing two versions of a tile in turn, each with its own ETag, killed at random
    // moments; a later run reads what is left. Whatever the moment, the validators it would
    // ask the server with are those of the bytes it has, or none.
    QTemporaryDir dir;
    const QString base = dir.path() + "/Map/OpenStreetMap";
    const QByteArray versions[2] = {FakeTileServer::TilePng(5, 17, 10, true),
                                    FakeTileServer::TilePng(5, 17, 10, false)};
    const QByteArray etags[2] = {"\"v0\"", "\"v1\""};
    std::mt19937 random(20261215);
    int paired = 0, mispaired = 0;
    for (int kill = 0; kill < 60; ++kill) {
        QDir(base).removeRecursively();
        const pid_t pid = ::fork();
        if (pid == 0) {
            TTileStorage writer{50'000'000, QStringLiteral("%d/%d/%d.png")};
            writer.SetFileCacheBaseDir(base);
            for (unsigned n = 0;; ++n) {
                auto ms = std::make_unique<QByteArray>(versions[n % 2]);
                writer.StoreTile(A, ms, TTileFreshness{etags[n % 2], {}, 60});
            }
        }
        ASSERT_GT(pid, 0);
        // Once the first tile is in place (each write waits for the disk), somewhere in the
        // next few writes.
        const QString tileFile = base + "/5/17/10.png";
        for (int wait = 0; wait < 5000 && !QFile::exists(tileFile); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        TTileStorage reader{50'000'000, QStringLiteral("%d/%d/%d.png")};
        reader.SetFileCacheBaseDir(base);
        const QByteArray bytes = ReadFile(reader.TileFilePath(A));
        if (bytes.isEmpty())
            continue;                         // killed before the first tile was in place
        SetAge(reader.TileFilePath(A), 3600); // due, so that its validators are asked for
        ASSERT_NE(reader.GetTile(A), nullptr);
        const TTileFreshness* due = reader.DueForRefresh(A);
        if (!due || due->ETag.isEmpty())
            continue;
        (due->ETag == etags[bytes == versions[1] ? 1 : 0] ? paired : mispaired)++;
    }
    EXPECT_EQ(mispaired, 0);
    EXPECT_GT(paired, 0); // the kills did leave validators to check
}
