// An evening with the program as a user has it: the real binary under X with a window manager,
// real keys, clicks, wheel and drags, against local fakes of every service. Each scenario has its
// own display, program folder and servers. A failed step is named and leaves a screenshot.
#include "FaultInjection.h"
#include "ProgramRun.h"
#include "Scenario.h"
#include "StationRecords.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeCallsignService.h"
#include "fakes/FakeGeocoder.h"
#include "fakes/FakeRegister.h"
#include "fakes/FakeTileServer.h"
#include "geo/LocatorCentre.h"
#include "stationmap/MapProjection.h"
#include "stations/StationList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace quendra;
using quendra::test::Station;
using namespace quendra::e2e;

namespace {

// The home position of the scenarios, 13.4 east and 52.5 north. Without it the program opens an
// error box at start, which would stand in the way of the first keys. The map scenarios repeat
// these two numbers to compute where marks must be.
const QString kHome = QStringLiteral("<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                     "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>");
// With TRUE the station list is written without a question. The scenario that sets FALSE gets a
// dialog at close instead.
const QString kKeepStations = QStringLiteral("<saveomdata.Checked>TRUE</saveomdata.Checked>");
// Leave this out and F9 adds a station without asking the register; F9AddsOnceWhereverTheFocusIs
// relies on that.
const QString kAskRegister =
    QStringLiteral("<AutoAbfrageBNetz.Checked>TRUE</AutoAbfrageBNetz.Checked>");
// Dialogs(kLogTitle) finds the logbook window, while Dialogs() without a title is used for message
// and input boxes. NoBoxLeftOpen needs the two kept apart: it would fail with an open logbook if
// that counted as a box.
const QString kLogTitle = QStringLiteral("Simple Log");
// The second colour of every test tile; the map's grey placeholder has none of it.
constexpr QRgb kTileColour = qRgb(170, 211, 223);

// Starts the program against local fake services and offers the steps the scenarios share. Start
// writes the settings, launches the program through Run and then builds Layout from the real
// window's size; At and Area add that window's position to get screen coordinates, so they need a
// Start before them. Results are read back from the files the program writes or from screenshots,
// mostly by polling with WaitUntil, because the program runs in a process of its own.
class Evening : public TScenario
{
protected:
    // The same user name and password stand in the settings of the Rufbox scenario.
    Evening() : Callsigns(QStringLiteral("dl0usr"), QStringLiteral("geheim")) {}

    // The fakes report complete addresses, but the settings want the part before the path, so the
    // known path is cut off. chopped only removes as many characters as the literal is long; it
    // does not compare them, so the literals must match the paths the fakes use.
    QString Services() const
    {
        // %5 follows %1 directly: an empty TileFolder gives base/{z}/{x}/{y}.png, "/drip" gives
        // base/drip/{z}/{x}/{y}.png. The strings go in with one arg call, so a percent sign inside
        // a value is not taken for a placeholder.
        return QStringLiteral("<TileUrlTemplate>%1%5/{z}/{x}/{y}.png</TileUrlTemplate>"
                              "<RegisterUrl>%2</RegisterUrl><GeocodingUrl>%3</GeocodingUrl>"
                              "<CallsignServiceUrl>%4</CallsignServiceUrl>"
                              "<DonationUrl>http://127.0.0.1:9</DonationUrl>"
                              "<OsmCopyrightUrl>http://127.0.0.1:9</OsmCopyrightUrl>")
            .arg(QString::fromStdString(Tiles.BaseUrl()),
                 Register.Url().chopped(QStringLiteral("/amateurfunk/Rufzeichen.aspx").size()),
                 Geocoder.Url(), Callsigns.Url().chopped(QStringLiteral("/xml/current/").size()),
                 TileFolder);
    }

    // Starts the program with these values of the main window and learns where its controls are.
    void Start(const QString& mainForm)
    {
        // The settings must be in place before the launch. TileFolder is read here too, so a
        // scenario has to set it before it calls Start.
        Run->WriteSettings(mainForm, Services());
        Restart();
    }

    // Launches the program without touching settings.xml, so it starts with what its last run
    // saved. The scenarios that check persistence call this instead of Start.
    void Restart()
    {
        Run->Start();
        // Built after the launch because the positions depend on the size the window really got.
        // Each launch replaces the old layout.
        Layout = std::make_unique<TMainWindowLayout>(Run->MainWindow().Client.size());
    }

    // Screen position of the middle of a control. The tab number only selects the page for the
    // calculation; the page itself must already be in front, so callers click Layout->Tab first
    // when they want page 1.
    QPoint At(const char* control, int tab = 0) const
    {
        return Run->MainWindow().Client.topLeft() + Layout->Center(control, tab);
    }
    QRect Area(const char* control) const
    {
        return Layout->Control(control).translated(Run->MainWindow().Client.topLeft());
    }

    // The station list as the program last wrote it.
    std::vector<TOM> Stations() const
    {
        // Before the first save there is no file, which counts as an empty list and not as an
        // error.
        const QString file = Run->File(QStringLiteral("omdata.dat"));
        return QFile::exists(file) ? ReadStationFile(file) : std::vector<TOM>{};
    }

    // Polls the station file until it holds exactly this many stations. After it returns, callers
    // may index Stations() up to count - 1.
    void WaitForStations(std::size_t count, const QString& what)
    {
        WaitUntil(
            [&] {
                // The poll can meet the file before it is complete. Such a read throws, and it is
                // taken as one more reason to go on waiting.
                try {
                    return Stations().size() == count;
                } catch (const EStationFileError&) {
                    return false; // not yet
                }
            },
            what);
    }

    // F9 and a callsign typed into its box (no register query).
    void AddWithF9(const QString& callsign)
    {
        // The key goes to the active window, so the main window has to be in front before F9 is
        // sent.
        Run->ActivateMain();
        X->Keys(QStringLiteral("F9"));
        Run->WaitForDialog(QStringLiteral("Eingabebox"));
        X->Type(callsign);
        X->Keys(QStringLiteral("Return"));
        // Returning only when the box is gone lets the next step send its keys to the main window.
        Run->WaitForNoDialog(QStringLiteral("Eingabebox geschlossen"));
    }

    // F7 shows the logbook window; once it shows, every key before it has been handled, so no
    // box may be left open then. Closes the logbook again.
    void NoBoxLeftOpen()
    {
        // X delivers keys in order, which makes F7 a marker: once its effect shows, the keys sent
        // earlier have been dealt with. This proves the absence of a box without a fixed pause.
        Run->ActivateMain();
        X->Keys(QStringLiteral("F7"));
        // Either outcome ends the wait. A leftover box could take F7 for itself, and waiting for
        // the logbook alone would then run into the timeout with a misleading message.
        WaitUntil([&] { return !Run->Dialogs(kLogTitle).empty() || !Run->Dialogs().empty(); },
                  QStringLiteral("Logbuch nach F7 oder ein Dialog"));
        if (!Run->Dialogs().empty())
            throw std::runtime_error("Ein Dialog ist noch offen: die Taste hat zweimal gewirkt");
        const TXWindow log = Run->Dialogs(kLogTitle).front();
        // Alt+F4 closes whichever window is active. Sent too early it would reach the main window
        // and end the program.
        WaitUntil([&] { return X->ActiveWindow() == log.Id; }, QStringLiteral("Logbuch aktiv"));
        X->Keys(QStringLiteral("alt+F4"));
        Run->WaitForNoDialog(QStringLiteral("Logbuch geschlossen"), kLogTitle);
        // Gives the focus back, so that function keys sent next reach the main window again.
        Run->ActivateMain();
    }

    // Share of the tile colour in a part of the screen.
    double TileShare(const QRect& area) const
    {
        // One screenshot serves both loops, so the share belongs to a single moment.
        const QImage shot = X->Screenshot(area);
        int hits = 0;
        // The mask drops the alpha byte, so red, green and blue must match exactly. The comparison
        // adds 1 for a hit and 0 otherwise.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                hits += (shot.pixel(x, y) & 0xffffff) == (kTileColour & 0xffffff);
        // An empty picture gives 0 / 1 and so a share of 0 instead of a division by zero.
        return double(hits) / double(std::max(1, shot.width() * shot.height()));
    }

    // Whether after shows before moved by exactly `by`: the point pressed stays under the
    // pointer, the drag distance included. Nine in ten sample points of the overlap agree.
    static bool Shifted(const QImage& before, const QImage& after, QPoint by)
    {
        // With a slack of 0 the two outer loops run once, for exactly `by`; a larger value would
        // accept neighbouring offsets as well. The step of 23 compares a thin grid of pixels
        // instead of the whole picture.
        constexpr int slack = 0, step = 23;
        for (int dy = by.y() - slack; dy <= by.y() + slack; ++dy)
            for (int dx = by.x() - slack; dx <= by.x() + slack; ++dx) {
                // Only points that lie in both pictures are compared. For dx = -300 x starts at
                // 300 and runs to the width, so x + dx starts at 0 and stays inside. Both pictures
                // must have the same size.
                int samples = 0, same = 0;
                for (int y = std::max(0, -dy); y < std::min(before.height(), before.height() - dy);
                     y += step)
                    for (int x = std::max(0, -dx);
                         x < std::min(before.width(), before.width() - dx); x += step) {
                        ++samples;
                        same += before.pixel(x, y) == after.pixel(x + dx, y + dy);
                    }
                // More than 100 samples are required, because an overlap of nothing would pass
                // with 0 >= 0. The integer form avoids fractions: of 400 samples at least 360 must
                // agree.
                if (samples > 100 && same * 10 >= samples * 9)
                    return true;
            }
        return false;
    }

    // A picture of a part of the screen once it stopped changing (tiles still arriving).
    QImage StillPicture(const QRect& area) const
    {
        // last starts with a picture taken before the first pause, so the first round already has
        // something to compare with.
        QImage last = X->Screenshot(area), now;
        WaitUntil(
            [&] {
                QThread::msleep(300);
                now = X->Screenshot(area);
                // exchange stores the new picture in last and returns the one before it. Each
                // round thus compares two pictures 300 ms apart, not the newest with the very
                // first.
                return std::exchange(last, now) == now;
            },
            QStringLiteral("Bild steht still"));
        return now;
    }

    void WaitForTilesDrawn()
    {
        // The margin of 20 pixels keeps the frame and the edges of the control out of the share.
        const QRect map = Area("mMap").adjusted(20, 20, -20, -20);
        // The colour is one of several in a tile, so its share stays well below 1 even on a full
        // map. The grey placeholder has none of it, so 15 percent can only come from drawn tiles.
        WaitUntil([&] { return TileShare(map) > 0.15; }, QStringLiteral("Kacheln auf der Karte"));
    }

    // Waits until a tile of this zoom has been requested, counting from the last ResetCounts. That
    // says nothing about drawing; callers that need the picture call WaitForTilesDrawn as well.
    void WaitForTileRequest(int zoom, const QString& what)
    {
        // The slash at the end keeps zoom 1 from matching "/13/...". rfind with position 0 tests
        // only the start of the path, so column and row numbers cannot match.
        const std::string prefix = "/" + std::to_string(zoom) + "/";
        WaitUntil(
            [&] {
                for (const std::string& path : Tiles.Paths())
                    if (path.rfind(prefix, 0) == 0)
                        return true;
                return false;
            },
            what);
    }

    fakes::FakeTileServer Tiles;
    QString TileFolder; // of the tile server: "/drip" for one that drips its tiles
    fakes::FakeRegister Register;
    fakes::FakeGeocoder Geocoder;
    fakes::FakeCallsignService Callsigns;
    // Empty until Start or Restart has run, and replaced by each of them.
    std::unique_ptr<TMainWindowLayout> Layout;
};

} // namespace

// The first start has no settings at all, so both the error box and the value of saveomdata found
// at the end come from the program itself.
TEST_F(Evening, FirstStartReportsTheEmptyHomeAndKeepsTheStationsAdded)
{
    Step("Start ohne Einstellungen", [&] { Start(QString()); });
    // Without home coordinates the program greets with a box. It must be answered before F9 can be
    // tried.
    Step("Fehlerbox der leeren Heimatkoordinaten",
         [&] { AnswerBox(QStringLiteral("Fehlerbox"), QStringLiteral("Return")); });
    Step("F9 fügt eine Station hinzu", [&] { AddWithF9(QStringLiteral("DL1ABC")); });
    Step("Schließen ohne Frage", [&] {
        // The files are read after the program has ended, when nothing writes to them any more.
        Run->Close();
        const QByteArray settings = Run->Read(QStringLiteral("settings.xml"));
        EXPECT_TRUE(settings.contains("<saveomdata.Checked>TRUE<")) << settings.toStdString();
        const std::vector<TOM> kept = Stations();
        // ASSERT leaves the step's lambda on a wrong size, so kept[0] is not read from an empty
        // list.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].Callsign.text(), QStringLiteral("DL1ABC"));
    });
}

TEST_F(Evening, StationsThatAreNotKeptAreAskedForOnceAtClose)
{
    Step("Start", [&] {
        Start(kHome + QStringLiteral("<saveomdata.Checked>FALSE</saveomdata.Checked>"));
    });
    Step("F9 fügt eine Station hinzu", [&] { AddWithF9(QStringLiteral("DL2ABC")); });
    Step("Schließen fragt; Speichern", [&] {
        Run->ActivateMain();
        // The keys are sent directly because a question has to be answered before the program can
        // end.
        X->Keys(QStringLiteral("alt+F4"));
        Run->WaitForDialog(QStringLiteral("Frage nach der Stationsliste"));
        // The default answer is "Abbrechen"; Alt+S is "Speichern".
        X->Keys(QStringLiteral("alt+s"));
        // WaitForExit reports a timeout by returning false. Throwing here names the cause, where
        // the checks below would only report a missing station.
        if (!Run->WaitForExit(std::chrono::seconds(20)))
            throw std::runtime_error("Programm endet nach \"Speichern\" nicht");
        const std::vector<TOM> kept = Stations();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].Callsign.text(), QStringLiteral("DL2ABC"));
        const QByteArray settings = Run->Read(QStringLiteral("settings.xml"));
        // The run began with FALSE. Choosing "Speichern" therefore also switches the setting on,
        // beside writing the list.
        EXPECT_TRUE(settings.contains("<saveomdata.Checked>TRUE<")) << settings.toStdString();
    });
}

