#include "FaultInjection.h"
#include "RecordingDialogs.h"
#include "TestFiles.h"
#include "app/MainUnit.h"
#include "fakes/FakeTileServer.h"
#include "fakes/GoawayTileServer.h"
#include "osm/MapControl.h"
#include "osm/TileStorage.h"
#include "osm/TilesProvider.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using namespace quendra;

namespace {

class TilePipelineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    // The tile template of a folder of the server ("/missing" answers 404).
    QString Template(const QString& TilePath) const
    {
        return QString::fromStdString(Server.BaseUrl()) + TilePath + "/{z}/{x}/{y}.png";
    }

    // TilePath: the server's folder the tiles are asked from. Home: "long lat" of the home
    // station; without one the map stays at zoom 1, where four tiles show the world.
    void Start(const QString& TilePath = QString(), const QString& Home = QString())
    {
        FTilePath = TilePath;
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        QString home;
        if (!Home.isEmpty())
            home = QStringLiteral("<MainForm><hqth_long_edit.Text>%1</hqth_long_edit.Text>"
                                  "<hqth_lat_edit.Text>%2</hqth_lat_edit.Text></MainForm>")
                       .arg(Home.section(u' ', 0, 0), Home.section(u' ', 1, 1));
        settings.write(QStringLiteral("<Configuration>%1<Services><TileUrlTemplate>%2"
                                      "</TileUrlTemplate></Services></Configuration>")
                           .arg(home, Template(TilePath))
                           .toUtf8());
        settings.close();
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->resize(900, 700);
        Form->show();
        QCoreApplication::processEvents();
    }

    osm::TMapControl& Map() { return *Form->findChild<osm::TMapControl*>("mMap"); }

