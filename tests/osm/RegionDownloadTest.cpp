// Saving a region and the file cache into archives: through the real download engine against
// the fake tile server, with cancels, resumes, a full disk and kill -9 of a downloading process.
#include "osm/MBTiles.h"
#include "osm/RegionDownload.h"
#include "osm/TileArchive.h"

#include "fakes/FakeTileServer.h"

#include "FaultInjection.h"
#include "HostileJournal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <thread>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;

namespace {

// Central Germany at zooms 3 to 9: 77 tiles, enough to cancel or kill in the middle.
const TRegion kRegion{TGeoRect{TGeoPoint{8.0, 52.0}, TGeoPoint{12.0, 49.0}}, 3, 9};

QString Template(const FakeTileServer& server)
{
    return QString::fromStdString(server.BaseUrl()) + QStringLiteral("/osm/{z}/{x}/{y}.png");
}

TArchiveProgress RunToEnd(TArchiveJob& job)
{
    job.Start();
    job.Wait();
    return job.Progress();
}

// Every tile of the region that the archive holds must be the whole tile the server sent.
std::size_t CheckWholeTiles(const QString& file, const TRegion& region)
{
    const TMBTilesArchive archive(file);
    std::size_t present = 0;
    for (const TTile& tile : RegionTiles(region)) {
        const std::optional<QByteArray> bytes = archive.ReadTile(tile);
        if (!bytes)
            continue;
        ++present;
        EXPECT_EQ(*bytes, FakeTileServer::OsmLikePng(tile.Zoom, tile.ParameterX, tile.ParameterY))
            << int(tile.Zoom) << "/" << tile.ParameterX << "/" << tile.ParameterY;
    }
    return present;
}

class RegionDownloadTest : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir FDir;
    FakeTileServer FServer;
};

TEST(RegionTiles, CoverTheAreaAtEveryZoom)
{
    const TRegion world{TGeoRect{TGeoPoint{-180, 85}, TGeoPoint{180, -85}}, 0, 2};
    EXPECT_EQ(RegionTileCount(world), 1u + 4u + 16u);
    EXPECT_EQ(RegionTiles(world).size(), 21u);
    // A point is one tile at each zoom; the corners given either way round.
    const TRegion point{TGeoRect{TGeoPoint{10, 50}, TGeoPoint{10, 50}}, 10, 14};
    EXPECT_EQ(RegionTileCount(point), 5u);
    const TRegion flipped{TGeoRect{TGeoPoint{12, 49}, TGeoPoint{8, 52}}, 3, 9};
    EXPECT_EQ(RegionTiles(flipped).size(), RegionTiles(kRegion).size());
    // 8..12 E, 49..52 N at zoom 7: columns 66..68, rows 42..43.
    std::size_t atSeven = 0;
    for (const TTile& tile : RegionTiles(kRegion))
        if (tile.Zoom == 7) {
            ++atSeven;
            EXPECT_TRUE(tile.ParameterX >= 66 && tile.ParameterX <= 68);
            EXPECT_TRUE(tile.ParameterY >= 42 && tile.ParameterY <= 43);
        }
    EXPECT_EQ(atSeven, 6u);
}

TEST(RegionTiles, TheLimitsFitWhatTheyAreMadeFor)
{
    // About 20 x 20 km around a summit up to zoom 16, and 100 x 100 km up to zoom 15.
    const TRegion summit{TGeoRect{TGeoPoint{9.85, 50.59}, TGeoPoint{10.13, 50.41}}, 8, 16};
    const TRegion holiday{TGeoRect{TGeoPoint{9.3, 50.95}, TGeoPoint{10.7, 50.05}}, 8, 15};
    EXPECT_LT(RegionTileCount(summit), WarnRegionTiles);
    EXPECT_GT(RegionTileCount(holiday), WarnRegionTiles);
    EXPECT_LT(RegionTileCount(holiday), MaxRegionTiles);
}

TEST(BulkDownload, TheDefaultServerIsRefusedOthersAreNot)
{
    for (const char* refused :
         {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", "http://tile.openstreetmap.org/{z}/{x}/{y}.png",
          "https://{a|b|c}.tile.openstreetmap.org/{z}/{x}/{y}.png",
          "https://{a-c}.tile.openstreetmap.org/{z}/{x}/{y}.png",
          "https://TILE.OpenStreetMap.org./{z}/{x}/{y}.png", "https://tile.osm.org/{z}/{x}/{y}.png",
          "https://user@tile.openstreetmap.org:443/{z}/{x}/{y}.png"}) {
        SCOPED_TRACE(refused);
        try {
            CheckBulkDownloadAllowed(QString::fromLatin1(refused));
            ADD_FAILURE() << "not refused";
        } catch (const ERegionRefused& e) {
            EXPECT_NE(std::string(e.what()).find("Nutzungsrichtlinien (OSMF Tile Usage Policy)"),
                      std::string::npos);
        }
    }
    for (const char* allowed :
         {"https://tile.openstreetmap.de/{z}/{x}/{y}.png", "http://127.0.0.1:8080/{z}/{x}/{y}.png",
          "https://tile.openstreetmap.org.example.com/{z}/{x}/{y}.png",
          "https://example.com/tile.openstreetmap.org/{z}/{x}/{y}.png"}) {
        SCOPED_TRACE(allowed);
        EXPECT_NO_THROW(CheckBulkDownloadAllowed(QString::fromLatin1(allowed)));
    }
}

