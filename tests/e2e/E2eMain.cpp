// The end-to-end tests drive the real program on a display of their own. This process itself
// runs offscreen: it only builds copies of the program's windows to learn where controls stand.
#include "NowhereServices.h"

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
    quendra::test::UseNowhereServices(); // the window copies must reach no service
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
