#pragma once
// The sun in the main window: the layer "Graue Linie" (day, twilight and night on the map, kept
// in the settings with the other layers), sunrise and sunset at home and at the selected
// station, the long path beside the bearing, and the sun's height under the mouse. The clock
// renews all of it at every full minute.

#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace quendra {

class TReadoutLabel;
class TXmlFileStorage;
struct TOM;

namespace osm {
class TMapControl;
struct TGeoPoint;
} // namespace osm

namespace stationmap {
class TGreyLineOverlay;
}

namespace sun {
class TSunClock;
}

// Where the sun's controls go in the window and what it reads there; all borrowed, and all of
// it outlives the controller.
struct TSunPlaces
{
    osm::TMapControl* Map = nullptr;
    TXmlFileStorage* Settings = nullptr;
    QMenu* MapMenu = nullptr;          // the layer's entry goes just before LayerBefore
    QAction* LayerBefore = nullptr;
    TReadoutLabel* MouseReadout = nullptr; // the sun under the mouse goes below it
    QWidget* BearingPanel = nullptr;   // the sun times on a line of their own at its top,
    QLabel* BearingLabel = nullptr;    // the long path right after the bearing
    const osm::TGeoPoint* Home = nullptr;  // 0/0: no home
    const osm::TGeoPoint* Mouse = nullptr; // the point under the mouse
    std::function<const TOM*()> SelectedStation; // null when none is selected
};

class TMainSun final : public QObject
{
public:
    // Puts the grey line on the map (call before the other overlays: it lies beneath them) and
    // starts the clock.
    explicit TMainSun(const TSunPlaces& Places, QObject* Parent = nullptr);
    ~TMainSun() override; // takes the grey line off the map

    // The layer's choice (ESettingsError when the file cannot be read).
    void LoadLayer();
    void SaveLayer();
    // Sun times and long path for the home point and the selected station as they are now.
    void UpdateTimes();
    // Renews the sun's readout for the mouse point; no heap use.
    void ShowUnderMouse();

    sun::TSunClock& Clock() { return *FClock; }
    const stationmap::TGreyLineOverlay& Overlay() const { return *FOverlay; }

private:
    void Toggled();
    void Renewed();

    TSunPlaces FPlaces;
    std::unique_ptr<stationmap::TGreyLineOverlay> FOverlay;
    sun::TSunClock* FClock = nullptr; // a child
    QAction* FShowLayer = nullptr;
    TReadoutLabel* FMouseSun = nullptr;
    QLabel* FLongPath = nullptr;
    QLabel* FSunTimes = nullptr;
};

} // namespace quendra
