#include "FindControl.h"
#include "RecordingDialogs.h"
#include "UrlCatcher.h"
#include "app/MainUnit.h"
#include "app/ReadoutLabel.h"
#include "osm/TilesProviderOSM.h"
#include "settings/PasswordProtection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "FaultInjection.h"
#include "OwnHome.h"
#include "TestFiles.h"
#include "logbook/FakeLogDialogs.h"
#include "logbook/logunit.h"

#include <cstring>
#include <memory>

using namespace quendra;
using quendra::test::TDialogScope;

using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

// Settings of a user who has entered the home station, unless the body says otherwise.
QByteArray SettingsXml(const QString& mainFormBody)
{
    const QString home = mainFormBody.contains(QStringLiteral("hqth_"))
                             ? QString()
                             : QStringLiteral("<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                              "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>");
    return (QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>") +
            home + mainFormBody + QStringLiteral("</MainForm></Configuration>\n"))
        .toUtf8();
}

TOM Station(const char* callsign, const QString& address, const QString& remark)
{
    TOM om;
    om.Long = 9.25; // never set by the program, must survive a load and a save
    om.Callsign.setText(QString::fromLatin1(callsign));
    om.Klasse.setText(QStringLiteral("A"));
    om.Inhaber.setText(QStringLiteral("Hans Mustermann; Weg 1; 34117 Kassel"));
    om.Betriebsstaette.setText(address);
    om.Bemerkung.setText(remark);
    return om;
}

QByteArray StationFile(const std::vector<TOM>& stations)
{
    const auto n = static_cast<std::int32_t>(stations.size());
    QByteArray data(reinterpret_cast<const char*>(&n), 4);
    data.append(reinterpret_cast<const char*>(stations.data()),
                static_cast<qsizetype>(stations.size() * sizeof(TOM)));
    return data;
}

class MainFormTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    // Starts the program in the temporary folder (or another) and lets the start-up steps run.
    void Start(const QString& programDir = QString())
    {
        Form = std::make_unique<TMainForm>(programDir.isEmpty() ? Dir.path() : programDir);
        Form->show();
        QCoreApplication::processEvents();
    }

    template <typename T> T* Control(const char* name) { return test::FindControl<T>(*Form, name); }

    QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }

    void Select(int row) { Control<QListWidget>("callsignbox")->setCurrentRow(row); }

    void Trigger(const char* action)
    {
        Form->findChild<QAction*>(QString::fromLatin1(action))->trigger();
    }

    QTemporaryDir Dir;
    TDialogScope Dialogs;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(MainFormTest, EveryControlStandsWithItsCaption)
{
    Start();
    EXPECT_EQ(Form->windowTitle(), "Quendra");
    const auto* pages = Control<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->currentIndex(), 1); // without a home, where it is typed
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Übersicht"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Einstellungen"));

    struct Caption
    {
        const char* name;
        const char* text;
    };
    const Caption buttons[] = {
        {"btnGoLatLong", "Gehe zu Koordinaten"},
        {"Button7", "Gehe zu Heimatkoordinaten"},
        {"Button2", "Gehe zu QTH Locator"},
        {"Button1", "Speichere Karte als Bild"},
        {"Button10", "Rufbox Abfrage"},
        {"Button8", "Info"},
        {"Button9", "Beenden"},
        {"Button6", "Gehe zur Adresse"},
        {"Button4", "<<<"},
        {"Button5", ">>>"},
        {"Button3", "Copyright der Karten bei OpenStreetMap"},
    };
    for (const Caption& c : buttons)
        EXPECT_EQ(Control<QPushButton>(c.name)->text(), QString::fromUtf8(c.text)) << c.name;

    const Caption labels[] = {
        {"Label5", "Längengrad"},  {"Label4", "Breitengrad"},
        {"Label3", "Zoom: 1"},     {"Label20", "Rufbox Rufzeichenabfrage"},
        {"Label1", "Längengrad"},  {"Label6", "Breitengrad"},
        {"Label7", "QTH Locator"}, {"Label18", "Benutzername"},
        {"Label19", "Passwort"},   {"Label8", ""},
        {"Label15", ""},           {"Label16", ""},
        {"Label17", ""},
    };
    for (const Caption& c : labels)
        EXPECT_EQ(Control<QLabel>(c.name)->text(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(Control<TReadoutLabel>("Label2")->text(), "Koordinaten:");

    const Caption groups[] = {
        {"RadioGroup1", "QTH Locator"},
        {"GroupBox1", "Heimat QTH"},
        {"GroupBox5", "Rufbox"},
        {"GroupBox8", "Buy me a coffee"},
        {"GroupBox6", "Eigenes Rufzeichen"},
        {"GroupBox2", "BNetz-Abfrage"},
        {"GroupBox3", "Cache Einstellungen"},
        {"GroupBox4", "OSM Copyright"},
        {"GroupBox7", "OM Daten"},
    };
    for (const Caption& c : groups)
        EXPECT_EQ(Control<QGroupBox>(c.name)->title(), QString::fromUtf8(c.text)) << c.name;

    const struct
    {
        const char* name;
        const char* text;
        bool checked;
    } boxes[] = {
        {"AutoAbfrageBNetz", "Automatisch bei Rufzeichen", true}, // a first start asks it
        {"chbCacheUseFiles", "Dateien cachen", true},
        {"chbCacheSaveFiles", "Cache in Dateien speichern", true},
        {"saveomdata", "Speichern / Nicht speichern", true}, // a first start keeps the list
    };
    for (const auto& b : boxes) {
        EXPECT_EQ(Control<QCheckBox>(b.name)->text(), QString::fromUtf8(b.text)) << b.name;
        EXPECT_EQ(Control<QCheckBox>(b.name)->isChecked(), b.checked) << b.name;
    }

    const Caption hints[] = {
        {"editLongitude", "Longitude"}, {"editLatitude", "Latitude"},
        {"Edit1", "Rufzeichen"},        {"hqth_long_edit", "Longitude"},
        {"hqth_lat_edit", "Latitude"},  {"rufboxUserName", "Benutzername"},
        {"rufboxPassword", "Passwort"}, {"owncallsign", "Eigenes Rufzeichen"},
    };
    for (const Caption& c : hints)
        EXPECT_EQ(Control<QLineEdit>(c.name)->toolTip(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(Control<QLineEdit>("rufboxPassword")->echoMode(), QLineEdit::Password);
    for (const char* name : {"qthedit", "hqth_locator_edit"}) {
        EXPECT_EQ(Control<QLineEdit>(name)->inputMask(), ">AA99<AA") << name;
        EXPECT_EQ(Control<QLineEdit>(name)->maxLength(), 6) << name;
    }

    // Texts from the register and the user are never read as markup.
    for (const char* name : {"Label9", "Label11", "Label13", "Label15", "Label16", "Label17"})
        EXPECT_EQ(Control<QLabel>(name)->textFormat(), Qt::PlainText) << name;

    EXPECT_EQ(Control<QRadioButton>("RadioGroup1Item0")->text(), "4 stel.");
    EXPECT_EQ(Control<QRadioButton>("RadioGroup1Item1")->text(), "6 stel.");
    EXPECT_TRUE(Control<QRadioButton>("RadioGroup1Item1")->isChecked());
    const auto* zoom = Control<QSlider>("TrackBar1");
    EXPECT_EQ(zoom->minimum(), 1);
    EXPECT_EQ(zoom->maximum(), 20);
    EXPECT_EQ(zoom->value(), 1);
    // The providers show with the tile server's address, where it is changed.
    EXPECT_FALSE(Control<QComboBox>("cbProvider")->isHidden());
    EXPECT_NE(Control<QWidget>("mMap"), nullptr);
    EXPECT_NE(Control<QListWidget>("callsignbox"), nullptr);
    EXPECT_GE(Control<QFrame>("Panel3")->width(), 249);
    EXPECT_EQ(Control<QFrame>("Panel4")->width(), 222);
    EXPECT_EQ(Control<QFrame>("Panel5")->height(), 305);
    EXPECT_EQ(Control<QPushButton>("Button8")->width(), 122);
    EXPECT_EQ(Control<QPushButton>("Button4")->width(), 110);

    const Caption actions[] = {
        {"Bemerkungenlschen1", "Bemerkungen löschen"},
        {"Eintraglschen1", "Eintrag löschen"},
        {"EntfernungvomQTHzudiesemPunkt1", "Entfernung vom QTH zu diesem Punkt"},
    };
    for (const Caption& c : actions)
        EXPECT_EQ(Form->findChild<QAction*>(c.name)->text(), QString::fromUtf8(c.text)) << c.name;

    const QSize available = Form->screen()->availableGeometry().size();
    EXPECT_EQ(Form->minimumSize(), QSize(1500, 980).boundedTo(available));
}

// The longest readouts (far west, far south, the far side of the globe) fit their labels whole.
TEST_F(MainFormTest, LongestReadoutsFitTheLeftColumn)
{
    Start();
    const struct
    {
        const char* Label;
        const char* Text;
    } cases[] = {
        {"Label2", "Koordinaten: -100,195 : 40,179"},
        {"Label2", "Koordinaten: -180,000 : -85,051"},
        {"MouseFromHomeLabel", "Entfernung: 20037,5 km"},
        {"MouseFromHomeLabel", "Richtung 359°, Gegenr. 359°"},
    };
    for (const auto& c : cases) {
        auto* label = Control<TReadoutLabel>(c.Label);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(QString::fromUtf8(c.Text)), label->width())
            << c.Text;
        EXPECT_LE(label->mapTo(Form.get(), QPoint(label->width(), 0)).x(),
                  Control<QFrame>("Panel3")->mapTo(Form.get(), QPoint(0, 0)).x() +
                      Control<QFrame>("Panel3")->width())
            << c.Label;
    }
}

TEST_F(MainFormTest, FirstStartWritesSettingsAndKeepsTheStationList)
{
    Start();
    // The empty home edits cannot be read: shown once, and the program goes on.
    EXPECT_EQ(Dialogs.Log->Errors,
              QStringList{QStringLiteral("'' ist kein gültiger Gleitkommawert")});
    EXPECT_EQ(Control<QListWidget>("callsignbox")->count(), 0);
    // Then the settings tab, at the home edits, with a line saying what to type there; it
    // goes once the home is typed.
    EXPECT_EQ(Control<QTabWidget>("PageControl1")->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>("hqth_long_edit"));
    auto* hint = Control<QLabel>("HomeHint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              QStringLiteral("Bitte Koordinaten oder QTH Locator eintragen."));
    Control<QLineEdit>("hqth_long_edit")->setText(QStringLiteral("13.4"));
    EXPECT_TRUE(hint->isVisible());
    Control<QLineEdit>("hqth_lat_edit")->setText(QStringLiteral("52.5"));
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("omdata.dat")), QByteArray(4, '\0'));
    const QString xml = QString::fromUtf8(ReadAll(Path("settings.xml")));
    EXPECT_TRUE(xml.contains("<Configuration>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<saveomdata.Checked>TRUE</saveomdata.Checked>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<hqth_locator_edit.Text")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Services>")) << xml.toStdString();
}

TEST_F(MainFormTest, SettingsComeBackAndBooleansReadYesAndY)
{
    WriteAll(Path("settings.xml"),
             SettingsXml("<AutoAbfrageBNetz.Checked>Y</AutoAbfrageBNetz.Checked>"
                         "<saveomdata.Checked>yes</saveomdata.Checked>"
                         "<owncallsign.Text>DL9XYZ</owncallsign.Text>"
                         "<rufboxUserName.Text>bad-bool-below</rufboxUserName.Text>"
                         "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                         "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"));
    Start();
    EXPECT_TRUE(Control<QCheckBox>("AutoAbfrageBNetz")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("saveomdata")->isChecked());
    EXPECT_EQ(Control<QLineEdit>("owncallsign")->text(), "DL9XYZ");
    EXPECT_EQ(Control<QLineEdit>("hqth_long_edit")->text(), "13.4");
    EXPECT_EQ(Form->HomePoint().Long, 13.4);
    EXPECT_EQ(Form->HomePoint().Lat, 52.5);
    EXPECT_TRUE(Dialogs.Log->Errors.isEmpty());
    EXPECT_EQ(Control<QLineEdit>("rufboxUserName")->text(), "bad-bool-below");
    Control<QCheckBox>("AutoAbfrageBNetz")->setChecked(false);
    Control<QLineEdit>("owncallsign")->setText(QStringLiteral("DK0ÄÖ"));
    ASSERT_TRUE(Form->close());
    Form.reset();

    const QString xml = QString::fromUtf8(ReadAll(Path("settings.xml")));
    EXPECT_TRUE(xml.contains("<AutoAbfrageBNetz.Checked>FALSE</AutoAbfrageBNetz.Checked>"));
    EXPECT_TRUE(xml.contains("<saveomdata.Checked>TRUE</saveomdata.Checked>"));
    Start();
    EXPECT_FALSE(Control<QCheckBox>("AutoAbfrageBNetz")->isChecked());
    EXPECT_EQ(Control<QLineEdit>("owncallsign")->text(), QStringLiteral("DK0ÄÖ"));
}

TEST_F(MainFormTest, AnUnreadableValueIsSkippedAndTheRestRestored)
{
    WriteAll(Path("settings.xml"),
             SettingsXml("<AutoAbfrageBNetz.Checked>vielleicht</AutoAbfrageBNetz.Checked>"
                         "<saveomdata.Checked>FALSE</saveomdata.Checked>"));
    Start();
    EXPECT_TRUE(Control<QCheckBox>("AutoAbfrageBNetz")->isChecked()); // its default stays
    EXPECT_FALSE(Control<QCheckBox>("saveomdata")->isChecked());
}

TEST_F(MainFormTest, ClearPasswordIsReadAndStoredProtected)
{
    const QString secret = QStringLiteral("g3h;e&i=m#%ä");
    WriteAll(Path("settings.xml"),
             SettingsXml(QStringLiteral("<rufboxPassword.Text>%1</rufboxPassword.Text>")
                             .arg(secret.toHtmlEscaped())));
    Start();
    EXPECT_EQ(Control<QLineEdit>("rufboxPassword")->text(), secret);
    // Sealed on disk right away, not only at the end of the run.
    QString xml = QString::fromUtf8(ReadAll(Path("settings.xml")));
    EXPECT_FALSE(xml.contains(secret.toHtmlEscaped()));
    EXPECT_TRUE(xml.contains(QLatin1String(kProtectedPrefix)));

    ASSERT_TRUE(Form->close());
    Form.reset();
    EXPECT_TRUE(Dialogs.Log->Errors.isEmpty()) << Dialogs.Log->Errors.join("\n").toStdString();
    xml = QString::fromUtf8(ReadAll(Path("settings.xml")));
    EXPECT_FALSE(xml.contains(secret.toHtmlEscaped()));
    EXPECT_FALSE(xml.contains(QStringLiteral("g3h")));
    Start();
    EXPECT_EQ(Control<QLineEdit>("rufboxPassword")->text(), secret);
}

TEST_F(MainFormTest, DamagedSettingsFileIsReportedAndKept)
{
    const QByteArray damaged = "<Configuration><MainForm><saveomdata.Checked>TRUE";
    WriteAll(Path("settings.xml"), damaged);
    Start();
    ASSERT_FALSE(Dialogs.Log->Errors.isEmpty());
    EXPECT_TRUE(Dialogs.Log->Errors.join("\n").contains(QStringLiteral("beschädigt")));
    ASSERT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("settings.xml.defekt")), damaged);
    EXPECT_TRUE(QString::fromUtf8(ReadAll(Path("settings.xml"))).contains("<Configuration>"));
}

TEST_F(MainFormTest, StationListIsLoadedShownAndKeptByteForByte)
{
    const QByteArray file = StationFile({
        Station("DL1ABC", QStringLiteral("Hauptstraße 5; 34117 Kassel"), QStringLiteral(" | nett")),
        Station("DK2XY", QStringLiteral("Am Berg 2"), QString()),
        Station("DO3Z", QString(), QString()),
    });
    WriteAll(Path("omdata.dat"), file);
    WriteAll(Path("settings.xml"), SettingsXml("<saveomdata.Checked>TRUE</saveomdata.Checked>"));
    Start();

    const auto* list = Control<QListWidget>("callsignbox");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), "DO3Z");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(Control<QLabel>("Label8")->text(), "Rufzeichen");
    EXPECT_EQ(Control<QLabel>("Label9")->text(), "DL1ABC");
    EXPECT_EQ(Control<QLabel>("Label14")->text(), QStringLiteral("Betriebsstätte"));
    EXPECT_EQ(Control<QLabel>("Label15")->text(), QStringLiteral("Hauptstraße 5\n34117 Kassel"));
    EXPECT_EQ(Control<QLabel>("Label17")->text(), " | nett");

    ASSERT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("omdata.dat")), file);
}

