#include "app/ProgramFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quendra;

TEST(ProgramFolders, CopyKeepsItsFilesBesideItselfInstalledProgramUsesTheUserFolders)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir root;
    // A portable copy, also one in a folder named "bin" (the build tree's build/bin).
    for (const QString& dir :
         {root.filePath(QStringLiteral("portable")), root.filePath(QStringLiteral("build/bin"))}) {
        SCOPED_TRACE(dir.toStdString());
        QDir().mkpath(dir);
        const TProgramFolders folders = ChooseProgramFolders(dir);
        EXPECT_EQ(folders.Data, dir);
        EXPECT_EQ(folders.TileCache, dir + QStringLiteral("/Map"));
    }

    // An installed tree: <prefix>/bin beside <prefix>/share/applications/quendra.desktop.
    const QString prefix = root.filePath(QStringLiteral("usr"));
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    QDir().mkpath(prefix + QStringLiteral("/share/applications"));
    QFile entry(prefix + QStringLiteral("/share/applications/quendra.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    const TProgramFolders installed = ChooseProgramFolders(prefix + QStringLiteral("/bin"));
    EXPECT_EQ(installed.Data, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_EQ(installed.TileCache, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                       QStringLiteral("/Map"));
    EXPECT_TRUE(QDir(installed.Data).exists());
    EXPECT_TRUE(installed.Data.endsWith(QStringLiteral("/Quendra")));
}
