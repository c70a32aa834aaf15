// The station look-ups as the window wires them: the register query of F9, "Gehe zur Adresse"
// and "Rufbox Abfrage". Each runs off the window's thread through the station look-ups'
// controller; the window keeps painting and answering meanwhile, a line over the map says what
// is asked, and Esc or "Abbrechen" ends it without a trace. Only the answer is taken here, on the
// window's thread.
#include "app/MainUnit.h"

#include "app/LookupStatusLine.h"
#include "app/QuendraApplication.h"
#include "app/UserDialogs.h"
#include "common/RegionalNumbers.h"
#include "geo/Locator.h"
#include "lookup/CallsignService.h"
#include "lookup/Geocoding.h"
#include "lookup/LookupController.h"
#include "lookup/StationLookups.h"
#include "lookup/LookupFailure.h"
#include "lookup/RegisterQuery.h"
#include "stations/Callsign.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace quendra {

namespace {

constexpr int kAddressZoom = 18;
// Where the status line stands over the map's corner.
constexpr QPoint kStatusInset(8, 8);

} // namespace

void TMainForm::SetUpLookups()
{
    FLookups = std::make_unique<TStationLookups>(FServices);
    TLookupController& controller = FLookups->Controller();
    controller.SetOutcomeRunner(
        [](const TLookupController::TOutcome& outcome) { RunGuarded(outcome); });
    // An answer that arrives while a box is open waits for it: the box's question or message
    // stays the user's business, and no second box pops up over it.
    controller.SetReadyForOutcome([] { return QApplication::activeModalWidget() == nullptr; });
    LookupStatus = new TLookupStatusLine(controller, mMap, kStatusInset);
}

bool TMainForm::LookupRunningSay()
{
    if (!FLookups->Busy())
        return false;
    QApplication::beep();
    LookupStatus->SayBusy();
    return true;
}

void TMainForm::StartRegisterQuery(const QString& C)
{
    FLookups->QueryRegister(C, [this, C](const TOM& result, const QString& message) {
        StoreNewStation(C, result, message, true);
    });
}

void TMainForm::Button6Click()
{
    if (LookupRunningSay())
        return;
    const int index = SelectedStationOrSay();
    if (index < 0)
        return;
    if (FOMs[static_cast<std::size_t>(index)].Betriebsstaette.text().isEmpty()) {
        UserDialogs().ShowMessage(this, QStringLiteral("Keine Betriebsstätte angegeben..."));
        return;
    }
    StartAddressSearch(index);
}

void TMainForm::StartAddressSearch(int index)
{
    // The list commands wait while the search runs, so the index still names the station when
    // the answer is in.
    const TOM& station = FOMs[static_cast<std::size_t>(index)];
    FLookups->SearchAddress(
        station.Callsign.text(), station.Betriebsstaette.text(),
        [this, index](const std::optional<TFoundPlace>& place) {
            if (!place) {
                UserDialogs().ShowMessage(this,
                                          QStringLiteral("Adresse konnte nicht gefunden werden..."));
                return;
            }
            ShowFoundPlace(index, *place);
        },
        [this](const QString& text) { UserDialogs().ShowError(this, text); });
}

void TMainForm::ShowFoundPlace(int index, const TFoundPlace& place)
{
    editLongitude->setText(place.LonText);
    editLatitude->setText(place.LatText);
    GoToCoordinates(kAddressZoom);
    const double D =
        CalcDistance(FHomePoint.Lat, FHomePoint.Long, FTargetPoint.Lat, FTargetPoint.Long) / 1000;
    const QString sentence =
        QStringLiteral("Die Entfernung zwischen Heimat QTH und dieser Betriebsstätte beträgt %1 km")
            .arg(FixedToText(D, 2));
    TOM& station = FOMs[static_cast<std::size_t>(index)];
    station.EntfernungZumQTH.setText(sentence);
    // The user may have looked at another station meanwhile: its line stays its own.
    if (SelectedIndex() == index)
        Label16->setText(sentence);
    // The place found is kept with the station, which puts it on the map.
    station.Long = FTargetPoint.Long;
    station.Lat = FTargetPoint.Lat;
    StationsChanged();
}

void TMainForm::Button10Click()
{
    if (LookupRunningSay())
        return;
    const QString user = rufboxUserName->text();
    const QString password = rufboxPassword->text();
    const QString callsign = Edit1->text();
    // An incomplete request is refused at once, without a look-up.
    if (user.isEmpty() || password.isEmpty()) {
        UserDialogs().ShowMessage(this, QString::fromUtf16(kCallsignServiceNoAccount));
        return;
    }
    if (callsign.isEmpty()) {
        UserDialogs().ShowMessage(this, QString::fromUtf16(kCallsignServiceNoCallsign));
        return;
    }
    FLookups->QueryCallsignService(
        user, password, callsign, [this](const QString& text) { UserDialogs().ShowMessage(this, text); },
        [this](const QString& text) { UserDialogs().ShowError(this, text); });
}

} // namespace quendra