    // Lets the window run until the condition holds or five seconds have passed.
    bool RunUntil(const std::function<bool()>& condition)
    {
        QDeadlineTimer deadline(5000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    // Requests for tiles of zoom 1, the zoom the window starts with.
    int ZoomOneRequests(const std::string& folder = "") const
    {
        int n = 0;
        for (const std::string& path : Server.Paths())
            n += path.rfind(folder + "/1/", 0) == 0;
        return n;
    }

    // The cache folder of the tiles of a server folder.
    QString CacheDir(const QString& TilePath) const
    {
        return Dir.filePath("Map/" + osm::TileCacheFolderName(Template(TilePath)));
    }
    QString TileFile(int z, int x, int y) const
    {
        return CacheDir(FTilePath) + QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y);
    }
    // Puts the four tiles of zoom 1 into the file cache, as an earlier run left them, with the
    // given file time (none: now).
    void CacheZoomOneTiles(const QDateTime& time = QDateTime())
    {
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) {
                QDir().mkpath(QFileInfo(TileFile(1, x, y)).absolutePath());
                QFile f(TileFile(1, x, y));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(fakes::FakeTileServer::TilePng(1, x, y));
                f.flush(); // a write after the time would set it anew
                if (time.isValid()) {
                    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
                }
            }
    }
    // Every file below Map/.
    QStringList CacheFiles() const
    {
        QStringList files;
        for (QDirIterator it(Dir.filePath("Map"), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            files << it.next();
        return files;
    }
    void Settle(int ms)
    {
        for (QDeadlineTimer settle(ms); !settle.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QString FTilePath;

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    fakes::FakeTileServer Server;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(TilePipelineTest, MissingTilesAreFetchedStoredAndDrawn)
{
    // Slow enough that every paint before the answers finds its tile on the way.
    Server.SetLatencyMs(200);
    Start();
    EXPECT_EQ(Map().Zoom(), 1);
    EXPECT_EQ(Map().MaxZoom(), 19); // the provider's range
    EXPECT_EQ(Form->Tiles().FileCacheBaseDir(), CacheDir(QString()));

    // All four tiles of zoom 1 are visible; each arrives without any user action.
    ASSERT_TRUE(RunUntil([&] {
        return QFile::exists(TileFile(1, 0, 0)) && QFile::exists(TileFile(1, 1, 1)) &&
               Form->Tiles().BmpCache().Find(osm::TTile{1, 1, 1}) != nullptr;
    }));
    QFile file(TileFile(1, 1, 0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fakes::FakeTileServer::TilePng(1, 1, 0));
    // Painted many times while on their way, each tile was asked for once.
    Map().viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(ZoomOneRequests(), 4);

    // The tile now in the cache image is the downloaded one, not a placeholder.
    const QImage expected =
        osm::PngToBitmap(osm::DecodePng(fakes::FakeTileServer::TilePng(1, 0, 0)));
    const QPoint inCache = Map().MapToView(QPoint(10, 10));
    const QImage shown = Map().viewport()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(inCache), expected.pixelColor(10, 10));
}

TEST_F(TilePipelineTest, AStartAsksOnlyForTheViewAtHomeAndItsSurroundings)
{
    Start(QString(), QStringLiteral("13.4 52.5"));
    ASSERT_TRUE(RunUntil([&] { return Map().Zoom() == 13; }));
    const osm::TRect cache = Map().CacheImageRect();
    // The cache image around home fills up: every one of its tiles, and nothing else of zoom 13
    // (the corner of the map the zoom passes on its way home was never shown).
    const int tiles = (cache.Right - cache.Left) / 256 * ((cache.Bottom - cache.Top) / 256);
    ASSERT_TRUE(RunUntil([&] { return int(Form->Tiles().StmCache().Count()) >= tiles; }));
    Settle(200);
    int atHome = 0;
    for (const std::string& path : Server.Paths()) {
        unsigned z = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(path.c_str(), "/%u/%u/%u.png", &z, &x, &y), 3) << path;
        if (z != 13)
            continue;
        EXPECT_GE(int(x) * 256, cache.Left) << path;
        EXPECT_LT(int(x) * 256, cache.Right) << path;
        EXPECT_GE(int(y) * 256, cache.Top) << path;
        EXPECT_LT(int(y) * 256, cache.Bottom) << path;
        ++atHome;
    }
    EXPECT_EQ(atHome, tiles) << "each tile once";
    // What the window shows is the downloaded tiles.
    const QPoint centre = Map().viewport()->rect().center() + QPoint(0, 60);
    const QPoint mapPt = Map().ViewToMap(centre);
    const QImage expected = osm::PngToBitmap(osm::DecodePng(
        fakes::FakeTileServer::TilePng(13, unsigned(mapPt.x() / 256), unsigned(mapPt.y() / 256))));
    EXPECT_EQ(Map().viewport()->grab().toImage().pixelColor(centre),
              expected.pixelColor(mapPt.x() % 256, mapPt.y() % 256));
}

TEST_F(TilePipelineTest, VisibleMapIsSavedAsABitmap)
{
    Start();
    ASSERT_TRUE(RunUntil([&] { return Form->Tiles().BmpCache().Count() >= 4; }));
    Dialogs.Log->SaveFileName = Dir.filePath("karte.bmp");
    Form->findChild<QPushButton*>("Button1")->click();
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1); // only the missing home station at start
    QImage saved;
    ASSERT_TRUE(saved.load(Dir.filePath("karte.bmp"), "BMP"));
    const osm::TRect view = Map().ViewRect();
    EXPECT_EQ(saved.size(), QSize(view.Right - view.Left, view.Bottom - view.Top));

    // Over an earlier picture on a full disk: the error is shown and the old picture stays.
    test::TSmallDisk disk("64k");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString old = disk.FilePath("karte.bmp");
    test::WriteAll(old, "an earlier picture");
    disk.Fill();
    Dialogs.Log->SaveFileName = old;
    Form->findChild<QPushButton*>("Button1")->click();
    ASSERT_EQ(Dialogs.Log->Errors.size(), 2);
    EXPECT_TRUE(Dialogs.Log->Errors[1].contains(QStringLiteral("kann nicht geschrieben werden")))
        << Dialogs.Log->Errors[1].toStdString();
    EXPECT_EQ(test::ReadAll(old), "an earlier picture");
}

TEST_F(TilePipelineTest, CachedFilesAreDrawnWithoutDownload)
{
    ASSERT_NO_FATAL_FAILURE(CacheZoomOneTiles());
    Start();
    Map().viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_NE(Form->Tiles().BmpCache().Find(osm::TTile{1, 0, 1}), nullptr);
    EXPECT_EQ(ZoomOneRequests(), 0);
}

TEST_F(TilePipelineTest, CacheCheckBoxesSetTheStorageOptions)
{
    Start();
    auto* useFiles = Form->findChild<QCheckBox*>("chbCacheUseFiles");
    auto* saveFiles = Form->findChild<QCheckBox*>("chbCacheSaveFiles");
    EXPECT_EQ(Form->Tiles().Options, 0);
    saveFiles->click();
    EXPECT_TRUE(Form->Tiles().HasOption(osm::TTileStorageOption::tsoReadOnlyFileCache));
    useFiles->click();
    EXPECT_TRUE(Form->Tiles().HasOption(osm::TTileStorageOption::tsoNoFileCache));
    saveFiles->click();
    useFiles->click();
    EXPECT_EQ(Form->Tiles().Options, 0);
}

TEST_F(TilePipelineTest, WhatTheCheckBoxSaysWhenATileArrivesDecidesWhetherItsFileIsWritten)
{
    Server.SetLatencyMs(300); // the box changes while the tiles are on their way
    Start();
    auto* saveFiles = Form->findChild<QCheckBox*>("chbCacheSaveFiles");
    saveFiles->click();
    ASSERT_TRUE(RunUntil([&] { return Form->Tiles().BmpCache().Count() >= 4; }));
    EXPECT_TRUE(CacheFiles().isEmpty()) << "shown, kept in memory, not written";

    saveFiles->click();
    Map().SetZoom(2);
    ASSERT_TRUE(RunUntil([&] { return QFile::exists(TileFile(2, 0, 0)); }));
    EXPECT_EQ(test::ReadAll(TileFile(2, 0, 0)), fakes::FakeTileServer::TilePng(2, 0, 0));
}

TEST_F(TilePipelineTest, ClosingWhileTilesAreOnTheirWay)
{
    Server.DripMs = 200; // keeps every transfer going well past the no-progress rule
    // Slow answers, a server dripping a tile and one stalling halfway.
    for (const QString folder : {"", "/drip", "/stall"}) {
        Server.SetLatencyMs(folder.isEmpty() ? 300 : 0);
        Server.ResetCounts();
        Start(folder);
        const auto errors = Dialogs.Log->Errors.size(); // the missing home station
        ASSERT_TRUE(RunUntil([&] { return Server.RequestCount() > 0; }));
        ASSERT_TRUE(Form->close());
        const auto start = std::chrono::steady_clock::now();
        Form.reset(); // running downloads are cancelled; their tiles are dropped
        // Without the cancel, a dripping server holds the window for the transfer limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
            << folder.toStdString();
        EXPECT_EQ(Dialogs.Log->Errors.size(), errors);
        EXPECT_TRUE(CacheFiles().isEmpty() || folder.isEmpty())
            << CacheFiles().join(" ").toStdString();
    }
}

TEST_F(TilePipelineTest, FailedDownloadsShowNothingAndAreAskedForAgain)
{
    // Error pages, error tiles with a picture, pictures of another size, decompression bombs.
    for (const QString folder : {"/missing", "/errorpng", "/wrongsize", "/bomb"}) {
        Server.ResetCounts();
        Start(folder);
        const auto errors = Dialogs.Log->Errors.size(); // the missing home station
        const std::string path = folder.toStdString();
        ASSERT_TRUE(RunUntil([&] { return ZoomOneRequests(path) >= 4; })) << path;
        // Let every failure come back before the map is painted anew.
        Settle(500);
        const int first = ZoomOneRequests(path);
        // Zooming away and back paints the slots anew.
        Map().SetZoom(2);
        Map().SetZoom(1);
        QCoreApplication::processEvents();
        ASSERT_TRUE(RunUntil([&] { return ZoomOneRequests(path) > first; })) << path;

        EXPECT_EQ(Dialogs.Log->Errors.size(), errors);
        EXPECT_TRUE(Dialogs.Log->Messages.isEmpty());
        EXPECT_EQ(Form->Tiles().BmpCache().Count(), 0u) << path;
        EXPECT_EQ(Form->Tiles().PngCache().Count(), 0u) << path;
        EXPECT_TRUE(CacheFiles().isEmpty()) << CacheFiles().join(" ").toStdString();
        Form.reset();
    }
}

// A tile server over HTTP/2 that ends every connection with GOAWAY after four requests, as a
// server at its request limit does: the view at home fills without the map being moved.
TEST_F(TilePipelineTest, AServerEndingEachConnectionWithGoawayStillFillsTheView)
{
    fakes::GoawayTileServer server(4);
    QFile settings(Dir.filePath("settings.xml"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("<Configuration><MainForm><hqth_long_edit.Text>13.4"
                                  "</hqth_long_edit.Text><hqth_lat_edit.Text>52.5"
                                  "</hqth_lat_edit.Text></MainForm><Services><TileUrlTemplate>%1"
                                  "/{z}/{x}/{y}.png</TileUrlTemplate><TileCaFile>%2</TileCaFile>"
                                  "</Services></Configuration>")
                       .arg(QString::fromStdString(server.BaseUrl()), server.CaFile())
                       .toUtf8());
    settings.close();
    Form = std::make_unique<TMainForm>(Dir.path());
    Form->resize(900, 700);
    Form->show();
    ASSERT_TRUE(RunUntil([&] { return Map().Zoom() == 13; }));
    // The cache image: the view and its margin, every tile of it fetched at the start.
    const osm::TRect view = Map().CacheImageRect();
    std::vector<osm::TTile> visible;
    for (int y = view.Top / 256; y * 256 < view.Bottom; ++y)
        for (int x = view.Left / 256; x * 256 < view.Right; ++x)
            visible.push_back(osm::TTile{13, std::uint32_t(x), std::uint32_t(y)});
    const auto drawn = [&] {
        return std::count_if(visible.begin(), visible.end(), [&](const osm::TTile& tile) {
            return Form->Tiles().BmpCache().Find(tile) != nullptr ||
                   Form->Tiles().StmCache().Find(tile) != nullptr;
        });
    };
    RunUntil([&] { return drawn() == std::ptrdiff_t(visible.size()); });
    std::printf("[ figure   ] tiles of the cache image there: %td of %zu (%.0f %%), %d connections\n",
                drawn(), visible.size(), 100.0 * double(drawn()) / double(visible.size()),
                server.Connections());
    EXPECT_EQ(drawn(), std::ptrdiff_t(visible.size()));
}

TEST_F(TilePipelineTest, TwoTileServersTwoCacheFolders)
{
    Start();
    ASSERT_TRUE(RunUntil([&] { return QFile::exists(TileFile(1, 1, 1)); }));
    const QString first = TileFile(1, 1, 1);
    Form.reset();
    Start(QStringLiteral("/rgb")); // the same server, other tiles
    EXPECT_NE(Form->Tiles().FileCacheBaseDir(), CacheDir(QString()));
    ASSERT_TRUE(RunUntil([&] { return QFile::exists(TileFile(1, 1, 1)); }));
    QFile rgb(TileFile(1, 1, 1));
    ASSERT_TRUE(rgb.open(QIODevice::ReadOnly));
    EXPECT_EQ(rgb.readAll(), fakes::FakeTileServer::TilePng(1, 1, 1, false));
    QFile kept(first); // the first server's tiles stay where they were
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), fakes::FakeTileServer::TilePng(1, 1, 1));
}

TEST_F(TilePipelineTest, StaleTilesAreDrawnAndRevalidated)
{
    // Four cached tiles eight days old, with the ETags the server still has.
    FTilePath = QStringLiteral("/cache");
    const QDateTime old = QDateTime::currentDateTime().addDays(-8);
    ASSERT_NO_FATAL_FAILURE(CacheZoomOneTiles(old));
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
            QFile side(TileFile(1, x, y) + ".meta");
            ASSERT_TRUE(side.open(QIODevice::WriteOnly));
            side.write(QStringLiteral("ETag: \"1-%1-%2-v1\"\n").arg(x).arg(y).toUtf8());
        }
    Server.CacheMaxAge = 86400;
    Start(FTilePath);
    Map().viewport()->repaint();
    // Drawn at once from the files, before any answer.
    EXPECT_NE(Form->Tiles().BmpCache().Find(osm::TTile{1, 0, 1}), nullptr);
    ASSERT_TRUE(RunUntil([&] { return Server.NotModifiedCount() >= 4; }));
    ASSERT_TRUE(
        RunUntil([&] { return QFileInfo(TileFile(1, 1, 1)).lastModified() > old.addDays(7); }));
    EXPECT_EQ(Server.LastHeader("If-None-Match").rfind("\"1-", 0), 0u);
    EXPECT_EQ(ZoomOneRequests("/cache"), 4); // no tile was downloaded again
    // The side file follows its tile's new time (both on the download thread).
    const auto side = [&] {
        QFile file(TileFile(1, 1, 1) + ".meta");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(RunUntil([&] {
        return side().startsWith(QByteArray("ETag: \"1-1-1-v1\"\nLast-Modified: ") +
                                 fakes::FakeTileServer::LastModified + "\nMax-Age: 86400\nTile: ");
    })) << side().toStdString();

    // Renewed, they are not asked for again when drawn anew from their files. (Zooming away and
    // back draws every slot anew.)
    Settle(200);
    Form->Tiles().ClearCache();
    Map().SetZoom(2);
    Map().SetZoom(1);
    Settle(300);
    EXPECT_EQ(ZoomOneRequests("/cache"), 4);

    // A tile that changed on the server comes back whole and replaces the old one.
    QFile::remove(TileFile(1, 0, 0) + ".meta");
    QFile stale(TileFile(1, 0, 0));
    ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stale.setFileTime(old, QFileDevice::FileModificationTime));
    stale.close();
    Server.CacheVersion = 2;
    Form->Tiles().ClearCache();
    Map().SetZoom(2);
    Map().SetZoom(1);
    ASSERT_TRUE(RunUntil([&] { return QFile::exists(TileFile(1, 0, 0) + ".meta"); }));
    QFile renewed(TileFile(1, 0, 0) + ".meta");
    ASSERT_TRUE(renewed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(renewed.readAll().startsWith("ETag: \"1-0-0-v2\""));
    EXPECT_FALSE(Server.LastHadHeader("If-None-Match"));
}

TEST_F(TilePipelineTest, AHugeMaxAgeKeepsTilesFreshForAYear)
{
    // Beyond what a signed count of milliseconds holds; servers have sent such values.
    Server.CacheMaxAge = 9'300'000'000'000'000LL;
    Start(QStringLiteral("/cache"));
    ASSERT_TRUE(RunUntil([&] { return ZoomOneRequests("/cache") >= 4; }));
    ASSERT_TRUE(RunUntil([&] { return QFile::exists(TileFile(1, 1, 1) + ".meta"); }));
    Settle(300);
    // Drawn anew from their files, they are fresh: nobody asks for them again.
    Form->Tiles().ClearCache();
    Map().SetZoom(2);
    Map().SetZoom(1);
    Settle(300);
    EXPECT_NE(Form->Tiles().BmpCache().Find(osm::TTile{1, 1, 1}), nullptr);
    EXPECT_EQ(Form->Tiles().DueForRefresh(osm::TTile{1, 1, 1}), nullptr);
    EXPECT_EQ(ZoomOneRequests("/cache"), 4);
    // What is kept is a year, not the server's figure.
    QFile side(TileFile(1, 1, 1) + ".meta");
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    EXPECT_TRUE(side.readAll().contains("Max-Age: 31536000\n"));
}