TEST_F(MainFormTest, DeleteAndClearRemarksFromTheMenu)
{
    WriteAll(Path("omdata.dat"), StationFile({Station("DL1A", {}, QStringLiteral(" | eins")),
                                              Station("DL2B", {}, QStringLiteral(" | zwei")),
                                              Station("DL3C", {}, QStringLiteral(" | drei"))}));
    WriteAll(Path("settings.xml"), SettingsXml("<saveomdata.Checked>TRUE</saveomdata.Checked>"));
    Start();
    auto* list = Control<QListWidget>("callsignbox");

    // With nothing selected both commands leave everything as it is.
    list->setCurrentRow(-1);
    list->clearSelection();
    Trigger("Eintraglschen1");
    Trigger("Bemerkungenlschen1");
    ASSERT_EQ(Form->OMs().size(), 3u);
    EXPECT_EQ(Form->OMs()[0].Bemerkung.text(), " | eins");

    Select(1);
    EXPECT_EQ(Control<QLabel>("Label9")->text(), "DL2B");
    Trigger("Eintraglschen1");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "DL3C");
    EXPECT_EQ(Form->OMs()[1].Callsign.text(), "DL3C");
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_EQ(Control<QLabel>("Label9")->text(), "DL2B"); // labels keep the deleted station

    Select(1);
    Trigger("Bemerkungenlschen1");
    EXPECT_EQ(Form->OMs()[1].Bemerkung.Length, 0);
    EXPECT_EQ(Control<QLabel>("Label17")->text(), "");

    Select(0);
    Trigger("Eintraglschen1");
    Select(0);
    Trigger("Eintraglschen1");
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(Form->OMs().empty());
    ASSERT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("omdata.dat")), QByteArray(4, '\0'));
}