TEST_F(RegionDownloadTest, RefusedRegionsFetchNothing)
{
    EXPECT_THROW(TRegionDownload(Path("r.mbtiles"), kRegion,
                                 QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"),
                                 QString()),
                 ERegionRefused);
    const TRegion huge{TGeoRect{TGeoPoint{5, 55}, TGeoPoint{15, 47}}, 5, 14};
    try {
        TRegionDownload job(Path("r.mbtiles"), huge, Template(FServer), QString());
        ADD_FAILURE() << "not refused";
    } catch (const ERegionRefused& e) {
        EXPECT_NE(std::string(e.what()).find("mehr als 50.000 Kacheln"), std::string::npos) << e.what();
    }
    EXPECT_EQ(FServer.RequestCount(), 0);
    EXPECT_FALSE(QFile::exists(Path("r.mbtiles")));
}

TEST_F(RegionDownloadTest, FetchesTheRegionIntoAnArchiveTheMapCanShow)
{
    TRegionDownload job(Path("r.mbtiles"), kRegion, Template(FServer),
                        QStringLiteral("(c) OpenStreetMap contributors"));
    const TArchiveProgress progress = RunToEnd(job);
    const std::size_t total = RegionTiles(kRegion).size();
    EXPECT_TRUE(progress.Error.isEmpty()) << progress.Error.toStdString();
    EXPECT_TRUE(progress.Finished);
    EXPECT_EQ(progress.Total, total);
    EXPECT_EQ(progress.Done, total);
    EXPECT_EQ(progress.Failed, 0u);
    EXPECT_EQ(FServer.RequestCount(), int(total));
    // The program's agent, as the map's own requests.
    EXPECT_EQ(FServer.LastHeader("user-agent"), "ZEZAdu.WinInet.Agent");
    EXPECT_EQ(CheckWholeTiles(Path("r.mbtiles"), kRegion), total);

    const TMBTilesArchive archive(Path("r.mbtiles"));
    EXPECT_EQ(archive.Metadata().Format, QStringLiteral("png"));
    EXPECT_EQ(archive.Metadata().MinZoom, 3);
    EXPECT_EQ(archive.Metadata().MaxZoom, 9);
    EXPECT_EQ(archive.Metadata().Attribution, QStringLiteral("(c) OpenStreetMap contributors"));
    ASSERT_TRUE(archive.Metadata().Bounds);
    EXPECT_NEAR((*archive.Metadata().Bounds)[0], 8.0, 1e-6);
    EXPECT_NEAR((*archive.Metadata().Bounds)[3], 52.0, 1e-6);
    EXPECT_TRUE(LoadArchiveTile(archive, TTile{7, 67, 43}));

    // Run again: everything is there, nothing is fetched.
    FServer.ResetCounts();
    TRegionDownload again(Path("r.mbtiles"), kRegion, Template(FServer), QString());
    EXPECT_EQ(RunToEnd(again).Done, total);
    EXPECT_EQ(FServer.RequestCount(), 0);
}

