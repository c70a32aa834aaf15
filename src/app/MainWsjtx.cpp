#include "app/MainWsjtx.h"

#include "app/CountryController.h"
#include "logbook/AdifFields.h"
#include "logbook/LogTable.h"
#include "osm/MapControl.h"
#include "rig/RigReading.h"
#include "settings/SettingsStore.h"
#include "wsjtx/WsjtxLog.h"
#include "wsjtx/WsjtxPanel.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace quendra {

namespace {

const QString kLayerKey = QStringLiteral("MapLayers/Wsjtx");
// Below the look-up's line, which has the map's top-left corner.
constexpr QPoint kNoticeInset(8, 48);
constexpr int kNoticeMs = 8000;

} // namespace

TMainWsjtx::TMainWsjtx(const TWsjtxPlaces& Places, QObject* Parent)
    : QObject(Parent), FPlaces(Places), FController(Places.Map)
{
    FShowLayer = new QAction(QStringLiteral("WSJT-X"), FPlaces.MapMenu);
    FShowLayer->setObjectName(QStringLiteral("ShowWsjtxLayer"));
    FShowLayer->setCheckable(true);
    FShowLayer->setChecked(true);
    FPlaces.MapMenu->insertAction(FPlaces.LayerBefore, FShowLayer);
    connect(FShowLayer, &QAction::toggled, this, [this] { Toggled(); });

    FDock = new QDockWidget(QStringLiteral("WSJT-X"));
    FDock->setObjectName(QStringLiteral("WsjtxDock"));
    auto* panel = new wsjtx::TWsjtxPanel(FController, FDock);
    FDock->setWidget(panel);
    connect(panel, &wsjtx::TWsjtxPanel::HighlightNewChanged, this, [this] { Save(); });
    connect(panel, &wsjtx::TWsjtxPanel::ListeningChanged, this, [this] { Save(); });
    FPlaces.AddPanel(FDock);
    // Out of the way until WSJT-X is heard (or the stored window state shows it); then it
    // shows itself once a run.
    FDock->hide();
    connect(&FController, &wsjtx::TWsjtxController::StatusChanged, this, [this] {
        if (!FDockOffered && !FController.Clients().empty()) {
            FDockOffered = true;
            if (FDock->isHidden()) {
                FDock->show();
                FDock->raise(); // the front tab among the panels
            }
        }
    });

    FNotice = new QLabel(FPlaces.Map);
    FNotice->setObjectName(QStringLiteral("WsjtxNotice"));
    FNotice->setTextFormat(Qt::PlainText);
    FNotice->setFrameShape(QFrame::StyledPanel);
    FNotice->setAutoFillBackground(true);
    FNotice->setBackgroundRole(QPalette::ToolTipBase);
    FNotice->setForegroundRole(QPalette::ToolTipText);
    FNotice->setMargin(4);
    FNotice->hide();
    FNoticeEnd = new QTimer(this);
    FNoticeEnd->setSingleShot(true);
    FNoticeEnd->setInterval(kNoticeMs);
    connect(FNoticeEnd, &QTimer::timeout, FNotice, &QWidget::hide);

    connect(&FController, &wsjtx::TWsjtxController::QsoLogged, this,
            [this](const wsjtx::TWsjtxQso& qso) { Logged(qso); });
}

TMainWsjtx::~TMainWsjtx() = default;

void TMainWsjtx::Load()
{
    {
        const QSignalBlocker block(FShowLayer);
        if (const std::optional<bool> shown = FPlaces.Settings->ReadBool(kLayerKey))
            FShowLayer->setChecked(*shown);
    }
    Toggled();
    FController.Start(wsjtx::TWsjtxSettings::Load(*FPlaces.Settings));
}

void TMainWsjtx::Save() const
{
    TXmlFileStorage::TBatch batch(*FPlaces.Settings);
    FPlaces.Settings->WriteBool(kLayerKey, FShowLayer->isChecked());
    FController.Settings().Save(*FPlaces.Settings);
}

void TMainWsjtx::SetLogForm(logbook::Tlogform* LogForm)
{
    FLogForm = LogForm;
}

