// Test entry point shared by all test programs: widgets need an application object,
// and tests must run without a display.
#include <QApplication>
#ifdef QUENDRA_APPLICATION
#include "app/QuendraApplication.h"
#include "NowhereServices.h"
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
    quendra::test::UseNowhereServices();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
