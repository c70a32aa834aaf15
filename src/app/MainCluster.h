#pragma once
// The main window's wiring of the DX cluster: the dock "DX-Cluster" among the panels, its
// group on the settings tab, the layer "DX-Spots" in the map's menu, the spot under the mouse
// and a click on one on the map, and what working a spot does: the logbook filled, the radio
// tuned, the antenna turned. The cluster itself lives in the cluster module.

#include "cluster/ClusterController.h"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDockWidget;
class QLineEdit;
class QMenu;
class QWidget;

namespace quendra {

class TCountryController;
class TMainRig;
class TXmlFileStorage;

namespace logbook {
class Tlogform;
}

namespace osm {
class TMapControl;
struct TGeoPoint;
} // namespace osm

namespace cluster {
class TClusterDock;
class TClusterSettingsPanel;
struct TSpotRow;
} // namespace cluster

// Where the cluster's controls go and what it uses there; all borrowed, all of it outlives
// the controller.
struct TClusterPlaces
{
    QWidget* Window = nullptr; // parent of its boxes, context of its connections
    osm::TMapControl* Map = nullptr;
    TXmlFileStorage* Settings = nullptr;
    QWidget* SettingsSheet = nullptr; // a grid: the group goes into column 2, below the rig's
    QMenu* MapMenu = nullptr;         // the layer's entry goes just before LayerBefore
    QAction* LayerBefore = nullptr;
    QLineEdit* OwnCallsign = nullptr;     // the login
    const osm::TGeoPoint* Home = nullptr; // 0/0: no home
    std::function<void(QDockWidget*)> AddPanel;
    std::function<logbook::Tlogform*()> LogForm; // built when first asked for
    TMainRig* Rig = nullptr;
};

class TMainCluster
{
public:
    // Places its controls, puts the layer on the map and reads the settings; a node that was
    // connected at the last close is connected again once the window runs.
    explicit TMainCluster(const TClusterPlaces& Places);
    // Takes the layer off the map.
    ~TMainCluster();

    // Where the spotted stations' countries and their status come from (may be null: then
    // neither is known and spots without a locator stay off the map).
    void SetCountries(const TCountryController* Countries);
    // Writes the node's settings and the layer's choice; returns why the password could not be
    // sealed, empty otherwise. Raises ESettingsError.
    QString Save(TXmlFileStorage& Storage) const;
    // The home point changed.
    void HomeChanged();
    // The mouse over the map (viewport point): the spot under it shows its path.
    void MouseMoved(int X, int Y);
    // A click on the map: the spot there is selected in the list; false when none is there.
    bool SelectAt(int X, int Y);
    // Works the spot as a click in the list does.
    void Work(const cluster::TSpotRow& Row);

    cluster::TClusterController& Cluster() { return FCluster; }
    cluster::TClusterDock& Dock() { return *FDock; }

private:
    // Reads the settings; returns whether a node is set.
    bool Load();
    void Connect(const cluster::TClusterSettings& Settings);
    void Turn(const cluster::TSpotRow& Row);
    std::optional<osm::TGeoPoint> HomePoint() const;

    TClusterPlaces FPlaces;
    cluster::TClusterController FCluster;
    cluster::TClusterDock* FDock = nullptr;
    cluster::TClusterSettingsPanel* FPanel = nullptr;
    QAction* FShowLayer = nullptr;
    const TCountryController* FCountries = nullptr;
};

} // namespace quendra
