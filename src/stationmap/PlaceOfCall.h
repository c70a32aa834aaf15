#pragma once
// Where a station or QSO without a place of its own may stand on the map: the point of its
// callsign's country, as the program's country file gives it.

#include "osm/SlippyMapUtils.h"

#include <QStringView>

#include <functional>
#include <optional>

namespace quendra::stationmap {

// nullopt: the call has no country; an empty function: such marks are left off the map.
using TPlaceOfCall = std::function<std::optional<osm::TGeoPoint>(QStringView Callsign)>;

} // namespace quendra::stationmap
