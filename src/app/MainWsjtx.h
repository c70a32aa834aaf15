#pragma once
// The main window's wiring of WSJT-X and JTDX: the dock "WSJT-X" (hidden until an instance is
// first heard in a run, unless the stored window state shows it), the map layer "WSJT-X" in
// the map's menu (kept with the other layers), the listener's settings, the QSOs they log
// written into the log with no question and a short line over the map, and F7/F8's mode
// while WSJT-X runs. The work itself is the wsjtx module's controller.

#include "dxcc/WorkedIndex.h"
#include "logbook/logunit.h"
#include "wsjtx/WsjtxController.h"

#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QTimer;

namespace quendra {

class TCountryController;
class TXmlFileStorage;

namespace osm {
class TMapControl;
}

// Where its parts go; all borrowed, outliving the wiring.
struct TWsjtxPlaces
{
    osm::TMapControl* Map = nullptr;
    TXmlFileStorage* Settings = nullptr;
    QMenu* MapMenu = nullptr; // the layer's entry goes just before LayerBefore
    QAction* LayerBefore = nullptr;
    std::function<void(QDockWidget*)> AddPanel; // takes the dock over
    // The logbook window, built on demand when it is not there yet; may return null.
    std::function<logbook::Tlogform*()> LogForm;
};

class TMainWsjtx final : public QObject
{
public:
    explicit TMainWsjtx(const TWsjtxPlaces& Places, QObject* Parent = nullptr);
    ~TMainWsjtx() override;

    // Reads the settings and the layer's choice and starts listening; a port that cannot be
    // opened is said in the dock, not in a box (ESettingsError when the file cannot be read).
    void Load();
    void Save() const;
    // The log the QSOs go into; borrowed, may be null.
    void SetLogForm(logbook::Tlogform* LogForm);
    // The countries: the worked-before status of the decodes, the country fields of the rows.
    // Borrowed; it outlives the wiring.
    void SetCountries(TCountryController& Countries);
    // F7/F8's frequency and mode: the radio's frequency (WSJT-X's dial without a radio) and,
    // while WSJT-X runs, its mode instead of the radio's.
    std::optional<logbook::TRadioPreset>
    LogPreset(const std::optional<logbook::TRadioPreset>& Radio) const;

    wsjtx::TWsjtxController& Controller() { return FController; }
    // The line over the map; hidden when nothing was said lately.
    const QLabel& NoticeLine() const { return *FNotice; }

private:
    void Logged(const wsjtx::TWsjtxQso& Qso);
    void Say(const QString& Text);
    void Toggled();

    TWsjtxPlaces FPlaces;
    wsjtx::TWsjtxController FController;
    logbook::Tlogform* FLogForm = nullptr;
    TCountryController* FCountries = nullptr;
    QAction* FShowLayer = nullptr;
    QDockWidget* FDock = nullptr;
    bool FDockOffered = false; // shown by itself once this run
    QLabel* FNotice = nullptr;
    QTimer* FNoticeEnd = nullptr;
};

// The status a decode is marked with, from the countries' answer (nullopt: not known yet).
wsjtx::TWorkedStatus WsjtxStatusOf(const std::optional<dxcc::TWorkedStatus>& Status);

} // namespace quendra