TEST_F(MainFormTest, DamagedStationListIsReportedAndNotOverwritten)
{
    QByteArray file = StationFile({Station("DL1A", {}, {}), Station("DL2B", {}, {})});
    file.chop(100);
    WriteAll(Path("omdata.dat"), file);
    WriteAll(Path("settings.xml"), SettingsXml("<saveomdata.Checked>TRUE</saveomdata.Checked>"));
    Start();
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_TRUE(Dialogs.Log->Errors[0].contains(QStringLiteral("beschädigt")));
    EXPECT_TRUE(Dialogs.Log->Errors[0].contains(QStringLiteral("omdata.dat")));
    EXPECT_EQ(Control<QListWidget>("callsignbox")->count(), 0);
    EXPECT_TRUE(Form->OMs().empty());
    ASSERT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("omdata.dat")), file);
}

TEST_F(MainFormTest, StationListIsLoadedEvenWhenTheHomeIsUnreadable)
{
    const QByteArray file = StationFile({Station("DL1A", {}, {})});
    WriteAll(Path("omdata.dat"), file);
    WriteAll(Path("settings.xml"), SettingsXml("<hqth_long_edit.Text>13,4</hqth_long_edit.Text>"
                                               "<hqth_lat_edit.Text>x</hqth_lat_edit.Text>"
                                               "<saveomdata.Checked>TRUE</saveomdata.Checked>"));
    Start();
    EXPECT_EQ(Dialogs.Log->Errors,
              QStringList{QStringLiteral("'x' ist kein gültiger Gleitkommawert")});
    EXPECT_EQ(Control<QListWidget>("callsignbox")->count(), 1);
    ASSERT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("omdata.dat")), file);
}

