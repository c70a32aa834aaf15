// The rig's controller with bare controls of its own, without the main window: where its controls
// go, the rotator turned to the selected station against rotctld, and what it keeps.
#include "RecordingDialogs.h"
#include "StationRecords.h"
#include "TestFiles.h"
#include "app/MainRig.h"
#include "fakes/HamlibDaemon.h"
#include "osm/MapControl.h"
#include "rig/RigWait.h"
#include "rig/RotatorController.h"
#include "settings/SettingsStore.h"
#include "stationmap/BeamOverlay.h"
#include "stationmap/HomeOverlay.h"
#include "stations/StationList.h"

#include <QAction>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace quendra;
using fakes::HamlibDaemon;

namespace {

// SetUp lays out bare panels and a menu as the surroundings; Start then writes the settings file
// and builds the controller into them. Tests steer it afterwards through HomePoint and Selected,
// which it reaches by pointer and callback.
class MainRigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Munich = test::Station("DL1ABC", QStringLiteral("Marienplatz 1; 80331 München"));
        Munich.Long = 11.5754;
        Munich.Lat = 48.1371;
        Sheet = new QWidget(&Window);
        // A layout constructed with a widget installs itself there, so Sheet->layout() finds it
        // later.
        new QGridLayout(Sheet);
        Readouts = new QWidget(&Window);
        auto* column = new QVBoxLayout(Readouts);
        After = new QPushButton(QStringLiteral("Rufbox Abfrage"), Readouts);
        column->addWidget(After);
        // A label behind After makes the position count: readouts merely appended to the column
        // would land behind this label and fail the index checks.
        column->addWidget(new QLabel(Readouts));
        Bearing = new QWidget(&Window);
        auto* lines = new QVBoxLayout(Bearing);
        auto* line = new QHBoxLayout;
        BearingLabel = new QLabel(Bearing);
        line->addWidget(BearingLabel);
        // The line is nested as the first item of the panel's layout, where the placement test
        // fetches it with itemAt(0).
        lines->addLayout(line);
        Distance = Menu.addAction(QStringLiteral("Entfernung"));
        Menu.addSeparator();
        Grid = Menu.addAction(QStringLiteral("Gitter"));
        Map = new osm::TMapControl(&Window);
        // The map gets an overlay that is a member of the fixture, so TearDown has to take it off
        // again.
        Map->AddOverlay(Home);
    }

    // Home is declared after Window and therefore destroyed before it, while the map is still
    // alive as Window's child. Without RemoveOverlay the map would be left with a dead overlay.
    // The controller, which was given both, goes first.
    void TearDown() override
    {
        Rig.reset();
        Map->RemoveOverlay(Home);
    }

    // Devices is the XML placed inside the root element; left empty, it gives a configuration
    // without entries. The file has to be written before the controller is built, which takes its
    // devices and layers from it.
    void Start(const QString& Devices = QString())
    {
        test::WriteAll(Dir.filePath("settings.xml"),
                       (QStringLiteral("<Configuration>") + Devices +
                        QStringLiteral("</Configuration>"))
                           .toUtf8());
        Rig = std::make_unique<TMainRig>(TRigPlaces{
            .Window = &Window,
            .Map = Map,
            .Over = &Home,
            .Settings = &Settings,
            .SettingsSheet = Sheet,
            .ReadoutPanel = Readouts,
            .ReadoutAfter = After,
            .BearingPanel = Bearing,
            .BearingLine = BearingLabel,
            .MapMenu = &Menu,
            .MenuAfter = Distance,
            .LayerBefore = Grid,
            .Home = &HomePoint,
            .Mouse = &MousePoint,
            .SelectedStation = [this] { return Selected; },
        });
    }

    // Searches Window and all its descendants, and gives null if the name or type does not match.
    // Menu has no parent, so its actions are looked up on Menu itself.
    template <typename T> T* Find(const char* Name)
    {
        return Window.findChild<T*>(QString::fromLatin1(Name));
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    TXmlFileStorage Settings{Dir.filePath("settings.xml")};
    QWidget Window;
    QWidget* Sheet = nullptr;
    QWidget* Readouts = nullptr;
    QPushButton* After = nullptr;
    QWidget* Bearing = nullptr;
    QLabel* BearingLabel = nullptr;
    QMenu Menu;
    QAction* Distance = nullptr;
    QAction* Grid = nullptr;
    osm::TMapControl* Map = nullptr;
    stationmap::THomeOverlay Home;
    // Longitude comes first, then latitude.
    osm::TGeoPoint HomePoint{13.4, 52.5};
    osm::TGeoPoint MousePoint{};
    TOM Munich;
    // Null means that no station is selected.
    const TOM* Selected = nullptr;
    std::unique_ptr<TMainRig> Rig;
};