TEST_F(Evening, HomeTypedOnTheSettingsTabIsBackAfterARestart)
{
    Step("Start ohne Einstellungen", [&] {
        Start(QString());
        AnswerBox(QStringLiteral("Fehlerbox"), QStringLiteral("Return"));
    });
    Step("Breitengrad eintippen, ohne Box bei jeder Taste", [&] {
        // The edit fields stand on the second page. It has to be in front before At(..., 1) gives
        // a point where they can be clicked.
        X->Click(Run->MainWindow().Client.topLeft() + Layout->Tab(1));
        X->Click(At("hqth_lat_edit", 1));
        // The longitude is still empty: that is no reason for a box while the user types.
        X->Type(QStringLiteral("52.5"));
        // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
        // box the time to appear.
        QThread::msleep(500);
        EXPECT_TRUE(Run->Dialogs().empty());
    });
    Step("Ein Tippfehler im Längengrad wird beim Verlassen einmal gemeldet", [&] {
        X->Click(At("hqth_long_edit", 1));
        X->Type(QStringLiteral("13x4"));
        QThread::msleep(300);
        EXPECT_TRUE(Run->Dialogs().empty());
        // The click moves the focus out of the longitude field. Leaving it is what triggers the
        // check, while typing "13x4" did not.
        X->Click(At("owncallsign", 1));
        AnswerBox(QStringLiteral("Fehlerbox des Tippfehlers"), QStringLiteral("Return"));
        // A second pause after the answer: the same typing error must not be reported again.
        QThread::msleep(300);
        EXPECT_TRUE(Run->Dialogs().empty());
    });
    Step("Längengrad berichtigen", [&] {
        X->Click(At("hqth_long_edit", 1));
        // Selects the old text, so the new value replaces "13x4" instead of being added to it.
        X->Keys(QStringLiteral("ctrl+a"));
        X->Type(QStringLiteral("13,4")); // the comma becomes a point
        X->Click(At("owncallsign", 1));  // a box would take this click: the window has none
        X->Type(QStringLiteral("DL0ABC"));
        QThread::msleep(300);
        EXPECT_TRUE(Run->Dialogs().empty());
    });
    Step("Schließen", [&] {
        Run->Close();
        const QByteArray settings = Run->Read(QStringLiteral("settings.xml"));
        // Typed as "13,4" and saved as 13.4, the form in which kHome gives it too.
        EXPECT_TRUE(settings.contains("<hqth_long_edit.Text>13.4<")) << settings.toStdString();
        EXPECT_TRUE(settings.contains("<hqth_lat_edit.Text>52.5<")) << settings.toStdString();
        EXPECT_TRUE(settings.contains("<owncallsign.Text>DL0ABC<")) << settings.toStdString();
    });
    Step("Neustart zeigt die Heimat ohne Fehlerbox", [&] {
        // Requests of the first run would otherwise satisfy the wait for zoom 13 below.
        Tiles.ResetCounts();
        Restart();
        WaitForTileRequest(13, QStringLiteral("Kacheln der Heimat in Zoom 13"));
        WaitForTilesDrawn();
        EXPECT_TRUE(Run->Dialogs().empty());
    });
}