wsjtx::TWorkedStatus WsjtxStatusOf(const std::optional<dxcc::TWorkedStatus>& Status)
{
    if (!Status)
        return wsjtx::TWorkedStatus::wsUnknown;
    switch (Status->Kind) {
    case dxcc::TWorkedKind::NewCountry:
        return wsjtx::TWorkedStatus::wsNewEntity;
    case dxcc::TWorkedKind::NewBand:
        return wsjtx::TWorkedStatus::wsNewBand;
    case dxcc::TWorkedKind::NewMode:
        return wsjtx::TWorkedStatus::wsNewMode;
    case dxcc::TWorkedKind::Worked:
        return Status->CallQsos > 0 ? wsjtx::TWorkedStatus::wsWorked
                                    : wsjtx::TWorkedStatus::wsNewCall;
    case dxcc::TWorkedKind::NoEntity:
        break;
    }
    return wsjtx::TWorkedStatus::wsUnknown;
}

void TMainWsjtx::SetCountries(TCountryController& Countries)
{
    FCountries = &Countries;
    FController.SetStatusLookup(
        [countries = FCountries](const QString& call, const QString& band, const QString& mode) {
            return WsjtxStatusOf(countries->Status(call, band, mode));
        });
    // A QSO logged, the index built, another country file: every decode is asked again.
    connect(FCountries, &TCountryController::StatusChanged, this,
            [this] { FController.RefreshStatus(); });
    connect(FCountries, &TCountryController::FileChanged, this,
            [this] { FController.RefreshStatus(); });
}

void TMainWsjtx::Toggled()
{
    FController.Overlay().SetShown(FShowLayer->isChecked());
    FPlaces.Map->viewport()->update();
}

std::optional<logbook::TRadioPreset>
TMainWsjtx::LogPreset(const std::optional<logbook::TRadioPreset>& Radio) const
{
    const wsjtx::TWsjtxClient* running = FController.Current();
    if (!running || !running->Status)
        return Radio;
    logbook::TRadioPreset preset;
    preset.Frequency = Radio ? Radio->Frequency
                             : rig::LogFrequencyText(double(running->Status->DialFrequency));
    preset.Mode = FController.RunningMode();
    if (preset.Mode.isEmpty() && Radio)
        preset.Mode = Radio->Mode;
    return preset;
}

void TMainWsjtx::Logged(const wsjtx::TWsjtxQso& Qso)
{
    const QString call = Qso.Field(QStringLiteral("CALL"));
    const QString program = wsjtx::ProgramName(Qso.Sender);
    // The logbook window is built after the first picture; a QSO that comes before it builds it.
    if (!FLogForm && FPlaces.LogForm)
        FPlaces.LogForm();
    if (!FLogForm) {
        Say(QStringLiteral("QSO mit %1 aus %2 nicht eingetragen: kein Logbuch").arg(call, program));
        return;
    }
    logbook::TLogTable& table = FLogForm->Table();
    const wsjtx::TLogEntry entry = wsjtx::PlanLogEntry(
        Qso, table.Rows(),
        FCountries ? FCountries->CallInfoSource() : logbook::TCallInfoSource());
    if (entry.Duplicate)
        return; // the log has it already
    if (!entry.Row) {
        Say(QStringLiteral("QSO mit %1 aus %2 nicht eingetragen: %3")
                .arg(call, program, entry.Refused));
        return;
    }
    // The own station's fields of the settings tab (the own DOK) that WSJT-X does not know.
    logbook::TLogRow row = *entry.Row;
    for (const auto& [name, value] : FLogForm->StationFields())
        if (!value.isEmpty() && logbook::FurtherField(row, name).isEmpty())
            logbook::SetFurtherField(row, name, value);
    try {
        table.Append({std::move(row)});
    } catch (const logbook::ELogFileError& e) {
        // No box in the middle of an evening's operating: the line says why the log stayed as
        // it was (WSJT-X keeps the QSO in its own log).
        Say(QStringLiteral("QSO mit %1 aus %2: %3").arg(call, program, QString::fromUtf8(e.what())));
        return;
    }
    Say(wsjtx::LoggedNotice(Qso));
}

void TMainWsjtx::Say(const QString& Text)
{
    FNotice->setText(Text);
    FNotice->adjustSize();
    FNotice->move(kNoticeInset);
    FNotice->show();
    FNotice->raise();
    FNoticeEnd->start();
}

} // namespace quendra