TEST_F(RegionDownloadTest, ACancelledDownloadResumesWithTheTilesStillMissing)
{
    FServer.SetLatencyMs(40);
    std::size_t kept = 0;
    {
        TRegionDownload job(Path("c.mbtiles"), kRegion, Template(FServer), QString());
        job.Start();
        while (job.Progress().Done < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        job.Cancel();
        job.Wait();
        const TArchiveProgress progress = job.Progress();
        EXPECT_TRUE(progress.Cancelled);
        EXPECT_TRUE(progress.Error.isEmpty());
        EXPECT_LT(progress.Done, progress.Total);
        kept = CheckWholeTiles(Path("c.mbtiles"), kRegion);
        EXPECT_EQ(kept, progress.Done);
    }
    FServer.SetLatencyMs(0);
    FServer.ResetCounts();
    TRegionDownload resumed(Path("c.mbtiles"), kRegion, Template(FServer), QString());
    const TArchiveProgress progress = RunToEnd(resumed);
    const std::size_t total = RegionTiles(kRegion).size();
    EXPECT_EQ(progress.Done, total);
    EXPECT_EQ(std::size_t(FServer.RequestCount()), total - kept);
    EXPECT_EQ(CheckWholeTiles(Path("c.mbtiles"), kRegion), total);
}

TEST_F(RegionDownloadTest, WhatIsNoTileIsNotKept)
{
    // An error page with status 404, and a 503 that carries a real tile.
    for (const char* path : {"/missing/{z}/{x}/{y}.png", "/errorpng/{z}/{x}/{y}.png",
                             "/wrongsize/{z}/{x}/{y}.png"}) {
        SCOPED_TRACE(path);
        const QString file = FDir.filePath(QString::fromLatin1(path).mid(1, 4) + ".mbtiles");
        TRegionDownload job(file, kRegion,
                            QString::fromStdString(FServer.BaseUrl()) + QString::fromLatin1(path),
                            QString());
        const TArchiveProgress progress = RunToEnd(job);
        EXPECT_TRUE(progress.Error.isEmpty());
        EXPECT_EQ(progress.Done, 0u);
        EXPECT_EQ(progress.Failed, progress.Total);
        EXPECT_EQ(CheckWholeTiles(file, kRegion), 0u);
    }
}

TEST_F(RegionDownloadTest, ArchivesOfOtherServersAndOtherFilesAreNotTouched)
{
    TRegionDownload first(Path("s.mbtiles"), kRegion, Template(FServer), QString());
    RunToEnd(first);
    const QByteArray before = [&] {
        QFile f(Path("s.mbtiles"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    TRegionDownload other(Path("s.mbtiles"), kRegion,
                          QString::fromStdString(FServer.BaseUrl()) + QStringLiteral("/rgb/{z}/{x}/{y}.png"),
                          QString());
    const TArchiveProgress progress = RunToEnd(other);
    EXPECT_NE(progress.Error.toStdString().find("eines anderen Kartenservers"), std::string::npos)
        << progress.Error.toStdString();
    QFile after(Path("s.mbtiles"));
    after.open(QIODevice::ReadOnly);
    EXPECT_EQ(after.readAll(), before);

    QFile text(Path("notes.mbtiles"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("73 de DL1ABC\n");
    text.close();
    TRegionDownload notes(Path("notes.mbtiles"), kRegion, Template(FServer), QString());
    EXPECT_FALSE(RunToEnd(notes).Error.isEmpty());
    text.open(QIODevice::ReadOnly);
    EXPECT_EQ(text.readAll(), QByteArray("73 de DL1ABC\n"));
}

// A hot journal naming another file beside the file chosen for a region: whether the file is
// another program's archive or one of ours, the journal is never played back (which would delete
// the file it names); the download is refused with the reason and fetches nothing.
TEST_F(RegionDownloadTest, AJournalHandedOverBesideTheFileIsNeverPlayedBack)
{
    {
        TRegionDownload ours(Path("ours.mbtiles"), kRegion, Template(FServer), QString());
        ASSERT_TRUE(RunToEnd(ours).Error.isEmpty());
    }
    {
        TMBTilesWriter other(Path("other.mbtiles"), QStringLiteral("somebody"));
        other.WriteTile(TTile{3, 4, 2}, FakeTileServer::OsmLikePng(3, 4, 2));
    }
    QFile victim(Path("omdata.dat"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("DL1ABC");
    victim.close();
    for (const char* name : {"ours.mbtiles", "other.mbtiles"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(quendra::test::WriteHostileJournal(Path(name), QFile::encodeName(victim.fileName())));
        FServer.ResetCounts();
        TRegionDownload job(Path(name), kRegion, Template(FServer), QString());
        const QString error = RunToEnd(job).Error;
        EXPECT_TRUE(error.contains(QStringLiteral("nicht selbst geschrieben")) ||
                    error.contains(QStringLiteral("eines anderen Kartenservers")))
            << error.toStdString();
        EXPECT_TRUE(victim.exists());
        EXPECT_TRUE(QFile::exists(Path(name) + "-journal"));
        EXPECT_EQ(FServer.RequestCount(), 0);
    }
    // A WAL beside an archive of ours is not ours either.
    QFile::remove(Path("ours.mbtiles-journal"));
    QFile wal(Path("ours.mbtiles-wal"));
    ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.write(QByteArray(4096, '\x37'));
    wal.close();
    TRegionDownload job(Path("ours.mbtiles"), kRegion, Template(FServer), QString());
    EXPECT_TRUE(RunToEnd(job).Error.contains(QStringLiteral("ours.mbtiles-wal")));
}

TEST_F(RegionDownloadTest, AFullDiskEndsTheDownloadWithItsTilesKept)
{
    quendra::test::TSmallDisk disk("1m");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const TRegion bigger{kRegion.Area, 3, 10}; // 259 tiles of 5-8 KB
    TRegionDownload job(disk.FilePath(QStringLiteral("full.mbtiles")), bigger, Template(FServer),
                        QString());
    const TArchiveProgress progress = RunToEnd(job);
    EXPECT_NE(progress.Error.toStdString().find("Datenträger ist voll"), std::string::npos)
        << progress.Error.toStdString();
    EXPECT_LT(progress.Done, progress.Total);
    const std::size_t kept = CheckWholeTiles(disk.FilePath(QStringLiteral("full.mbtiles")), bigger);
    EXPECT_GT(kept, 0u);
}

// kill -9 of a process in the middle of a download, at several moments: the archive opens and
// holds whole tiles only, and a new start fetches exactly the rest.
TEST_F(RegionDownloadTest, AKilledDownloadLeavesAValidArchiveAndResumes)
{
    FServer.SetLatencyMs(5);
    const std::size_t total = RegionTiles(kRegion).size();
    int round = 0;
    for (int killAfter : {1, 25, 60}) {
        SCOPED_TRACE(killAfter);
        const QString file = Path("k") + QString::number(round++) + QStringLiteral(".mbtiles");
        FServer.ResetCounts();
        QProcess helper;
        helper.start(QStringLiteral(QUENDRA_REGION_HELPER),
                     {file, Template(FServer), QStringLiteral("8"), QStringLiteral("52"),
                      QStringLiteral("12"), QStringLiteral("49"), QStringLiteral("3"),
                      QStringLiteral("9")});
        ASSERT_TRUE(helper.waitForStarted());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (FServer.RequestCount() < killAfter && std::chrono::steady_clock::now() < deadline &&
               helper.state() == QProcess::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(helper.state(), QProcess::Running) << "finished before the kill";
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished();

        const std::size_t kept = QFile::exists(file) ? CheckWholeTiles(file, kRegion) : 0;
        EXPECT_LT(kept, total);
        FServer.ResetCounts();
        FServer.SetLatencyMs(0);
        TRegionDownload resumed(file, kRegion, Template(FServer), QString());
        EXPECT_TRUE(RunToEnd(resumed).Error.isEmpty());
        EXPECT_EQ(std::size_t(FServer.RequestCount()), total - kept);
        EXPECT_EQ(CheckWholeTiles(file, kRegion), total);
        FServer.SetLatencyMs(5);
    }
}

TEST_F(RegionDownloadTest, TheFileCacheBecomesAnArchiveOfItsTiles)
{
    const QString cache = Path("cache");
    const std::vector<TTile> tiles{{12, 2170, 1390}, {12, 2171, 1390}, {13, 4341, 2781}};
    for (const TTile& tile : tiles) {
        const QString dir = QStringLiteral("%1/%2/%3").arg(cache).arg(tile.Zoom).arg(tile.ParameterX);
        QDir().mkpath(dir);
        QFile f(QStringLiteral("%1/%2.png").arg(dir).arg(tile.ParameterY));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FakeTileServer::OsmLikePng(tile.Zoom, tile.ParameterX, tile.ParameterY));
    }
    // What else may lie there is left out: an error page, side files, a stray name.
    QFile page(cache + QStringLiteral("/12/2170/1391.png"));
    page.open(QIODevice::WriteOnly);
    page.write("<html>busy</html>");
    page.close();
    QFile meta(cache + QStringLiteral("/12/2170/1390.meta"));
    meta.open(QIODevice::WriteOnly);
    meta.close();

    TCacheExport job(Path("e.mbtiles"), cache, QStringLiteral("OpenStreetMap"),
                     QStringLiteral("(c) OpenStreetMap contributors"));
    const TArchiveProgress progress = RunToEnd(job);
    EXPECT_TRUE(progress.Error.isEmpty()) << progress.Error.toStdString();
    EXPECT_EQ(progress.Total, 4u);
    EXPECT_EQ(progress.Done, 3u);
    EXPECT_EQ(progress.Failed, 1u);
    const TMBTilesArchive archive(Path("e.mbtiles"));
    for (const TTile& tile : tiles)
        EXPECT_EQ(archive.ReadTile(tile),
                  FakeTileServer::OsmLikePng(tile.Zoom, tile.ParameterX, tile.ParameterY));
    EXPECT_FALSE(archive.ReadTile(TTile{12, 2170, 1391}));
    EXPECT_EQ(archive.Metadata().MinZoom, 12);
    EXPECT_EQ(archive.Metadata().MaxZoom, 13);
    ASSERT_TRUE(archive.Metadata().Bounds);
    const auto expected = TileBounds(TTile{12, 2170, 1390});
    EXPECT_NEAR((*archive.Metadata().Bounds)[0], expected[0], 1e-6);
    EXPECT_NEAR((*archive.Metadata().Bounds)[3], expected[3], 1e-6);
}

} // namespace