// Adds one station from each of four places of focus and cancels one more F9 there. A key handled
// twice would show as a second box or a second station.
TEST_F(Evening, F9AddsOnceWhereverTheFocusIs)
{
    Step("Start", [&] { Start(kHome + kKeepStations); });
    // Name is the step's name in a failure report, Tab the page to bring forward, and Control what
    // gets the focus by a click.
    struct Place
    {
        const char* Name;
        int Tab;
        const char* Control;
    };
    const Place places[] = {{"Eingabefeld", 0, "editLongitude"},
                            {"Karte", 0, "mMap"},
                            {"Stationsliste", 0, "callsignbox"},
                            {"Einstellungen", 1, "owncallsign"}};
    std::size_t count = 0;
    for (const Place& place : places) {
        // count is raised inside the step, so count + 1 numbers the station about to be added:
        // DK1XY in the first round, DK4XY in the fourth.
        const QString callsign = QStringLiteral("DK%1XY").arg(count + 1);
        Step(place.Name, [&] {
            X->Click(Run->MainWindow().Client.topLeft() + Layout->Tab(place.Tab));
            X->Click(At(place.Control, place.Tab));
            X->Keys(QStringLiteral("F9"));
            Run->WaitForDialog(QStringLiteral("Rufzeichen-Eingabe"));
            // Typed in lower case but expected in capitals below, so the program's conversion is
            // checked along the way.
            X->Type(callsign.toLower());
            X->Keys(QStringLiteral("Return"));
            // The argument is evaluated once, before the polling starts, so count grows by one per
            // round however often the file is read.
            WaitForStations(++count, QStringLiteral("Station gespeichert"));
            NoBoxLeftOpen();
            X->Keys(QStringLiteral("F9"));
            Run->WaitForDialog(QStringLiteral("Rufzeichen-Eingabe zum Abbrechen"));
            X->Keys(QStringLiteral("Escape"));
            // Besides looking for a box, this makes sure that Escape has been handled. The count
            // compared next is therefore not read too early.
            NoBoxLeftOpen();
            EXPECT_EQ(Stations().size(), count);
            EXPECT_EQ(Stations().back().Callsign.text(), callsign);
        });
    }
    EXPECT_EQ(Register.Requests().Pages, 0); // the register is asked only when checked
}

TEST_F(Evening, F9AsksTheRegisterAndF10KeepsTheRemark)
{
    Step("Start", [&] { Start(kHome + kKeepStations + kAskRegister); });
    Step("F9 mit Abfrage", [&] {
        // A click into an edit field gives F9 the focus a user would typically have while typing.
        X->Click(At("editLatitude"));
        X->Keys(QStringLiteral("F9"));
        Run->WaitForDialog(QStringLiteral("Rufzeichen-Eingabe"));
        X->Type(QStringLiteral("dl1abc"));
        X->Keys(QStringLiteral("Return"));
        WaitForStations(1, QStringLiteral("Station gespeichert"));
        // The station is saved first and the answer of the register reaches the file later, so
        // this is a second wait. Index 0 exists since the wait before it.
        WaitUntil([&] { return Stations()[0].Klasse.text() == QStringLiteral("A"); },
                  QStringLiteral("Daten aus dem Register"));
        // One accepted form means that one press of F9 led to one query.
        EXPECT_EQ(Register.Requests().FormsAccepted, 1);
    });
    Step("F10 mit Bemerkung", [&] {
        X->Keys(QStringLiteral("F10"));
        Run->WaitForDialog(QStringLiteral("Bemerkung-Eingabe"));
        X->Type(QStringLiteral("Sked Dienstag"));
        X->Keys(QStringLiteral("Return"));
        // The remark is appended behind the separator " | ", even when it was empty before, which
        // explains the leading one.
        WaitUntil(
            [&] { return Stations()[0].Bemerkung.text() == QStringLiteral(" | Sked Dienstag"); },
            QStringLiteral("Bemerkung gespeichert"));
        NoBoxLeftOpen();
    });
    Step("F10 abgebrochen", [&] {
        X->Click(Run->MainWindow().Client.topLeft() + Layout->ListRow(0));
        X->Keys(QStringLiteral("F10"));
        AnswerBox(QStringLiteral("Bemerkung-Eingabe"), QStringLiteral("Escape"));
        // Worked through: " | Sked Dienstag" plus the separator and an empty text gives " | Sked
        // Dienstag | ".
        WaitUntil(
            [&] { return Stations()[0].Bemerkung.text() == QStringLiteral(" | Sked Dienstag | "); },
            QStringLiteral("Trenner gespeichert"));
        NoBoxLeftOpen();
        // Compared again after NoBoxLeftOpen has shown that the keys were handled. A second effect
        // of F10 would have added another separator by now.
        EXPECT_EQ(Stations()[0].Bemerkung.text(), QStringLiteral(" | Sked Dienstag | "));
    });
    Step("Neustart", [&] {
        // Taken before the first close, so neither the two closes nor the load between them may
        // change a byte of the file.
        const QByteArray before = Run->Read(QStringLiteral("omdata.dat"));
        Run->Close();
        Restart();
        Run->Close();
        EXPECT_EQ(Run->Read(QStringLiteral("omdata.dat")), before);
    });
}

