// The transceiver and the rotator in the main window, against rigctld and rotctld on 127.0.0.1:
// the readouts, F7/F8 from the radio, "Antenne drehen" beside the bearing, the map's menu and
// beam, the settings group and what settings.xml keeps.
#include "FindControl.h"
#include "RecordingDialogs.h"
#include "StationRecords.h"
#include "app/MainRig.h"
#include "app/MainUnit.h"
#include "fakes/HamlibDaemon.h"
#include "geo/Geodesic.h"
#include "logbook/logunit.h"
#include "osm/MapControl.h"
#include "rig/AzimuthRange.h"
#include "rig/RigController.h"
#include "rig/RigWait.h"
#include "rig/RotatorController.h"
#include "stationmap/BeamOverlay.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace quendra;
using fakes::HamlibDaemon;

namespace {

// From Berlin to Munich: about 195°, which a rotator counting -180..180 calls -165°.
int MunichBearing()
{
    return CalcBearings(52.5, 13.4, 48.1371, 11.5754)->Forward;
}

// Home in Berlin, Munich in the list; the devices as the element text says.
class RigWiringTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void Start(const QString& devices)
    {
        TOM munich = test::Station("DL1ABC", QStringLiteral("Marienplatz 1; 80331 München"));
        munich.Long = 11.5754;
        munich.Lat = 48.1371;
        WriteStationFile(Dir.filePath("omdata.dat"), {munich});
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("<Configuration><MainForm>"
                                      "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                      "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"
                                      "<saveomdata.Checked>TRUE</saveomdata.Checked></MainForm>"
                                      "%1</Configuration>")
                           .arg(devices)
                           .toUtf8());
        settings.close();
        Open();
    }

    void Open()
    {
        Form = std::make_unique<TMainForm>(Dir.path());
        Log = std::make_unique<logbook::Tlogform>(Dir.path());
        Form->SetLogForm(Log.get());
        Form->resize(1500, 980);
        Form->show();
        QCoreApplication::processEvents();
    }

    static QString Device(const char* element, int model, const QString& port, bool connect)
    {
        return QStringLiteral("<%1><Model>%2</Model><Port>%3</Port><Connect>%4</Connect></%1>")
            .arg(QLatin1String(element))
            .arg(model)
            .arg(port, connect ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }

    template <typename T> T* Control(const char* name) { return test::FindControl<T>(*Form, name); }
    void ShowSettingsTab() { Control<QTabWidget>("PageControl1")->setCurrentIndex(1); }
    QString Text(const char* label) { return Control<QLabel>(label)->text(); }

    void Press(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QWidget* target = QApplication::focusWidget();
        QCoreApplication::sendEvent(target && target->window() == Form.get() ? target : Form.get(),
                                    &press);
    }

    QString Settings()
    {
        QFile file(Dir.filePath("settings.xml"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<logbook::Tlogform> Log;
};

} // namespace

TEST_F(RigWiringTest, TheRadioFillsTheNewQsoAndTheReadout)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rig);
    daemon.Start();
    daemon.Ask(QStringLiteral("F 14074000"));
    daemon.Ask(QStringLiteral("M USB 2400"));
    // Connected at the last close: connected again at start, without a click.
    Start(Device("Transceiver", 2, daemon.Address(), true));
    ASSERT_TRUE(test::WaitFor([&] {
        return Text("RigReadout") == QStringLiteral("14.074,000 kHz USB");
    })) << Text("RigReadout").toStdString();

    Press(Qt::Key_F7);
    EXPECT_EQ(Log->findChild<QLineEdit*>("frequenzedit")->text(), QStringLiteral("14.074"));
    EXPECT_EQ(Log->findChild<QComboBox*>("modeedit")->currentText(), QStringLiteral("SSB"));
    // No QSO without a callsign.
    Log->findChild<QLineEdit*>("callsignedit")->setText(QStringLiteral("DK0ABC"));
    Log->Button1Click();

    daemon.Ask(QStringLiteral("F 145500000"));
    daemon.Ask(QStringLiteral("M CW 500"));
    ASSERT_TRUE(
        test::WaitFor([&] { return Text("RigReadout") == QStringLiteral("145.500,000 kHz CW"); }));
    Control<QListWidget>("callsignbox")->setCurrentRow(0);
    Press(Qt::Key_F8);
    EXPECT_EQ(Log->findChild<QLineEdit*>("callsignedit")->text(), QStringLiteral("DL1ABC"));
    Log->Button1Click();

    // Newest first; the band comes from the radio's frequency through the band table.
    const auto& rows = Log->Table().Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(FieldOf(rows[0], logbook::TLogField::Freq), QStringLiteral("145.500"));
    EXPECT_EQ(FieldOf(rows[0], logbook::TLogField::Band), QStringLiteral("2 M"));
    EXPECT_EQ(FieldOf(rows[0], logbook::TLogField::Mode), QStringLiteral("CW"));
    EXPECT_EQ(FieldOf(rows[1], logbook::TLogField::Freq), QStringLiteral("14.074"));
    EXPECT_EQ(FieldOf(rows[1], logbook::TLogField::Band), QStringLiteral("20 M"));
    EXPECT_EQ(FieldOf(rows[1], logbook::TLogField::Mode), QStringLiteral("SSB"));

    // Without the radio F7 is as it always was, and the readout says why.
    daemon.Kill();
    ASSERT_TRUE(test::WaitFor(
        [&] { return Text("RigReadout").startsWith(QStringLiteral("Transceiver: ")); }));
    EXPECT_TRUE(Text("RigStatus").contains(QStringLiteral("Hamlib NET rigctl")))
        << Text("RigStatus").toStdString();
    Press(Qt::Key_F7);
    EXPECT_EQ(Log->findChild<QLineEdit*>("frequenzedit")->text(), QStringLiteral("0.0"));
    EXPECT_EQ(Log->findChild<QComboBox*>("modeedit")->currentText(), QStringLiteral("CW"));
}

