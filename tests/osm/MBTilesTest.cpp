// Reading tile archives: archives are built here with SQLite directly, as other tools write
// them, so that the reader is checked against the format and not against our own writer.
#include "osm/MBTiles.h"
#include "osm/TileArchive.h"

#include "fakes/FakeTileServer.h"

#include "HostileJournal.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;

namespace {

class TArchiveFile
{
public:
    explicit TArchiveFile(const QString& path, bool tables = true) : FPath(path)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &FDb), SQLITE_OK);
        if (tables) {
            Exec("CREATE TABLE metadata (name TEXT, value TEXT)");
            Exec("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                 "tile_data BLOB)");
        }
    }
    ~TArchiveFile() { sqlite3_close(FDb); }

    void Exec(const char* sql)
    {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(FDb, sql, nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
    }
    void Meta(const char* name, const QString& value)
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(FDb, "INSERT INTO metadata VALUES (?1, ?2)", -1, &stmt, nullptr);
        const QByteArray v = value.toUtf8();
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    // tmsRow counts from the south, as the format does.
    void Tile(int zoom, int column, int tmsRow, const QByteArray& bytes)
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(FDb, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, zoom);
        sqlite3_bind_int(stmt, 2, column);
        sqlite3_bind_int(stmt, 3, tmsRow);
        sqlite3_bind_blob(stmt, 4, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    sqlite3* Db() const { return FDb; }

private:
    QString FPath;
    sqlite3* FDb = nullptr;
};

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, 90)) << format;
    return bytes;
}

QImage Filled(int size, QColor colour)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::string OpenError(const QString& path)
{
    try {
        TMBTilesArchive archive(path);
    } catch (const EMBTilesError& e) {
        return e.what();
    }
    return "opened";
}

class MBTilesTest : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir FDir;
};

TEST_F(MBTilesTest, RowsCountFromTheSouthInTheFileAndFromTheNorthOnTheMap)
{
    {
        TArchiveFile file(Path("a.mbtiles"));
        file.Meta("format", QStringLiteral("png"));
        // Zoom 2 has rows 0..3: the archive's row 0 is the map's southernmost row 3.
        file.Tile(2, 1, 0, FakeTileServer::TilePng(2, 1, 3));
        file.Tile(2, 1, 3, FakeTileServer::TilePng(2, 1, 0));
        file.Tile(0, 0, 0, FakeTileServer::TilePng(0, 0, 0));
    }
    TMBTilesArchive archive(Path("a.mbtiles"));
    EXPECT_EQ(archive.ReadTile(TTile{2, 1, 3}), FakeTileServer::TilePng(2, 1, 3));
    EXPECT_EQ(archive.ReadTile(TTile{2, 1, 0}), FakeTileServer::TilePng(2, 1, 0));
    EXPECT_EQ(archive.ReadTile(TTile{0, 0, 0}), FakeTileServer::TilePng(0, 0, 0));
    // Missing tiles, and tiles no map has.
    EXPECT_FALSE(archive.ReadTile(TTile{2, 1, 1}));
    EXPECT_FALSE(archive.ReadTile(TTile{2, 2, 3}));
    EXPECT_FALSE(archive.ReadTile(TTile{2, 4, 0}));
    EXPECT_FALSE(archive.ReadTile(TTile{2, 0, 7}));
    EXPECT_FALSE(LoadArchiveTile(archive, TTile{3, 0, 0}));
    // Without zoom rows the tiles themselves tell the range.
    EXPECT_EQ(archive.Metadata().MinZoom, 0);
    EXPECT_EQ(archive.Metadata().MaxZoom, 2);
}

