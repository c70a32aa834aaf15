// The program as a package installs it: started from its desktop entry's Exec line, it keeps its
// files in the user's folders and writes nothing beside itself.
#include "ProgramRun.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeTileServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::e2e;

namespace {

// The Exec line of an installed desktop entry.
QString ExecLine(const QString& desktopFile)
{
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    return {};
}

bool HasFileBelow(const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

} // namespace

TEST(Installed, StartsFromTheMenuEntryAndKeepsItsFilesInTheUserFolders)
{
    QTemporaryDir stage;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(QUENDRA_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(QUENDRA_BUILD_DIR),
                   QStringLiteral("--prefix"), stage.filePath(QStringLiteral("usr"))});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const QString bin = stage.filePath(QStringLiteral("usr/bin"));
    const QString exec =
        ExecLine(stage.filePath(QStringLiteral("usr/share/applications/quendra.desktop")));
    ASSERT_FALSE(exec.isEmpty());

    fakes::FakeTileServer tiles;
    TXSession x;
    TProgramRun run(x, bin, exec);
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    run.WriteSettings(
        QString(),
        QStringLiteral("<TileUrlTemplate>%1/{z}/{x}/{y}.png</TileUrlTemplate>"
                       "<RegisterUrl>%2</RegisterUrl><GeocodingUrl>%2</GeocodingUrl>"
                       "<CallsignServiceUrl>%2</CallsignServiceUrl>"
                       "<DonationUrl>%2</DonationUrl><OsmCopyrightUrl>%2</OsmCopyrightUrl>")
            .arg(QString::fromStdString(tiles.BaseUrl()), nowhere));
    run.Start();
    // First start: no home yet, the world map is shown and its tiles land in the user's cache.
    run.WaitForDialog(QStringLiteral("Fehlerbox der leeren Heimat"));
    x.Keys(QStringLiteral("Return"));
    run.WaitForNoDialog(QStringLiteral("Fehlerbox geschlossen"));
    const QString cache = run.Dir() + QStringLiteral("/home/.cache/Quendra/Map");
    WaitUntil([&] { return HasFileBelow(cache); },
              QStringLiteral("Kacheln im Cache-Ordner des Benutzers"));
    // A file dialog opened and cancelled keeps its state with the program's own files.
    const TMainWindowLayout layout(run.MainWindow().Client.size());
    // The first start leads to the settings tab; the save button is on the other.
    x.Click(run.MainWindow().Client.topLeft() + layout.Tab(0));
    x.Click(run.MainWindow().Client.topLeft() + layout.Center("Button1", 0));
    const TXWindow dialog = run.WaitForDialog(QStringLiteral("Dateidialog"));
    WaitUntil([&] { return x.ActiveWindow() == dialog.Id; }, QStringLiteral("Dateidialog aktiv"));
    x.Keys(QStringLiteral("Escape"));
    run.WaitForNoDialog(QStringLiteral("Dateidialog geschlossen"));
    run.Close();

    const QString home = run.Dir() + QStringLiteral("/home");
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.config/QtProject.conf")));
    EXPECT_TRUE(QFileInfo::exists(run.DataDir() + QStringLiteral("/QtProject.conf")));
    // The settings file the test wrote holds no choice of the user's yet: the list is kept.
    EXPECT_TRUE(run.Read(QStringLiteral("settings.xml")).contains("<saveomdata.Checked>TRUE<"));
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"quendra"});
    EXPECT_FALSE(QDir(stage.filePath(QStringLiteral("usr/bin/Map"))).exists());
}
