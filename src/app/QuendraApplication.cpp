#include "app/QuendraApplication.h"

#include "app/UserDialogs.h"

#include <exception>

namespace quendra {

TQuendraApplication::TQuendraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The name only: a display name of its own would make Qt append " — Quendra" to every
    // window caption on X ("Simple Log — Quendra"). Boxes without a title still read "Quendra",
    // as the display name falls back to this name.
    setApplicationName(QString::fromLatin1(kAppTitle));
}

bool TQuendraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

void ShowCurrentException()
{
    QString message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Fehler.");
    }
    try {
        UserDialogs().ShowError(nullptr, message);
    } catch (...) {
        // The error box itself failed; there is nowhere left to report it.
    }
}

bool RunGuarded(const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

} // namespace quendra
