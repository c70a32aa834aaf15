// The map without internet in the window: a tile archive shown alone or under the online
// server, and the map menu's commands that save a region or the file cache as an archive.
#include "RecordingDialogs.h"
#include "HostileJournal.h"
#include "app/MainUnit.h"
#include "fakes/FakeTileServer.h"
#include "osm/MBTiles.h"
#include "osm/MapControl.h"
#include "osm/RegionDownload.h"
#include "osm/TileStorage.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quendra;
using fakes::FakeTileServer;

namespace {

class OfflineMapTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    QString Template(const QString& TilePath = QString()) const
    {
        return QString::fromStdString(Server.BaseUrl()) + TilePath + "/{z}/{x}/{y}.png";
    }

    // An archive holding the given tiles of zoom 1, as the server would send them.
    QString MakeArchive(const std::vector<osm::TTile>& Tiles)
    {
        const QString file = Dir.filePath("karte.mbtiles");
        osm::TMBTilesWriter writer(file, QStringLiteral("test"));
        for (const osm::TTile& tile : Tiles)
            writer.WriteTile(tile, FakeTileServer::TilePng(tile.Zoom, tile.ParameterX,
                                                           tile.ParameterY));
        writer.Finish(QStringLiteral("Test"), QStringLiteral("(c) Archivkarte"), std::nullopt);
        return file;
    }

    void Start(const QString& ArchiveSettings = QString(), const QString& TileUrl = QString())
    {
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("<Configuration>%1<Services><TileUrlTemplate>%2"
                                      "</TileUrlTemplate></Services></Configuration>")
                           .arg(ArchiveSettings, TileUrl.isEmpty() ? Template() : TileUrl)
                           .toUtf8());
        settings.close();
        Restart();
    }
    // A new window over the settings the last one left.
    void Restart()
    {
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->resize(900, 700);
        Form->show();
        QCoreApplication::processEvents();
    }
    static QString ArchiveSettings(const QString& File, bool Alone)
    {
        return QStringLiteral("<MapArchive><File>%1</File><Alone>%2</Alone></MapArchive>")
            .arg(File, Alone ? QStringLiteral("true") : QStringLiteral("false"));
    }

    osm::TMapControl& Map() { return *Form->findChild<osm::TMapControl*>("mMap"); }
    template <typename T> T& Control(const char* name)
    {
        T* control = Form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return *control;
    }

    bool RunUntil(const std::function<bool()>& condition, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }
    void Settle(int ms)
    {
        for (QDeadlineTimer settle(ms); !settle.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    bool Shown(const osm::TTile& Tile)
    {
        return Form->Tiles().BmpCache().Find(Tile) != nullptr;
    }
    const QStringList& Messages() const { return Dialogs.Log->Messages; }
    // The boxes about archives; a start without home coordinates brings one of its own.
    QStringList Errors() const
    {
        QStringList errors;
        for (const QString& error : Dialogs.Log->Errors)
            if (error.contains(QStringLiteral("Kartenarchiv")) || error.contains(QStringLiteral("Kacheln")) ||
                error.contains(QStringLiteral("Datei")))
                errors << error;
        return errors;
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    FakeTileServer Server;
    std::unique_ptr<TMainForm> Form;
};

const std::vector<osm::TTile> kZoomOne{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}};

TEST_F(OfflineMapTest, AnArchiveAloneIsTheMapWithoutAnyRequest)
{
    Start(ArchiveSettings(MakeArchive(kZoomOne), true));
    EXPECT_EQ(Map().TilesProvider().TilesCopyright, QStringLiteral("(c) Archivkarte"));
    ASSERT_TRUE(RunUntil([&] { return Shown(kZoomOne[0]) && Shown(kZoomOne[3]); }));
    // The tile drawn is the archive's.
    const QImage expected = osm::PngToBitmap(osm::DecodePng(FakeTileServer::TilePng(1, 0, 0)));
    const QImage shown = Map().viewport()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(Map().MapToView(QPoint(10, 10))), expected.pixelColor(10, 10));
    // Zoom 0 is not in the archive: a placeholder, and still no request, no message.
    Map().SetZoom(0);
    Settle(300);
    EXPECT_EQ(Map().Zoom(), 0);
    EXPECT_FALSE(Shown(osm::TTile{0, 0, 0}));
    EXPECT_EQ(Server.RequestCount(), 0);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join(u'\n').toStdString();
    EXPECT_TRUE(Control<QLabel>("ArchiveFileLabel").text().contains("karte.mbtiles"));
}