TEST_F(Evening, F8AndF7FillTheLogbookAndLogWritesIt)
{
    // The program reads its station list when it starts, so the file must exist before Start.
    WriteStationFile(Run->File(QStringLiteral("omdata.dat")), {Station("DL1ABC")});
    Step("Start", [&] { Start(kHome + kKeepStations); });
    TXWindow log;
    Step("F8 mit gewählter Station", [&] {
        X->Click(Run->MainWindow().Client.topLeft() + Layout->ListRow(0));
        X->Keys(QStringLiteral("F8"));
        WaitUntil([&] { return !Run->Dialogs(kLogTitle).empty(); },
                  QStringLiteral("Logbuch sichtbar"));
        // The window's Id and place are kept for the later steps, which click in it and recognise
        // it by that Id.
        log = Run->Dialogs(kLogTitle).front();
    });
    // Depends on the size of the real logbook window and so can only be built once the window is
    // open.
    const TLogWindowLayout logLayout(log.Client.size());
    Step("LOG", [&] {
        X->Click(log.Client.topLeft() + logLayout.Center("Button1"));
        WaitUntil([&] { return Run->Read(QStringLiteral("logbuch.csv")).count("DL1ABC") == 1; },
                  QStringLiteral("QSO im Logbuch"));
    });
    Step("F7 und noch einmal LOG", [&] {
        Run->ActivateMain();
        X->Keys(QStringLiteral("F7"));
        // The Id is that of the window F8 opened: F7 brings the same logbook back instead of
        // opening another.
        WaitUntil([&] { return X->ActiveWindow() == log.Id; }, QStringLiteral("Logbuch aktiv"));
        X->Click(log.Client.topLeft() + logLayout.Center("Button1"));
        // Two rows now contain the callsign, so the second LOG has appended to the file and not
        // replaced the first QSO.
        WaitUntil([&] { return Run->Read(QStringLiteral("logbuch.csv")).count("DL1ABC") == 2; },
                  QStringLiteral("zweites QSO im Logbuch"));
        EXPECT_TRUE(Run->Dialogs().empty());
    });
    Step("Schließen", [&] { Run->Close(); });
}

TEST_F(Evening, LaenderNachtragenFillsTheLogAfterOneQuestion)
{
    // The 18 columns of a log without DOK, power and the rest of ADIF. The rows below must have as
    // many fields, with the country in the fourteenth.
    const QByteArray header = "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;"
                              "Name;QTH;CQZ;ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n";
    // Both rows lack the country number, and the second already holds CQ zone 4. That makes it
    // possible to tell filling from overwriting.
    Run->Write(QStringLiteral("logbuch.csv"),
               header + "DL1ABC;01.05.2026;10:00:00;10:01:00;20 M;14.2;SSB;59;59;;;;;;;;;\r\n"
                        "W1AW;02.05.2026;11:00:00;11:01:00;20 M;14.2;CW;599;599;;;4;;;;;;\r\n");
    Step("Start", [&] { Start(kHome); });
    TXWindow log;
    Step("F7", [&] {
        X->Keys(QStringLiteral("F7"));
        WaitUntil([&] { return !Run->Dialogs(kLogTitle).empty(); },
                  QStringLiteral("Logbuch sichtbar"));
        log = Run->Dialogs(kLogTitle).front();
    });
    const TLogWindowLayout logLayout(log.Client.size());
    Step("Länder nachtragen, Nein", [&] {
        X->Click(log.Client.topLeft() + logLayout.Center("FillCountriesButton"));
        Run->WaitForDialog(QStringLiteral("Frage nach dem Nachtragen"));
        // Escape stands for "Nein". The file is read after the question has closed, so a write
        // caused by it would be seen.
        X->Keys(QStringLiteral("Escape"));
        Run->WaitForNoDialog(QStringLiteral("Frage geschlossen"));
        EXPECT_FALSE(Run->Read(QStringLiteral("logbuch.csv")).contains(";230;"));
    });
    Step("Länder nachtragen, Ja", [&] {
        X->Click(log.Client.topLeft() + logLayout.Center("FillCountriesButton"));
        Run->WaitForDialog(QStringLiteral("Frage nach dem Nachtragen"));
        // Return takes the default answer, "Ja". The wait looks for 230, the number of Germany,
        // which the refused attempt did not leave in the file.
        X->Keys(QStringLiteral("Return"));
        WaitUntil([&] { return Run->Read(QStringLiteral("logbuch.csv")).contains(";230;"); },
                  QStringLiteral("Länder im Logbuch"));
        const QByteArray written = Run->Read(QStringLiteral("logbuch.csv"));
        // The three fields filled are CQ zone 14, ITU zone 28 and country 230; the other empty
        // fields of the row stay empty.
        EXPECT_TRUE(written.contains("DL1ABC;01.05.2026;10:00:00;10:01:00;20 M;14.2;SSB;59;59;;;"
                                     "14;28;230;;;;\r\n"))
            << written.toStdString();
        // The zone the row held stays; only the empty ones are filled.
        EXPECT_TRUE(written.contains("W1AW;02.05.2026;11:00:00;11:01:00;20 M;14.2;CW;599;599;;;"
                                     "4;8;291;;;;\r\n"))
            << written.toStdString();
    });
    Step("Schließen", [&] { Run->Close(); });
}

TEST_F(Evening, GoToTheAddressOfAStation)
{
    // Both coordinates are JSON strings here, not numbers, so the program has to convert them.
    Geocoder.SetAnswer(R"([{"lat":"48.1371079","lon":"11.5753822"}])");
    // The station has an address but no distance yet. A distance in the file can therefore only
    // come from the query below.
    WriteStationFile(Run->File(QStringLiteral("omdata.dat")),
                     {Station("DL1ABC", QStringLiteral("Hauptstraße 5; 80331 München"))});
    Step("Start", [&] { Start(kHome + kKeepStations); });
    Step("Gehe zur Adresse", [&] {
        X->Click(Run->MainWindow().Client.topLeft() + Layout->ListRow(0));
        X->Click(At("Button6"));
        WaitUntil([&] { return !Stations()[0].EntfernungZumQTH.text().isEmpty(); },
                  QStringLiteral("Entfernung gespeichert"));
        // The address goes out as it is stored, with its semicolon and umlaut.
        EXPECT_EQ(Geocoder.LastQuery(), "Hauptstraße 5; 80331 München");
        EXPECT_TRUE(Stations()[0].EntfernungZumQTH.text().contains(QStringLiteral("km")));
        EXPECT_TRUE(Run->Dialogs().empty());
    });
}

TEST_F(Evening, CallsignServiceAnswersInABoxAndThePasswordIsSealed)
{
    Step("Start", [&] {
        // The password enters the settings in plain text here, as the starting point for the check
        // after the close.
        Start(kHome + QStringLiteral("<rufboxUserName.Text>dl0usr</rufboxUserName.Text>"
                                     "<rufboxPassword.Text>geheim</rufboxPassword.Text>"));
    });
    Step("Rufbox Abfrage", [&] {
        X->Click(At("Edit1"));
        X->Type(QStringLiteral("DL1ABC"));
        X->Click(At("Button10"));
        Run->WaitForDialog(QStringLiteral("Antwort der Rufbox"));
        // Copied after the answer box has opened, so the request it belongs to is complete.
        const auto seen = Callsigns.Requests();
        EXPECT_EQ(seen.Requests, 1);
        // Searches the whole list of parameters, so their order and the other parameters do not
        // matter.
        EXPECT_NE(std::find(seen.LastParameters.begin(), seen.LastParameters.end(),
                            std::pair(QStringLiteral("callsign"), QStringLiteral("DL1ABC"))),
                  seen.LastParameters.end());
        X->Keys(QStringLiteral("Return"));
        Run->WaitForNoDialog(QStringLiteral("Antwort geschlossen"));
    });
    Step("Schließen", [&] {
        Run->Close();
        const QByteArray settings = Run->Read(QStringLiteral("settings.xml"));
        // The plain password must be gone from the whole file, while the user name in the next
        // check stays readable.
        EXPECT_FALSE(settings.contains("geheim"));
        EXPECT_TRUE(settings.contains("<rufboxUserName.Text>dl0usr<"));
    });
}

