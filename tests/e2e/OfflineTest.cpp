// The map on the summit with the cable pulled: a region saved at home from the map's menu, the
// archive chosen on the settings tab, the tile server gone, and the real program under X showing
// the region at all its zooms without a request or a box.
#include "ProgramRun.h"
#include "Scenario.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeTileServer.h"
#include "osm/MBTiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

using namespace quendra;
using namespace quendra::e2e;

namespace {

const QString kHome = QStringLiteral("<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                     "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>");
// The second colour of every test tile; the map's grey placeholder has none of it.
constexpr QRgb kTileColour = qRgb(170, 211, 223);
const QString kRegionTitle = QStringLiteral("Gebiet für unterwegs speichern");

class Offline : public TScenario
{
protected:
    void SetUp() override
    {
        TScenario::SetUp();
        Tiles = std::make_unique<fakes::FakeTileServer>();
    }
    void Restart()
    {
        Run->Start();
        Layout = std::make_unique<TMainWindowLayout>(Run->MainWindow().Client.size());
    }
    QPoint At(const char* control, int tab = 0) const
    {
        return Run->MainWindow().Client.topLeft() + Layout->Center(control, tab);
    }
    QRect MapArea() const
    {
        return Layout->Control("mMap").translated(Run->MainWindow().Client.topLeft()).adjusted(20, 20, -20, -20);
    }
    double TileShare() const
    {
        const QImage shot = X->Screenshot(MapArea());
        int hits = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                hits += (shot.pixel(x, y) & 0xffffff) == (kTileColour & 0xffffff);
        return double(hits) / double(std::max(1, shot.width() * shot.height()));
    }
    void WaitForTilesDrawn(const QString& what)
    {
        WaitUntil([&] { return TileShare() > 0.15; }, what);
    }

    std::unique_ptr<fakes::FakeTileServer> Tiles;
    std::unique_ptr<TMainWindowLayout> Layout;
};

TEST_F(Offline, ARegionSavedAtHomeShowsOnTheSummitWithTheServerGone)
{
    const QString archive = Run->File(QStringLiteral("unterwegs.mbtiles"));
    Step("Start zu Hause", [&] {
        Run->WriteSettings(kHome, QStringLiteral("<TileUrlTemplate>%1/{z}/{x}/{y}.png</TileUrlTemplate>")
                                      .arg(QString::fromStdString(Tiles->BaseUrl())));
        Restart();
        WaitForTilesDrawn(QStringLiteral("Kacheln der Heimat"));
    });
    Step("Gebiet für unterwegs speichern aus dem Kartenmenü", [&] {
        X->Click(MapArea().center(), 3);
        WaitUntil([&] { return !X->Popups().empty(); }, QStringLiteral("Menü sichtbar"));
        // Below the distance command.
        X->Keys(QStringLiteral("Down Down Return"));
        Run->WaitForDialog(QStringLiteral("Gebietsdialog"), kRegionTitle);
        // Zooms 13 (the map's) to 16 as offered, with the number of tiles shown; save.
        X->Keys(QStringLiteral("Return"));
        Run->WaitForDialog(QStringLiteral("Speichern-Dialog"));
        X->Type(Run->File(QStringLiteral("unterwegs")));
        X->Keys(QStringLiteral("Return"));
        WaitUntil([&] { return QFile::exists(archive); }, QStringLiteral("Archiv angelegt"));
        AnswerBox(QStringLiteral("Fertig-Meldung"), QStringLiteral("Return"));
    });
    std::size_t saved = 0;
    Step("Das Archiv hält jede Kachel ganz", [&] {
        const osm::TMBTilesArchive file(archive);
        EXPECT_EQ(file.Metadata().MinZoom, 13);
        EXPECT_EQ(file.Metadata().MaxZoom, 16);
        for (std::uint32_t x = 4398; x < 4404; ++x)
            for (std::uint32_t y = 2684; y < 2690; ++y)
                if (const auto bytes = file.ReadTile(osm::TTile{13, x, y})) {
                    ++saved;
                    EXPECT_EQ(*bytes, fakes::FakeTileServer::TilePng(13, x, y));
                }
        EXPECT_GT(saved, 6u);
    });
    Step("Zu Hause schließen", [&] { Run->Close(); });
    Step("Ohne Netz: Server aus, Kartencache weg", [&] {
        Tiles.reset();
        ASSERT_TRUE(QDir(Run->File(QStringLiteral("Map"))).removeRecursively());
    });
    Step("Auf dem Gipfel: Start zeigt Platzhalter, ohne Fehlerbox", [&] {
        Restart();
        QThread::msleep(1500);
        EXPECT_LT(TileShare(), 0.05);
        EXPECT_TRUE(Run->Dialogs().empty());
    });
    Step("Archiv auf der Einstellungsseite wählen", [&] {
        X->Click(Run->MainWindow().Client.topLeft() + Layout->Tab(1));
        X->Click(At("ArchiveChooseButton", 1));
        Run->WaitForDialog(QStringLiteral("Öffnen-Dialog"));
        X->Type(archive);
        X->Keys(QStringLiteral("Return"));
        Run->WaitForNoDialog(QStringLiteral("Öffnen-Dialog geschlossen"));
    });
    Step("Das Gebiet zeigt sich in jeder Zoomstufe", [&] {
        // Just after the file dialog has gone the window may not take a click yet: the tab is
        // clicked again until the map with the archive's tiles shows.
        WaitUntil(
            [&] {
                X->Click(Run->MainWindow().Client.topLeft() + Layout->Tab(0));
                return TileShare() > 0.15;
            },
            QStringLiteral("Kacheln aus dem Archiv in Zoom 13"));
        for (int zoom = 14; zoom <= 16; ++zoom) {
            const QImage before = X->Screenshot(MapArea());
            X->Wheel(MapArea().center(), 1);
            // Another zoom shows other tiles: the picture changes, and tiles fill it again.
            WaitUntil([&] { return X->Screenshot(MapArea()) != before && TileShare() > 0.15; },
                      QStringLiteral("Kacheln aus dem Archiv in Zoom %1").arg(zoom));
        }
        EXPECT_TRUE(Run->Dialogs().empty());
    });
    Step("Unter dem Online-Server ohne Netz: das Archiv füllt, keine Fehlerbox", [&] {
        X->Click(Run->MainWindow().Client.topLeft() + Layout->Tab(1));
        X->Click(At("ArchiveUnderRadio", 1));
        X->Click(Run->MainWindow().Client.topLeft() + Layout->Tab(0));
        WaitForTilesDrawn(QStringLiteral("Kacheln aus dem Archiv unter dem Server"));
        QThread::msleep(1000); // the tiles outside the region fail meanwhile, silently
        EXPECT_TRUE(Run->Dialogs().empty());
    });
    Step("Schließen behält das Archiv", [&] {
        Run->Close();
        EXPECT_TRUE(Run->Read(QStringLiteral("settings.xml")).contains("unterwegs.mbtiles"));
    });
}

} // namespace