TEST_F(OfflineMapTest, UnderTheOnlineServerTheArchiveFillsOnlyWhatItHas)
{
    Server.SetLatencyMs(50);
    Start(ArchiveSettings(MakeArchive({kZoomOne[0], kZoomOne[3]}), false));
    EXPECT_EQ(Map().MaxZoom(), 19);
    ASSERT_TRUE(RunUntil([&] {
        return Shown(kZoomOne[0]) && Shown(kZoomOne[1]) && Shown(kZoomOne[2]) && Shown(kZoomOne[3]);
    }));
    Settle(200);
    const std::vector<std::string> paths = Server.Paths();
    const auto asked = [&](const char* path) {
        return std::find(paths.begin(), paths.end(), std::string(path)) != paths.end();
    };
    EXPECT_TRUE(asked("/1/1/0.png"));
    EXPECT_TRUE(asked("/1/0/1.png"));
    EXPECT_FALSE(asked("/1/0/0.png"));
    EXPECT_FALSE(asked("/1/1/1.png"));

    // Switched to the archive alone on the settings tab: the map's range is the archive's.
    Control<QRadioButton>("ArchiveAloneRadio").click();
    EXPECT_EQ(Map().MaxZoom(), 1);
    // And back: the online server's range again.
    Control<QRadioButton>("ArchiveUnderRadio").click();
    EXPECT_EQ(Map().MaxZoom(), 19);
}

TEST_F(OfflineMapTest, AnArchiveThatCannotBeOpenedIsSaidAndTheSettingKept)
{
    QFile damaged(Dir.filePath("kaputt.mbtiles"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(8192, '\x42'));
    damaged.close();
    Start(ArchiveSettings(Dir.filePath("kaputt.mbtiles"), true));
    ASSERT_TRUE(RunUntil([&] { return !Errors().isEmpty(); }));
    EXPECT_TRUE(Errors().constFirst().contains("kein Kartenarchiv"));
    // The online map goes on.
    ASSERT_TRUE(RunUntil([&] { return Shown(kZoomOne[0]); }));
    Form->close();
    Form.reset();
    QFile settings(Dir.filePath("settings.xml"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("kaputt.mbtiles"));
}

TEST_F(OfflineMapTest, AnArchiveChosenOnTheSettingsTabIsShownAndKept)
{
    const QString file = MakeArchive(kZoomOne);
    Start();
    Dialogs.Log->OpenFileName = file;
    Control<QPushButton>("ArchiveChooseButton").click();
    EXPECT_TRUE(Errors().isEmpty());
    EXPECT_EQ(Map().TilesProvider().TilesCopyright, QStringLiteral("(c) Archivkarte"));
    // A vector archive is refused with its reason; the archive shown stays.
    {
        osm::TMBTilesWriter vector(Dir.filePath("vektor.mbtiles"), QStringLiteral("x"));
        vector.SetMetadata(QStringLiteral("format"), QStringLiteral("pbf"));
    }
    Dialogs.Log->OpenFileName = Dir.filePath("vektor.mbtiles");
    Control<QPushButton>("ArchiveChooseButton").click();
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors().constFirst().contains("Vektorkacheln"));
    EXPECT_EQ(Map().TilesProvider().TilesCopyright, QStringLiteral("(c) Archivkarte"));
    Form->close();
    Form.reset();

    Restart(); // with the settings written at close
    EXPECT_EQ(Map().TilesProvider().TilesCopyright, QStringLiteral("(c) Archivkarte"));
    Control<QPushButton>("ArchiveRemoveButton").click();
    EXPECT_EQ(Map().TilesProvider().TilesCopyright, QStringLiteral("(c) OpenStreetMap contributors"));
}

// An archive handed over with a hot journal beside it that names the user's logbook: chosen on
// the settings tab, opened at the next start, and chosen as the file of a region, it never
// deletes the logbook; the region is refused with the reason.
TEST_F(OfflineMapTest, AJournalHandedOverWithAnArchiveDeletesNothing)
{
    const QString file = MakeArchive(kZoomOne);
    QFile logbook(Dir.filePath("logbuch.csv"));
    ASSERT_TRUE(logbook.open(QIODevice::WriteOnly));
    logbook.write("Datum;Zeit;Rufzeichen\n");
    logbook.close();
    ASSERT_TRUE(test::WriteHostileJournal(file, QFile::encodeName(logbook.fileName())));

    Start();
    Dialogs.Log->OpenFileName = file;
    Control<QPushButton>("ArchiveChooseButton").click();
    EXPECT_TRUE(Errors().isEmpty());
    EXPECT_EQ(Map().TilesProvider().TilesCopyright, QStringLiteral("(c) Archivkarte"));
    EXPECT_TRUE(logbook.exists());
    Form->close();
    Form.reset();

    Restart(); // the archive remembered
    EXPECT_EQ(Map().TilesProvider().TilesCopyright, QStringLiteral("(c) Archivkarte"));
    EXPECT_TRUE(logbook.exists());
    Form->close();
    Form.reset();

    Start(); // the online map, to save a region into that file
    Map().SetZoom(3);
    QCoreApplication::processEvents();
    Dialogs.Log->SaveFileName = file;
    QTimer::singleShot(100, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>("RegionSaveButton")->click();
    });
    Control<QAction>("SaveRegionAction").trigger();
    ASSERT_TRUE(RunUntil([&] { return !Errors().isEmpty(); }, 20000));
    EXPECT_TRUE(Errors().constLast().contains(QStringLiteral("anderen Kartenservers")) ||
                Errors().constLast().contains(QStringLiteral("nicht selbst geschrieben")))
        << Errors().constLast().toStdString();
    EXPECT_TRUE(logbook.exists());
    EXPECT_TRUE(QFile::exists(file + "-journal"));
}