TEST_F(Evening, MapFollowsWheelDragAndBoxZoom)
{
    Step("Start", [&] { Start(kHome); });
    Step("Kacheln gezeichnet", [&] { WaitForTilesDrawn(); });
    const QPoint middle = Area("mMap").center();
    Step("Mausrad", [&] {
        // One step of the wheel zooms in by one level, from the 13 the map opens with to 14.
        X->Wheel(middle, 1);
        WaitForTileRequest(14, QStringLiteral("Kacheln in Zoom 14"));
        WaitForTilesDrawn();
    });
    Step("Ziehen", [&] {
        const QRect map = Area("mMap").adjusted(20, 20, -40, -40); // without scroll bars
        // Tiles still arriving would change the picture between the two shots and make the
        // comparison fail, so the map must be still first.
        const QImage before = StillPicture(map);
        // Up and to the left by enough to tell a real move from none, and small enough to leave a
        // large overlap for Shifted.
        const QPoint by(-300, -200);
        X->Drag(middle, middle + by);
        // The picture follows the hand: what was at p is now at p + by.
        WaitUntil([&] { return Shifted(before, X->Screenshot(map), by); },
                  QStringLiteral("Karte um die Zugstrecke verschoben"));
        WaitForTilesDrawn();
    });
    Step("Umschalt und Ziehen zoomt auf den Rahmen", [&] {
        // Only requests made after the frame is drawn should count.
        Tiles.ResetCounts();
        X->Drag(middle - QPoint(60, 40), middle + QPoint(60, 40), /*shift=*/true);
        WaitUntil(
            [&] {
                // substr(1) drops the leading slash and stoi stops at the next one, so
                // "/16/35210/21493.png" gives 16. Starting from zoom 14, the frame must bring at
                // least two more levels.
                for (const std::string& path : Tiles.Paths())
                    if (std::stoi(path.substr(1)) >= 16)
                        return true;
                return false;
            },
            QStringLiteral("Kacheln in Zoom 16 oder mehr"));
        WaitForTilesDrawn();
        EXPECT_TRUE(Run->Dialogs().empty());
    });
}

TEST_F(Evening, RightClickMeasuresTheDistanceAndTheMapStaysPut)
{
    Step("Start", [&] { Start(kHome); });
    Step("Kacheln gezeichnet", [&] { WaitForTilesDrawn(); });
    const QRect map = Area("mMap").adjusted(20, 20, -40, -40);
    // Away from the middle, where the map opens with home, so the distance to be measured is not
    // zero.
    const QPoint point = map.center() + QPoint(150, 100);
    Step("Rechtsklick öffnet das Menü", [&] {
        X->Click(point, 3);
        // A menu is a popup and no dialog, so it is looked for with Popups and not with Dialogs.
        WaitUntil([&] { return !X->Popups().empty(); }, QStringLiteral("Menü sichtbar"));
    });
    Step("Entfernung vom QTH zu diesem Punkt", [&] {
        // Down moves to the first entry and Return chooses it. A new entry above it would change
        // what this step tests.
        X->Keys(QStringLiteral("Down Return"));
        AnswerBox(QStringLiteral("Entfernungsmeldung"), QStringLiteral("Return"));
    });
    Step("Die Karte folgt der Maus ohne Taste nicht", [&] {
        // The right button also drags the map, and its release went to the menu.
        const QImage before = StillPicture(map);
        X->Click(map.center() - QPoint(200, 150), 0 /*move only*/);
        X->Click(map.center() + QPoint(100, 50), 0);
        // The pictures must be equal in full, so even a move by one pixel shows. Both come from
        // StillPicture, which keeps late tiles out of the comparison.
        EXPECT_EQ(StillPicture(map), before);
    });
}

TEST_F(Evening, MapSavedAsBitmap)
{
    Step("Start", [&] { Start(kHome); });
    Step("Kacheln gezeichnet", [&] { WaitForTilesDrawn(); });
    // The name typed below has no suffix; the file is expected with .bmp, so the program has to
    // add it.
    const QString file = Run->File(QStringLiteral("karte.bmp"));
    Step("Speichere Karte als Bild", [&] {
        X->Click(At("Button1"));
        Run->WaitForDialog(QStringLiteral("Speichern-Dialog"));
        X->Type(Run->File(QStringLiteral("karte")));
        X->Keys(QStringLiteral("Return"));
        // A file that is missing or cannot be read yet loads as a null image of width 0, so this
        // also waits for the writing.
        WaitUntil([&] { return QImage(file).width() > 0; }, QStringLiteral("Bild geschrieben"));
        const QImage image(file);
        EXPECT_GT(image.width(), 400);
        EXPECT_GT(image.height(), 400);
        int hits = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                hits += (image.pixel(x, y) & 0xffffff) == (kTileColour & 0xffffff);
        // At least an eighth of the picture must have the tile colour. An image of the right size
        // with nothing but placeholder in it would fail here.
        EXPECT_GT(hits, image.width() * image.height() / 8);
    });
}

TEST_F(Evening, ClosesAtOnceWhileTheTileServerDripsOrStalls)
{
    // Both folders keep downloads unfinished, each in a way of its own. The close has to cope with
    // either, so the whole scenario runs once per folder.
    for (const char* folder : {"/drip", "/stall"}) {
        SCOPED_TRACE(folder);
        TileFolder = QString::fromLatin1(folder);
        // The tile server outlives the first round. Without the reset its old requests would
        // satisfy the wait for three at once.
        Tiles.ResetCounts();
        Step("Start", [&] { Start(kHome); });
        Step("Jeder Download hängt", [&] {
            // Closing earlier would prove little: the transfers have to be under way when the
            // program is told to end.
            WaitUntil([&] { return Tiles.RequestCount() >= 3; },
                      QStringLiteral("drei Kacheln angefragt"));
        });
        Step("Schließen", [&] {
            // It used to wait for the transfers, which a dripping server never ends.
            EXPECT_LT(Run->Close(), std::chrono::seconds(5));
        });
        Run = std::make_unique<TProgramRun>(*X); // a fresh folder for the next server
    }
}

TEST_F(Evening, TilesAreDrawnWhenTheirCacheCannotBeWritten)
{
    // The tile cache folder Map on a small disk of its own, full or read-only: the file cache is
    // only a cache, the tiles that arrive are drawn all the same.
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "voll" : "schreibgeschützt");
        {
            // Mounted inside the program's folder before the start, so that the cache lands on it.
            // The inner block ends the disk's life before Run and its folder are replaced below.
            test::TSmallDisk disk(Run->Dir() + QStringLiteral("/Map"), "256k");
            // Where such a disk cannot be set up, the scenario is skipped with the reason instead
            // of failing.
            if (!disk.Ok())
                GTEST_SKIP() << disk.Why().toStdString();
            if (full)
                disk.Fill();
            else
                ASSERT_TRUE(disk.MakeReadOnly());
            // Lists the tile files at any depth below the cache folder, read anew on each call.
            const auto tileFiles = [&] {
                QStringList files;
                for (QDirIterator it(disk.Path(), {QStringLiteral("*.png")}, QDir::Files,
                                     QDirIterator::Subdirectories);
                     it.hasNext();)
                    files << it.next();
                return files;
            };
            Tiles.ResetCounts();
            Step("Start", [&] { Start(kHome); });
            Step("Kacheln gezeichnet, keine im Cache", [&] {
                // The order matters: once tiles are on the screen they have arrived, so an empty
                // cache after this means that they could not be stored.
                WaitForTilesDrawn();
                EXPECT_EQ(tileFiles(), QStringList());
                EXPECT_TRUE(Run->Dialogs().empty());
            });
            // Only the full disk can recover during the run, by freeing space; the read-only one
            // stays as it is.
            if (full) {
                Step("Wieder Platz: die nächsten Kacheln kommen in den Cache", [&] {
                    disk.Free();
                    // Zooming in makes the program ask for tiles it has not fetched yet, which
                    // gives it something new to store.
                    X->Wheel(Area("mMap").center(), 1);
                    WaitForTileRequest(14, QStringLiteral("Kacheln in Zoom 14"));
                    WaitForTilesDrawn();
                    WaitUntil([&] { return !tileFiles().isEmpty(); },
                              QStringLiteral("Kacheldateien im Cache"));
                });
            }
            Step("Schließen", [&] { Run->Close(); });
        }
        Run = std::make_unique<TProgramRun>(*X);
    }
}

