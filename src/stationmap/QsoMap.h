#pragma once
// The logged QSOs on the map: the overlay kept in step with the logbook, and a click on a mark
// that selects its QSO in the logbook window.

#include "stationmap/PlaceOfCall.h"
#include "stationmap/QsosOverlay.h"

#include <QObject>

namespace quendra::osm {
class TMapControl;
}

namespace quendra::logbook {
class Tlogform;
}

namespace quendra::stationmap {

// Main thread. The overlay is placed on the map by whoever orders the layers (Overlay()); the
// map must outlive the controller.
class TQsoMap final : public QObject
{
public:
    explicit TQsoMap(osm::TMapControl& Map, QObject* Parent = nullptr);

    TQsosOverlay& Overlay() { return FOverlay; }
    const TQsosOverlay& Overlay() const { return FOverlay; }

    // The logbook window whose QSOs are shown; borrowed, may be null. Every change of its rows
    // is followed, several in one go shown together.
    void SetLogForm(logbook::Tlogform* LogForm);
    // A QSO without a locator stands at its call's country, one hollow mark per country and band
    // (the first row's); takes effect at the next Update().
    void SetPlaceOfCall(TPlaceOfCall PlaceOfCall) { FPlaceOfCall = std::move(PlaceOfCall); }
    // The marks from the log as it is now.
    void Update();
    // The QSO whose mark is at the viewport point is selected in the logbook window.
    bool SelectAt(int X, int Y);

private:
    osm::TMapControl& FMap;
    TQsosOverlay FOverlay;
    logbook::Tlogform* FLogForm = nullptr;
    TPlaceOfCall FPlaceOfCall;
    bool FPending = false; // an update for log changes is on its way
};

} // namespace quendra::stationmap
