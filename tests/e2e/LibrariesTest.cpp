// Hamlib and libcurl as the real program loads them: not at all for a start from the tile cache
// with no rig connected (read from the process's own map of its memory), then each when first
// used - the settings tab with the rig panel, a download - and working; and with stand-ins that
// lack every function, the rig panel saying so while the program goes on.
#include "ProgramRun.h"
#include "Scenario.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeTileServer.h"
#include "fakes/HamlibDaemon.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;
using namespace quendra::e2e;
using fakes::HamlibDaemon;

namespace {

// The second colour of every test tile; the status colours of rig/DevicePanel.cpp.
constexpr QRgb kTileColour = qRgb(170, 211, 223);
constexpr QRgb kConnected = qRgb(0, 120, 0);
constexpr QRgb kFailed = qRgb(200, 0, 0);

class Libraries : public TScenario
{
protected:
    void WriteSettings(const QString& rigPort)
    {
        Run->Write(
            QStringLiteral("settings.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>"
                           "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                           "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text></MainForm>"
                           "<Services><TileUrlTemplate>%1/{z}/{x}/{y}.png</TileUrlTemplate>"
                           "<RegisterUrl>http://127.0.0.1:9</RegisterUrl>"
                           "<GeocodingUrl>http://127.0.0.1:9</GeocodingUrl>"
                           "<CallsignServiceUrl>http://127.0.0.1:9</CallsignServiceUrl></Services>"
                           "<Transceiver><Model>2</Model><Port>%2</Port><Connect>FALSE</Connect>"
                           "</Transceiver></Configuration>\n")
                .arg(QString::fromStdString(Tiles.BaseUrl()), rigPort)
                .toUtf8());
    }
    void Start()
    {
        Run->Start();
        Layout = std::make_unique<TMainWindowLayout>(Run->MainWindow().Client.size());
    }
    QRect Area(const char* control, int tab = 0) const
    {
        return Layout->Control(control, tab).translated(Run->MainWindow().Client.topLeft());
    }
    void ShowTab(int tab) { X->Click(Run->MainWindow().Client.topLeft() + Layout->Tab(tab)); }
    double TileShare() const
    {
        const QImage shot = X->Screenshot(Area("mMap").adjusted(20, 20, -20, -20));
        return double(PixelsNear(shot, kTileColour, 0)) /
               double(std::max(1, shot.width() * shot.height()));
    }
    // Whether the program has a library of that name in its memory.
    bool Mapped(const char* library) const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(Run->Pid()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    }
    // Tile files in the program's cache.
    int CachedTiles() const
    {
        int count = 0;
        for (QDirIterator it(Run->File(QStringLiteral("Map")), {QStringLiteral("*.png")},
                             QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++count;
        return count;
    }
    int StatusPixels(const char* status, QRgb colour) const
    {
        return PixelsNear(X->Screenshot(Area(status, 1).adjusted(0, 0, 200, 30)), colour, 30);
    }

    fakes::FakeTileServer Tiles;
    std::unique_ptr<TMainWindowLayout> Layout;
};

} // namespace

TEST_F(Libraries, AStartFromTheTileCacheLoadsNeitherHamlibNorCurlUntilTheyAreUsed)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rig);
    daemon.Start();
    daemon.Ask(QStringLiteral("F 7074000"));
    Step("Erster Start füllt den Kachelspeicher", [&] {
        WriteSettings(daemon.Address());
        Start();
        // Every tile asked for is in the cache: nothing is on its way at the close.
        WaitUntil(
            [&] {
                return TileShare() > 0.15 && Tiles.RequestCount() > 0 &&
                       CachedTiles() >= Tiles.RequestCount();
            },
            QStringLiteral("alle angefragten Kacheln im Speicher"));
        Run->Close();
    });
    Step("Zweiter Start: Karte aus dem Speicher, ohne Hamlib und libcurl", [&] {
        const int requests = Tiles.RequestCount();
        Start();
        WaitUntil([&] { return TileShare() > 0.15; }, QStringLiteral("Kacheln gezeigt"));
        ASSERT_EQ(Tiles.RequestCount(), requests) << "the start from the cache asked the server";
        EXPECT_FALSE(Mapped("libhamlib.so"));
        EXPECT_FALSE(Mapped("libcurl.so"));
        EXPECT_FALSE(Mapped("libgnutls.so"));
        // Nor any image plugin: the style's pictures are PNG, which the program reads itself.
        EXPECT_FALSE(Mapped("/imageformats/"));
    });
    Step("Einstellungsseite: Hamlib geladen, der Transceiver verbunden", [&] {
        ShowTab(1);
        WaitUntil([&] { return Mapped("libhamlib.so"); }, QStringLiteral("Hamlib geladen"));
        X->Click(Area("RigConnect", 1).center());
        WaitUntil([&] { return StatusPixels("RigStatus", kConnected) > 20; },
                  QStringLiteral("Status des Transceivers grün"));
        EXPECT_FALSE(Mapped("libcurl.so"));
    });
    Step("Hineinzoomen: libcurl geladen, die neuen Kacheln kommen", [&] {
        ShowTab(0);
        const int requests = Tiles.RequestCount();
        X->Wheel(Area("mMap").center(), 1);
        WaitUntil([&] { return Tiles.RequestCount() > requests; },
                  QStringLiteral("Kacheln der neuen Stufe angefragt"));
        EXPECT_TRUE(Mapped("libcurl.so"));
        WaitUntil([&] { return TileShare() > 0.15; }, QStringLiteral("neue Kacheln gezeigt"));
        Run->Close();
    });
}

TEST_F(Libraries, WithoutUsableLibrariesTheRigPanelSaysSoAndTheProgramGoesOn)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rig);
    daemon.Start();
    Step("Start mit Bibliotheken ohne Funktionen", [&] {
        Run->SetEnvironment(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QUENDRA_EMPTY_LIBS));
        WriteSettings(daemon.Address());
        Start();
    });
    Step("Einstellungsseite: der Status sagt es, Verbinden tut nichts", [&] {
        ShowTab(1);
        WaitUntil([&] { return StatusPixels("RigStatus", kFailed) > 20; },
                  QStringLiteral("Status des Transceivers rot"));
        X->Click(Area("RigConnect", 1).center());
        ShowTab(0);
        ShowTab(1);
        EXPECT_EQ(StatusPixels("RigStatus", kConnected), 0);
        EXPECT_TRUE(Mapped("emptylibs/libhamlib.so.4"));
    });
    Step("Die Karte lädt nichts und das Programm läuft weiter", [&] {
        ShowTab(0);
        X->Wheel(Area("mMap").center(), 1);
        WaitUntil([&] { return Mapped("emptylibs/libcurl.so.4"); },
                  QStringLiteral("libcurl gesucht"));
        EXPECT_EQ(Tiles.RequestCount(), 0);
        EXPECT_TRUE(Run->Running());
        Run->Close();
        // The transceiver chosen before stays chosen.
        EXPECT_TRUE(Run->Read(QStringLiteral("settings.xml")).contains("<Model>2</Model>"));
    });
}
