// The transceiver and the rotator in the main window.
#include "app/MainRig.h"

#include "settings/SettingsStore.h"
#include "stations/StationList.h"
#include "app/UserDialogs.h"
#include "geo/Geodesic.h"
#include "osm/MapControl.h"
#include "rig/AzimuthRange.h"
#include "rig/DevicePanel.h"
#include "rig/RigController.h"
#include "rig/RotatorController.h"
#include "stationmap/BeamOverlay.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace quendra {

namespace {

const QString kRigElement = QStringLiteral("Transceiver");
const QString kRotatorElement = QStringLiteral("Rotator");
const QString kBeamLayer = QStringLiteral("MapLayers/Beam");

// The box layout below Root that holds Widget directly, and its place there.
std::pair<QBoxLayout*, int> HolderOf(QLayout* Root, QWidget* Widget)
{
    if (!Root)
        return {nullptr, -1};
    for (int i = 0; i < Root->count(); ++i) {
        QLayoutItem* item = Root->itemAt(i);
        if (item->widget() == Widget)
            return {qobject_cast<QBoxLayout*>(Root), i};
        if (const auto found = HolderOf(item->layout(), Widget); found.first)
            return found;
    }
    return {nullptr, -1};
}

QLabel* Readout(QWidget* Parent, const char* Name)
{
    auto* label = new QLabel(Parent);
    label->setObjectName(QString::fromLatin1(Name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QString Degrees(double Value)
{
    return QStringLiteral("%1°").arg(std::lround(Value));
}

} // namespace

TMainRig::TMainRig(const TRigPlaces& Places)
    : FPlaces(Places), FRig(std::make_unique<rig::TRigController>()),
      FRotator(std::make_unique<rig::TRotatorController>()),
      FBeam(std::make_unique<stationmap::TBeamOverlay>())
{
    BuildSettingsGroup();
    BuildOverview();
    BuildMenu();
    // Under the house, over the tiles and the path.
    if (FPlaces.Over)
        FPlaces.Map->RemoveOverlay(*FPlaces.Over);
    FPlaces.Map->AddOverlay(*FBeam);
    if (FPlaces.Over)
        FPlaces.Map->AddOverlay(*FPlaces.Over);

    QObject::connect(FRig.get(), &rig::TDeviceLink::StatusChanged, FPlaces.Window, [this] { ShowRig(); });
    QObject::connect(FRig.get(), &rig::TRigController::ReadingChanged, FPlaces.Window,
                     [this] { ShowRig(); });
    QObject::connect(FRotator.get(), &rig::TDeviceLink::StatusChanged, FPlaces.Window,
                     [this] { ShowRotator(); });
    QObject::connect(FRotator.get(), &rig::TRotatorController::PositionChanged, FPlaces.Window,
                     [this] { ShowRotator(); });
    for (rig::TDeviceLink* link : {static_cast<rig::TDeviceLink*>(FRig.get()),
                                   static_cast<rig::TDeviceLink*>(FRotator.get())})
        QObject::connect(link, &rig::TDeviceLink::CommandFailed, FPlaces.Window,
                         [this](const QString& text) { UserDialogs().ShowMessage(FPlaces.Window, text); });
    try {
        Load();
    } catch (const ESettingsError&) {
        // Reported once the window shows; no device is connected until the user asks.
    }
    ShowRig();
    ShowRotator();
}

TMainRig::~TMainRig()
{
    // The map is a child widget and outlives this object: it must not keep the beam.
    FPlaces.Map->RemoveOverlay(*FBeam);
}

void TMainRig::BuildSettingsGroup()
{
    auto* group = new QGroupBox(QStringLiteral("Transceiver und Rotor"), FPlaces.SettingsSheet);
    group->setObjectName(QStringLiteral("GroupBoxRig"));
    group->setMaximumWidth(460);
    auto* layout = new QVBoxLayout(group);
    const auto heading = [group](const QString& text) {
        auto* label = new QLabel(text, group);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        return label;
    };
    FRigPanel = new rig::TDevicePanel(*FRig, QStringLiteral("Rig"), group);
    FRotatorPanel = new rig::TDevicePanel(*FRotator, QStringLiteral("Rotator"), group);
    layout->addWidget(heading(QStringLiteral("Transceiver")));
    layout->addWidget(FRigPanel);
    layout->addSpacing(8);
    layout->addWidget(heading(QStringLiteral("Rotor")));
    layout->addWidget(FRotatorPanel);

    // A column of its own, beside the two of the other groups: the first free row of it.
    auto* sheet = qobject_cast<QGridLayout*>(FPlaces.SettingsSheet->layout());
    constexpr int column = 2;
    int row = 0;
    while (row < sheet->rowCount() && sheet->itemAtPosition(row, column))
        ++row;
    sheet->addWidget(group, row, column, std::max(1, 4 - row), 1, Qt::AlignTop | Qt::AlignLeft);
}

void TMainRig::BuildOverview()
{
    // Frequency, mode and antenna direction below the callsign service in the left column.
    FRigReadout = Readout(FPlaces.ReadoutPanel, "RigReadout");
    FAntennaReadout = Readout(FPlaces.ReadoutPanel, "AntennaReadout");
    QFont bold = FRigReadout->font();
    bold.setBold(true);
    FRigReadout->setFont(bold);
    if (const auto [column, at] = HolderOf(FPlaces.ReadoutPanel->layout(), FPlaces.ReadoutAfter); column) {
        column->insertWidget(at + 1, FAntennaReadout);
        column->insertWidget(at + 1, FRigReadout);
    }

    // The rotator's commands beside the bearing of the selected station.
    FTurnButton = new QPushButton(QStringLiteral("Antenne drehen"), FPlaces.BearingPanel);
    FTurnButton->setObjectName(QStringLiteral("TurnAntennaButton"));
    FTurnButton->setToolTip(QStringLiteral("Die Antenne auf die Richtung zur gewählten Station "
                                           "drehen (kurzer Weg)"));
    FTurnLongButton = new QPushButton(QStringLiteral("Langer Weg"), FPlaces.BearingPanel);
    FTurnLongButton->setObjectName(QStringLiteral("TurnAntennaLongButton"));
    FTurnLongButton->setToolTip(QStringLiteral("Die Antenne in die entgegengesetzte Richtung "
                                               "drehen (langer Weg zur gewählten Station)"));
    FStopButton = new QPushButton(QStringLiteral("Stopp"), FPlaces.BearingPanel);
    FStopButton->setObjectName(QStringLiteral("StopAntennaButton"));
    // At the end of the bearing's line, where they stand still whatever the texts before them.
    if (const auto [line, at] = HolderOf(FPlaces.BearingPanel->layout(), FPlaces.BearingLine); line) {
        line->addWidget(FTurnButton);
        line->addWidget(FTurnLongButton);
        line->addWidget(FStopButton);
    }
    QObject::connect(FTurnButton, &QPushButton::clicked, FPlaces.Window,
                     [this] { Turn(StationBearing()); });
    QObject::connect(FTurnLongButton, &QPushButton::clicked, FPlaces.Window, [this] {
        const std::optional<double> bearing = StationBearing();
        Turn(bearing ? std::optional<double>(rig::NormalBearing(*bearing + 180)) : std::nullopt);
    });
    QObject::connect(FStopButton, &QPushButton::clicked, FPlaces.Window, [this] { FRotator->Stop(); });
}

void TMainRig::BuildMenu()
{
    QMenu* menu = FPlaces.MapMenu;
    const QList<QAction*> actions = menu->actions();
    const qsizetype distance = actions.indexOf(FPlaces.MenuAfter);
    QAction* after =
        distance >= 0 && distance + 1 < actions.size() ? actions[distance + 1] : nullptr;
    FTurnHere = new QAction(QStringLiteral("Antenne hierhin drehen"), menu);
    FTurnHere->setObjectName(QStringLiteral("TurnAntennaHere"));
    menu->insertAction(after, FTurnHere);

    FShowBeam = new QAction(QStringLiteral("Antennenrichtung zeigen"), menu);
    FShowBeam->setObjectName(QStringLiteral("ShowBeamLayer"));
    FShowBeam->setCheckable(true);
    FShowBeam->setChecked(true);
    // Before the grid, which stays the menu's last entry.
    menu->insertAction(FPlaces.LayerBefore, FShowBeam);

    QObject::connect(menu, &QMenu::aboutToShow, FPlaces.Window, [this] {
        const std::optional<TBearings> bearings =
            (*FPlaces.Home).Long == 0 && (*FPlaces.Home).Lat == 0
                ? std::nullopt
                : CalcBearings((*FPlaces.Home).Lat, (*FPlaces.Home).Long, (*FPlaces.Mouse).Lat,
                               (*FPlaces.Mouse).Long);
        FMenuBearing = bearings ? std::optional<double>(bearings->Forward) : std::nullopt;
        FTurnHere->setEnabled(FRotator->Connected() && FMenuBearing.has_value());
    });
    QObject::connect(FTurnHere, &QAction::triggered, FPlaces.Window, [this] { Turn(FMenuBearing); });
    QObject::connect(FShowBeam, &QAction::toggled, FPlaces.Window, [this](bool shown) {
        FBeam->SetShown(shown);
        FPlaces.Map->OverlaysChanged();
    });
}

void TMainRig::Load()
{
    TXmlFileStorage& storage = *FPlaces.Settings;
    if (const std::optional<bool> shown = storage.ReadBool(kBeamLayer))
        FShowBeam->setChecked(*shown);
    const rig::TDeviceSettings rigSettings = rig::TDeviceSettings::Load(storage, kRigElement);
    const rig::TDeviceSettings rotatorSettings =
        rig::TDeviceSettings::Load(storage, kRotatorElement);
    FRigPanel->Show(rigSettings);
    FRotatorPanel->Show(rotatorSettings);
    FRig->SetSettings(rigSettings);
    FRotator->SetSettings(rotatorSettings);
    // Connected at the last close: again, once the window runs.
    for (rig::TDeviceLink* link : {static_cast<rig::TDeviceLink*>(FRig.get()),
                                   static_cast<rig::TDeviceLink*>(FRotator.get())})
        if (link->Settings().Connect && link->Settings().Model != 0)
            QTimer::singleShot(0, link, [link] { link->Connect(); });
}

void TMainRig::Save(TXmlFileStorage& Storage) const
{
    TXmlFileStorage::TBatch batch(Storage);
    FRigPanel->Entered().Save(Storage, kRigElement);
    FRotatorPanel->Entered().Save(Storage, kRotatorElement);
    Storage.WriteBool(kBeamLayer, FShowBeam->isChecked());
}

std::optional<logbook::TRadioPreset> TMainRig::LogPreset() const
{
    const std::optional<rig::TRigReading>& reading = FRig->Reading();
    if (!reading)
        return std::nullopt;
    return logbook::TRadioPreset{rig::LogFrequencyText(reading->FrequencyHz), reading->AdifMode};
}

void TMainRig::ShowRig()
{
    const std::optional<rig::TRigReading>& reading = FRig->Reading();
    if (reading) {
        FRigReadout->setText(rig::ReadoutText(*reading));
    } else {
        FRigReadout->setText(FRig->Wanted() || FRig->Fault()
                                 ? QStringLiteral("Transceiver: ") + FRig->StatusText()
                                 : QString());
    }
    rig::TDevicePanel::ColourStatus(*FRigReadout, *FRig);
}

void TMainRig::ShowRotator()
{
    const std::optional<double>& azimuth = FRotator->Azimuth();
    if (azimuth) {
        const double bearing = rig::NormalBearing(*azimuth);
        QString text = QStringLiteral("Antenne: ") + Degrees(bearing);
        // Past the end of a circle, or counted from the south: the rotator's own figure too.
        if (std::lround(*azimuth) != std::lround(bearing))
            text += QStringLiteral(" (Rotor: %1)").arg(Degrees(*azimuth));
        FAntennaReadout->setText(text);
    } else {
        FAntennaReadout->setText(FRotator->Wanted() || FRotator->Fault()
                                     ? QStringLiteral("Rotor: ") + FRotator->StatusText()
                                     : QString());
    }
    rig::TDevicePanel::ColourStatus(*FAntennaReadout, *FRotator);
    StationMapChanged();
}

std::optional<double> TMainRig::StationBearing() const
{
    const TOM* selected = FPlaces.SelectedStation ? FPlaces.SelectedStation() : nullptr;
    const osm::TGeoPoint& home = *FPlaces.Home;
    if (!selected || (home.Long == 0 && home.Lat == 0))
        return std::nullopt;
    const TOM& station = *selected;
    if (!HasCoordinates(station))
        return std::nullopt;
    const std::optional<TBearings> bearings =
        CalcBearings(home.Lat, home.Long, station.Lat, station.Long);
    return bearings ? std::optional<double>(bearings->Forward) : std::nullopt;
}

void TMainRig::StationMapChanged()
{
    const bool connected = FRotator->Connected();
    const bool bearing = StationBearing().has_value();
    FTurnButton->setEnabled(connected && bearing);
    FTurnLongButton->setEnabled(connected && bearing);
    FStopButton->setEnabled(connected);
    UpdateBeam();
}

void TMainRig::UpdateBeam()
{
    const osm::TGeoPoint& home = (*FPlaces.Home);
    const std::optional<osm::TGeoPoint> from =
        home.Long == 0 && home.Lat == 0 ? std::nullopt : std::optional<osm::TGeoPoint>(home);
    const std::optional<double>& azimuth = FRotator->Azimuth();
    if (FBeam->SetBeam(from, azimuth ? std::optional<double>(rig::NormalBearing(*azimuth))
                                     : std::nullopt))
        FPlaces.Map->OverlaysChanged();
}

void TMainRig::Turn(std::optional<double> Bearing)
{
    if (!Bearing) {
        UserDialogs().ShowMessage(FPlaces.Window, QStringLiteral("Keine Richtung bekannt: der Ort der "
                                                         "Station oder das Heimat-QTH fehlt."));
        return;
    }
    if (const std::optional<QString> refused = FRotator->TurnTo(*Bearing))
        UserDialogs().ShowMessage(FPlaces.Window, *refused);
}

} // namespace quendra
