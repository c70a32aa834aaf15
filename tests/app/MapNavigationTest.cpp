#include "FindControl.h"
#include "RecordingDialogs.h"
#include "app/MainUnit.h"
#include "app/ReadoutLabel.h"
#include "osm/MapControl.h"
#include "sun/SunClock.h"
#include "sun/SunPosition.h"
#include "sun/SunTimes.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

class MapNavigationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void Start(const char* homeLong = "13.4", const char* homeLat = "52.5")
    {
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("<Configuration><MainForm>"
                                      "<hqth_long_edit.Text>%1</hqth_long_edit.Text>"
                                      "<hqth_lat_edit.Text>%2</hqth_lat_edit.Text>"
                                      "</MainForm></Configuration>")
                           .arg(QLatin1String(homeLong), QLatin1String(homeLat))
                           .toUtf8());
        settings.close();
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->resize(1000, 800);
        Form->show();
        QCoreApplication::processEvents();
    }

    template <typename T> T* Control(const char* name) { return test::FindControl<T>(*Form, name); }

    osm::TMapControl& Map() { return *Control<osm::TMapControl>("mMap"); }

    void MoveMouseTo(const QPoint& viewPt)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(viewPt), QPointF(viewPt), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Map().viewport(), &move);
        // The locator edit takes the readout when the window paints next.
        QCoreApplication::processEvents();
    }
    QString Readout(const char* name) { return Control<TReadoutLabel>(name)->text(); }

    void Click(const char* button) { Control<QPushButton>(button)->click(); }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    std::unique_ptr<TMainForm> Form;
};

void ExpectNear(const osm::TGeoPoint& p, double lon, double lat, double tolerance)
{
    EXPECT_NEAR(p.Long, lon, tolerance);
    EXPECT_NEAR(p.Lat, lat, tolerance);
}

} // namespace

TEST_F(MapNavigationTest, StartShowsHomeAtZoom13)
{
    Start();
    EXPECT_TRUE(Dialogs.Log->Errors.isEmpty()) << Dialogs.Log->Errors.join("\n").toStdString();
    EXPECT_EQ(Map().Zoom(), 13);
    EXPECT_EQ(Control<QSlider>("TrackBar1")->value(), 13);
    EXPECT_EQ(Control<QLabel>("Label3")->text(), "Zoom: 13");
    ExpectNear(Form->TargetPoint(), 13.4, 52.5, 0);
    ExpectNear(Map().CenterPoint(), 13.4, 52.5, 0.0002);
    EXPECT_EQ(Control<QLineEdit>("qthedit")->text(), "JO62qm");
}

TEST_F(MapNavigationTest, GoToTypedCoordinatesWithCommaOrPoint)
{
    Start("7", "50");
    for (const auto& [lon, lat] : {std::pair{"13,4", "52,5"}, std::pair{"13.4", "52.5"}}) {
        Map().SetZoom(3);
        Control<QLineEdit>("editLongitude")->setText(QString::fromLatin1(lon));
        Control<QLineEdit>("editLatitude")->setText(QString::fromLatin1(lat));
        Click("btnGoLatLong");
        EXPECT_EQ(Map().Zoom(), 13);
        EXPECT_EQ(Control<QSlider>("TrackBar1")->value(), 13);
        ExpectNear(Form->TargetPoint(), 13.4, 52.5, 1e-12);
        ExpectNear(Map().CenterPoint(), 13.4, 52.5, 0.0002);
        EXPECT_EQ(Control<QLineEdit>("qthedit")->text(), "JO62qm");
    }
    Control<QRadioButton>("RadioGroup1Item0")->click();
    Click("btnGoLatLong");
    EXPECT_EQ(Control<QLineEdit>("qthedit")->text(), "JO62");
}

TEST_F(MapNavigationTest, FailuresEndTheCommandWhereTheyHappen)
{
    Start("7", "50");
    Map().SetZoom(5);
    Control<QLineEdit>("editLongitude")->setText("13");
    Control<QLineEdit>("editLatitude")->setText("86");
    Click("btnGoLatLong");
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_TRUE(Dialogs.Log->Errors[0].startsWith("Assertion fehlgeschlagen ("))
        << Dialogs.Log->Errors[0].toStdString();
    EXPECT_EQ(Map().Zoom(), 13); // the zoom had already changed

    Control<QLineEdit>("editLatitude")->setText("x");
    Click("btnGoLatLong");
    EXPECT_EQ(Dialogs.Log->Errors.last(), QStringLiteral("'x' ist kein gültiger Gleitkommawert"));
}

TEST_F(MapNavigationTest, GoToLocator)
{
    Start();
    auto* locator = Control<QLineEdit>("qthedit");
    locator->setText("JO62");
    Click("Button2");
    EXPECT_EQ(Control<QLineEdit>("editLatitude")->text(), "52,5");
    EXPECT_EQ(Control<QLineEdit>("editLongitude")->text(), "13");
    ExpectNear(Map().CenterPoint(), 13, 52.5, 0.0002);
    locator->setText("JO62qm");
    Click("Button2");
    EXPECT_EQ(Control<QLineEdit>("editLongitude")->text(), "13,33");
}