TEST_F(MainFormTest, TypedCommaBecomesAPointInCoordinateAndSettingsEdits)
{
    Start();
    for (const char* name : {"editLatitude", "editLongitude", "hqth_lat_edit", "hqth_long_edit",
                             "rufboxUserName", "rufboxPassword", "owncallsign"}) {
        SCOPED_TRACE(name);
        auto* edit = Control<QLineEdit>(name);
        edit->clear();
        for (const QString& key :
             {QStringLiteral("5"), QStringLiteral("2"), QStringLiteral(","), QStringLiteral("5")}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
            QCoreApplication::sendEvent(edit, &press);
        }
        EXPECT_EQ(edit->text(), "52.5");
    }
    // Pasted text is left as it is; the reading accepts the comma.
    auto* lat = Control<QLineEdit>("hqth_lat_edit");
    lat->setText(QStringLiteral("48,14"));
    EXPECT_EQ(Form->HomePoint().Lat, 48.14);
}

TEST_F(MainFormTest, StationListStaysUntouchedWhenNotKept)
{
    const QByteArray file = StationFile({Station("DL1A", {}, {})});
    WriteAll(Path("omdata.dat"), file);
    WriteAll(Path("settings.xml"), SettingsXml("<saveomdata.Checked>FALSE</saveomdata.Checked>"));
    Start();
    EXPECT_EQ(Control<QListWidget>("callsignbox")->count(), 0);
    ASSERT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("omdata.dat")), file);
}

