/*
 * Joins the cluster module to the main window. The constructor places the dock, the settings group
 * and the map layer, connects their signals and then reads the settings. A spot row coming from
 * the dock goes through WorkOf, which yields the values for the logbook, the radio and the
 * rotator. Map positions are turned into spot ids by the overlay, and those ids drive hovering and
 * selection. Countries and the home point are handed in from outside and passed on to FCluster,
 * which stays without them until then.
 */
#include "app/MainCluster.h"

#include "app/CountryController.h"
#include "app/MainRig.h"
#include "app/UserDialogs.h"
#include "cluster/ClusterDock.h"
#include "cluster/ClusterSettingsPanel.h"
#include "cluster/SpotWork.h"
#include "geo/Geodesic.h"
#include "logbook/logunit.h"
#include "osm/MapControl.h"
#include "rig/RigController.h"
#include "rig/RotatorController.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>

namespace quendra {

namespace {

// Written by Save and read by Load; a changed key would lose the user's kept choice.
const QString kLayerKey = QStringLiteral("MapLayers/DXSpots");

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. NoEntity leaves the switch and ends at ssUnknown.
cluster::TSpotStatus StatusOf(dxcc::TWorkedKind Kind)
{
    switch (Kind) {
    case dxcc::TWorkedKind::NewCountry:
        return cluster::TSpotStatus::ssNewEntity;
    case dxcc::TWorkedKind::NewBand:
        return cluster::TSpotStatus::ssNewBand;
    case dxcc::TWorkedKind::NewMode:
        return cluster::TSpotStatus::ssNewMode;
    case dxcc::TWorkedKind::Worked:
        return cluster::TSpotStatus::ssWorked;
    case dxcc::TWorkedKind::NoEntity:
        break;
    }
    return cluster::TSpotStatus::ssUnknown;
}

} // namespace

TMainCluster::TMainCluster(const TClusterPlaces& Places) : FPlaces(Places)
{
    FDock = new cluster::TClusterDock(FCluster.Client(), FCluster.Model(), FPlaces.Settings);
    FPlaces.AddPanel(FDock);

    FPanel = new cluster::TClusterSettingsPanel(FCluster.Client(), FPlaces.SettingsSheet);
    FPanel->setMaximumWidth(460);
    // Column 2 with the transceiver's group: the first free row of it.
    auto* sheet = qobject_cast<QGridLayout*>(FPlaces.SettingsSheet->layout());
    // Looks for the first empty cell of column 2 from the top. With rows 0 and 1 taken and a
    // rowCount of 2, the loop ends at row 2 and addWidget extends the grid. The sheet must have
    // its QGridLayout before this runs.
    constexpr int column = 2;
    int row = 0;
    while (row < sheet->rowCount() && sheet->itemAtPosition(row, column))
        ++row;
    sheet->addWidget(FPanel, row, column, 1, 1, Qt::AlignTop | Qt::AlignLeft);

    FShowLayer = new QAction(QStringLiteral("DX-Spots zeigen"), FPlaces.MapMenu);
    FShowLayer->setObjectName(QStringLiteral("ShowSpotsLayer"));
    FShowLayer->setCheckable(true);
    // Checked before the handler is connected, so this first change does not reach the overlay or
    // the map; Load passes the state on.
    FShowLayer->setChecked(true);
    FPlaces.MapMenu->insertAction(FPlaces.LayerBefore, FShowLayer);
    // This class is no QObject, so the window serves as the context of the connections.
    QObject::connect(FShowLayer, &QAction::toggled, FPlaces.Window, [this](bool shown) {
        FCluster.Overlay().SetShown(shown);
        FPlaces.Map->OverlaysChanged();
    });

    FPlaces.Map->AddOverlay(FCluster.Overlay());
    QObject::connect(&FCluster, &cluster::TClusterController::MapChanged, FPlaces.Window,
                     [this] { FPlaces.Map->OverlaysChanged(); });
    QObject::connect(FDock, &cluster::TClusterDock::SpotActivated, FPlaces.Window,
                     [this](const cluster::TSpotRow& Row) { Work(Row); });
    QObject::connect(FDock, &cluster::TClusterDock::SelectionChanged, FPlaces.Window,
                     [this](std::uint64_t Id) { FCluster.Select(Id); });
    QObject::connect(FDock, &cluster::TClusterDock::TurnRequested, FPlaces.Window,
                     [this](const cluster::TSpotRow& Row) { Turn(Row); });
    QObject::connect(FPanel, &cluster::TClusterSettingsPanel::ConnectClicked, FPlaces.Window,
                     [this](const cluster::TClusterSettings& Settings) { Connect(Settings); });
    QObject::connect(FPanel, &cluster::TClusterSettingsPanel::DisconnectClicked, FPlaces.Window,
                     [this] { FCluster.Client().Stop(); });
    HomeChanged();
    // Stays false when Load throws, so unreadable settings hide the dock just as a missing node
    // does.
    bool nodeSet = false;
    try {
        nodeSet = Load();
    } catch (const ESettingsError&) {
        // Reported once the window shows; the node waits for "Verbinden".
    }
    // Without a node the dock would only take room from the map: it waits in "Ansicht" until
    // the user opens it. A place kept from an earlier run decides when the window shows.
    if (!nodeSet)
        FDock->hide();
}

TMainCluster::~TMainCluster()
{
    // The overlay belongs to FCluster, which is destroyed after this body; the map has to let go
    // of it first.
    FPlaces.Map->RemoveOverlay(FCluster.Overlay());
    // The window's children would outlive the client and the list they show.
    delete FDock;
    delete FPanel;
}

// The result says whether a node is fully entered, not whether it will be connected: with Connect
// off and complete settings it is still true, and the dock stays visible.
bool TMainCluster::Load()
{
    const cluster::TClusterSettings settings = cluster::TClusterSettings::Load(*FPlaces.Settings);
    FPanel->Show(settings);
    if (const std::optional<bool> shown = FPlaces.Settings->ReadBool(kLayerKey))
        FShowLayer->setChecked(*shown);
    // Called directly because setChecked emits toggled only on a change: a stored "true" meets an
    // action already checked and would never reach the overlay.
    FCluster.Overlay().SetShown(FShowLayer->isChecked());
    if (settings.Connect && settings.Complete())
        // Once the window runs, so that the own callsign has been restored.
        QMetaObject::invokeMethod(
            FPlaces.Window, [this, settings] { Connect(settings); }, Qt::QueuedConnection);
    return settings.Complete();
}

// Takes the node from what stands in the panel, not from the running client. The batch object
// lives until the return, so both writes fall within it.
QString TMainCluster::Save(TXmlFileStorage& Storage) const
{
    TXmlFileStorage::TBatch batch(Storage);
    cluster::TClusterSettings settings = FPanel->Entered();
    const QString notSealed = settings.Save(Storage);
    Storage.WriteBool(kLayerKey, FShowLayer->isChecked());
    return notSealed;
}

// Reached from the panel's button and from the queued call in Load. The callsign is taken from the
// window's own field each time and replaces whatever the settings carry; a field of blanks counts
// as empty, and then Start is not called.
void TMainCluster::Connect(const cluster::TClusterSettings& Settings)
{
    cluster::TClusterSettings settings = Settings;
    settings.Callsign = FPlaces.OwnCallsign->text().trimmed();
    if (settings.Callsign.isEmpty()) {
        UserDialogs().ShowMessage(FPlaces.Window,
                                  QStringLiteral("Für den DX-Cluster fehlt das eigene Rufzeichen "
                                                 "(Einstellungen)."));
        return;
    }
    FCluster.Client().Start(settings);
}

// The look-up reads FCountries through this at each call, so the controller must stay alive until
// another one, or null, is set here.
void TMainCluster::SetCountries(const TCountryController* Countries)
{
    FCountries = Countries;
    if (!FCountries) {
        FCluster.SetLookup({});
        return;
    }
    FCluster.SetLookup(
        [this](const QString& Call, const QString& Band, const cluster::TModeGuess& Mode) {
            // An unresolved call returns the info with its defaults. A resolved one gets name and
            // point even when Status has no answer; only the status then keeps its default.
            cluster::TSpotInfo info;
            const dxcc::TResolution resolution = FCountries->Resolve(Call);
            if (!resolution)
                return info;
            info.Entity = TCountryController::EntityName(resolution);
            info.Point = osm::TGeoPoint{resolution.Longitude, resolution.Latitude};
            if (const auto status = FCountries->Status(Call, Band, Mode.Name))
                info.Status = StatusOf(status->Kind);
            return info;
        });
}

std::optional<osm::TGeoPoint> TMainCluster::HomePoint() const
{
    const osm::TGeoPoint& home = *FPlaces.Home;
    // Both must be zero to mean "no home": longitude 0 with latitude 51 is a valid point on the
    // prime meridian.
    if (home.Long == 0 && home.Lat == 0)
        return std::nullopt;
    return home;
}

void TMainCluster::HomeChanged()
{
    FCluster.SetHome(HomePoint());
}

void TMainCluster::MouseMoved(int X, int Y)
{
    // SpotAt yields 0 where no spot lies. That is passed on as well, so that Hover also learns
    // when the mouse has left a spot.
    FCluster.Hover(FCluster.Overlay().SpotAt(*FPlaces.Map, FPlaces.Map->ViewToMap(QPoint(X, Y))));
}

bool TMainCluster::SelectAt(int X, int Y)
{
    const std::uint64_t id =
        FCluster.Overlay().SpotAt(*FPlaces.Map, FPlaces.Map->ViewToMap(QPoint(X, Y)));
    if (id == 0)
        return false;
    // A hidden dock is opened and brought to the front before the row is selected. From here on
    // the result is SelectSpot's.
    FDock->show();
    FDock->raise();
    return FDock->SelectSpot(id);
}

// Logbook and radio are served independently: a missing form does not stop the tuning, nor a
// missing or unconnected radio the logbook entry. Each gets its own frequency and mode from
// WorkOf, so the two pairs must not be swapped. Tune returns a text only when it refuses.
void TMainCluster::Work(const cluster::TSpotRow& Row)
{
    const cluster::TSpotWork work = cluster::WorkOf(Row);
    if (logbook::Tlogform* log = FPlaces.LogForm ? FPlaces.LogForm() : nullptr)
        log->PresetAndShow(work.Call, logbook::TRadioPreset{work.LogFrequency, work.LogMode});
    if (FPlaces.Rig && FPlaces.Rig->Rig().Connected())
        if (const std::optional<QString> refused =
                FPlaces.Rig->Rig().Tune(work.FrequencyHz, work.RigMode))
            UserDialogs().ShowMessage(FPlaces.Window, *refused);
}

void TMainCluster::Turn(const cluster::TSpotRow& Row)
{
    if (!FPlaces.Rig)
        return;
    const std::optional<osm::TGeoPoint> home = HomePoint();
    const cluster::TSpotWork work = cluster::WorkOf(Row);
    // Without a home or a place no direction can be worked out; the rig part is still called, with
    // nullopt, and decides what to do then.
    if (!home || !work.Place) {
        FPlaces.Rig->Turn(std::nullopt);
        return;
    }
    // CalcBearings takes latitude before longitude, the reverse of the order in which TGeoPoint is
    // filled above.
    const auto bearings = CalcBearings(home->Lat, home->Long, work.Place->Lat, work.Place->Long);
    if (!bearings) {
        UserDialogs().ShowMessage(FPlaces.Window,
                                  QStringLiteral("Keine Richtung bekannt: die Station liegt am "
                                                 "Heimat-QTH."));
        return;
    }
    FPlaces.Rig->Turn(bearings->Forward);
}

} // namespace quendra
