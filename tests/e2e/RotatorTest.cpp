// The rotator as a user has it: the real program under X, connected to Hamlib's rotctld with its
// dummy rotator on 127.0.0.1 by a click on "Verbinden", the antenna turned to the selected
// station by a click on "Antenne drehen"; then the daemon frozen, killed, started again and
// frozen once more while the program closes.
#include "ProgramRun.h"
#include "Scenario.h"
#include "StationRecords.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeTileServer.h"
#include "fakes/HamlibDaemon.h"
#include "geo/Geodesic.h"
#include "stations/StationList.h"

#include <QDir>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

using namespace quendra;
using namespace quendra::e2e;
using fakes::HamlibDaemon;

namespace {

// The colours the program paints with: the beam (stationmap/BeamOverlay.cpp), a connected and
// a failed device's status (rig/DevicePanel.cpp).
constexpr QRgb kBeam = qRgb(240, 120, 0);
constexpr QRgb kConnected = qRgb(0, 120, 0);
constexpr QRgb kFailed = qRgb(200, 0, 0);

double AngleBetween(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

} // namespace

class Rotator : public TScenario
{
};

TEST_F(Rotator, TurnsToTheStationAndSaysSoWhenTheDaemonFreezesAndDies)
{
    TXSession& x = *X;
    TProgramRun& run = *Run;
    fakes::FakeTileServer tiles;
    HamlibDaemon daemon(HamlibDaemon::TKind::Rotator);
    daemon.Start();
    std::unique_ptr<TMainWindowLayout> layout;
    const auto step = [&](const char* name, const std::function<void()>& body) {
        Step(name, body);
    };
    const auto at = [&](const char* control, int tab = 0) {
        return run.MainWindow().Client.topLeft() + layout->Center(control, tab);
    };
    const auto area = [&](const char* control, int tab = 0) {
        return layout->Control(control, tab).translated(run.MainWindow().Client.topLeft());
    };

    // Home in Berlin; Gdańsk lies to the north-east. Hamlib waits 20 s for a frozen daemon.
    const double bearing = CalcBearings(52.5, 13.4, 54.35, 18.65)->Forward;
    TOM gdansk = test::Station("SP2XYZ", QStringLiteral("Dluga 1; 80-827 Gdansk"));
    gdansk.Long = 18.65;
    gdansk.Lat = 54.35;
    step("Start", [&] {
        WriteStationFile(run.File(QStringLiteral("omdata.dat")), {gdansk});
        run.Write(
            QStringLiteral("settings.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>"
                           "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                           "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"
                           "<saveomdata.Checked>TRUE</saveomdata.Checked></MainForm>"
                           "<Services><TileUrlTemplate>%1/{z}/{x}/{y}.png</TileUrlTemplate>"
                           "<RegisterUrl>http://127.0.0.1:9</RegisterUrl>"
                           "<GeocodingUrl>http://127.0.0.1:9</GeocodingUrl>"
                           "<CallsignServiceUrl>http://127.0.0.1:9</CallsignServiceUrl></Services>"
                           "<Rotator><Model>2</Model><Port>%2</Port><Options>timeout=20000,retry=0"
                           "</Options></Rotator></Configuration>\n")
                .arg(QString::fromStdString(tiles.BaseUrl()), daemon.Address())
                .toUtf8());
        run.Start();
        layout = std::make_unique<TMainWindowLayout>(run.MainWindow().Client.size());
    });
    step("Verbinden auf der Einstellungsseite", [&] {
        // The tab's first show lists Hamlib's models: the rotator's is shown once that is done.
        const QRect model = area("RotatorModel", 1).adjusted(2, 2, -30, -2);
        const QImage before = x.Screenshot(model);
        x.Click(run.MainWindow().Client.topLeft() + layout->Tab(1));
        WaitUntil(
            [&] {
                const QImage now = x.Screenshot(model);
                return now != before && PixelsNear(now, qRgb(0, 0, 0), 90) > 15;
            },
            QStringLiteral("Modell des Rotors gezeigt"));
        const QRect status = area("RotatorStatus", 1).adjusted(0, 0, 200, 30);
        x.Click(at("RotatorConnect", 1));
        WaitUntil([&] { return PixelsNear(x.Screenshot(status), kConnected, 30) > 20; },
                  QStringLiteral("Status des Rotors grün"));
        x.Click(run.MainWindow().Client.topLeft() + layout->Tab(0));
    });
    step("Antenne drehen", [&] {
        // The station, selected at start, stands at the bearing beside the buttons.
        x.Click(at("TurnAntennaButton"));
        WaitUntil([&] { return AngleBetween(daemon.Azimuth(), bearing) < 1; },
                  QStringLiteral("Rotor auf %1°").arg(bearing), std::chrono::seconds(60));
    });
    step("Der Strahl auf der Karte", [&] {
        const QRect map = area("mMap").adjusted(10, 10, -30, -30);
        WaitUntil([&] { return PixelsNear(x.Screenshot(map), kBeam, 12) > 200; },
                  QStringLiteral("Antennenrichtung auf der Karte"));
    });
    step("Daemon eingefroren: das Fenster antwortet", [&] {
        daemon.Freeze();
        QThread::msleep(1500); // polls are waiting for it now
        x.Keys(QStringLiteral("F7"));
        // Hamlib waits 20 s for the frozen daemon; the window must not.
        WaitUntil([&] { return !run.Dialogs(QStringLiteral("Simple Log")).empty(); },
                  QStringLiteral("Logbuch nach F7"), std::chrono::seconds(3));
        x.Keys(QStringLiteral("alt+F4"));
        run.WaitForNoDialog(QStringLiteral("Logbuch geschlossen"), QStringLiteral("Simple Log"));
        run.ActivateMain();
    });
    step("Daemon beendet: der Status sagt es", [&] {
        daemon.Kill();
        const QRect readout = area("AntennaReadout").adjusted(0, 0, 0, 40);
        WaitUntil([&] { return PixelsNear(x.Screenshot(readout), kFailed, 30) > 20; },
                  QStringLiteral("Status des Rotors rot"));
        // Still answering: the settings tab comes at once and shows the failure as well.
        x.Click(run.MainWindow().Client.topLeft() + layout->Tab(1));
        const QRect status = area("RotatorStatus", 1).adjusted(0, 0, 200, 30);
        WaitUntil([&] { return PixelsNear(x.Screenshot(status), kFailed, 30) > 20; },
                  QStringLiteral("Status auf der Einstellungsseite rot"), std::chrono::seconds(3));
    });
    step("Daemon wieder da: die Verbindung kommt von selbst", [&] {
        daemon.Start();
        const QRect status = area("RotatorStatus", 1).adjusted(0, 0, 200, 30);
        WaitUntil([&] { return PixelsNear(x.Screenshot(status), kConnected, 30) > 20; },
                  QStringLiteral("Status des Rotors wieder grün"));
    });
    step("Schließen, während Hamlib auf den eingefrorenen Daemon wartet", [&] {
        daemon.Freeze();
        QThread::msleep(1500);
        const std::chrono::milliseconds closed = run.Close();
        std::cerr << "  Schließen dauerte " << closed.count() << " ms" << std::endl;
        EXPECT_LT(closed, std::chrono::seconds(5));
        const QByteArray settings = run.Read(QStringLiteral("settings.xml"));
        EXPECT_TRUE(settings.contains("<Connect>TRUE</Connect>")) << settings.toStdString();
    });
}
