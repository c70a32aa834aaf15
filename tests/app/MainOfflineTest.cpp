// The offline maps' controller on a bare map and tile pipeline, without the main window: the
// archive of the settings, shown alone or under the online server, and what is kept of it.
#include "RecordingDialogs.h"
#include "app/MainOffline.h"
#include "fakes/FakeTileServer.h"
#include "lookup/ServiceSettings.h"
#include "osm/MBTiles.h"
#include "osm/MapControl.h"
#include "osm/TileArchive.h"
#include "osm/TilePipeline.h"
#include "osm/TilesProviderOSM.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

// SetUp builds the map, the tile pipeline and a small archive, but no controller. A test first
// writes the settings it needs and then calls Start, because Start already loads them.
class MainOfflineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osm::RegisterOSMTilesProvider();
        // The loopback address keeps tile requests on this machine, away from any public tile
        // server.
        Services.TileUrlTemplate = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
        Map = new osm::TMapControl(&Window);
        Map->resize(400, 300);
        Tiles = std::make_unique<osm::TTilePipeline>(*Map, Dir.filePath("Map"));
        ArchiveFile = Dir.filePath("region.mbtiles");
        // One tile at zoom 3 and one at zoom 5: the higher one is the 5 that a test later expects
        // from MaxZoom.
        osm::TMBTilesWriter writer(ArchiveFile, "test");
        writer.WriteTile(osm::TTile{3, 4, 2}, fakes::FakeTileServer::TilePng(3, 4, 2));
        writer.WriteTile(osm::TTile{5, 17, 10}, fakes::FakeTileServer::TilePng(5, 17, 10));
        writer.Finish("Region", "Testkarte", std::nullopt);
    }

    // The controller was given the pipeline and the map, and the pipeline the map, so they go in
    // reverse order while Window still holds the map.
    void TearDown() override
    {
        Offline.reset();
        Tiles.reset();
    }

    // May run again within a test after Offline.reset(). OnlineShown keeps counting across runs,
    // and the earlier controls stay children of Window.
    void Start()
    {
        Offline = std::make_unique<TMainOffline>(Window, *Map, *Tiles, Settings, Services,
                                                 Dir.filePath("Map"), LeftMode,
                                                 [this] { ++OnlineShown; });
        Offline->ArchiveFileLabel = new QLabel(&Window);
        Offline->ArchiveAlone = new QRadioButton(&Window);
        Offline->ArchiveUnder = new QRadioButton(&Window);
        Offline->ArchiveChoose = new QPushButton(&Window);
        Offline->ArchiveRemove = new QPushButton(&Window);
        // Comes last, since loading already fills the label and sets the buttons assigned above.
        Offline->LoadSettings();
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    QWidget Window;
    osm::TMapControl* Map = nullptr;
    std::unique_ptr<osm::TTilePipeline> Tiles;
    // Dir must stay declared above this member, whose initializer asks it for the path.
    TXmlFileStorage Settings{Dir.filePath("settings.xml")};
    TServiceSettings Services = TServiceSettings::Defaults();
    osm::TMapMouseMode LeftMode = osm::TMapMouseMode::mmDragging;
    int OnlineShown = 0;
    QString ArchiveFile;
    std::unique_ptr<TMainOffline> Offline;
};

TEST_F(MainOfflineTest, WithoutAnArchiveTheOnlineServerIsTheMap)
{
    Start();
    EXPECT_EQ(Offline->Archive(), nullptr);
    EXPECT_EQ(OnlineShown, 1);
    EXPECT_EQ(Offline->ArchiveFileLabel->text(), "Kein Archiv gewählt");
    EXPECT_FALSE(Offline->ArchiveRemove->isEnabled());
    EXPECT_FALSE(Offline->TakePickedBox(osm::TGeoRect{}));
}

TEST_F(MainOfflineTest, TheArchiveOfTheSettingsIsShownAloneWithItsZoomsOrUnderTheServer)
{
    Settings.WriteString("MapArchive/File", ArchiveFile);
    Start();
    ASSERT_NE(Offline->Archive(), nullptr);
    EXPECT_TRUE(Offline->Alone());
    EXPECT_EQ(OnlineShown, 0);
    EXPECT_EQ(Map->TilesProvider().Name(), osm::TArchiveTilesProvider::ClassName());
    EXPECT_EQ(Tiles->Queue(), nullptr); // nothing is fetched
    EXPECT_EQ(Map->MaxZoom(), 5);
    EXPECT_TRUE(Offline->ArchiveAlone->isChecked());
    EXPECT_TRUE(Offline->ArchiveRemove->isEnabled());

    // Both radio buttons share a parent, so checking this one unchecks ArchiveAlone. setChecked
    // emits no clicked signal, hence the direct call of ModeClick.
    Offline->ArchiveUnder->setChecked(true);
    Offline->ModeClick();
    EXPECT_FALSE(Offline->Alone());
    EXPECT_EQ(OnlineShown, 1);
    Offline->SaveSettings();
    // With the old controller gone, the new one can know the mode only through Settings.
    Offline.reset();
    Start();
    EXPECT_FALSE(Offline->Alone());
    EXPECT_EQ(Offline->Archive()->FileName(), ArchiveFile);
}

TEST_F(MainOfflineTest, AnArchiveThatCannotBeOpenedIsReportedAndStaysInTheSettings)
{
    // The folder "stick" is never created, so opening fails.
    const QString gone = Dir.filePath("stick/away.mbtiles");
    Settings.WriteString("MapArchive/File", gone);
    Start();
    EXPECT_EQ(Offline->Archive(), nullptr);
    // Lets a report that waits in the event loop arrive before the errors are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(Dialogs.Log->Errors.size(), 1);
    Offline->SaveSettings();
    // Saving without an open archive must not clear the path, or a file that is only absent for
    // now would be forgotten.
    EXPECT_EQ(Settings.ReadString("MapArchive/File"), gone);
}

} // namespace
