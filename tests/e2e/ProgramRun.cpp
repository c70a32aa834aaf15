#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QUdpSocket>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace quendra::e2e {

namespace {

std::runtime_error Failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

} // namespace

TProgramRun::TProgramRun(TXSession& x) : FX(x)
{
    if (!FDir.isValid())
        throw Failure(QStringLiteral("Kein Programmordner"));
    FDataDir = Dir();
    FProgram = File(QStringLiteral("quendra"));
    if (!QFile::copy(QStringLiteral(QUENDRA_PROGRAM), FProgram))
        throw Failure(QStringLiteral("Programm nicht kopiert: ") + QStringLiteral(QUENDRA_PROGRAM));
    QFile::setPermissions(FProgram, QFile::permissions(FProgram) | QFile::ExeOwner);
    FPath = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    QDir(Dir()).mkpath(QStringLiteral("home"));
}

TProgramRun::TProgramRun(TXSession& x, const QString& binDir, const QString& execLine) : FX(x)
{
    if (!FDir.isValid())
        throw Failure(QStringLiteral("Kein Programmordner"));
    FDataDir = Dir() + QStringLiteral("/home/.local/share/Quendra");
    QDir().mkpath(FDataDir);
    FArguments = QProcess::splitCommand(execLine);
    if (FArguments.isEmpty())
        throw Failure(QStringLiteral("Leere Exec-Zeile"));
    FProgram = FArguments.takeFirst();
    FPath = binDir + u':' + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
}

TProgramRun::~TProgramRun()
{
    if (Running()) {
        FProcess.kill();
        FProcess.waitForFinished();
    }
}

QByteArray TProgramRun::Read(const QString& name) const
{
    QFile file(File(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TProgramRun::Write(const QString& name, const QByteArray& bytes) const
{
    QFile file(File(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw Failure(QStringLiteral("Kann nicht schreiben: ") + name);
}

void TProgramRun::WriteSettings(const QString& mainFormValues, const QString& services) const
{
    Write(QStringLiteral("settings.xml"),
          QStringLiteral(
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>%1</MainForm>"
              "<Services>%2</Services></Configuration>\n")
              .arg(mainFormValues, services)
              .toUtf8());
}

void TProgramRun::Start()
{
    // WSJT-X's port is the user's: a run whose settings name none listens on a free one, so
    // that runs side by side do not contend for it.
    const QByteArray settings = Read(QStringLiteral("settings.xml"));
    if (!settings.contains("<WSJTX>") && settings.contains("</Configuration>")) {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        QByteArray changed = settings;
        changed.replace("</Configuration>",
                        "<WSJTX><Port>" + QByteArray::number(probe.localPort()) +
                            "</Port></WSJTX></Configuration>");
        Write(QStringLiteral("settings.xml"), changed);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = Dir() + QStringLiteral("/home");
    env.insert(QStringLiteral("DISPLAY"), FX.Display());
    env.insert(QStringLiteral("PATH"), FPath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LANGUAGE"));
    for (const auto& [name, value] : FEnvironment)
        env.insert(name, value);
    FProcess.setProcessEnvironment(env);
    FProcess.setWorkingDirectory(Dir());
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    // A bare name is searched in the program's PATH, as the desktop would.
    QString program = FProgram;
    if (!program.contains(u'/'))
        program = QStandardPaths::findExecutable(program, FPath.split(u':'));
    if (program.isEmpty())
        throw Failure(QStringLiteral("Programm nicht im PATH: ") + FProgram);
    FProcess.start(program, FArguments);
    if (!FProcess.waitForStarted())
        throw Failure(QStringLiteral("Programm startet nicht: ") + FProcess.errorString());
    FPid = FProcess.processId();
    WaitUntil(
        [&] {
            if (!Running())
                throw Failure(QStringLiteral("Programm beendet beim Start: ") + Output());
            for (const TXWindow& window : Windows())
                if (window.Title == QStringLiteral("Quendra") && window.Client.width() >= 1000) {
                    FMain = window;
                    return true;
                }
            return false;
        },
        QStringLiteral("Hauptfenster sichtbar"));
}

std::chrono::milliseconds TProgramRun::Close()
{
    ActivateMain();
    FX.Keys(QStringLiteral("alt+F4"));
    auto pressed = std::chrono::steady_clock::now();
    // Right after the window was mapped the window manager, rarely, lets the close key pass
    // without acting (seen: the program idle in its event loop, no close request arrived). While
    // the window still shows without a box after a while, the key is pressed once more; a
    // program that hangs after its window went away still fails.
    if (!FProcess.waitForFinished(5000)) {
        const std::vector<TXWindow> shown = Windows();
        const bool onlyMain = shown.size() == 1 && shown.front().Id == FMain.Id;
        if (onlyMain) {
            std::fprintf(stderr,
                         "alt+F4 blieb ohne Wirkung (aktives Fenster %lu, Hauptfenster %lu); "
                         "noch einmal\n",
                         FX.ActiveWindow(), FMain.Id);
            ActivateMain();
            FX.Keys(QStringLiteral("alt+F4"));
            pressed = std::chrono::steady_clock::now();
        }
        if (!FProcess.waitForFinished(25000))
            throw Failure(QStringLiteral("Programm endet nach dem Schließen nicht"));
    }
    if (FProcess.exitStatus() != QProcess::NormalExit || FProcess.exitCode() != 0)
        throw Failure(QStringLiteral("Programm endet mit Fehler %1: %2")
                          .arg(FProcess.exitCode())
                          .arg(Output()));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 pressed);
}

std::vector<TXWindow> TProgramRun::Dialogs(const QString& title) const
{
    std::vector<TXWindow> dialogs;
    for (const TXWindow& window : Windows())
        // Qt may add the program's name to a window's own title ("Simple Log — Quendra").
        if (window.Id != FMain.Id &&
            (window.Title == title || window.Title.startsWith(title + u' ')))
            dialogs.push_back(window);
    return dialogs;
}

TXWindow TProgramRun::WaitForDialog(const QString& what, const QString& title) const
{
    std::vector<TXWindow> dialogs;
    WaitUntil(
        [&] {
            dialogs = Dialogs(title);
            return !dialogs.empty();
        },
        what);
    if (dialogs.size() != 1)
        throw Failure(QStringLiteral("%1: %2 Fenster statt einem").arg(what).arg(dialogs.size()));
    // The box takes the keyboard once the window manager has given it the focus.
    WaitUntil([&] { return FX.ActiveWindow() == dialogs.front().Id; },
              what + QStringLiteral(" hat den Fokus"));
    return dialogs.front();
}

void TProgramRun::WaitForNoDialog(const QString& what, const QString& title) const
{
    WaitUntil([&] { return Dialogs(title).empty(); }, what);
}

void TProgramRun::ActivateMain()
{
    FX.Activate(FMain.Id);
}

QString TProgramRun::Output()
{
    FOutput += QString::fromLocal8Bit(FProcess.readAll());
    return FOutput;
}

} // namespace quendra::e2e
