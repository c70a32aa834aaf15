// The station list of the main window: loading and saving it, showing a station, moving through
// the list, adding stations (with the register query) and remarks, deleting, and the function
// keys that open the logbook.
#include "app/MainUnit.h"
#include "app/MainWsjtx.h"

#include "app/MainRig.h"
#include "app/QuendraApplication.h"
#include "app/UserDialogs.h"
#include "common/AtomicFile.h"
#include "logbook/logunit.h"
#include "lookup/LookupController.h"
#include "stations/Callsign.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

namespace quendra {

namespace {

constexpr const char16_t* kNoStations = u"Keine OMs in der Liste vorhanden...";

// Holder and address lines are stored joined by "; " and shown one per line.
QString AsLines(const QString& text)
{
    QString lines = text;
    return lines.replace(QStringLiteral("; "), QStringLiteral("\n"), Qt::CaseInsensitive);
}

} // namespace

int TMainForm::SelectedIndex() const
{
    const QListWidgetItem* item = callsignbox->currentItem();
    return item && item->isSelected() ? callsignbox->row(item) : -1;
}

const TOM* TMainForm::SelectedStation() const
{
    const int selected = SelectedIndex();
    return selected >= 0 && selected < int(FOMs.size()) ? &FOMs[std::size_t(selected)] : nullptr;
}

int TMainForm::SelectedStationOrSay()
{
    const int index = SelectedIndex();
    if (index < 0)
        UserDialogs().ShowMessage(this, QString::fromUtf16(kNoStations));
    return index;
}

void TMainForm::LoadStations(const QString& fileName)
{
    std::vector<TOM> stations = ReadStationFile(fileName);
    FOMs = std::move(stations);
    const QSignalBlocker block(callsignbox);
    callsignbox->clear();
    if (FOMs.empty()) {
        UpdateStationMap();
        return;
    }
    for (const TOM& station : FOMs)
        callsignbox->addItem(station.Callsign.text());
    callsignbox->setCurrentRow(callsignbox->currentRow() + 1);
    callsignboxClick();
}

void TMainForm::SaveStations(const QString& fileName, const std::vector<TOM>& stations)
{
    WriteStationFile(fileName, stations);
}

void TMainForm::DeleteStation(int index)
{
    if (index < 0 || index >= static_cast<int>(FOMs.size()))
        return;
    FOMs.erase(FOMs.begin() + index);
    {
        const QSignalBlocker block(callsignbox);
        callsignbox->clear();
        FCurrentOM = 0;
        for (const TOM& station : FOMs)
            callsignbox->addItem(station.Callsign.text());
        callsignbox->setCurrentRow(-1);
    }
    StationsChanged();
}

void TMainForm::StationsChanged()
{
    FStationsChanged = true;
    UpdateStationMap();
    // Kept lists are written at once, so that a run that ends abnormally loses nothing.
    if (saveomdata->isChecked())
        RunGuarded([this] { SaveKeptStations(); });
}

void TMainForm::SaveKeptStations()
{
    if (!FStationFileInStep && QFileInfo(FOMDataFile).isFile()) {
        // The file on disk is not the list shown (it could not be read, or was not loaded in
        // this run): keep it before the list replaces it.
        const QString copy =
            FOMDataFile + (FStationFileRefused ? QStringLiteral(".defekt") : QStringLiteral(".bak"));
        try {
            CopyFileAtomically(FOMDataFile, copy);
        } catch (const EAtomicWriteError& e) {
            throw EStationFileError(
                QStringLiteral("Die bisherige Stationsliste \"%1\" kann nicht gesichert werden: %2")
                    .arg(FOMDataFile, e.Reason())
                    .toStdString());
        }
    }
    SaveStations(FOMDataFile, FOMs);
    FStationFileInStep = true;
    FStationFileRefused = false;
}

void TMainForm::Eintraglschen1Click()
{
    if (LookupRunningSay())
        return;
    DeleteStation(SelectedIndex());
}

void TMainForm::Bemerkungenlschen1Click()
{
    if (LookupRunningSay())
        return;
    const int index = SelectedIndex();
    if (index < 0)
        return;
    TOM& station = FOMs[static_cast<std::size_t>(index)];
    station.Bemerkung.setText(QString());
    Label17->setText(station.Bemerkung.text());
    StationsChanged();
}

void TMainForm::callsignboxClick()
{
    UpdateStationMap();
    const int index = SelectedIndex();
    if (index < 0)
        return;
    ShowStation(FOMs[static_cast<std::size_t>(index)]);
}

void TMainForm::ShowStation(const TOM& station)
{
    Label8->setText(QStringLiteral("Rufzeichen"));
    Label9->setText(station.Callsign.text());
    Label10->setText(QStringLiteral("Klasse"));
    Label11->setText(station.Klasse.text());
    Label12->setText(QStringLiteral("Inhaber"));
    Label13->setText(AsLines(station.Inhaber.text()));
    Label14->setText(QStringLiteral("Betriebsstätte"));
    Label15->setText(AsLines(station.Betriebsstaette.text()));
    Label17->setText(station.Bemerkung.text());
    Label16->setText(station.EntfernungZumQTH.text());
}

void TMainForm::SelectAndShow(int row)
{
    {
        const QSignalBlocker block(callsignbox);
        callsignbox->setCurrentRow(row);
    }
    callsignboxClick();
}

void TMainForm::Button4Click()
{
    const int index = SelectedIndex();
    if (index > 0)
        SelectAndShow(index - 1);
}

void TMainForm::Button5Click()
{
    const int index = SelectedIndex();
    const int count = callsignbox->count();
    if (count == 0 || index == count - 1)
        return;
    SelectAndShow(index + 1); // nothing selected (-1): the first
}

void TMainForm::FormKeyDown(int Key)
{
    switch (Key) {
    case Qt::Key_F7:
        if (logbook::Tlogform* logForm = LogForm())
            logForm->PresetAndShow(FWsjtx->LogPreset(FRig->LogPreset()));
        break;
    case Qt::Key_F8: {
        if (LookupRunningSay())
            break;
        const int index = SelectedStationOrSay();
        logbook::Tlogform* logForm = index >= 0 ? LogForm() : nullptr;
        if (logForm)
            logForm->PresetAndShow(FOMs[static_cast<std::size_t>(index)].Callsign.text(),
                                   FWsjtx->LogPreset(FRig->LogPreset()));
        break;
    }
    case Qt::Key_F9:
        AddStation();
        break;
    case Qt::Key_F10:
        AddRemark();
        break;
    case Qt::Key_Escape:
        FLookups->Cancel(); // nothing when none runs
        break;
    default:
        break;
    }
}

void TMainForm::AddStation()
{
    if (LookupRunningSay())
        return;
    const QString C = UpperCaseCallsign(
        UserDialogs().InputQuery(this, QStringLiteral("Bitte Rufzeichen eingeben..")).value_or(QString()));
    if (C.isEmpty())
        return;

    for (int i = 0; i < callsignbox->count(); ++i) {
        if (callsignbox->item(i)->text().compare(C, Qt::CaseInsensitive) == 0) {
            SelectAndShow(i);
            return;
        }
    }

    // With the register asked, the station is added when the answer is in (or the look-up
    // failed); a cancelled look-up adds nothing.
    if (AutoAbfrageBNetz->isChecked())
        StartRegisterQuery(C);
    else
        StoreNewStation(C, TOM{}, QString(), false);
}

void TMainForm::StoreNewStation(const QString& C, const TOM& Result, const QString& Message,
                                bool Queried)
{
    callsignbox->addItem(C);
    FCurrentOM = callsignbox->count() - 1;
    FOMs.push_back(Result);
    const int index = FCurrentOM;
    if (!Message.isEmpty())
        UserDialogs().ShowMessage(this, Message);

    TOM& station = FOMs[static_cast<std::size_t>(index)];
    if (station.Callsign.Length == 0)
        station.Callsign.setText(C);
    StationsChanged();

    if (Queried) {
        ShowStation(station);
        Label16->clear();
        const QSignalBlocker block(callsignbox);
        callsignbox->setCurrentRow(callsignbox->count() - 1);
    }
    UpdateStationMap();
    if (PageControl1->currentIndex() == 0)
        callsignbox->setFocus();
}

void TMainForm::AddRemark()
{
    if (LookupRunningSay())
        return;
    const int index = SelectedStationOrSay();
    if (index < 0)
        return;
    const QString old = FOMs[static_cast<std::size_t>(index)].Bemerkung.text();
    const QString callsign = FOMs[static_cast<std::size_t>(index)].Callsign.text();
    const QString answer =
        UserDialogs()
            .InputQuery(this, QStringLiteral("Bemerkungen für ") + callsign + QStringLiteral(" eingeben..."))
            .value_or(QString());
    TOM& station = FOMs[static_cast<std::size_t>(index)];
    station.Bemerkung.setText(old + QString::fromUtf16(kRemarkSeparator) + answer);
    Label17->setText(station.Bemerkung.text());
    StationsChanged();
}

} // namespace quendra
