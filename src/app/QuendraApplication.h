#pragma once
// The application object: title "Quendra", and the standard error box for every exception
// that no command caught, so that Qt never sees an exception escape an event handler.

#include <QApplication>

#include <functional>

namespace quendra {

class TQuendraApplication : public QApplication
{
public:
    TQuendraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the message of the exception in flight in the standard error box. Call only from a
// catch block.
void ShowCurrentException();

// Runs a command; an exception it raises is shown in the standard error box and the program goes
// on. Returns false when the command raised. Slots connected to signals use this, because an
// exception must not pass through Qt's signal machinery.
bool RunGuarded(const std::function<void()>& command);

} // namespace quendra
