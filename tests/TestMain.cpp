// Test entry point shared by all test programs: widgets need an application object,
// and tests must run without a display.
#include <QApplication>
#ifdef QUENDRA_APPLICATION
#include "app/QuendraApplication.h"
#include "lookup/ServiceSettings.h"
#include "osm/TilesProviderOSM.h"
#endif
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // gtest discovery may run the program without CTest's environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef QUENDRA_APPLICATION
    quendra::TQuendraApplication app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    QApplication::setApplicationName(QStringLiteral("Quendra"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
#ifdef QUENDRA_APPLICATION
    // As the program does at start; every service the window may reach is a local port where
    // nothing listens, unless a test's settings point it at a fake.
    quendra::osm::RegisterOSMTilesProvider();
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    auto& services = quendra::TServiceSettings::Defaults();
    services.TileUrlTemplate = nowhere + QStringLiteral("/{z}/{x}/{y}.png");
    services.RegisterUrl = services.GeocodingUrl = services.CallsignServiceUrl = nowhere;
    services.DonationUrl = services.OsmCopyrightUrl = nowhere;
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