namespace {

// The colours the station map paints with (stationmap/*.cpp).
constexpr QRgb kPlainMark = qRgb(60, 120, 230);
// Far from the blue of a plain mark, in red alone by 170, so with a tolerance of 6 no pixel can
// pass for both.
constexpr QRgb kSelectedMark = qRgb(230, 40, 40);
// FindHome looks for exactly this colour, so the map must hold no other pixels of it.
constexpr QRgb kHouse = qRgb(20, 140, 40);
// Looked for with a tolerance of 60, as a thin line may be blended with the tiles below it.
constexpr QRgb kPath = qRgb(200, 0, 160);
// ColourCount compares without tolerance, so only pixels in the pure line colour count.
constexpr QRgb kGridLine = qRgb(215, 110, 110);

// Compares the three channels one by one and ignores alpha. For a red of 230 and a tolerance of 6,
// values from 224 to 236 pass.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Whether the colour shows within radius pixels of the point of the picture.
bool ColourNear(const QImage& image, QPoint at, QRgb colour, int radius = 4, int tolerance = 6)
{
    // Searches a square, not a circle: radius 4 covers 9 by 9 pixels. Points outside the picture
    // are skipped, so a mark near the edge is no error.
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x)
            if (image.valid(x, y) && Near(image.pixel(x, y), colour, tolerance))
                return true;
    return false;
}

// Where the house stands on the home point in a picture of the map: the middle of its base.
bool FindHome(const QImage& shot, QPoint& home)
{
    // The start values lie beyond any real pixel, so the first hit replaces them all. If there is
    // none, right stays -1, which is how the function tells.
    int left = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xffffff) == (kHouse & 0xffffff)) {
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // Example: a house from x 100 to 114 with its lowest row at y 60 gives (107, 61), the point
    // just below its base. Without a house the value means nothing, so callers must look at the
    // result first.
    home = QPoint((left + right) / 2, bottom + 1);
    return right >= 0;
}

