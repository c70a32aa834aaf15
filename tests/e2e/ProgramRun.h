#pragma once
// The real program in a folder of its own on a test's X display: a copy of the built binary
// (the program keeps its files beside itself), its settings, started and closed as a user does.

#include "XSession.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <map>

namespace quendra::e2e {

class TProgramRun
{
public:
    // A copy of the built program in a folder of its own, which keeps its files beside itself.
    explicit TProgramRun(TXSession& x);
    // An installed program file, started as its desktop entry says (Exec line, searched in PATH);
    // with a home folder of its own, whose data folder takes its files.
    TProgramRun(TXSession& x, const QString& binDir, const QString& execLine);
    ~TProgramRun();

    // The folder of the run (the program's own for a copy) and a file in the program's data folder.
    QString Dir() const { return FDir.path(); }
    QString DataDir() const { return FDataDir; }
    QString File(const QString& name) const { return FDataDir + u'/' + name; }
    QByteArray Read(const QString& name) const;
    void Write(const QString& name, const QByteArray& bytes) const;

    // Writes settings.xml: the given values of the main window and the service addresses.
    void WriteSettings(const QString& mainFormValues, const QString& services) const;

    // A variable of the program's environment from the next start on.
    void SetEnvironment(const QString& name, const QString& value) { FEnvironment[name] = value; }
    // Starts the program and waits for its main window.
    void Start();
    // Closes the main window as a user does (the window manager's close key) and waits for the
    // process to end; returns the time from the close key that took effect to the end.
    std::chrono::milliseconds Close();
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    // Waits for the program to end by itself (after a box answered at close); false on time-out.
    bool WaitForExit(std::chrono::milliseconds timeout) { return FProcess.waitForFinished(int(timeout.count())); }
    qint64 Pid() const { return FProcess.processId(); }

    // The main window and the other windows the program shows.
    const TXWindow& MainWindow() const { return FMain; }
    std::vector<TXWindow> Windows() const { return FX.WindowsOf(FPid); }
    // Windows of the program titled so, besides the main window.
    std::vector<TXWindow> Dialogs(const QString& title = QStringLiteral("Quendra")) const;
    // Waits until exactly one such window shows and returns it.
    TXWindow WaitForDialog(const QString& what,
                           const QString& title = QStringLiteral("Quendra")) const;
    void WaitForNoDialog(const QString& what,
                         const QString& title = QStringLiteral("Quendra")) const;
    // Gives the main window the keyboard, as a click on its title would.
    void ActivateMain();

    // What the program wrote on its standard error (Qt's warnings), for failure reports.
    QString Output();

private:
    TXSession& FX;
    QTemporaryDir FDir;
    QString FDataDir;
    QString FProgram;
    QStringList FArguments;
    QString FPath; // PATH of the program
    std::map<QString, QString> FEnvironment;
    QProcess FProcess;
    qint64 FPid = 0;
    TXWindow FMain;
    QString FOutput;
};

} // namespace quendra::e2e