TEST_F(MainFormTest, KeptListIsCreatedAtCloseWhenMissing)
{
    WriteAll(Path("settings.xml"), SettingsXml("<saveomdata.Checked>TRUE</saveomdata.Checked>"));
    Start();
    ASSERT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(Path("omdata.dat")), QByteArray(4, '\0'));
}

TEST_F(MainFormTest, StationListWriteErrorKeepsTheWindowOpen)
{
    WriteAll(Path("settings.xml"), SettingsXml("<saveomdata.Checked>TRUE</saveomdata.Checked>"));
    Start();
    // A folder where the file should be: it cannot be written.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("omdata.dat"));
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_TRUE(Dialogs.Log->Errors[0].contains(QStringLiteral("nicht gespeichert")));

    Control<QCheckBox>("saveomdata")->setChecked(false);
    EXPECT_TRUE(Form->close());
}

// A full disk as a user meets it: a remark, a QSO and a changed setting that cannot be
// written. No file shrinks, the window stays open for each file that is not saved, and only
// the user's consent lets it close.
TEST_F(MainFormTest, FullDiskLosesNoFileAndClosesOnlyWithConsent)
{
    test::TSmallDisk disk("256k");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const auto file = [&](const char* name) { return disk.FilePath(QString::fromLatin1(name)); };
    const QByteArray settings = SettingsXml("<saveomdata.Checked>TRUE</saveomdata.Checked>"
                                            "<owncallsign.Text>DL1OLD</owncallsign.Text>");
    const QByteArray stations = StationFile({Station("DL1A", {}, QStringLiteral(" | eins")),
                                             Station("DL2B", {}, {}), Station("DL3C", {}, {})});
    const QByteArray log = "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd\r\n"
                           "DL0OLD;;;;;;;;\r\n";
    WriteAll(file("settings.xml"), settings);
    WriteAll(file("omdata.dat"), stations);
    WriteAll(file("logbuch.csv"), log);
    Start(disk.Path());
    logbook::TDialogScript logDialogs;
    auto logForm = std::make_unique<logbook::Tlogform>(
        disk.Path(), std::make_unique<logbook::TFakeLogDialogs>(logDialogs));
    Form->SetLogForm(logForm.get());
    ASSERT_EQ(Control<QListWidget>("callsignbox")->count(), 3);
    ASSERT_TRUE(Dialogs.Log->Errors.isEmpty()) << Dialogs.Log->Errors.join("\n").toStdString();
    disk.Fill();

    Select(0);
    Trigger("Bemerkungenlschen1"); // written at once: fails and says so
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_TRUE(Dialogs.Log->Errors[0].contains(QStringLiteral("kein Platz")));
    logbook::TLogTable& table = logForm->Table();
    table.Insert();
    table.SetField(logbook::TLogField::CallSign, QStringLiteral("DL2NEW"));
    EXPECT_THROW(table.Post(), logbook::ELogFileError);
    Control<QLineEdit>("owncallsign")->setText(QStringLiteral("DL9NEW"));

    EXPECT_FALSE(Form->close()); // the station list
    EXPECT_EQ(Dialogs.Log->Errors.size(), 2);
    Control<QCheckBox>("saveomdata")->setChecked(false);
    EXPECT_FALSE(Form->close()); // the log: asked, No
    ASSERT_EQ(Dialogs.Log->Questions.size(), 1);
    EXPECT_TRUE(
        Dialogs.Log->Questions[0].startsWith(QStringLiteral("Unable to write to csv file")));
    Dialogs.Log->YesNoAnswers = {true};
    EXPECT_FALSE(Form->close()); // the log given up, the settings: asked, No
    ASSERT_EQ(Dialogs.Log->Questions.size(), 3);
    EXPECT_TRUE(Dialogs.Log->Questions[2].contains(QStringLiteral("Einstellungen")));
    EXPECT_TRUE(Dialogs.Log->Questions[2].contains(QStringLiteral("kein Platz")));
    EXPECT_TRUE(Form->isVisible());
    Dialogs.Log->YesNoAnswers = {true, true};
    EXPECT_TRUE(Form->close());
    Form.reset();
    logForm.reset();

    EXPECT_EQ(ReadAll(file("settings.xml")), settings);
    EXPECT_EQ(ReadAll(file("omdata.dat")), stations);
    EXPECT_EQ(ReadAll(file("logbuch.csv")), log);
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"filler", "logbuch.csv", "omdata.dat", "settings.xml"}));
}