// Counts exact matches in red, green and blue over the whole picture.
int ColourCount(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

// The pictures of this scenario are kept where QUENDRA_VIEWS says, for people to look at.
void KeepView(const QImage& image, const char* name)
{
    // Without the variable nothing is written, so ordinary runs leave no pictures behind.
    const QString folder = qEnvironmentVariable("QUENDRA_VIEWS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
}

} // namespace

TEST_F(Evening, StationsShowOnTheMapAndAClickOnAMarkSelectsThem)
{
    // Builds a station that already has a position, so it can be drawn without a geocoder query.
    const auto located = [](const char* callsign, double lon, double lat) {
        TOM om = Station(callsign, QStringLiteral("Weg 1; 12345 Ort"));
        om.Long = lon;
        om.Lat = lat;
        return om;
    };
    // Rows: Munich, Hamburg, Dresden, Cologne, and one not located yet.
    const std::vector<TOM> stations{located("DL1ABC", 11.5754, 48.1371),
                                    located("DK2XY", 9.99, 53.55), located("DO1XYZ", 13.74, 51.05),
                                    located("DL9ABC", 6.96, 50.94), Station("DM5XX")};
    Step("Start mit Stationen", [&] {
        WriteStationFile(Run->File(QStringLiteral("omdata.dat")), stations);
        Start(kHome + kKeepStations);
        WaitForTilesDrawn();
    });
    const QRect map = Area("mMap").adjusted(10, 10, -30, -30); // without scroll bars
    // Filled by FindHome and read by markOf through its reference, so the house must be found
    // before a mark is computed. It is relative to the picture of map, not to the screen.
    QPoint home;
    // Where a station's mark must be: the house stands on the home point.
    const auto markOf = [&](const TOM& om) {
        // The difference of two map positions at zoom 6 is an offset in pixels. Added to the house
        // found on the screen it gives the mark, wherever the map happens to be scrolled.
        const QPointF d =
            stationmap::GeoToMapF(6, om.Long, om.Lat) - stationmap::GeoToMapF(6, 13.4, 52.5);
        return home + d.toPoint();
    };
    Step("Herauszoomen bis Deutschland", [&] {
        // The wheel zooms about the mouse; the map opens at home, in its middle.
        X->Wheel(Area("mMap").center(), -7);
        WaitForTileRequest(6, QStringLiteral("Kacheln in Zoom 6"));
        // The house stands on the home point; the wheel's steps are done when the first
        // station, selected at start, stands out where zoom 6 puts it.
        const auto findHome = [&](const QImage& shot) { return FindHome(shot, home); };
        WaitUntil(
            [&] {
                // Both conditions use the same screenshot, and findHome stands first because it
                // sets home, which markOf needs.
                const QImage shot = X->Screenshot(map);
                return findHome(shot) && ColourNear(shot, markOf(stations[0]), kSelectedMark);
            },
            QStringLiteral("Heimat-QTH und München in Zoom 6"));
        // home is determined again from a picture that no longer changes; the positions found
        // while zooming may be those of an intermediate state.
        const QImage shot = StillPicture(map);
        ASSERT_TRUE(findHome(shot)) << "kein Heimat-QTH auf der Karte";
        // The first station is selected at start and stands out; the others are plain marks.
        EXPECT_TRUE(ColourNear(shot, markOf(stations[0]), kSelectedMark));
        // Rows 1 to 3 only: row 0 is the selected one, and row 4 has no position and so no mark to
        // look for.
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_TRUE(ColourNear(shot, markOf(stations[i]), kPlainMark)) << i;
        // The great circle to Munich leaves home southwards.
        EXPECT_TRUE(ColourNear(shot, (home + markOf(stations[0])) / 2, kPath, 5, 60));
        KeepView(X->Screenshot(Run->MainWindow().Client), "stationen-zoom6");
    });
    Step("Klick auf die Marke von Hamburg", [&] {
        // A strip 120 by 8 pixels around the middle of the list row, moved to screen coordinates.
        // row1 is the same strip one row further down.
        const QRect row0 = QRect(Layout->ListRow(0) - QPoint(60, 4), QSize(120, 8))
                               .translated(Run->MainWindow().Client.topLeft());
        const QRect row1 = row0.translated(Layout->ListRow(1) - Layout->ListRow(0));
        // The colour of a selected row is read from the screen while row 0 is selected, so it need
        // not be known here.
        const QRgb highlight = X->Screenshot(row0).pixel(5, 4);
        // markOf gives a point in the picture of the map; adding its corner turns it into a place
        // on the screen.
        X->Click(map.topLeft() + markOf(stations[1]));
        WaitUntil(
            [&] { return ColourNear(X->Screenshot(map), markOf(stations[1]), kSelectedMark, 2); },
            QStringLiteral("Hamburg hervorgehoben"));
        const QImage shot = StillPicture(map);
        EXPECT_TRUE(ColourNear(shot, markOf(stations[0]), kPlainMark));
        // The middle of the straight line between home and Hamburg. The radius of 5 leaves room
        // for the bend of the great circle.
        EXPECT_TRUE(ColourNear(shot, (home + markOf(stations[1])) / 2, kPath, 5, 60));
        // The list shows the station selected, as a click in it would.
        EXPECT_EQ(X->Screenshot(row1).pixel(5, 4), highlight);
        // Row 0 must have lost the highlight. This also shows that the pixel compared really
        // differs between selected and unselected rows.
        EXPECT_NE(X->Screenshot(row0).pixel(5, 4), highlight);
    });
    Step("Locator-Gitter aus dem Menü der Karte", [&] {
        // The grid is off at first, so the lines counted after the menu choice come from that
        // choice.
        EXPECT_EQ(ColourCount(X->Screenshot(map), kGridLine), 0);
        X->Click(map.topLeft() + QPoint(40, 40), 3);
        WaitUntil([&] { return !X->Popups().empty(); }, QStringLiteral("Menü sichtbar"));
        X->Keys(QStringLiteral("Up Up Return")); // the last layer, just above "Ansicht"
        WaitUntil([&] { return ColourCount(X->Screenshot(map), kGridLine) > 2000; },
                  QStringLiteral("Gitterlinien auf der Karte"));
        X->Click(map.topLeft() + home + QPoint(120, -60), 0); // the readout under the mouse
        QThread::msleep(300);
        KeepView(X->Screenshot(Run->MainWindow().Client), "gitter-pfad-zoom6");
    });
    Step("Näher heran: die Namen der Stationen", [&] {
        // Zooms about the mark of Hamburg, which keeps it in view. Two steps lead from 6 to 8.
        X->Wheel(map.topLeft() + markOf(stations[1]), 2);
        WaitForTileRequest(8, QStringLiteral("Kacheln in Zoom 8"));
        // Called for its waiting alone; the picture it returns is not needed.
        StillPicture(map);
        KeepView(X->Screenshot(Run->MainWindow().Client), "hamburg-zoom8");
    });
    Step("Schließen: die Wahl der Ebenen bleibt", [&] {
        Run->Close();
        const QByteArray settings = Run->Read(QStringLiteral("settings.xml"));
        // Grid was switched on in this run, so finding it as TRUE shows that the menu choice was
        // saved.
        EXPECT_TRUE(settings.contains("<Grid>TRUE</Grid>")) << settings.toStdString();
        EXPECT_TRUE(settings.contains("<Stations>TRUE</Stations>")) << settings.toStdString();
    });
}

// A QSO typed with every field of the entry, found in logbuch.csv and in both complete exports.
TEST_F(Evening, AQsoWithEveryFieldReachesTheLogAndTheExport)
{
    Step("Start", [&] { Start(kHome); });
    TXWindow log;
    Step("Logbuch öffnen", [&] {
        X->Keys(QStringLiteral("F7"));
        WaitUntil([&] { return !Run->Dialogs(kLogTitle).empty(); },
                  QStringLiteral("Logbuch sichtbar"));
        log = Run->Dialogs(kLogTitle).front();
        // Typing starts in the next step, and keys go to the active window, so a logbook that
        // merely shows is not enough.
        WaitUntil([&] { return X->ActiveWindow() == log.Id; }, QStringLiteral("Logbuch aktiv"));
    });
    const TLogWindowLayout logLayout(log.Client.size());
    // Pairs of control name and text. Callsign, locator and DOK are in lower case but expected in
    // capitals, and the comment holds a semicolon to test the quoting in the CSV file.
    const std::pair<const char*, QString> typed[] = {
        {"callsignedit", QStringLiteral("sp5xyz")}, {"frequenzedit", QStringLiteral("7.074")},
        {"modeedit", QStringLiteral("SSB")},        {"submodeedit", QStringLiteral("LSB")},
        {"rstsendedit", QStringLiteral("57")},      {"rstrcvdedit", QStringLiteral("58")},
        {"nameedit", QStringLiteral("Jürgen")},     {"qthedit", QStringLiteral("Köln")},
        {"locatoredit", QStringLiteral("jo30lr")},  {"dokedit", QStringLiteral("g01")},
        {"poweredit", QStringLiteral("100")},       {"commentedit", QStringLiteral("Grüße; 73")},
        {"qslsentedit", QStringLiteral("Y")},       {"qslrcvdedit", QStringLiteral("N")},
        {"cqzedit", QStringLiteral("15")},          {"ituzedit", QStringLiteral("28")},
        {"dxccedit", QStringLiteral("269")},
    };
    Step("Jedes Feld eintippen und LOG", [&] {
        for (const auto& [name, text] : typed) {
            X->Click(log.Client.topLeft() + logLayout.Center(name));
            // Selects what the field may already contain, so the typed text replaces it.
            X->Keys(QStringLiteral("ctrl+a"));
            X->Type(text);
        }
        KeepView(X->Screenshot(log.Client), "logbuch-eintrag");
        X->Click(log.Client.topLeft() + logLayout.Center("Button1"));
        WaitUntil([&] { return Run->Read(QStringLiteral("logbuch.csv")).contains("SP5XYZ"); },
                  QStringLiteral("QSO im Logbuch"));
        const QByteArray csv = Run->Read(QStringLiteral("logbuch.csv"));
        // Compared with an older log, the header has three more columns at its end: DOK, TxPwr and
        // Adif.
        EXPECT_TRUE(csv.startsWith("CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;"
                                   "RSTRcvd;Name;QTH;CQZ;ITUZ;DXCC;GridLocator;Comment;QSLSent;"
                                   "QSLRcvd;DOK;TxPwr;Adif\r\n"))
            << csv.toStdString();
        // The file is Latin-1, so ü is the single byte FC. The literal is split before the e
        // because that letter would otherwise be read as part of the hex escape. The Mode column
        // holds the submode LSB, and the comment is quoted for its semicolon.
        EXPECT_TRUE(csv.contains(";40 M;7.074;LSB;57;58;J\xFCrgen;K\xF6ln;15;28;269;JO30LR;"
                                 "\"Gr\xFC\xDF" "e; 73\";Y;N;G01;100;"))
            << csv.toStdString();
    });
    Step("Export als ADX und als ADI", [&] {
        // LOG hid the window: F7 brings it back.
        Run->ActivateMain();
        X->Keys(QStringLiteral("F7"));
        WaitUntil([&] { return X->ActiveWindow() == log.Id; }, QStringLiteral("Logbuch aktiv"));
        // The same button writes both files; the suffix typed into the dialog decides between the
        // XML form and the tagged text.
        for (const char* name : {"alle.adx", "alle.adi"}) {
            X->Click(log.Client.topLeft() + logLayout.Center("ExportAdif31Button"));
            Run->WaitForDialog(QStringLiteral("Speichern-Dialog"), QStringLiteral("ADIF Export"));
            X->Type(Run->File(QString::fromLatin1(name)));
            X->Keys(QStringLiteral("Return"));
            WaitUntil([&] { return !Run->Read(QString::fromLatin1(name)).isEmpty(); },
                      QStringLiteral("Export geschrieben"));
        }
        const QByteArray adx = Run->Read(QStringLiteral("alle.adx"));
        // The export takes the row apart again: LSB becomes mode SSB with submode LSB, and "40 M"
        // becomes "40m". NAME carries the transliteration Juergen, while NAME_INTL keeps the
        // umlaut.
        for (const char* part :
             {"<CALL>SP5XYZ</CALL>", "<BAND>40m</BAND>", "<FREQ>7.074</FREQ>", "<MODE>SSB</MODE>",
              "<SUBMODE>LSB</SUBMODE>", "<RST_SENT>57</RST_SENT>", "<RST_RCVD>58</RST_RCVD>",
              "<NAME>Juergen</NAME>", "<NAME_INTL>Jürgen</NAME_INTL>", "<QTH_INTL>Köln</QTH_INTL>",
              "<GRIDSQUARE>JO30LR</GRIDSQUARE>", "<DARC_DOK>G01</DARC_DOK>",
              "<TX_PWR>100</TX_PWR>", "<COMMENT_INTL>Grüße; 73</COMMENT_INTL>",
              "<QSL_SENT>Y</QSL_SENT>", "<QSL_RCVD>N</QSL_RCVD>", "<CQZ>15</CQZ>",
              "<ITUZ>28</ITUZ>", "<DXCC>269</DXCC>"})
            EXPECT_TRUE(adx.contains(part)) << part << "\n" << adx.toStdString();
        const QByteArray adi = Run->Read(QStringLiteral("alle.adi"));
        // The lengths in the tags count the transliterated text: Juergen has 7 characters, Koeln
        // has 5.
        EXPECT_TRUE(adi.contains("<NAME:7>Juergen<QTH:5>Koeln")) << adi.toStdString();
        EXPECT_TRUE(adi.contains("<DARC_DOK:3>G01<TX_PWR:3>100")) << adi.toStdString();
        // The ADI file must be pure ASCII. The cast is needed because char may be signed; a byte
        // such as FC would then be negative and pass the comparison.
        for (const char c : adi)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << adi.toStdString();
    });
    Step("Schließen", [&] { Run->Close(); });
}

TEST_F(Evening, AnImportedLogShowsOnTheMapAndAClickPicksItsQso)
{
    // Two QSOs north-west and south-west of home, on 20 m and 2 m, one without a locator.
    const QString adif = Run->File(QStringLiteral("altes-log.adi"));
    {
        // The surrounding block destroys the QFile, which closes it, before the program reads it.
        QFile file(adif);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Text before <EOH> is the header. The second record has its tags in lower case, and the
        // third gives a frequency instead of a band and a time of six digits, so the import meets
        // several spellings.
        file.write("Aus einem anderen Logbuch\r\n<EOH>\r\n"
                   "<CALL:6>DL1QSO<QSO_DATE:8>20200101<TIME_ON:4>1000<BAND:3>20m<MODE:3>SSB"
                   "<GRIDSQUARE:6>JO62qm<EOR>\r\n"
                   "<call:6>DL2QSO<qso_date:8>20200102<time_on:4>1100<band:2>2m<mode:2>FM"
                   "<gridsquare:6>JO62ql<eor>\r\n"
                   "<CALL:6>DL3QSO<QSO_DATE:8>20200103<TIME_ON:6>120000<FREQ:5>7.074<MODE:3>FT8"
                   "<EOR>\r\n");
    }
    Step("Start", [&] {
        Start(kHome);
        WaitForTilesDrawn();
    });
    TXWindow log;
    Step("Logbuch öffnen", [&] {
        X->Keys(QStringLiteral("F7"));
        WaitUntil([&] { return !Run->Dialogs(kLogTitle).empty(); },
                  QStringLiteral("Logbuch sichtbar"));
        log = Run->Dialogs(kLogTitle).front();
        WaitUntil([&] { return X->ActiveWindow() == log.Id; }, QStringLiteral("Logbuch aktiv"));
    });
    const TLogWindowLayout logLayout(log.Client.size());
    Step("ADIF importieren", [&] {
        X->Click(log.Client.topLeft() + logLayout.Center("ImportAdifButton"));
        Run->WaitForDialog(QStringLiteral("Öffnen-Dialog"), QStringLiteral("ADIF importieren"));
        X->Type(adif);
        X->Keys(QStringLiteral("Return"));
        // The summary; "Importieren" is its default button.
        Run->WaitForDialog(QStringLiteral("Zusammenfassung"));
        X->Keys(QStringLiteral("Return"));
        // Each of the three callsigns ends in QSO and is followed by a semicolon. The header has
        // "QSODate" but no "QSO;", so the count is that of the rows.
        WaitUntil([&] { return Run->Read(QStringLiteral("logbuch.csv")).count("QSO;") == 3; },
                  QStringLiteral("drei QSOs im Logbuch"));
        const QByteArray csv = Run->Read(QStringLiteral("logbuch.csv"));
        // A record without an end time gets the start time for it. The frequency stays empty,
        // since a band alone does not give one.
        EXPECT_TRUE(csv.contains("DL2QSO;02.01.2020;11:00:00;11:00:00;2 M;;FM;"))
            << csv.toStdString();
        // The record names no band; 40 M is derived from 7.074 MHz.
        EXPECT_TRUE(csv.contains("DL3QSO;03.01.2020;12:00:00;12:00:00;40 M;7.074;FT8;"));
        // The logbook has to be closed, because its coming back after the click on the map is what
        // a later step waits for.
        X->Keys(QStringLiteral("alt+F4"));
        Run->WaitForNoDialog(QStringLiteral("Logbuch geschlossen"), kLogTitle);
        Run->ActivateMain();
    });
    const QRect map = Area("mMap").adjusted(10, 10, -30, -30); // without scroll bars
    // Set by FindHome before markOf is used, as in the scenario with the stations.
    QPoint home;
    const auto markOf = [&](const char* locator) {
        // A QSO is drawn at the centre of its locator field. The result is dereferenced unchecked,
        // so markOf may only be given valid locators.
        const osm::TGeoPoint at = *LocatorCentre(QString::fromLatin1(locator));
        // Zoom 13 is the level the map opens with; this scenario does not zoom.
        const QPointF d =
            stationmap::GeoToMapF(13, at.Long, at.Lat) - stationmap::GeoToMapF(13, 13.4, 52.5);
        return home + d.toPoint();
    };
    // The band colours of the QSO marks (stationmap/QsosOverlay.cpp).
    const QRgb k20m = qRgb(30, 150, 40), k2m = qRgb(0, 160, 200);
    Step("Die QSOs auf der Karte", [&] {
        const auto findHome = [&](const QImage& shot) { return FindHome(shot, home); };
        WaitUntil(
            [&] {
                const QImage shot = X->Screenshot(map);
                // A small radius of 2, because the two locators are neighbours and a wide search
                // might reach the wrong mark. findHome comes first, as it sets home.
                return findHome(shot) && ColourNear(shot, markOf("JO62qm"), k20m, 2, 10) &&
                       ColourNear(shot, markOf("JO62ql"), k2m, 2, 10);
            },
            QStringLiteral("Marken von DL1QSO und DL2QSO in ihren Bandfarben"));
        KeepView(X->Screenshot(Run->MainWindow().Client), "qsos-zoom13");
    });
    Step("Klick auf die Marke von DL2QSO wählt das QSO im Logbuch", [&] {
        X->Click(map.topLeft() + markOf("JO62ql"));
        WaitUntil([&] { return !Run->Dialogs(kLogTitle).empty(); },
                  QStringLiteral("Logbuch wieder sichtbar"));
        // The window is looked up again, since it may have come back at another place. The
        // positions inside it still come from logLayout, which assumes an unchanged size.
        log = Run->Dialogs(kLogTitle).front();
        WaitUntil([&] { return X->ActiveWindow() == log.Id; }, QStringLiteral("Logbuch aktiv"));
        // The navigator's delete removes the current QSO: the one clicked on the map.
        X->Click(log.Client.topLeft() + logLayout.Center("nbDelete"));
        Run->WaitForDialog(QStringLiteral("Löschen bestätigen"));
        X->Keys(QStringLiteral("Return"));
        // The dialog closing would not prove the deletion, so the wait is for the file itself.
        WaitUntil([&] { return !Run->Read(QStringLiteral("logbuch.csv")).contains("DL2QSO"); },
                  QStringLiteral("DL2QSO gelöscht"));
        const QByteArray csv = Run->Read(QStringLiteral("logbuch.csv"));
        // The other two QSOs must still be there, which shows that the click had made the right
        // row current.
        EXPECT_TRUE(csv.contains("DL1QSO") && csv.contains("DL3QSO")) << csv.toStdString();
    });
    Step("Schließen: die Ebene bleibt gewählt", [&] {
        Run->Close();
        // The choice of layers is written at close, so the file is read after it.
        EXPECT_TRUE(Run->Read(QStringLiteral("settings.xml")).contains("<Qsos>TRUE</Qsos>"));
    });
}