TEST_F(MBTilesTest, MetadataGivesNameBoundsZoomsAndTheCopyrightLineAsText)
{
    {
        TArchiveFile file(Path("m.mbtiles"));
        file.Meta("name", QStringLiteral("Rhön"));
        file.Meta("format", QStringLiteral("jpg"));
        file.Meta("bounds", QStringLiteral("9.8,50.3,10.1,50.6"));
        file.Meta("minzoom", QStringLiteral("10"));
        file.Meta("maxzoom", QStringLiteral("16"));
        file.Meta("attribution", QStringLiteral("&copy; <a href=\"https://www.openstreetmap.org/"
                                                "copyright\">OpenStreetMap</a>\n contributors &amp; "
                                                "&#x4B;arten&#8201;"));
    }
    TMBTilesArchive archive(Path("m.mbtiles"));
    const TMBTilesMetadata& meta = archive.Metadata();
    EXPECT_EQ(meta.Name, QStringLiteral("Rhön"));
    EXPECT_EQ(meta.Format, QStringLiteral("jpg"));
    ASSERT_TRUE(meta.Bounds);
    EXPECT_DOUBLE_EQ((*meta.Bounds)[0], 9.8);
    EXPECT_DOUBLE_EQ((*meta.Bounds)[3], 50.6);
    EXPECT_EQ(meta.MinZoom, 10);
    EXPECT_EQ(meta.MaxZoom, 16);
    EXPECT_EQ(meta.Attribution, QStringLiteral("© OpenStreetMap contributors & Karten"));

    const TArchiveTilesProvider provider(archive);
    EXPECT_EQ(provider.TilesCopyright, QStringLiteral("© OpenStreetMap contributors & Karten"));
    EXPECT_EQ(provider.MinZoomLevel, 0);
    EXPECT_EQ(provider.MaxZoomLevel, 16);
    EXPECT_EQ(provider.GetTileURL(TTile{12, 1, 1}), QString());
    EXPECT_TRUE(provider.CacheFolderName().startsWith(QStringLiteral("Archiv-")));
}

TEST_F(MBTilesTest, RasterFormatsDecodeToMapTiles)
{
    struct Case
    {
        const char* format;
        int size;
    };
    for (const Case c : {Case{"png", 256}, Case{"jpg", 256}, Case{"webp", 256}, Case{"png", 512},
                         Case{"jpg", 512}}) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.size));
        const QColor colour(200, 40, 90);
        const TPreparedTile tile = DecodeArchiveTile(Encoded(Filled(c.size, colour), c.format));
        ASSERT_EQ(tile.Bitmap.size(), QSize(256, 256));
        const QColor got = tile.Bitmap.pixelColor(128, 128);
        // Lossy formats come close.
        EXPECT_NEAR(got.red(), 200, 6);
        EXPECT_NEAR(got.green(), 40, 6);
        EXPECT_NEAR(got.blue(), 90, 6);
    }
    // Too small, too large, not square, not a picture.
    for (const QByteArray& bytes :
         {Encoded(Filled(128, Qt::red), "png"), Encoded(Filled(2048, Qt::red), "jpg"),
          Encoded(QImage(256, 100, QImage::Format_RGB32), "webp"), QByteArray("<html>")}) {
        EXPECT_THROW(DecodeArchiveTile(bytes), ETileDecodeError);
    }
}

TEST_F(MBTilesTest, AnArchiveWithoutFormatRowIsKnownByItsTiles)
{
    {
        TArchiveFile file(Path("w.mbtiles"));
        file.Tile(1, 0, 0, Encoded(Filled(256, Qt::green), "webp"));
    }
    TMBTilesArchive archive(Path("w.mbtiles"));
    EXPECT_EQ(archive.Metadata().Format, QStringLiteral("webp"));
    ASSERT_TRUE(LoadArchiveTile(archive, TTile{1, 0, 1}));
}

