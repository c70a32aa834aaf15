// The sun's controller with bare controls of its own, without the main window: where its
// controls go, the sun times and the long path for home and the selected station, the sun under
// the mouse and the grey line's choice in the settings.
#include "StationRecords.h"
#include "app/MainSun.h"
#include "app/ReadoutLabel.h"
#include "geo/Geodesic.h"
#include "osm/MapControl.h"
#include "settings/SettingsStore.h"
#include "stationmap/GreyLineOverlay.h"
#include "stations/StationList.h"
#include "sun/SunClock.h"
#include "sun/SunPosition.h"
#include "sun/SunTimes.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace quendra;

namespace {

class MainSunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Munich = test::Station("DL1ABC");
        Munich.Long = 11.5754;
        Munich.Lat = 48.1371;
        Readouts = new QWidget(&Window);
        auto* column = new QVBoxLayout(Readouts);
        MouseReadout = new TReadoutLabel(QString(), Readouts, 2);
        column->addWidget(MouseReadout);
        column->addWidget(new QLabel(Readouts));
        Bearing = new QWidget(&Window);
        auto* lines = new QVBoxLayout(Bearing);
        auto* line = new QHBoxLayout;
        BearingLabel = new QLabel(Bearing);
        line->addWidget(BearingLabel);
        lines->addLayout(line);
        Grid = Menu.addAction(QStringLiteral("Gitter"));
        Map = new osm::TMapControl(&Window);
    }

    void TearDown() override { Sun.reset(); }

    void Start()
    {
        Sun = std::make_unique<TMainSun>(TSunPlaces{
            .Map = Map,
            .Settings = &Settings,
            .MapMenu = &Menu,
            .LayerBefore = Grid,
            .MouseReadout = MouseReadout,
            .BearingPanel = Bearing,
            .BearingLabel = BearingLabel,
            .Home = &HomePoint,
            .Mouse = &MousePoint,
            .SelectedStation = [this] { return Selected; },
        });
    }

    QLabel* Label(const char* Name) { return Window.findChild<QLabel*>(QString::fromLatin1(Name)); }
    QAction* Layer() { return Menu.findChild<QAction*>("ShowGreyLineLayer"); }

    QTemporaryDir Dir;
    TXmlFileStorage Settings{Dir.filePath("settings.xml")};
    QWidget Window;
    QWidget* Readouts = nullptr;
    TReadoutLabel* MouseReadout = nullptr;
    QWidget* Bearing = nullptr;
    QLabel* BearingLabel = nullptr;
    QMenu Menu;
    QAction* Grid = nullptr;
    osm::TMapControl* Map = nullptr;
    osm::TGeoPoint HomePoint{13.4, 52.5};
    osm::TGeoPoint MousePoint{-70, -20};
    TOM Munich;
    const TOM* Selected = nullptr;
    std::unique_ptr<TMainSun> Sun;
};

TEST_F(MainSunTest, ItsControlsGoBesideTheReadoutsTheBearingAndTheLayers)
{
    Start();
    ASSERT_NE(Layer(), nullptr);
    EXPECT_EQ(Menu.actions(), (QList<QAction*>{Layer(), Grid}));
    EXPECT_EQ(Layer()->text(), "Graue Linie");
    auto* column = qobject_cast<QBoxLayout*>(Readouts->layout());
    EXPECT_EQ(column->indexOf(Window.findChild<TReadoutLabel*>("MouseSunLabel")), 1);
    auto* lines = qobject_cast<QBoxLayout*>(Bearing->layout());
    EXPECT_EQ(lines->indexOf(Label("SunTimesLabel")), 1);
    auto* line = qobject_cast<QBoxLayout*>(lines->itemAt(0)->layout());
    EXPECT_EQ(line->indexOf(Label("LongPathLabel")), 1);
}

TEST_F(MainSunTest, SunTimesAndLongPathForHomeAndTheSelectedStation)
{
    Start();
    const double now = Sun->Clock().JulianDay();
    const QString home =
        QStringLiteral("Heimat: ") + sun::SunTimesText(sun::SunTimesOn(52.5, 13.4, now));
    Sun->UpdateTimes();
    EXPECT_EQ(Label("SunTimesLabel")->text(), home);
    EXPECT_TRUE(Label("LongPathLabel")->text().isEmpty());

    Selected = &Munich;
    Sun->UpdateTimes();
    EXPECT_EQ(Label("SunTimesLabel")->text(),
              home + QStringLiteral(" · DL1ABC: ") +
                  sun::SunTimesText(sun::SunTimesOn(48.1371, 11.5754, now)));
    const std::optional<TLongPath> longPath = CalcLongPath(52.5, 13.4, 48.1371, 11.5754);
    ASSERT_TRUE(longPath);
    EXPECT_EQ(Label("LongPathLabel")->text(),
              QStringLiteral("Langer Weg %1°, %2 km")
                  .arg(longPath->Bearing)
                  .arg(QLocale().toString(qlonglong(std::llround(longPath->DistanceKm)))));

    // Home edits left empty: the station's times alone, no long path.
    HomePoint = osm::TGeoPoint{0, 0};
    Sun->UpdateTimes();
    EXPECT_TRUE(Label("SunTimesLabel")->text().startsWith(QStringLiteral("DL1ABC: ")));
    EXPECT_TRUE(Label("LongPathLabel")->text().isEmpty());
}

TEST_F(MainSunTest, TheSunUnderTheMouseAndTheLayersChoiceKept)
{
    Settings.WriteBool("MapLayers/GreyLine", true);
    Start();
    EXPECT_FALSE(Sun->Overlay().Shown()); // until the settings are read
    Sun->LoadLayer();
    EXPECT_TRUE(Layer()->isChecked());
    EXPECT_TRUE(Sun->Overlay().Shown());
    Layer()->trigger();
    EXPECT_FALSE(Sun->Overlay().Shown());
    Sun->SaveLayer();
    EXPECT_EQ(Settings.ReadBool("MapLayers/GreyLine"), false);

    Sun->ShowUnderMouse();
    char16_t text[TReadoutLabel::kCapacity];
    const double elevation = sun::SunElevation(Sun->Clock().Subsolar(), -20, -70);
    const QStringView expected(text, sun::WriteSunReadout(elevation, text, TReadoutLabel::kCapacity));
    EXPECT_EQ(Window.findChild<TReadoutLabel*>("MouseSunLabel")->View(), expected);
    EXPECT_FALSE(expected.isEmpty());
}

} // namespace
