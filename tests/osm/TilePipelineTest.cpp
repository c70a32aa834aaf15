// The tile pipeline on a bare map control, without a main window: what it fetches, keeps,
// draws and leaves alone.
#include "fakes/FakeTileServer.h"
#include "osm/MBTiles.h"
#include "osm/MapControl.h"
#include "osm/NetworkRequest.h"
#include "osm/PixelMemory.h"
#include "osm/TilePipeline.h"
#include "osm/TilesProviderOSM.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

// The map over a file cache holding zoom 3 and 4 (16 x 16 tiles), as after an earlier session:
// everything is drawn from disk, nothing fetched, so what memory holds depends on the view only.
class TilePipelineMemoryTest : public TilePipelineControllerTest
{
protected:
    void SetUp() override
    {
        TilePipelineControllerTest::SetUp();
        Pipeline = std::make_unique<TTilePipeline>(*Map, Dir.path());
        Pipeline->SelectProvider(TilesProviders().front(), QString());
        for (unsigned z = 3; z <= 4; ++z)
            for (unsigned x = 0; x < (1u << z); ++x)
                for (unsigned y = 0; y < (1u << z); ++y) {
                    const QString path = Storage().TileFilePath(TTile{TMapZoomLevel(z), x, y});
                    QDir().mkpath(QFileInfo(path).path());
                    QFile file(path);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write(fakes::FakeTileServer::TilePng(z, x, y));
                }
        Map->SetZoom(4);
        Map->ScrollMapTo(700, 900);
        Settle();
        Server.ResetCounts();
    }

    const TTileStorage& Storage() const { return Pipeline->Storage(); }

    // Painted, then the idle work done (the tiles near the view named once each, after which
    // nothing is left to do for the idle round).
    void Settle()
    {
        Map->repaint();
        ASSERT_TRUE(RunUntil([&] { return NearInMemory(); }));
        QApplication::processEvents();
    }

    // The tiles (column, row at zoom 4) of the view grown by Margin pixels on each side.
    std::vector<TTile> TilesAround(int Margin) const
    {
        const TRect view = Map->ViewRect();
        std::vector<TTile> tiles;
        for (int x = std::max(0, view.Left - Margin) / 256;
             x <= std::min(15, (view.Right - 1 + Margin) / 256); ++x)
            for (int y = std::max(0, view.Top - Margin) / 256;
                 y <= std::min(15, (view.Bottom - 1 + Margin) / 256); ++y)
                tiles.push_back(TTile{4, std::uint32_t(x), std::uint32_t(y)});
        return tiles;
    }

    bool NearInMemory() const
    {
        for (const TTile& tile : TilesAround(256))
            if (!Storage().InMemory(tile))
                return false;
        return true;
    }

    // The colour the downloaded tile has at a view pixel.
    QColor TilePixelAt(const QPoint& ViewPt) const
    {
        const QPoint m = Map->ViewToMap(ViewPt);
        const QImage tile = PngToBitmap(DecodePng(fakes::FakeTileServer::TilePng(
            4, unsigned(m.x() / 256), unsigned(m.y() / 256))));
        return tile.pixelColor(m.x() % 256, m.y() % 256);
    }
};

TEST_F(TilePipelineMemoryTest, ASettledViewHoldsBitmapsOfItsOwnTilesAndDecodedOnesAroundIt)
{
    const std::size_t view = TilesAround(0).size();
    const std::size_t near = TilesAround(256).size();
    ASSERT_LT(near, 40u) << "far less than the cache image's 100 slots";
    // A shown tile as its bitmap only, the tiles around it decoded only.
    EXPECT_EQ(Storage().BmpCache().Count(), view);
    for (const TTile& tile : TilesAround(0)) {
        EXPECT_TRUE(Storage().BmpCache().Find(tile)) << tile.ParameterX << "," << tile.ParameterY;
        EXPECT_FALSE(Storage().PngCache().Find(tile)) << tile.ParameterX << "," << tile.ParameterY;
    }
    EXPECT_EQ(Storage().PngCache().Count(), near - view);
    // The pixels of all of them and nothing more: no slot holds pixels of its own, no bitmap
    // is kept for a slot out of sight.
    EXPECT_EQ(PooledBytesInUse(), view * BitmapTileBytes + (near - view) * 256 * 256);
    EXPECT_EQ(Server.RequestCount(), 0);
}

TEST_F(TilePipelineMemoryTest, AScrollShowsTheTilesWaitingDecodedAtOnce)
{
    const TRect view = Map->ViewRect();
    const TTile next{4, std::uint32_t(view.Right / 256 + 1), std::uint32_t(view.Top / 256)};
    ASSERT_TRUE(Storage().PngCache().Find(next));
    ASSERT_FALSE(Storage().BmpCache().Find(next));
    // The column beyond the view's right edge comes into sight at this paint.
    Map->ScrollMapBy(300, 0);
    Map->repaint();
    const QImage shot = Map->viewport()->grab().toImage();
    const QPoint inNext = Map->MapToView(QPoint(int(next.ParameterX) * 256 + 10, view.Top + 10));
    ASSERT_TRUE(Map->viewport()->rect().contains(inNext));
    EXPECT_EQ(shot.pixelColor(inNext), TilePixelAt(inNext)) << "the tile, not a placeholder";
    EXPECT_TRUE(Storage().BmpCache().Find(next));
}

TEST_F(TilePipelineMemoryTest, MemoryStaysFlatOverTheSamePanAndAZoomLetsTheOldLevelGo)
{
    const auto pass = [&] {
        for (int i = 0; i < 6; ++i) {
            Map->ScrollMapBy(230, 170);
            ASSERT_NO_FATAL_FAILURE(Settle());
        }
        for (int i = 0; i < 6; ++i) {
            Map->ScrollMapBy(-230, -170);
            ASSERT_NO_FATAL_FAILURE(Settle());
        }
    };
    ASSERT_NO_FATAL_FAILURE(pass());
    const std::size_t first = PooledBytesInUse();
    EXPECT_EQ(Storage().BmpCache().Count(), TilesAround(0).size());
    EXPECT_EQ(Storage().PngCache().Count(), TilesAround(256).size() - TilesAround(0).size())
        << "what the view left behind keeps its bytes only";
    EXPECT_GT(Storage().StmCache().Count(), TilesAround(256).size());
    ASSERT_NO_FATAL_FAILURE(pass());
    EXPECT_EQ(PooledBytesInUse(), first);
    EXPECT_EQ(Storage().BmpCache().Count(), TilesAround(0).size());

    // Out to zoom 3: the bitmaps of zoom 4 are given back before those of zoom 3 are made.
    const TRect view = Map->ViewRect();
    Map->SetZoom(3, QPoint((view.Left + view.Right) / 2, (view.Top + view.Bottom) / 2));
    Map->repaint();
    std::size_t zoom4 = 0;
    for (std::uint32_t x = 0; x < 16; ++x)
        for (std::uint32_t y = 0; y < 16; ++y)
            zoom4 += Storage().BmpCache().Find(TTile{4, x, y}) ? 1 : 0;
    EXPECT_EQ(zoom4, 0u);
    EXPECT_EQ(Server.RequestCount(), 0);
}

} // namespace
