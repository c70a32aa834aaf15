#include "app/QuendraApplication.h"
#include "RecordingDialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace quendra;

namespace {

// An object whose event handler fails, as a command may.
class TFailingObject : public QObject
{
public:
    int Handled = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++Handled;
        if (Handled == 1)
            throw std::runtime_error("Die Datei \"x\" kann nicht gelesen werden");
        if (Handled == 2)
            throw 42;
        return true;
    }
};

} // namespace

TEST(QuendraApplication, UncaughtErrorsAreShownAndTheProgramGoesOn)
{
    ASSERT_NE(dynamic_cast<TQuendraApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(QCoreApplication::applicationName(), "Quendra");
    test::TDialogScope dialogs;
    TFailingObject object;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();

    EXPECT_EQ(object.Handled, 3);
    EXPECT_EQ(dialogs.Log->Errors,
              (QStringList{QStringLiteral("Die Datei \"x\" kann nicht gelesen werden"),
                           QStringLiteral("Unbekannter Fehler.")}));
}

// On X, Qt appends a display name set of its own to every caption ("Simple Log — Quendra");
// without one, the display name is the program's name, which boxes without a title show.
TEST(QuendraApplication, SetsNoDisplayNameThatCaptionsWouldCarry)
{
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quendra");
    QCoreApplication::setApplicationName(QStringLiteral("Probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Probe");
    QCoreApplication::setApplicationName(QStringLiteral("Quendra"));
}

TEST(QuendraApplication, GuardedCommandReportsItsFailure)
{
    test::TDialogScope dialogs;
    EXPECT_TRUE(RunGuarded([] {}));
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("kaputt"); }));
    EXPECT_EQ(dialogs.Log->Errors, QStringList{"kaputt"});
}
