// The DX cluster in the main window: connected at start with the own callsign, its spots in the
// dock and on the map, a spot worked into the logbook and onto the radio (rigctld's dummy), the
// antenna turned to it (rotctld's dummy), and what the window keeps of it.
#include "FindControl.h"
#include "RecordingDialogs.h"
#include "app/MainCluster.h"
#include "app/MainRig.h"
#include "app/MainUnit.h"
#include "cluster/ClusterDock.h"
#include "fakes/FakeClusterNode.h"
#include "fakes/HamlibDaemon.h"
#include "geo/Geodesic.h"
#include "logbook/logunit.h"
#include "osm/MapControl.h"
#include "rig/RigController.h"
#include "rig/RigWait.h"
#include "rig/RotatorController.h"
#include "settings/PasswordProtection.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace quendra;
using fakes::FakeClusterNode;
using fakes::HamlibDaemon;

namespace {

class ClusterWiringTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void Start(const QString& More)
    {
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("<Configuration><MainForm>"
                                      "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                      "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"
                                      "<owncallsign.Text>dl1abc</owncallsign.Text></MainForm>"
                                      "<DXCluster><Host>127.0.0.1</Host><Port>%1</Port>"
                                      "<Connect>TRUE</Connect></DXCluster>%2</Configuration>")
                           .arg(Node.Port())
                           .arg(More)
                           .toUtf8());
        settings.close();
        Form = std::make_unique<TMainForm>(Dir.path());
        Log = std::make_unique<logbook::Tlogform>(Dir.path());
        Form->SetLogForm(Log.get());
        Form->resize(1500, 980);
        Form->show();
        QCoreApplication::processEvents();
    }

    cluster::TSpotListModel& Spots() { return Form->Cluster().Cluster().Model(); }

    FakeClusterNode Node;
    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<logbook::Tlogform> Log;
};