TEST_F(MainFormTest, PasswordThatCannotBeSealedIsToldOnceAndTheRestSaved)
{
    test::TOwnHome home;
    QDir().mkpath(QFileInfo(PasswordKeyFile()).path());
    WriteAll(PasswordKeyFile(), "damaged");
    WriteAll(Path("settings.xml"), SettingsXml({}));
    Start();
    Control<QLineEdit>("rufboxPassword")->setText(QStringLiteral("geheim"));
    Control<QLineEdit>("owncallsign")->setText(QStringLiteral("DL1ABC"));
    ASSERT_TRUE(Form->close());
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1) << Dialogs.Log->Errors.join("\n").toStdString();
    EXPECT_TRUE(Dialogs.Log->Errors[0].contains(QStringLiteral("Schlüsseldatei ist beschädigt")));
    Form.reset();
    const QByteArray saved = ReadAll(Path("settings.xml"));
    EXPECT_TRUE(saved.contains("<owncallsign.Text>DL1ABC</owncallsign.Text>"))
        << saved.toStdString();
    EXPECT_FALSE(saved.contains("geheim"));
    EXPECT_EQ(ReadAll(PasswordKeyFile()), "damaged");
    EXPECT_EQ(Dialogs.Log->Errors.size(), 1);
}

TEST_F(MainFormTest, StartRemovesWhatAKilledSaveLeftAndNothingElse)
{
    test::TOwnHome home;
    const QString keyFolder = QFileInfo(PasswordKeyFile()).path();
    QDir().mkpath(keyFolder);
    const QStringList stale = {Path(".settings.xml.quendra-Xy12ab"),
                               Path(".omdata.dat.quendra-000001"),
                               keyFolder + "/.password.key.quendra-Qq9Zz0"};
    const QStringList kept = {Path("settings.xml.defekt"), Path("omdata.dat.bak"),
                              Path("logbuch.csv.a1B2c3"), Path(".notes.quendra-draft")};
    for (const QString& name : stale + kept)
        WriteAll(name, "x");
    const QString tiles = Path("Map/OpenStreetMap/5/17");
    QDir().mkpath(tiles);
    WriteAll(tiles + "/10.png", "png");
    WriteAll(tiles + "/.11.png.quendra-Ab1234", "half");
    Start();
    for (const QString& name : stale)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    // The tile cache is swept beside the start.
    for (QDeadlineTimer deadline(5000);
         QFile::exists(tiles + "/.11.png.quendra-Ab1234") && !deadline.hasExpired();)
        QThread::msleep(10);
    EXPECT_FALSE(QFile::exists(tiles + "/.11.png.quendra-Ab1234"));
    EXPECT_TRUE(QFile::exists(tiles + "/10.png"));
}

