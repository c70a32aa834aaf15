// The end-to-end tests drive the real program on a display of their own. This process itself
// runs offscreen: it only builds copies of the program's windows to learn where controls stand.
#include "lookup/ServiceSettings.h"
#include "osm/TilesProviderOSM.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendra"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    quendra::osm::RegisterOSMTilesProvider();
    // The window copies must reach no service.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    auto& services = quendra::TServiceSettings::Defaults();
    services.TileUrlTemplate = nowhere + QStringLiteral("/{z}/{x}/{y}.png");
    services.RegisterUrl = services.GeocodingUrl = services.CallsignServiceUrl = nowhere;
    services.DonationUrl = services.OsmCopyrightUrl = nowhere;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