TEST_F(ClusterWiringTest, ASpotIsListedShownOnTheMapAndWorkedIntoLogRadioAndAntenna)
{
    HamlibDaemon rig(HamlibDaemon::TKind::Rig);
    rig.Start();
    HamlibDaemon rotator(HamlibDaemon::TKind::Rotator,
                         {QStringLiteral("--set-conf=min_az=0,max_az=360")});
    rotator.Start();
    Start(QStringLiteral("<Transceiver><Model>2</Model><Port>%1</Port><Connect>TRUE</Connect>"
                         "</Transceiver><Rotator><Model>2</Model><Port>%2</Port>"
                         "<Connect>TRUE</Connect></Rotator>")
              .arg(rig.Address(), rotator.Address()));
    ASSERT_TRUE(test::WaitFor([&] { return Form->Cluster().Cluster().Client().LoggedIn(); }));
    EXPECT_EQ(Node.Logins(), QStringList{QStringLiteral("DL1ABC")});
    ASSERT_TRUE(test::WaitFor([&] {
        return Form->Rig().Rig().Reading().has_value() && Form->Rig().Rotator().Azimuth();
    }));

    Node.Send(FakeClusterNode::SpotLine("DL2XYZ", 7003.5, "JA1XYZ", "CW 599 PM95", "2015Z") +
              "\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return Spots().VisibleCount() == 1; }));
    auto* dock = test::FindControl<cluster::TClusterDock>(*Form, "ClusterDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->Spots().model()->rowCount(), 1);
    ASSERT_EQ(Form->Cluster().Cluster().Overlay().Spots().size(), 1u);
    EXPECT_NEAR(Form->Cluster().Cluster().Overlay().Spots()[0].Point.Lat, 35.5, 0.01);
    // The country and its status from the country file and the (empty) log.
    ASSERT_TRUE(test::WaitFor(
        [&] { return Spots().Visible(0).Info.Status == cluster::TSpotStatus::ssNewEntity; }));
    EXPECT_EQ(Spots().Visible(0).Info.Entity, QStringLiteral("Japan"));
    // Without a locator the spot stands at its country's point.
    Node.Send(FakeClusterNode::SpotLine("DL2XYZ", 14205.0, "VK9XX", "", "2016Z") + "\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return Spots().VisibleCount() == 2; }));
    EXPECT_FALSE(Spots().Visible(0).Info.Entity.isEmpty());
    ASSERT_EQ(Form->Cluster().Cluster().Overlay().Spots().size(), 2u);
    ASSERT_TRUE(Spots().Visible(0).Info.Point);
    EXPECT_EQ(Form->Cluster().Cluster().Overlay().Spots()[0].Point.Lat,
              Spots().Visible(0).Info.Point->Lat);

    ASSERT_EQ(Spots().Visible(1).Spot.Call, QStringLiteral("JA1XYZ"));
    Form->Cluster().Work(Spots().Visible(1));
    EXPECT_EQ(Log->findChild<QLineEdit*>("callsignedit")->text(), QStringLiteral("JA1XYZ"));
    EXPECT_EQ(Log->findChild<QLineEdit*>("frequenzedit")->text(), QStringLiteral("7.0035"));
    EXPECT_EQ(Log->findChild<QComboBox*>("modeedit")->currentText(), QStringLiteral("CW"));
    ASSERT_TRUE(test::WaitFor([&] {
        return rig.Ask(QStringLiteral("f")).value(0) == QStringLiteral("7003500") &&
               rig.Ask(QStringLiteral("m")).value(0) == QStringLiteral("CW");
    })) << rig.Ask(QStringLiteral("f")).value(0).toStdString();

    // "Antenne drehen" in the dock: towards the spot's station from home.
    ASSERT_TRUE(dock->SelectSpot(Spots().Visible(1).Id));
    const double bearing = CalcBearings(52.5, 13.4, 35.5, 139.0)->Forward;
    test::FindControl<QPushButton>(*dock, "ClusterTurnAntenna")->click();
    ASSERT_TRUE(test::WaitFor([&] { return std::fabs(rotator.Azimuth() - bearing) < 2; }, 60000))
        << rotator.Azimuth() << " " << bearing;
    EXPECT_TRUE(Dialogs.Log->Messages.isEmpty()) << Dialogs.Log->Messages.join(u'|').toStdString();
}

TEST_F(ClusterWiringTest, TheSpotUnderTheMouseShowsItsPathAndAClickOnItSelectsItInTheList)
{
    Start(QString());
    ASSERT_TRUE(test::WaitFor([&] { return Form->Cluster().Cluster().Client().LoggedIn(); }));
    // Two stations near home, by their locators.
    Node.Send(FakeClusterNode::SpotLine("DL2XYZ", 14025.0, "DL5AA", "JO62QM", "2015Z") + "\r\n" +
              FakeClusterNode::SpotLine("DL2XYZ", 14030.0, "DL6BB", "JO62RK", "2016Z") + "\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return Spots().VisibleCount() == 2; }));
    const cluster::TSpotsOverlay& overlay = Form->Cluster().Cluster().Overlay();
    ASSERT_EQ(overlay.Spots().size(), 2u);
    auto* map = test::FindControl<osm::TMapControl>(*Form, "mMap");
    const auto viewPoint = [&](const cluster::TSpotMark& Mark) {
        return map->MapToView(map->GeoCoordsToMap(Mark.Point));
    };
    const cluster::TSpotMark older = overlay.Spots()[1];
    ASSERT_EQ(older.Call, QStringLiteral("DL5AA"));
    map->SetZoom(12);
    map->SetCenterPoint(older.Point);
    QCoreApplication::processEvents();
    const QPoint at = viewPoint(older);
    ASSERT_TRUE(map->viewport()->rect().contains(at));

    Form->Cluster().MouseMoved(at.x(), at.y());
    EXPECT_EQ(overlay.PathSpot(), older.Id);
    Form->Cluster().MouseMoved(at.x() + 40, at.y() + 40);
    EXPECT_EQ(overlay.PathSpot(), 0u);

    EXPECT_TRUE(Form->Cluster().SelectAt(at.x(), at.y()));
    auto* dock = test::FindControl<cluster::TClusterDock>(*Form, "ClusterDock");
    EXPECT_EQ(dock->SelectedSpot(), older.Id);
    EXPECT_EQ(dock->Spots().currentIndex().row(), 1);
    // Selected in the list: its path stays while the mouse is elsewhere.
    EXPECT_EQ(overlay.PathSpot(), older.Id);
    EXPECT_FALSE(Form->Cluster().SelectAt(at.x() + 40, at.y() + 40));
}

TEST_F(ClusterWiringTest, TheLayerIsInTheMapsMenuAndTheSettingsAreKeptWithASealedPassword)
{
    Start(QStringLiteral("<MapLayers><DXSpots>FALSE</DXSpots></MapLayers>"));
    auto* menu = test::FindControl<QMenu>(*Form, "PopupMenu2");
    auto* layer = test::FindControl<QAction>(*Form, "ShowSpotsLayer");
    ASSERT_TRUE(menu && layer);
    const QList<QAction*> entries = menu->actions();
    const qsizetype at = entries.indexOf(layer);
    ASSERT_GE(at, 0);
    EXPECT_EQ(entries.value(at + 1)->objectName(), QStringLiteral("ShowPathLayer"));
    EXPECT_FALSE(layer->isChecked());
    EXPECT_FALSE(Form->Cluster().Cluster().Overlay().Shown());
    layer->setChecked(true);
    EXPECT_TRUE(Form->Cluster().Cluster().Overlay().Shown());

    auto* group = test::FindControl<QGroupBox>(*Form, "ClusterSettings");
    ASSERT_NE(group, nullptr);
    test::FindControl<QLineEdit>(*Form, "ClusterPassword")->setText(QStringLiteral("Geheim-36"));
    ASSERT_TRUE(Form->close());
    Form.reset();
    QFile file(Dir.filePath("settings.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    EXPECT_FALSE(xml.contains("Geheim-36"));
    EXPECT_TRUE(xml.contains("<DXSpots>TRUE</DXSpots>")) << xml.constData();
    EXPECT_TRUE(xml.contains(kProtectedPrefix));
    EXPECT_TRUE(xml.contains("<Connect>TRUE</Connect>"));
}

} // namespace
