#pragma once
// The main window's wiring of the transceiver and the rotator: their settings group on the
// settings tab, the readouts beside the map commands, "Antenne drehen" beside the bearing of
// the selected station, the map menu's "Antenne hierhin drehen" and beam layer, F7/F8's
// frequency and mode. The devices themselves live in the rig module.

#include "logbook/logunit.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

namespace quendra {

class TXmlFileStorage;
struct TOM;

namespace osm {
class TMapControl;
class TMapOverlay;
struct TGeoPoint;
} // namespace osm

// Where the rig's controls go in the window and what it reads there; all borrowed, and all of
// it outlives the controller.
struct TRigPlaces
{
    QWidget* Window = nullptr; // parent of its boxes, context of its connections
    osm::TMapControl* Map = nullptr;
    // The beam lies just beneath it (the path, so that the path and what lies over it stay
    // visible over the beam); may be null: the beam on top.
    const osm::TMapOverlay* Over = nullptr;
    TXmlFileStorage* Settings = nullptr;
    QWidget* SettingsSheet = nullptr; // its layout is a grid: the group goes into column 2
    QWidget* ReadoutPanel = nullptr;  // the readouts go below ReadoutAfter in its layout
    QWidget* ReadoutAfter = nullptr;
    QWidget* BearingPanel = nullptr; // the turn buttons go at the end of BearingLine's row,
    QWidget* BearingLine = nullptr;
    QWidget* ButtonColumn = nullptr; // or into this column (its layout), when given
    QMenu* MapMenu = nullptr;        // "Antenne hierhin drehen" right after MenuAfter,
    QAction* MenuAfter = nullptr;    // the beam layer just before LayerBefore
    QAction* LayerBefore = nullptr;
    const osm::TGeoPoint* Home = nullptr;        // 0/0: no home
    const osm::TGeoPoint* Mouse = nullptr;       // where the map's menu was opened
    std::function<const TOM*()> SelectedStation; // null when none is selected
};

namespace rig {
class TDevicePanel;
class TRigController;
class TRotatorController;
} // namespace rig

namespace stationmap {
class TBeamOverlay;
}

class TMainRig
{
public:
    // Places its controls into the window, puts the beam on its map and reads its settings;
    // devices that were connected at the last close are connected again once the window runs.
    explicit TMainRig(const TRigPlaces& Places);
    // Takes the beam off the map; the device threads stop without waiting for a device.
    ~TMainRig();

    // Writes the devices' settings and the beam layer's choice.
    void Save(TXmlFileStorage& Storage) const;
    // The home point or the selected station changed.
    void StationMapChanged();
    // The transceiver's frequency and mode for a new QSO, when it is connected.
    std::optional<logbook::TRadioPreset> LogPreset() const;

    rig::TRigController& Rig() { return *FRig; }
    rig::TRotatorController& Rotator() { return *FRotator; }
    const stationmap::TBeamOverlay& Beam() const { return *FBeam; }
    // Turns the rotator to Bearing (from home), or says why not; none: the direction is not known.
    void Turn(std::optional<double> Bearing);

private:
    void BuildSettingsGroup();
    void BuildOverview();
    void BuildMenu();
    void Load();
    void ShowRig();
    void ShowRotator();
    void UpdateBeam();
    std::optional<double> StationBearing() const;

    TRigPlaces FPlaces;
    std::unique_ptr<rig::TRigController> FRig;
    std::unique_ptr<rig::TRotatorController> FRotator;
    std::unique_ptr<stationmap::TBeamOverlay> FBeam;
    rig::TDevicePanel* FRigPanel = nullptr;
    rig::TDevicePanel* FRotatorPanel = nullptr;
    QLabel* FRigReadout = nullptr;
    QLabel* FAntennaReadout = nullptr;
    QPushButton* FTurnButton = nullptr;
    QPushButton* FTurnLongButton = nullptr;
    QPushButton* FStopButton = nullptr;
    QAction* FTurnHere = nullptr;
    QAction* FShowBeam = nullptr;
    std::optional<double> FMenuBearing; // from home to where the map's menu was opened
};

} // namespace quendra