TEST_F(MainFormTest, InfoBoxAndLinks)
{
    Start();
    Control<QPushButton>("Button8")->click();
    ASSERT_EQ(Dialogs.Log->Messages.size(), 1);
    const QString info = Dialogs.Log->Messages[0];
    EXPECT_TRUE(info.startsWith("\n\n\n\nDie Karten und Adressrecherchen unterliegen dem\n"
                                "Nutzungsrecht und dem Copyright von OpenStreetMap.\n\n"));
    EXPECT_TRUE(info.endsWith("\n"));
    EXPECT_EQ(info.count(u'\n'), 8);

    quendra::test::TUrlCatcher browser;
    Control<QPushButton>("Button3")->click();
    ASSERT_EQ(browser.Opened.size(), 1);
    EXPECT_EQ(browser.Opened[0], QUrl(Form->Services().OsmCopyrightUrl));
}

TEST_F(MainFormTest, ServiceAddressesAreSettings)
{
    WriteAll(Path("settings.xml"),
             "<Configuration><Services><DonationUrl>http://127.0.0.1:9/spende</DonationUrl>"
             "<TileUrlTemplate>http://127.0.0.1:9/t/{z}/{x}/{y}.png</TileUrlTemplate>"
             "</Services></Configuration>");
    Start();
    const auto* providers = Control<QComboBox>("cbProvider");
    ASSERT_EQ(providers->count(), 1);
    EXPECT_EQ(providers->itemText(0), "OpenStreetMap");
    EXPECT_EQ(osm::TOSMTilesProvider().GetTileURL(osm::TTile{3, 4, 5}),
              "http://127.0.0.1:9/t/3/4/5.png");
    EXPECT_EQ(Form->Services().DonationUrl, "http://127.0.0.1:9/spende");
    EXPECT_EQ(Form->Services().GeocodingUrl, TServiceSettings::Defaults().GeocodingUrl);
    EXPECT_TRUE(TServiceSettings::BuiltIn().TileUrlTemplate.startsWith("https://"));
    quendra::test::TUrlCatcher browser;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Control<QLabel>("Image1"), &press);
    QCoreApplication::sendEvent(Control<QLabel>("Image1"), &release);
    ASSERT_EQ(browser.Opened.size(), 1);
    EXPECT_EQ(browser.Opened[0], QUrl("http://127.0.0.1:9/spende"));
}

TEST_F(MainFormTest, WindowOpensWhereItWasClosed)
{
    Start();
    const QRect area = Form->screen()->availableGeometry();

    const QPoint place = area.topLeft() + QPoint(30, 40);
    Form->move(place);
    QCoreApplication::processEvents();
    ASSERT_EQ(Form->pos(), place);
    const QSize size = Form->size();
    ASSERT_TRUE(Form->close());
    Form.reset();

    // Twice: a window that creeps by its frame at every start shows only after a few runs.
    for (int run = 0; run < 2; ++run) {
        Start();
        EXPECT_EQ(Form->pos(), place) << run;
        EXPECT_EQ(Form->size(), size) << run;
        ASSERT_TRUE(Form->close());
        Form.reset();
    }
}