TEST_F(MapNavigationTest, ReadoutUnderTheMouseAndDistanceFromHome)
{
    Start();
    Map().SetZoom(1);
    Map().ScrollMapTo(0, 0);
    MoveMouseTo(QPoint(0, 0));
    EXPECT_EQ(Readout("Label2"), "Koordinaten: -180,000 : 85,051");
    // Beyond the map's edge (512 pixels at zoom 1) the readout stays at the edge.
    MoveMouseTo(QPoint(600, 600));
    EXPECT_EQ(Readout("Label2"), "Koordinaten: 180,000 : -85,051");

    Map().SetZoom(18);
    Map().SetCenterPoint(osm::TGeoPoint{11.58, 48.14});
    const QPoint at = Map().MapToView(Map().GeoCoordsToMap(osm::TGeoPoint{11.58, 48.14}));
    MoveMouseTo(at);
    ExpectNear(Form->MousePoint(), 11.58, 48.14, 0.00001);
    EXPECT_EQ(Control<QLineEdit>("qthedit")->text(), "JN58sd");
    // Distance (the program's formula) and bearings from home (13.4, 52.5) to the mouse.
    EXPECT_EQ(Readout("MouseFromHomeLabel"),
              QStringLiteral("Entfernung: 502,0 km\nRichtung 196°, Gegenr. 14°"));
    // The sun's height there, as the clock's sun stands, and the band it makes.
    const double elevation = sun::SunElevation(Form->SunClock().Subsolar(), Form->MousePoint().Lat,
                                               Form->MousePoint().Long);
    char16_t sunText[80];
    EXPECT_EQ(Readout("MouseSunLabel"),
              QString::fromUtf16(sunText, sun::WriteSunReadout(elevation, sunText, 80)));
    EXPECT_TRUE(Readout("MouseSunLabel").startsWith(QStringLiteral("Sonne ")));
    Form->findChild<QAction*>("EntfernungvomQTHzudiesemPunkt1")->trigger();
    EXPECT_EQ(
        Dialogs.Log->Messages.last(),
        QStringLiteral("Die Entfernung zwischen Heimat QTH und diesem Punkt beträgt 501,97 km"));
}

TEST_F(MapNavigationTest, ZoomBarAndMapFollowEachOther)
{
    Start();
    const osm::TGeoPoint before = Map().CenterPoint();
    Control<QSlider>("TrackBar1")->setValue(10);
    EXPECT_EQ(Map().Zoom(), 10);
    EXPECT_EQ(Control<QLabel>("Label3")->text(), "Zoom: 10");
    ExpectNear(Map().CenterPoint(), before.Long, before.Lat, 0.002); // about the centre
    Map().SetZoom(7);
    EXPECT_EQ(Control<QSlider>("TrackBar1")->value(), 7);
}

namespace {

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, keys);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

TEST_F(MapNavigationTest, MouseDragsSelectsAndOpensTheMenu)
{
    Start();
    Map().SetZoom(5);
    QWidget* view = Map().viewport();

    // A plain left drag scrolls the map.
    const osm::TRect before = Map().ViewRect();
    SendMouse(view, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton,
              Qt::NoModifier);
    SendMouse(view, QEvent::MouseMove, QPoint(340, 300), Qt::NoButton, Qt::LeftButton,
              Qt::NoModifier);
    SendMouse(view, QEvent::MouseMove, QPoint(400, 300), Qt::NoButton, Qt::LeftButton,
              Qt::NoModifier);
    SendMouse(view, QEvent::MouseButtonRelease, QPoint(400, 300), Qt::LeftButton, Qt::NoButton,
              Qt::NoModifier);
    // The point pressed stays under the pointer.
    EXPECT_EQ(Map().ViewRect().Left, before.Left - 100);
    EXPECT_EQ(Map().MouseMode(), osm::TMapMouseMode::mmNone);

    // Shift with the left button draws a box; the map zooms to it when it is finished.
    SendMouse(view, QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::LeftButton,
              Qt::ShiftModifier);
    SendMouse(view, QEvent::MouseMove, QPoint(240, 230), Qt::NoButton, Qt::LeftButton,
              Qt::ShiftModifier);
    EXPECT_EQ(Map().Zoom(), 5); // intermediate boxes change nothing
    SendMouse(view, QEvent::MouseButtonRelease, QPoint(240, 230), Qt::LeftButton, Qt::NoButton,
              Qt::ShiftModifier);
    EXPECT_GT(Map().Zoom(), 5);

    // The right button opens the distance menu.
    auto* menu = Form->findChild<QMenu*>("PopupMenu2");
    SendMouse(view, QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton,
              Qt::NoModifier);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST_F(MapNavigationTest, SavingTheMapNeedsEveryTileOfTheView)
{
    Start();
    Dialogs.Log->SaveFileName = Dir.filePath("karte.bmp");
    Click("Button1");
    EXPECT_EQ(Dialogs.Log->SaveFilters, QStringList{"PNG-Bild (*.png);;Bitmap (*.bmp)"});
    // Nothing has been downloaded here: the picture cannot be made and nothing is written.
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_TRUE(Dialogs.Log->Errors[0].startsWith("Tile image unavailable"))
        << Dialogs.Log->Errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(Dir.filePath("karte.bmp")));

    Dialogs.Log->SaveFileName.clear(); // cancelled
    Click("Button1");
    EXPECT_EQ(Dialogs.Log->Errors.size(), 1);
}
