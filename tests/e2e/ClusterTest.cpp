// The DX cluster as a user has it: the real program under X logs in at a fake node with the own
// callsign, the spot the node sends shows in the dock "DX-Cluster" and on the map; a click on it
// fills the logbook (written with "LOG") and tunes Hamlib's dummy transceiver behind rigctld.
#include "ProgramRun.h"
#include "Scenario.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeClusterNode.h"
#include "fakes/FakeTileServer.h"
#include "fakes/HamlibDaemon.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace quendra;
using namespace quendra::e2e;
using fakes::FakeClusterNode;
using fakes::HamlibDaemon;

namespace {

// The colours the program paints with: a spot of a new country on the map and its row in the
// list (cluster/SpotList.cpp: the status colour, blended with white in the list).
constexpr QRgb kNewCountryMark = qRgb(220, 30, 30);
constexpr QRgb kNewCountryRow = qRgb(242, 176, 176);

QByteArray Settings(const std::string& Tiles, int Node, const QString& Rig, bool Connect)
{
    const QString connect = Connect ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>"
                          "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                          "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"
                          "<owncallsign.Text>DL1ABC</owncallsign.Text></MainForm>"
                          "<Services><TileUrlTemplate>%1/{z}/{x}/{y}.png</TileUrlTemplate>"
                          "<RegisterUrl>http://127.0.0.1:9</RegisterUrl>"
                          "<GeocodingUrl>http://127.0.0.1:9</GeocodingUrl>"
                          "<CallsignServiceUrl>http://127.0.0.1:9</CallsignServiceUrl></Services>"
                          "<DXCluster><Host>127.0.0.1</Host><Port>%2</Port><Connect>%4</Connect>"
                          "</DXCluster><Transceiver><Model>2</Model><Port>%3</Port>"
                          "<Connect>%4</Connect></Transceiver></Configuration>\n")
        .arg(QString::fromStdString(Tiles))
        .arg(Node)
        .arg(Rig, connect)
        .toUtf8();
}

} // namespace

class Cluster : public TScenario
{
};

TEST_F(Cluster, ASpotFromTheNodeIsListedShownOnTheMapAndWorkedWithOneClick)
{
    TXSession& x = *X;
    TProgramRun& run = *Run;
    fakes::FakeTileServer tiles;
    FakeClusterNode node;
    HamlibDaemon rig(HamlibDaemon::TKind::Rig);
    rig.Start();
    std::unique_ptr<TMainWindowLayout> layout;
    const auto area = [&](const char* control) {
        return layout->Control(control).translated(run.MainWindow().Client.topLeft());
    };

    Step("Start und Anmeldung am Knoten", [&] {
        run.Write(QStringLiteral("settings.xml"),
                  Settings(tiles.BaseUrl(), node.Port(), rig.Address(), true));
        run.Start();
        // The copy as the program lays itself out with a node set, connecting nowhere.
        layout = std::make_unique<TMainWindowLayout>(
            run.MainWindow().Client.size(),
            Settings(tiles.BaseUrl(), node.Port(), rig.Address(), false));
        WaitUntil([&] { return node.Logins() == QStringList{QStringLiteral("DL1ABC")}; },
                  QStringLiteral("Anmeldung mit DL1ABC"));
        WaitUntil([&] { return rig.Ask(QStringLiteral("f")).size() == 1; },
                  QStringLiteral("rigctld antwortet"));
    });
    const QRect map = area("mMap").adjusted(10, 10, -30, -30);
    int redBefore = 0;
    Step("Der Spot im Dock und auf der Karte", [&] {
        // Brought to the front where it shares its place with other panels.
        if (const std::optional<QPoint> tab = layout->DockTab(QStringLiteral("DX-Cluster")))
            x.Click(run.MainWindow().Client.topLeft() + *tab);
        redBefore = PixelsNear(x.Screenshot(map), kNewCountryMark, 12);
        // A German station a few kilometres from home: on the map at the start's zoom.
        node.Send(FakeClusterNode::SpotLine("DL2XYZ", 7003.5, "DL5ZZZ", "CW 599 JO62QM", "2015Z") +
                  "\r\n");
        const QRect list = area("ClusterSpots");
        WaitUntil([&] { return PixelsNear(x.Screenshot(list), kNewCountryRow, 10) > 200; },
                  QStringLiteral("Zeile des Spots in der Liste (neues Land)"));
        WaitUntil(
            [&] { return PixelsNear(x.Screenshot(map), kNewCountryMark, 12) >= redBefore + 15; },
            QStringLiteral("Spot auf der Karte"));
    });
    Step("Ein Klick auf den Spot: Logbuch und Transceiver", [&] {
        x.Click(run.MainWindow().Client.topLeft() + layout->TableCell("ClusterSpots", 0, 2));
        WaitUntil([&] { return !run.Dialogs(QStringLiteral("Simple Log")).empty(); },
                  QStringLiteral("Logbuch offen"));
        WaitUntil(
            [&] {
                return rig.Ask(QStringLiteral("f")).value(0) == QStringLiteral("7003500") &&
                       rig.Ask(QStringLiteral("m")).value(0) == QStringLiteral("CW");
            },
            QStringLiteral("Transceiver auf 7003,5 kHz CW"));
        const TXWindow log = run.Dialogs(QStringLiteral("Simple Log")).front();
        const TLogWindowLayout logLayout(log.Client.size());
        x.Click(log.Client.topLeft() + logLayout.Center("Button1"));
        WaitUntil([&] { return run.Read(QStringLiteral("logbuch.csv")).contains("DL5ZZZ"); },
                  QStringLiteral("QSO im Logbuch"));
        // Band, frequency and mode follow each other in the log's row.
        const QByteArray logged = run.Read(QStringLiteral("logbuch.csv"));
        EXPECT_TRUE(logged.contains("DL5ZZZ;")) << logged.constData();
        EXPECT_TRUE(logged.contains(";40 M;7.0035;CW;")) << logged.constData();
        EXPECT_TRUE(run.Dialogs().empty());
    });
}