TEST_F(RigWiringTest, TheAntennaTurnsToTheSelectedStationAndTheBeamFollows)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rotator,
                        {QStringLiteral("--set-conf=min_az=-180,max_az=180")});
    daemon.Start();
    // The radio runs beside it, each on its own thread.
    HamlibDaemon radio(HamlibDaemon::TKind::Rig);
    radio.Start();
    radio.Ask(QStringLiteral("F 7074000"));
    Start(Device("Rotator", 2, daemon.Address(), false) +
          Device("Transceiver", 2, radio.Address(), true));
    auto* turn = Control<QPushButton>("TurnAntennaButton");
    auto* turnLong = Control<QPushButton>("TurnAntennaLongButton");
    EXPECT_FALSE(turn->isEnabled());

    // "Verbinden" on the settings tab, with the model and port read from settings.xml.
    Control<QPushButton>("RotatorConnect")->click();
    ASSERT_TRUE(test::WaitFor([&] { return Form->Rig().Rotator().Azimuth().has_value(); }))
        << Text("RotatorStatus").toStdString();
    EXPECT_EQ(Text("RotatorStatus"),
              QStringLiteral("Verbunden mit Hamlib NET rotctl. Drehbereich -180° bis 180°."));
    ASSERT_TRUE(test::WaitFor([&] {
        return Text("RigReadout").startsWith(QStringLiteral("7.074,000 kHz"));
    })) << Text("RigReadout").toStdString();
    Control<QListWidget>("callsignbox")->setCurrentRow(0);
    ASSERT_TRUE(turn->isEnabled());
    ASSERT_TRUE(turnLong->isEnabled());

    // The long way to Munich points north-north-east.
    const int longWay = MunichBearing() - 180;
    ASSERT_GT(longWay, 10);
    ASSERT_LT(longWay, 20);
    turnLong->click();
    ASSERT_TRUE(test::WaitFor([&] { return std::fabs(daemon.Azimuth() - longWay) < 0.5; }, 30000))
        << daemon.Azimuth();
    ASSERT_TRUE(test::WaitFor([&] {
        return Text("AntennaReadout") == QStringLiteral("Antenne: %1°").arg(longWay);
    })) << Text("AntennaReadout").toStdString();
    // The beam lies under the great-circle path, the stations and the house.
    const auto& overlays = Form->findChild<osm::TMapControl*>("mMap")->Overlays();
    const auto at = [&](const osm::TMapOverlay& overlay) {
        return std::find(overlays.begin(), overlays.end(), &overlay) - overlays.begin();
    };
    EXPECT_LT(at(Form->Rig().Beam()), at(Form->PathOverlay()));
    EXPECT_LT(at(Form->PathOverlay()), at(Form->StationsOverlay()));
    EXPECT_LT(at(Form->StationsOverlay()), at(Form->HomeOverlay()));
    const std::vector<osm::TGeoPoint>& beam = Form->Rig().Beam().Path();
    ASSERT_GT(beam.size(), 100u);
    EXPECT_EQ(beam.front().Long, 13.4);
    EXPECT_EQ(beam.front().Lat, 52.5);
    EXPECT_GT(beam[10].Lat, 52.5); // north-north-east
    EXPECT_GT(beam[10].Long, 13.4);

    turn->click();
    ASSERT_TRUE(test::WaitFor([&] { return daemon.Azimuth() < 0; }, 10000)) << daemon.Azimuth();
    ASSERT_TRUE(test::WaitFor([&] {
        return Text("AntennaReadout").contains(QStringLiteral("(Rotor: -"));
    })) << Text("AntennaReadout").toStdString();
    Control<QPushButton>("StopAntennaButton")->click();
    EXPECT_TRUE(Dialogs.Log->Messages.isEmpty()) << Dialogs.Log->Messages.join(u'|').toStdString();

    // The map's menu turns to the point it was opened at.
    auto* menu = Control<QMenu>("PopupMenu2");
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[1]->objectName(), QStringLiteral("TurnAntennaHere"));
    // The layers end with the grid; after them only the panels' "Ansicht".
    const qsizetype grid =
        actions.indexOf(Control<QMenu>("PopupMenu2")->findChild<QAction*>("ShowGridLayer"));
    ASSERT_GE(grid, 1);
    EXPECT_EQ(actions[grid - 1]->objectName(), QStringLiteral("ShowBeamLayer"));
    ASSERT_EQ(actions.size(), grid + 3);
    EXPECT_TRUE(actions[grid + 1]->isSeparator());
    EXPECT_EQ(actions[grid + 2]->menu(), Control<QMenu>("ViewMenu"));
    // A point due east of home, under the mouse when the menu opens.
    auto& map = *Control<osm::TMapControl>("mMap");
    const QPoint east = map.MapToView(map.GeoCoordsToMap(osm::TGeoPoint{13.45, 52.5}));
    QMouseEvent move(QEvent::MouseMove, QPointF(east), QPointF(east), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(map.viewport(), &move);
    // Stopped: two readings a moment apart agree.
    ASSERT_TRUE(test::WaitFor([&] {
        const double first = daemon.Azimuth();
        return first == daemon.Azimuth();
    }));
    const double before = daemon.Azimuth();
    emit menu->aboutToShow();
    ASSERT_TRUE(actions[1]->isEnabled());
    actions[1]->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return daemon.Azimuth() > before + 3; }, 10000))
        << before << " -> " << daemon.Azimuth();

    Form->close();
    const QString xml = Settings();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Rotator>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Model>2</Model>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Port>%1</Port>").arg(daemon.Address())));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Connect>TRUE</Connect>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Beam>TRUE</Beam>")));
}

