// The countries as the window wires them, without the window: the box "Länderdatei" with its
// file kept in settings.xml, a bad file that keeps the one in use, the panel "Land" of the
// selected station, and the logbook's question.
#include "app/MainCountries.h"
#include "RecordingDialogs.h"
#include "TestFiles.h"
#include "logbook/logunit.h"
#include "settings/SettingsStore.h"
#include "stations/StationList.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

const QByteArray kOwnFile = "DL,Germany,230,EU,14,28,51.00,-10.00,-1.0,DL DK =VER20261201;\n";

class MainCountriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        new QGridLayout(&Sheet);
        Station.Callsign.setText(QStringLiteral("DL1ABC"));
    }
    void TearDown() override { qDeleteAll(Docks); }

    std::unique_ptr<TMainCountries> Make()
    {
        auto countries = std::make_unique<TMainCountries>(TCountryPlaces{
            .Window = &Window,
            .Settings = &Settings,
            .SettingsSheet = &Sheet,
            .AddPanel = [this](QDockWidget* Dock) { Docks.push_back(Dock); },
            .SelectedStation = [this]() -> const TOM* { return Selected ? &Station : nullptr; },
        });
        countries->LoadSettings();
        return countries;
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    TXmlFileStorage Settings{Dir.filePath("settings.xml")};
    QWidget Window;
    QWidget Sheet;
    std::vector<QDockWidget*> Docks;
    TOM Station{};
    bool Selected = true;
};

} // namespace

TEST_F(MainCountriesTest, DebiansFileByDefaultAChosenOneKeptABadOneRefused)
{
    auto countries = Make();
    // Read beside the start: the box says which file once it is in use, without being asked.
    bool loaded = false;
    QObject::connect(&countries->Countries(), &TCountryController::LoadFinished,
                     countries.get(), [&loaded] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(countries->FileLabel->text(),
              QStringLiteral("Länderdatei von Debian (hamradio-files): "
                             "„/usr/share/hamradio-files/cty.csv“\nStand 02.05.2023, 346 Länder"));
    const auto inUse = countries->Countries().File();

    // A damaged file: said why, the one in use stays, nothing is stored.
    const QString own = Dir.filePath("cty.csv");
    test::WriteAll(own, kOwnFile + "F,France,227\n");
    Dialogs.Log->OpenFileName = own;
    countries->ChooseButton->click();
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_TRUE(Dialogs.Log->Errors[0].contains(QStringLiteral("(Zeile 2:")))
        << Dialogs.Log->Errors[0].toStdString();
    EXPECT_TRUE(Dialogs.Log->Errors[0].endsWith(u"Die bisherige Länderdatei bleibt in Gebrauch."));
    EXPECT_EQ(countries->Countries().File(), inUse);
    EXPECT_FALSE(Settings.ReadString(QStringLiteral("Countries/File")).has_value());

    test::WriteAll(own, kOwnFile);
    countries->ChooseButton->click();
    EXPECT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_EQ(countries->FileLabel->text(),
              QStringLiteral("Eigene Länderdatei: „%1“\nStand 01.12.2026, 1 Land").arg(own));
    EXPECT_EQ(Settings.ReadString(QStringLiteral("Countries/File")), own);

    // The next start takes it again; one that went bad meanwhile is said, and Debian's is used
    // without losing the choice.
    countries.reset();
    countries = Make();
    EXPECT_EQ(countries->Countries().File()->FileName(), own);
    countries.reset();
    test::WriteAll(own, "kaputt\n");
    countries = Make();
    // Asked before the load has ended: the answer waits for it.
    EXPECT_EQ(countries->Countries().File()->FileName(), TCountryController::DefaultFileName());
    QCoreApplication::processEvents();
    ASSERT_EQ(Dialogs.Log->Errors.size(), 2);
    EXPECT_TRUE(Dialogs.Log->Errors[1].endsWith(
        u"Stattdessen gilt die Länderdatei von Debian (hamradio-files)."));
    EXPECT_EQ(Settings.ReadString(QStringLiteral("Countries/File")), own);

    countries->DefaultFileClick();
    EXPECT_EQ(Settings.ReadString(QStringLiteral("Countries/File")), QString());
}

TEST_F(MainCountriesTest, ThePanelShowsTheSelectedStationsCountryAndStatus)
{
    test::WriteAll(Dir.filePath("logbuch.csv"),
                   "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;QTH;CQZ;"
                   "ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n"
                   "DL1ABC;01.05.2026;10:00:00;10:01:00;20 M;14.2;SSB;59;59;;;;;;;;;\r\n");
    logbook::Tlogform log(Dir.path());
    auto countries = Make();
    ASSERT_EQ(Docks.size(), 1u);
    EXPECT_EQ(Docks[0], countries->Panel);
    EXPECT_EQ(Docks[0]->objectName(), "CountryPanel");

    EXPECT_FALSE(log.CallInfoSource());
    countries->SetLogForm(&log);
    ASSERT_TRUE(log.CallInfoSource());
    countries->Countries().WaitForIndex();
    EXPECT_EQ(
        countries->StationLabel->text(),
        QStringLiteral("DL1ABC\nFed. Rep. of Germany (EU)\nCQ-Zone 14, ITU-Zone 28, DXCC 230\n"
                       "schon gearbeitet: 1 QSO, zuletzt 01.05.2026"));

    Station.Callsign.setText(QStringLiteral("OK1ABC"));
    countries->ShowSelected();
    EXPECT_TRUE(countries->StationLabel->text().endsWith(u"\nNeues Land"));
    Station.Callsign.setText(QStringLiteral("OK1ABC/MM"));
    countries->ShowSelected();
    EXPECT_EQ(countries->StationLabel->text(),
              QStringLiteral("OK1ABC/MM\nMaritim mobil: kein Land"));
    Selected = false;
    countries->ShowSelected();
    EXPECT_EQ(countries->StationLabel->text(), QStringLiteral("Keine Station gewählt"));

    // A QSO logged follows at once.
    Selected = true;
    Station.Callsign.setText(QStringLiteral("OK1ABC"));
    log.Table().Insert();
    log.Table().SetField(logbook::TLogField::CallSign, QStringLiteral("OK2XYZ"));
    log.Table().Post();
    EXPECT_TRUE(countries->StationLabel->text().endsWith(u"\nschon gearbeitet"))
        << countries->StationLabel->text().toStdString();

    countries->SetLogForm(nullptr);
    EXPECT_FALSE(log.CallInfoSource());
    // The logbook may outlive the window: then nothing is left for it to ask.
    countries->SetLogForm(&log);
    countries.reset();
    EXPECT_FALSE(log.CallInfoSource());
}
