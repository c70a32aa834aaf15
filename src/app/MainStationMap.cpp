// The stations and the logged QSOs on the map, as the window wires them: the controllers of the
// station map and the QSO map over the window's list, home point, layer menu and logbook.
#include "app/MainUnit.h"
#include "app/MainWsjtx.h"

#include "app/MainCluster.h"
#include "app/MainCountries.h"
#include "app/MainRig.h"
#include "logbook/Dok.h"
#include "logbook/logunit.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QListWidget>

namespace quendra {

void TMainForm::CreateStationMap()
{
    FQsoMap = std::make_unique<stationmap::TQsoMap>(*mMap);
    FStationMap = std::make_unique<stationmap::TStationMap>(
        *mMap, FStorage,
        stationmap::TLayerActions{.Home = ShowHomeLayer,
                                  .Stations = ShowStationsLayer,
                                  .Path = ShowPathLayer,
                                  .Grid = ShowGridLayer,
                                  .Qsos = ShowQsosLayer},
        FQsoMap->Overlay());
}

void TMainForm::CreateCountries()
{
    FCountries = std::make_unique<TMainCountries>(TCountryPlaces{
        .Window = this,
        .Settings = &FStorage,
        .SettingsSheet = TabSheet2,
        .AddPanel = [this](QDockWidget* Dock) { AddPanel(Dock); },
        .SelectedStation = [this] { return SelectedStation(); },
    });
    FStationMap->SetPlaceOfCall(
        [this](QStringView Callsign) { return FCountries->EntityPoint(Callsign); });
    connect(&FCountries->Countries(), &TCountryController::FileChanged, this, [this] {
        FQsoMap->Update();
        UpdateStationMap();
    });
    FCountries->LoadSettings();
}

std::optional<logbook::TKnownStation> StationOfList(const std::vector<TOM>& stations,
                                                    const QString& callsign)
{
    for (const TOM& om : stations) {
        if (om.Callsign.text().trimmed().compare(callsign, Qt::CaseInsensitive) != 0)
            continue;
        logbook::TKnownStation known;
        // "Name; street; postcode town": the name first; the station's town last.
        known.Name = om.Inhaber.text().section(QStringLiteral("; "), 0, 0).trimmed();
        QString town = om.Betriebsstaette.text().section(QStringLiteral("; "), -1).trimmed();
        static const QRegularExpression postcode(QStringLiteral("^\\d{4,5}\\s+"));
        known.QTH = town.remove(postcode);
        known.Locator = om.QTHLocator.text().trimmed().toUpper();
        return known;
    }
    return std::nullopt;
}

void TMainForm::SetLogForm(logbook::Tlogform* logForm)
{
    if (FLogForm)
        disconnect(&FLogForm->Table(), nullptr, this, nullptr);
    FLogForm = logForm;
    disconnect(owndok, &QLineEdit::textChanged, this, nullptr);
    if (FLogForm) {
        connect(&FLogForm->Table(), &QObject::destroyed, this, [this] { FLogForm = nullptr; });
        // The own DOK of the settings tab, restored or typed, goes with every new QSO.
        const auto ownDok = [this] {
            if (FLogForm)
                FLogForm->SetStationField(QStringLiteral("MY_DARC_DOK"),
                                          logbook::NormalDok(owndok->text()));
        };
        connect(owndok, &QLineEdit::textChanged, this, ownDok);
        ownDok();
        // A callsign of the station list gives the logbook its holder, place and locator.
        FLogForm->SetStationSource([this](const QString& callsign) {
            return StationOfList(FOMs, callsign);
        });
    }
    FQsoMap->SetLogForm(logForm);
    if (FWsjtx)
        FWsjtx->SetLogForm(logForm);
    // Counting a large log's countries and placing its QSOs without a locator would hold the
    // start back: both wait until the window is on the screen.
    AfterFirstPaint([this] {
        FCountries->SetLogForm(FLogForm);
        FQsoMap->SetPlaceOfCall(
            [this](QStringView Callsign) { return FCountries->EntityPoint(Callsign); });
        FQsoMap->Update();
    });
}

void TMainForm::AfterFirstPaint(std::function<void()> Work)
{
    if (FPainted)
        Work();
    else
        FAfterFirstPaint.push_back(std::move(Work));
}

bool TMainForm::event(QEvent* event)
{
    if (!FPainted && event->type() == QEvent::UpdateRequest) {
        FPainted = true;
        // Queued: after this paint has been done.
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (const auto& work : std::exchange(FAfterFirstPaint, {}))
                    work();
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

logbook::Tlogform* TMainForm::LogForm()
{
    if (!FLogForm && FLogFormMaker)
        SetLogForm(FLogFormMaker());
    return FLogForm;
}

void TMainForm::UpdateStationMap()
{
    if (!FStationMap)
        return;
    FStationMap->Update(FOMs, SelectedIndex(), FHomePoint);
    PathBearingLabel->setText(FStationMap->BearingText());
    if (FSun)
        FSun->UpdateTimes();
    if (FRig)
        FRig->StationMapChanged();
    if (FCountries)
        FCountries->ShowSelected();
    if (FCluster)
        FCluster->HomeChanged();
}

bool TMainForm::SelectStationAt(int X, int Y)
{
    const int row = FStationMap->StationAt(X, Y);
    if (row < 0 || row >= callsignbox->count())
        return false;
    SelectAndShow(row);
    callsignbox->scrollToItem(callsignbox->item(row));
    return true;
}

} // namespace quendra
