// The tile pipeline on a bare map control, without a main window: what it fetches, keeps,
// draws and leaves alone.
#include "fakes/FakeTileServer.h"
#include "osm/MBTiles.h"
#include "osm/MapControl.h"
#include "osm/NetworkRequest.h"
#include "osm/TilePipeline.h"
#include "osm/TilesProviderOSM.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quendra;
using namespace quendra::osm;

namespace {

class TilePipelineControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterOSMTilesProvider();
        TOSMTilesProvider::SetTileURLTemplate(QString::fromStdString(Server.BaseUrl()) +
                                              "/{z}/{x}/{y}.png");
        Map = std::make_unique<TMapControl>();
        Map->resize(600, 500);
        Map->show();
    }

    void TearDown() override
    {
        Pipeline.reset();
        Map.reset();
        TOSMTilesProvider::SetTileURLTemplate(TOSMTilesProvider::DefaultTileURLPatt);
    }

    void StartOnline()
    {
        Pipeline = std::make_unique<TTilePipeline>(*Map, Dir.path());
        Pipeline->SelectProvider(TilesProviders().front(), QString());
        Map->SetZoom(1); // four tiles show the world
    }

    static bool RunUntil(const std::function<bool()>& Condition)
    {
        QDeadlineTimer deadline(5000);
        while (!Condition() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return Condition();
    }

    bool AllInMemory() const
    {
        for (std::uint32_t x = 0; x < 2; ++x)
            for (std::uint32_t y = 0; y < 2; ++y)
                if (!Pipeline->Storage().BmpCache().Find(TTile{1, x, y}))
                    return false;
        return true;
    }

    int TileFiles() const
    {
        int n = 0;
        for (QDirIterator it(Dir.path(), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++n;
        return n;
    }

    fakes::FakeTileServer Server;
    QTemporaryDir Dir;
    std::unique_ptr<TMapControl> Map;
    std::unique_ptr<TTilePipeline> Pipeline;
};

TEST_F(TilePipelineControllerTest, MissingTilesAreFetchedKeptOnDiskAndDrawnFromThereNextTime)
{
    StartOnline();
    ASSERT_TRUE(RunUntil([&] { return AllInMemory(); }));
    EXPECT_EQ(Server.RequestCount(), 4);
    // Written on the pool's threads into the server's own folder below the cache folder.
    ASSERT_TRUE(RunUntil([&] { return TileFiles() == 4; }));
    EXPECT_TRUE(QFile::exists(Pipeline->Storage().TileFilePath(TTile{1, 1, 0})));

    // A second run over the same folder asks the server for nothing.
    Pipeline.reset();
    Server.ResetCounts();
    StartOnline();
    Map->repaint();
    ASSERT_TRUE(RunUntil([&] { return AllInMemory(); }));
    EXPECT_EQ(Server.RequestCount(), 0);
}

TEST_F(TilePipelineControllerTest, WithoutSavingTheTilesAreDrawnButNoFileIsWritten)
{
    Pipeline = std::make_unique<TTilePipeline>(*Map, Dir.path());
    Pipeline->SetSaveFiles(false);
    Pipeline->SelectProvider(TilesProviders().front(), QString());
    Map->SetZoom(1);
    ASSERT_TRUE(RunUntil([&] { return AllInMemory(); }));
    QApplication::processEvents();
    EXPECT_EQ(TileFiles(), 0);
}

TEST_F(TilePipelineControllerTest, AFailedDownloadKeepsNothingAndIsAskedForAgainAtTheNextPaint)
{
    TOSMTilesProvider::SetTileURLTemplate(QString::fromStdString(Server.BaseUrl()) +
                                          "/missing/{z}/{x}/{y}.png");
    StartOnline();
    ASSERT_TRUE(RunUntil([&] { return Server.RequestCount() >= 4 && Pipeline->Queue()->QueuedCount() == 0 &&
                                Pipeline->Queue()->RunningThreadCount() == 0; }));
    const int first = Server.RequestCount();
    EXPECT_FALSE(Pipeline->Storage().BmpCache().Find(TTile{1, 0, 0}));
    Map->RefreshTile(0, 0);
    Map->repaint();
    EXPECT_TRUE(RunUntil([&] { return Server.RequestCount() > first; }));
    EXPECT_EQ(TileFiles(), 0);
}

TEST_F(TilePipelineControllerTest, AnArchiveShownAloneIsTheMapAndNothingIsFetched)
{
    const QString file = Dir.filePath("a.mbtiles");
    {
        TMBTilesWriter writer(file, "test");
        for (std::uint32_t x = 0; x < 2; ++x)
            for (std::uint32_t y = 0; y < 2; ++y)
                writer.WriteTile(TTile{1, x, y}, fakes::FakeTileServer::TilePng(1, x, y));
        writer.Finish("Test", "Testkarte", std::nullopt);
    }
    auto archive = std::make_shared<TMBTilesArchive>(file);
    StartOnline();
    ASSERT_TRUE(RunUntil([&] { return AllInMemory(); }));
    Server.ResetCounts();

    Pipeline->SetArchive(archive, true);
    Pipeline->ShowArchiveAlone(*archive);
    EXPECT_EQ(Pipeline->Queue(), nullptr);
    Pipeline->Storage().ClearCache();
    Map->SetZoom(2);
    Map->SetZoom(1);
    Map->repaint();
    ASSERT_TRUE(RunUntil([&] { return AllInMemory(); }));
    // Zoom 2 is not in the archive: its placeholders show, and still nothing is asked for.
    Map->SetZoom(2);
    Map->repaint();
    QApplication::processEvents();
    EXPECT_EQ(Server.RequestCount(), 0);
}

} // namespace