TEST_F(RigWiringTest, ABearingTheRotatorCannotReachIsAGermanMessage)
{
    HamlibDaemon daemon(HamlibDaemon::TKind::Rotator,
                        {QStringLiteral("--set-conf=min_az=0,max_az=90")});
    daemon.Start();
    Start(Device("Rotator", 2, daemon.Address(), true));
    ASSERT_TRUE(test::WaitFor([&] { return Form->Rig().Rotator().Azimuth().has_value(); }));
    Control<QListWidget>("callsignbox")->setCurrentRow(0);
    Control<QPushButton>("TurnAntennaButton")->click();
    ASSERT_EQ(Dialogs.Log->Messages.size(), 1);
    EXPECT_EQ(Dialogs.Log->Messages[0], rig::UnreachableText(MunichBearing(), {0, 90}));
    QThread::msleep(300);
    EXPECT_EQ(daemon.Azimuth(), 0);
}

TEST_F(RigWiringTest, TheSettingsGroupListsHamlibsModelsAndKeepsTheChoice)
{
    Start(QString());
    auto* group = Control<QGroupBox>("GroupBoxRig");
    EXPECT_EQ(group->title(), QStringLiteral("Transceiver und Rotor"));
    auto* maker = Control<QComboBox>("RigMaker");
    auto* model = Control<QComboBox>("RigModel");
    // Hamlib's models are listed when the settings tab first shows, not with the window.
    EXPECT_EQ(maker->count(), 1);
    ShowSettingsTab();
    EXPECT_GT(maker->count(), 10);
    EXPECT_EQ(maker->currentText(), QStringLiteral("kein"));
    EXPECT_FALSE(model->isEnabled());
    EXPECT_EQ(Text("RigStatus"), QStringLiteral("Nicht verbunden."));
    EXPECT_TRUE(Text("RigReadout").isEmpty());

    maker->setCurrentIndex(maker->findText(QStringLiteral("Icom")));
    model->setCurrentIndex(model->findText(QStringLiteral("IC-7300")));
    EXPECT_TRUE(Control<QComboBox>("RigSpeed")->isEnabled()); // a serial radio
    Control<QLineEdit>("RigPort")->setText(QStringLiteral("/dev/ttyQuendraNirgends"));
    Control<QComboBox>("RigSpeed")->setCurrentText(QStringLiteral("19200"));
    Control<QPushButton>("RigConnect")->click();
    ASSERT_TRUE(test::WaitFor([&] { return Form->Rig().Rig().Fault(); }));
    EXPECT_TRUE(Text("RigStatus")
                    .startsWith(QStringLiteral("Keine Verbindung zu Icom IC-7300: Der Port "
                                               "\"/dev/ttyQuendraNirgends\" existiert nicht.")))
        << Text("RigStatus").toStdString();
    Control<QPushButton>("RigDisconnect")->click();
    EXPECT_EQ(Text("RigStatus"), QStringLiteral("Getrennt."));

    // Closed twice, the second time without the settings tab shown: the model stays stored.
    Form->close();
    Form.reset();
    Open();
    Form->close();
    Form.reset();
    Open();
    ShowSettingsTab();
    EXPECT_EQ(Control<QComboBox>("RigMaker")->currentText(), QStringLiteral("Icom"));
    EXPECT_EQ(Control<QComboBox>("RigModel")->currentText(), QStringLiteral("IC-7300"));
    EXPECT_EQ(Control<QComboBox>("RigSpeed")->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(Control<QLineEdit>("RigPort")->text(), QStringLiteral("/dev/ttyQuendraNirgends"));
    EXPECT_EQ(Text("RigStatus"), QStringLiteral("Nicht verbunden.")); // not connected at close
}