TEST_F(OfflineMapTest, TheDefaultServerIsRefusedBeforeAnyDialog)
{
    Start(QString(), QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
    Control<QAction>("SaveRegionAction").trigger();
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages().constFirst().contains("Nutzungsrichtlinien"));
    EXPECT_TRUE(Dialogs.Log->SaveFilters.isEmpty());
}

TEST_F(OfflineMapTest, ARegionIsSavedFromTheMapMenuAndShownFromTheArchive)
{
    Start();
    Map().SetZoom(3);
    QCoreApplication::processEvents();
    const QString file = Dir.filePath("unterwegs.mbtiles");
    Dialogs.Log->SaveFileName = file;
    int dialogTiles = 0;
    // The region dialog: zooms 3 to 4 of the visible map, then "Speichern...".
    QTimer::singleShot(100, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QSpinBox*>("RegionMaxZoom")->setValue(4);
        dialog->findChild<QSpinBox*>("RegionMinZoom")->setValue(3);
        dialogTiles = dialog->findChild<QLabel*>("RegionEstimate")->text().section(u' ', 0, 0).toInt();
        dialog->findChild<QPushButton*>("RegionSaveButton")->click();
    });
    Control<QAction>("SaveRegionAction").trigger();
    ASSERT_TRUE(RunUntil([&] { return !Messages().isEmpty(); }, 20000));
    EXPECT_TRUE(Messages().constFirst().startsWith("Fertig")) << Messages().constFirst().toStdString();
    EXPECT_TRUE(Errors().isEmpty());
    EXPECT_GT(dialogTiles, 0);
    const osm::TMBTilesArchive archive(file);
    EXPECT_EQ(archive.Metadata().MinZoom, 3);
    EXPECT_EQ(archive.Metadata().MaxZoom, 4);
    int tiles = 0;
    for (std::uint32_t x = 0; x < 16; ++x)
        for (std::uint32_t y = 0; y < 16; ++y)
            tiles += archive.ReadTile(osm::TTile{4, x, y}).has_value();
    EXPECT_GT(tiles, 0);

    // The file cache of the server as an archive, too.
    Dialogs.Log->SaveFileName = Dir.filePath("cache.mbtiles");
    Dialogs.Log->Messages.clear();
    Control<QAction>("SaveCacheAction").trigger();
    ASSERT_TRUE(RunUntil([&] { return !Messages().isEmpty(); }, 20000));
    EXPECT_TRUE(Messages().constFirst().startsWith("Fertig")) << Messages().constFirst().toStdString();
    const osm::TMBTilesArchive cache(Dir.filePath("cache.mbtiles"));
    EXPECT_TRUE(cache.ReadTile(osm::TTile{1, 0, 0}) || cache.ReadTile(osm::TTile{3, 4, 2}));
}

TEST_F(OfflineMapTest, ARectangleDrawnOnTheMapBecomesTheRegion)
{
    Start();
    Map().SetZoom(3);
    QString area;
    // First the dialog for the visible map: "Rechteck aufziehen".
    QTimer::singleShot(100, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>("RegionPickButton")->click();
    });
    Control<QAction>("SaveRegionAction").trigger();
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages().constFirst().contains("aufziehen"));
    // A plain left drag selects now; the box it reports opens the dialog again, for the box.
    QTimer::singleShot(300, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        area = dialog->findChild<QLabel*>("RegionArea")->text();
        dialog->findChild<QPushButton*>("RegionCancelButton")->click();
    });
    ASSERT_TRUE(Map().OnSelectionBox);
    const int zoom = Map().Zoom();
    Map().OnSelectionBox(Map(), osm::TGeoRect{osm::TGeoPoint{9.5, 51.0}, osm::TGeoPoint{10.5, 50.0}},
                         true);
    ASSERT_TRUE(RunUntil([&] { return !area.isEmpty(); }));
    EXPECT_TRUE(area.startsWith("Aufgezogenes Rechteck")) << area.toStdString();
    EXPECT_TRUE(area.contains("51,0000° N 9,5000° O")) << area.toStdString();
    // The box was taken for the region, not zoomed to; the next one zooms again.
    EXPECT_EQ(Map().Zoom(), zoom);
    Map().OnSelectionBox(Map(), osm::TGeoRect{osm::TGeoPoint{9.5, 51.0}, osm::TGeoPoint{10.5, 50.0}},
                         true);
    EXPECT_GT(Map().Zoom(), zoom);
    EXPECT_TRUE(Dialogs.Log->SaveFilters.isEmpty());
}

} // namespace
