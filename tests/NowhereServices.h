#pragma once
// Test programs that build the main window point every service at a local port where nothing
// listens, so that no window of a test reaches the internet unless its settings name a fake.

#include "lookup/ServiceSettings.h"
#include "osm/TilesProviderOSM.h"
#include "wsjtx/WsjtxSettings.h"

namespace quendra::test {

// As the program does at start, with the nowhere addresses as defaults.
inline void UseNowhereServices()
{
    osm::RegisterOSMTilesProvider();
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    auto& services = TServiceSettings::Defaults();
    services.TileUrlTemplate = nowhere + QStringLiteral("/{z}/{x}/{y}.png");
    services.RegisterUrl = services.GeocodingUrl = services.CallsignServiceUrl = nowhere;
    services.DonationUrl = services.OsmCopyrightUrl = nowhere;
    // WSJT-X's port is the user's: a window of a test listens on a free one.
    wsjtx::TWsjtxSettings::Defaults().Port = 0;
}

} // namespace quendra::test
