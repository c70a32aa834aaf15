#pragma once
// The stations on the map: the overlays for home, the station marks, the path to the selected
// station and the locator grid, with the QSOs' overlay among them; the layer choices of the
// map's menu, kept in settings.xml; a click on a mark; the bearing beside the distance.

#include "geo/Geodesic.h"
#include "osm/SlippyMapUtils.h"
#include "stationmap/HomeOverlay.h"
#include "stationmap/LocatorGridOverlay.h"
#include "stationmap/PathOverlay.h"
#include "stationmap/PlaceOfCall.h"
#include "stationmap/StationsOverlay.h"

#include <QObject>

#include <optional>
#include <vector>

class QAction;

namespace quendra {
class TXmlFileStorage;
struct TOM;
} // namespace quendra

namespace quendra::osm {
class TMapControl;
}

namespace quendra::stationmap {

// The checkable entries of the map's menu that show and hide the layers.
struct TLayerActions
{
    QAction* Home = nullptr;
    QAction* Stations = nullptr;
    QAction* Path = nullptr;
    QAction* Grid = nullptr;
    QAction* Qsos = nullptr;
};

// Main thread. Map, Settings, the actions and Qsos (the QSO map's overlay, drawn between the grid
// and the path) are borrowed and outlive the controller.
class TStationMap final : public QObject
{
public:
    // Puts the overlays on the map, from below: grid, QSOs, path, stations, home last, over
    // everything else; follows the actions.
    TStationMap(osm::TMapControl& Map, TXmlFileStorage& Settings, const TLayerActions& Actions,
                TLayerOverlay& Qsos, QObject* Parent = nullptr);
    // Takes its overlays off the map.
    ~TStationMap() override;

    // The layer choices (ESettingsError when the file cannot be read).
    void LoadLayers();
    void SaveLayers();

    // A station without coordinates stands at its call's country, drawn hollow (no path leads
    // there); takes effect at the next Update().
    void SetPlaceOfCall(TPlaceOfCall PlaceOfCall) { FPlaceOfCall = std::move(PlaceOfCall); }
    // Brings home, marks, selection and path on the map in line with the list and the home
    // point (0/0: none); redraws the map only when something it shows changed.
    void Update(const std::vector<TOM>& Stations, int Selected, const osm::TGeoPoint& Home);
    // From home to the selected station, as shown beside the path; empty without one of them.
    const QString& BearingText() const { return FBearingText; }
    // The row of the station whose mark is at the viewport point, or -1.
    int StationAt(int X, int Y) const;

    const TStationsOverlay& StationsOverlay() const { return FStations; }
    const TPathOverlay& PathOverlay() const { return FPath; }
    const THomeOverlay& HomeOverlay() const { return FHome; }
    THomeOverlay& HomeOverlay() { return FHome; }
    const TLocatorGridOverlay& GridOverlay() const { return FGrid; }

private:
    void LayerToggled();

    osm::TMapControl& FMap;
    TXmlFileStorage& FSettings;
    TLayerActions FActions;
    TLayerOverlay& FQsos;
    TLocatorGridOverlay FGrid;
    TPathOverlay FPath;
    TStationsOverlay FStations;
    THomeOverlay FHome;
    QString FBearingText;
    TPlaceOfCall FPlaceOfCall;
};

} // namespace quendra::stationmap