TEST_F(MBTilesTest, VectorDamagedAndForeignFilesGiveAGermanMessage)
{
    {
        TArchiveFile vector(Path("v.mbtiles"));
        vector.Meta("format", QStringLiteral("pbf"));
        TArchiveFile unknown(Path("u.mbtiles"));
        unknown.Meta("format", QStringLiteral("tiff"));
        TArchiveFile gzip(Path("g.mbtiles"));
        gzip.Tile(0, 0, 0, QByteArray("\x1f\x8b\x08\x00", 4));
        TArchiveFile other(Path("other.db"), false);
        other.Exec("CREATE TABLE logbook (call TEXT)");
    }
    QFile text(Path("text.mbtiles"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();

    EXPECT_NE(OpenError(Path("v.mbtiles")).find("Vektorkacheln (pbf)"), std::string::npos);
    EXPECT_NE(OpenError(Path("g.mbtiles")).find("Vektorkacheln"), std::string::npos);
    EXPECT_NE(OpenError(Path("u.mbtiles")).find("unbekanntes Kachelformat („tiff“)"),
              std::string::npos);
    EXPECT_NE(OpenError(Path("text.mbtiles")).find("kein Kartenarchiv (MBTiles) oder sie ist "
                                                   "beschädigt"),
              std::string::npos);
    EXPECT_NE(OpenError(Path("other.db")).find("ihr fehlen die Tabellen"), std::string::npos);
    EXPECT_NE(OpenError(Path("none.mbtiles")).find("lässt sich nicht öffnen"), std::string::npos);
    EXPECT_NE(OpenError(FDir.path()).find("lässt sich nicht öffnen"), std::string::npos);
}

TEST_F(MBTilesTest, DamagedPagesMakeTilesMissingNeverACrash)
{
    {
        TArchiveFile file(Path("d.mbtiles"));
        file.Meta("format", QStringLiteral("png"));
        file.Exec("BEGIN");
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 16; ++y)
                file.Tile(6, x, y, FakeTileServer::OsmLikePng(6, x, 63 - y));
        file.Exec("COMMIT");
    }
    // Overwrite the middle of the file: pages of tiles and of the table's tree.
    QFile file(Path("d.mbtiles"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    file.seek(size / 3);
    file.write(QByteArray(int(size / 3), '\x5a'));
    file.close();

    std::optional<TMBTilesArchive> archive;
    try {
        archive.emplace(Path("d.mbtiles"));
    } catch (const EMBTilesError& e) {
        EXPECT_NE(std::string(e.what()).find("beschädigt"), std::string::npos) << e.what();
        return;
    }
    int read = 0, missing = 0;
    for (std::uint32_t x = 0; x < 64; ++x)
        for (std::uint32_t y = 48; y < 64; ++y)
            (LoadArchiveTile(*archive, TTile{6, x, y}) ? read : missing)++;
    EXPECT_GT(read, 0);
    EXPECT_GT(missing, 0);
    // A read that meets a damaged page says so in German.
    bool reported = false;
    for (std::uint32_t x = 0; x < 64 && !reported; ++x)
        for (std::uint32_t y = 48; y < 64 && !reported; ++y)
            try {
                archive->ReadTile(TTile{6, x, y});
            } catch (const EMBTilesError& e) {
                reported = std::string(e.what()).find("Kartenarchiv") != std::string::npos ||
                           std::string(e.what()).find("beschädigt") != std::string::npos;
            }
    EXPECT_TRUE(reported);
}

// An archive handed over with a hot journal beside it that names another file as its
// super-journal: a playback would delete that file. Opening and reading play nothing back,
// whether the name is absolute or relative to the folder the program runs in.
TEST_F(MBTilesTest, AJournalBesideAnArchiveIsNeverPlayedBack)
{
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative name" : "absolute name");
        const QString archive = Path(relative ? "r.mbtiles" : "a.mbtiles");
        {
            TArchiveFile file(archive);
            file.Meta("format", QStringLiteral("png"));
            file.Tile(0, 0, 0, FakeTileServer::TilePng(0, 0, 0));
        }
        QFile victim(Path("logbuch.csv"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("Datum;Zeit;Rufzeichen\n");
        victim.close();
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FDir.path()));
        ASSERT_TRUE(quendra::test::WriteHostileJournal(
            archive, relative ? QByteArray("logbuch.csv") : QFile::encodeName(victim.fileName())));
        const QByteArray journal = [&] {
            QFile f(archive + "-journal");
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        {
            const TMBTilesArchive opened(archive);
            EXPECT_EQ(opened.ReadTile(TTile{0, 0, 0}), FakeTileServer::TilePng(0, 0, 0));
            EXPECT_TRUE(LoadArchiveTile(opened, TTile{0, 0, 0}));
        }
        QDir::setCurrent(previous);
        EXPECT_TRUE(victim.exists());
        QFile after(archive + "-journal");
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), journal); // not played back, not rewritten, not deleted
    }
}

// An archive another tool keeps in WAL mode reads from the file alone; a WAL beside it is not
// looked at, nor is the shared-memory file made that a reader of the WAL would need.
TEST_F(MBTilesTest, AnArchiveInWalModeIsReadWithoutItsWal)
{
    {
        TArchiveFile file(Path("w.mbtiles"));
        file.Exec("PRAGMA journal_mode = WAL");
        file.Meta("format", QStringLiteral("png"));
        file.Tile(0, 0, 0, FakeTileServer::TilePng(0, 0, 0));
        file.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        file.Exec("PRAGMA wal_autocheckpoint = 0");
        file.Tile(1, 0, 0, FakeTileServer::TilePng(1, 0, 1)); // only in the WAL
        QFile::copy(Path("w.mbtiles-wal"), Path("kept-wal"));
    }
    // The writer closed and cleaned up; a WAL as it left it when killed is put back.
    QFile::remove(Path("w.mbtiles-wal"));
    ASSERT_TRUE(QFile::copy(Path("kept-wal"), Path("w.mbtiles-wal")));
    QFile::remove(Path("w.mbtiles-shm"));
    const QByteArray wal = [&] {
        QFile f(Path("w.mbtiles-wal"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const TMBTilesArchive archive(Path("w.mbtiles"));
    EXPECT_EQ(archive.ReadTile(TTile{0, 0, 0}), FakeTileServer::TilePng(0, 0, 0));
    EXPECT_FALSE(QFile::exists(Path("w.mbtiles-shm")));
    QFile after(Path("w.mbtiles-wal"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), wal);
}

// Another program in the middle of writing, or killed there: the reader neither waits for it nor
// finishes its work; it reads the file as it is, and what is not whole shows as missing.
TEST_F(MBTilesTest, AWriteAnotherProgramLeftUnfinishedIsLeftAsItIs)
{
    {
        TArchiveFile file(Path("h.mbtiles"));
        file.Meta("format", QStringLiteral("png"));
        file.Tile(0, 0, 0, FakeTileServer::TilePng(0, 0, 0));
        for (int x = 0; x < 4; ++x)
            file.Tile(2, x, 0, FakeTileServer::TilePng(2, x, 3));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only SQLite in here: the child of a threaded process must not touch much else.
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(Path("h.mbtiles")).constData(), &db);
        sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "UPDATE tiles SET tile_data = zeroblob(3000)", nullptr, nullptr, nullptr);
        for (int i = 0; i < 300; ++i)
            sqlite3_exec(db, "INSERT INTO tiles VALUES (9, 1, 1, zeroblob(5000))", nullptr,
                         nullptr, nullptr);
        _exit(0); // as killed: no commit, no rollback, the journal stays
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(QFile::exists(Path("h.mbtiles-journal")));
    const qint64 journalSize = QFileInfo(Path("h.mbtiles-journal")).size();

    const auto start = std::chrono::steady_clock::now();
    try {
        const TMBTilesArchive archive(Path("h.mbtiles"));
        for (int x = 0; x < 4; ++x) {
            const auto tile = LoadArchiveTile(archive, TTile{2, std::uint32_t(x), 0});
            (void)tile; // a tile or nothing, never garbage drawn nor a crash
        }
    } catch (const EMBTilesError& e) {
        EXPECT_NE(std::string(e.what()).find("Kartenarchiv"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(QFileInfo(Path("h.mbtiles-journal")).size(), journalSize);
}

TEST(PlainAttribution, TagsGoEntitiesAreReadOnceWhereTheyStand)
{
    const std::pair<QString, QString> cases[] = {
        {"&copy; <a href=\"x\">OSM</a> &amp; Co", "© OSM & Co"},
        {"&#x4B;&#X4b;&#75;&#8201;x", "KKK x"},
        {"&amp;#65; &amp;lt;", "&#65; &lt;"}, // what an entity gives is not read again
        {"R&D &unknown; & &;", "R&D &unknown; & &;"},
        {"&#0;&#xD800;&#1114112;a", "a"}, // no character: dropped
        {"&#1234567890123;b", "&#1234567890123;b"},
        {"&lt;b&gt;fett&lt;/b&gt;", "<b>fett</b>"},
    };
    for (const auto& [value, plain] : cases)
        EXPECT_EQ(PlainAttribution(value), plain) << value.toStdString();
    const QString many = PlainAttribution(QStringLiteral("&#65;").repeated(200'000));
    EXPECT_EQ(many.size(), 200'000);
    EXPECT_EQ(many.count(u'A'), 200'000);
}

// A metadata table made to stall or fill the reader: an attribution of 200,000 entities opens at
// once with its line bounded, and so does a table of a million rows.
TEST_F(MBTilesTest, MetadataFromElsewhereIsBounded)
{
    {
        TArchiveFile file(Path("b.mbtiles"));
        file.Meta("format", QStringLiteral("png"));
        file.Meta("attribution", QStringLiteral("&#65;").repeated(200'000));
        file.Meta("name", QStringLiteral("x").repeated(1'000'000));
        file.Exec("BEGIN");
        file.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                  "INSERT INTO metadata SELECT 'k' || i, 'v' FROM n");
        file.Exec("COMMIT");
    }
    const TMBTilesArchive archive(Path("b.mbtiles"));
    const TMBTilesMetadata& meta = archive.Metadata();
    EXPECT_EQ(meta.Format, QStringLiteral("png"));
    EXPECT_LE(meta.All.size(), 1000u);
    for (const auto& [name, value] : meta.All)
        EXPECT_LE(value.toUtf8().size(), 64 * 1024) << name.toStdString();
    EXPECT_LE(meta.Attribution.size(), 1000);
    EXPECT_TRUE(meta.Attribution.startsWith(QStringLiteral("AAAA")));
    EXPECT_EQ(meta.Attribution.count(u'A'), meta.Attribution.size());
}

TEST_F(MBTilesTest, ManyThreadsReadAtOnce)
{
    {
        TArchiveFile file(Path("t.mbtiles"));
        file.Meta("format", QStringLiteral("png"));
        file.Exec("BEGIN");
        for (int x = 0; x < 32; ++x)
            for (int y = 0; y < 32; ++y)
                file.Tile(5, x, y, FakeTileServer::OsmLikePng(5, x, 31 - y));
        file.Exec("COMMIT");
    }
    const TMBTilesArchive archive(Path("t.mbtiles"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::uint32_t x = (i * 7 + t) % 32, y = (i * 13 + t * 3) % 32;
                if (archive.ReadTile(TTile{5, x, y}) != FakeTileServer::OsmLikePng(5, x, y))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // The tiles of one paint together, in order.
    std::vector<TTile> tiles{{5, 1, 1}, {5, 2, 1}, {6, 0, 0}, {5, 3, 1}};
    const auto loaded = LoadArchiveTiles(archive, tiles);
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_TRUE(loaded[0] && loaded[1] && !loaded[2] && loaded[3]);
}

} // namespace