TEST_F(MainRigTest, ItsControlsGoWhereThePlacesSay)
{
    Start();
    auto* grid = qobject_cast<QGridLayout*>(Sheet->layout());
    // Row 0, column 2; an empty cell gives null, hence the ASSERT before the widget is used.
    const QLayoutItem* group = grid->itemAtPosition(0, 2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->widget()->objectName(), "GroupBoxRig");
    auto* column = qobject_cast<QBoxLayout*>(Readouts->layout());
    EXPECT_EQ(column->indexOf(Find<QLabel>("RigReadout")), column->indexOf(After) + 1);
    EXPECT_EQ(column->indexOf(Find<QLabel>("AntennaReadout")), column->indexOf(After) + 2);
    auto* line = qobject_cast<QBoxLayout*>(Bearing->layout()->itemAt(0)->layout());
    // BearingLabel holds index 0, so the button to turn follows it directly.
    EXPECT_EQ(line->indexOf(Find<QPushButton>("TurnAntennaButton")), 1);
    EXPECT_EQ(line->indexOf(Find<QPushButton>("StopAntennaButton")), 3);
    const QList<QAction*> entries = Menu.actions();
    // Three entries from SetUp, counting the separator, plus the two the controller inserts.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[1]->objectName(), "TurnAntennaHere"); // right after the distance
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->objectName(), "ShowBeamLayer");
    EXPECT_EQ(entries[4], Grid);
}

TEST_F(MainRigTest, TheRotatorTurnsToTheSelectedStationAndTheBeamFollowsIt)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rotator,
                        {QStringLiteral("--set-conf=min_az=0,max_az=360")});
    // The daemon starts first because its address goes into the settings that Start writes.
    daemon.Start();
    Start(QStringLiteral("<Rotator><Model>2</Model><Port>%1</Port><Connect>TRUE</Connect>"
                         "</Rotator>")
              .arg(daemon.Address()));
    auto* turn = Find<QPushButton>("TurnAntennaButton");
    auto* turnLong = Find<QPushButton>("TurnAntennaLongButton");
    // Once an azimuth has been read, the rotator is known to answer, so the disabled button below
    // is down to the missing station.
    ASSERT_TRUE(test::WaitFor([&] { return Rig->Rotator().Azimuth().has_value(); }));
    // No station selected: nothing to turn to.
    Rig->StationMapChanged();
    EXPECT_FALSE(turn->isEnabled());
    Selected = &Munich;
    // Selected is a plain pointer that signals nothing; the controller has to be told of the
    // change.
    Rig->StationMapChanged();
    ASSERT_TRUE(turn->isEnabled());
    ASSERT_TRUE(turnLong->isEnabled());
    // From Berlin to Munich about 195°: the long way points north-north-east.
    turnLong->click();
    // 195 - 180 = 15, so between 13 and 17 degrees passes. The long timeout leaves the rotator
    // time to travel.
    ASSERT_TRUE(test::WaitFor([&] { return std::fabs(daemon.Azimuth() - 15) < 2; }, 30000))
        << daemon.Azimuth();
    // The daemon's arrival does not mean that the controller has read the new azimuth, so this
    // waits again. The size is tested before beam[10] is touched. At 15 degrees the path runs
    // north and east of home, so both coordinates must exceed 52.5 and 13.4; towards 195 both
    // would be smaller.
    ASSERT_TRUE(test::WaitFor([&] {
        const std::vector<osm::TGeoPoint>& beam = Rig->Beam().Path();
        return Rig->Rotator().Azimuth() && std::fabs(*Rig->Rotator().Azimuth() - 15) < 2 &&
               beam.size() > 10 && beam[10].Lat > 52.5 && beam[10].Long > 13.4;
    })) << Rig->Rotator().Azimuth().value_or(-1) << " " << Rig->Beam().Path().size();
    // The path starts at the home point itself, so an exact comparison holds.
    EXPECT_EQ(Rig->Beam().Path().front().Long, 13.4);
}

TEST_F(MainRigTest, WithoutAHomeTheMenuOffersNoTurnAndTheChoicesAreKept)
{
    // Zero for both coordinates stands for a home that is not set. Start passes the address of
    // HomePoint, so this could also change later.
    HomePoint = osm::TGeoPoint{0, 0};
    Start(QStringLiteral("<MapLayers><Beam>FALSE</Beam></MapLayers>"));
    auto* beam = Menu.findChild<QAction*>("ShowBeamLayer");
    EXPECT_FALSE(beam->isChecked());
    EXPECT_FALSE(Rig->Beam().Shown());
    // No home and no rotator: nothing to turn to from the map's menu.
    Menu.aboutToShow();
    // The signal emitted by hand above runs what opening the menu would run, without showing it.
    EXPECT_FALSE(Menu.findChild<QAction*>("TurnAntennaHere")->isEnabled());

    beam->setChecked(true);
    EXPECT_TRUE(Rig->Beam().Shown());
    Rig->Save(Settings);
    EXPECT_EQ(Settings.ReadBool("MapLayers/Beam"), true);
    // Start wrote no Rotator element here, so a value under this key comes from Save.
    EXPECT_TRUE(Settings.ReadString("Rotator/Model").has_value());
}

} // namespace
