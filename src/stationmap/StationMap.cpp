#include "stationmap/StationMap.h"

#include "osm/MapControl.h"
#include "settings/SettingsStore.h"
#include "stations/StationList.h"

#include <QAction>

namespace quendra::stationmap {

namespace {

// The layers' settings: one flag each in their own element, beside the window's.
const QString& LayerKey(int layer)
{
    static const QString keys[] = {
        QStringLiteral("MapLayers/Home"), QStringLiteral("MapLayers/Stations"),
        QStringLiteral("MapLayers/Path"), QStringLiteral("MapLayers/Grid"),
        QStringLiteral("MapLayers/Qsos")};
    return keys[layer];
}

} // namespace

TStationMap::TStationMap(osm::TMapControl& Map, TXmlFileStorage& Settings,
                         const TLayerActions& Actions, TLayerOverlay& Qsos, QObject* Parent)
    : QObject(Parent), FMap(Map), FSettings(Settings), FActions(Actions), FQsos(Qsos)
{
    LayerToggled();
    FMap.AddOverlay(FGrid);
    FMap.AddOverlay(FQsos);
    FMap.AddOverlay(FPath);
    FMap.AddOverlay(FStations);
    FMap.AddOverlay(FHome);
    for (QAction* action :
         {FActions.Home, FActions.Stations, FActions.Path, FActions.Grid, FActions.Qsos})
        connect(action, &QAction::toggled, this, [this] { LayerToggled(); });
}

TStationMap::~TStationMap()
{
    // The map outlives these overlays: it must not keep them.
    for (osm::TMapOverlay* overlay :
         std::initializer_list<osm::TMapOverlay*>{&FHome, &FStations, &FPath, &FGrid, &FQsos})
        FMap.RemoveOverlay(*overlay);
}

void TStationMap::LayerToggled()
{
    FHome.SetShown(FActions.Home->isChecked());
    FStations.SetShown(FActions.Stations->isChecked());
    FPath.SetShown(FActions.Path->isChecked());
    FGrid.SetShown(FActions.Grid->isChecked());
    FQsos.SetShown(FActions.Qsos->isChecked());
    FMap.OverlaysChanged();
}

void TStationMap::LoadLayers()
{
    QAction* const actions[] = {FActions.Home, FActions.Stations, FActions.Path, FActions.Grid,
                                FActions.Qsos};
    for (int layer = 0; layer < int(std::size(actions)); ++layer) {
        const QSignalBlocker block(actions[layer]);
        if (const std::optional<bool> shown = FSettings.ReadBool(LayerKey(layer)))
            actions[layer]->setChecked(*shown);
    }
    LayerToggled();
}

void TStationMap::SaveLayers()
{
    QAction* const actions[] = {FActions.Home, FActions.Stations, FActions.Path, FActions.Grid,
                                FActions.Qsos};
    for (int layer = 0; layer < int(std::size(actions)); ++layer)
        FSettings.WriteBool(LayerKey(layer), actions[layer]->isChecked());
}

void TStationMap::Update(const std::vector<TOM>& Stations, int Selected,
                         const osm::TGeoPoint& HomePoint)
{
    std::vector<TStationMark> marks;
    for (std::size_t row = 0; row < Stations.size(); ++row) {
        const TOM& station = Stations[row];
        if (HasCoordinates(station))
            marks.push_back(
                {osm::TGeoPoint{station.Long, station.Lat}, station.Callsign.text(), int(row)});
        else if (FPlaceOfCall)
            if (const std::optional<osm::TGeoPoint> point = FPlaceOfCall(station.Callsign.text()))
                marks.push_back({*point, station.Callsign.text(), int(row), true});
    }
    std::optional<osm::TGeoPoint> target;
    if (Selected >= 0 && Selected < int(Stations.size()) &&
        HasCoordinates(Stations[std::size_t(Selected)]))
        target = osm::TGeoPoint{Stations[std::size_t(Selected)].Long,
                                Stations[std::size_t(Selected)].Lat};
    // Home edits left empty leave the home point at 0/0, which is no one's home.
    const std::optional<osm::TGeoPoint> home = HomePoint.Long == 0 && HomePoint.Lat == 0
                                                   ? std::nullopt
                                                   : std::optional<osm::TGeoPoint>(HomePoint);

    bool changed = FStations.SetStations(std::move(marks), Selected);
    changed = FStations.SetHome(home) || changed;
    changed = FHome.SetHome(home) || changed;
    changed = FPath.SetEnds(home, target) || changed;
    if (changed)
        FMap.OverlaysChanged();

    const std::optional<TBearings> bearings =
        target && home ? CalcBearings(HomePoint.Lat, HomePoint.Long, target->Lat, target->Long)
                       : std::nullopt;
    FBearingText = bearings ? QStringLiteral("Richtung %1°, Gegenrichtung %2°")
                                  .arg(bearings->Forward)
                                  .arg(bearings->Back)
                            : QString();
}

int TStationMap::StationAt(int X, int Y) const
{
    return FStations.StationAt(FMap, FMap.ViewToMap(QPoint(X, Y)));
}

} // namespace quendra::stationmap
