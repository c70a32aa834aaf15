/*
 * Runs the atomic file writer against real files in temporary folders. The tests put known bytes
 * in place, run a write, copy or sweep, then compare the target's bytes through ReadAll and the
 * folder's names through Leftovers, so a stray temporary file fails a test as surely as wrong
 * content does. Failures are provoked for real: a file size limit, a folder that cannot be
 * changed, small disks that are full or read-only. The last test forks a writer and kills it,
 * which ties both halves together, since the sweep must remove what the broken write left behind.
 */
#include "common/AtomicFile.h"

#include "FaultInjection.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>

using namespace quendra;
using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

// Names in folder other than the given ones: what a write left behind.
QStringList Leftovers(const QString& folder, const QStringList& expected)
{
    // Temporary files begin with a dot, so without QDir::Hidden a leftover would stay unnoticed.
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // An expected name that is absent raises no alarm here; that the target exists is checked
    // through its content.
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

// Permission bits including setuid, setgid and sticky, with the file type masked off. stat follows
// a link to its target, and a missing file gives 0 because st starts zeroed.
unsigned ModeOf(const QString& path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(AtomicFile, ReplacesWholeKeepsRightsAndFollowsLinks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    WriteAll(path, "old");
    // With the common umask of 022 a new file would get 0644, so finding 0640 later shows that the
    // rights were carried over from the old file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    WriteFileAtomically(path, "new content");
    EXPECT_EQ(ReadAll(path), "new content");
    EXPECT_EQ(ModeOf(path), 0640u);

    // There is no old file here whose rights could be kept, so the mode must come from the
    // options.
    WriteFileAtomically(dir.filePath("key"), "secret", {.Mode = 0600});
    EXPECT_EQ(ModeOf(dir.filePath("key")), 0600u);

    // Had the write replaced the link itself, link.bin would be a plain file and data.bin would
    // still hold "new content".
    ASSERT_TRUE(QFile::link(path, dir.filePath("link.bin")));
    WriteFileAtomically(dir.filePath("link.bin"), "through the link");
    EXPECT_TRUE(QFileInfo(dir.filePath("link.bin")).isSymLink());
    EXPECT_EQ(ReadAll(path), "through the link");

    EXPECT_EQ(Leftovers(dir.path(), {"data.bin", "key", "link.bin"}), QStringList());
}

TEST(AtomicFile, NoReplaceRefusesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("password.key");
    WriteAll(path, "first");
    try {
        // FAIL returns from the test and throws nothing itself, so the handler below sees just the
        // writer's own error.
        WriteFileAtomically(path, "second", {.Mode = 0600, .NoReplace = true});
        FAIL() << "an existing file was replaced";
    } catch (const EAtomicWriteError& e) {
        EXPECT_EQ(e.ErrorNumber(), EEXIST);
    }
    EXPECT_EQ(ReadAll(path), "first");
    EXPECT_EQ(Leftovers(dir.path(), {"password.key"}), QStringList());
}

// Every way a write can fail leaves the old file as it was, the folder clean, and says why in
// German: a file size limit, a folder in the way, a folder nobody may change.
TEST(AtomicFile, AFailedWriteKeepsTheOldFileByteForByte)
{
    const QByteArray old = "3 stations, worth keeping\n";
    // 200 KiB are 204800 bytes, beyond both the 4096 byte limit and the 64k disk, while the 26
    // bytes of the old file fit in either.
    const QByteArray large(200 * 1024, 'n');

    {
        SCOPED_TRACE("file size limit");
        QTemporaryDir dir;
        const QString path = dir.filePath("omdata.dat");
        WriteAll(path, old);
        // The result is empty when the write went through, otherwise it holds the error text.
        const auto thrown =
            test::RunWithFileSizeLimit(4096, [&] { WriteFileAtomically(path, large); });
        ASSERT_TRUE(thrown.has_value()) << "a write beyond the file size limit succeeded";
        EXPECT_NE(thrown->find("zu groß"), std::string::npos) << *thrown;
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Leftovers(dir.path(), {"omdata.dat"}), QStringList());
    }
    {
        SCOPED_TRACE("a folder in the file's place, a missing folder");
        QTemporaryDir dir;
        // A file cannot be renamed over a folder, so this write has to fail even though the parent
        // folder is writable.
        ASSERT_TRUE(QDir(dir.path()).mkdir("omdata.dat"));
        EXPECT_THROW(WriteFileAtomically(dir.filePath("omdata.dat"), "new"), EAtomicWriteError);
        EXPECT_THROW(WriteFileAtomically(dir.filePath("no/such.dat"), "new"), EAtomicWriteError);
        EXPECT_EQ(Leftovers(dir.path(), {"omdata.dat"}), QStringList());
    }
    {
        SCOPED_TRACE("immutable folder");
        QTemporaryDir dir;
        const QString path = dir.filePath("omdata.dat");
        WriteAll(path, old);
        // Declared after dir and therefore destroyed before it, ahead of the moment when
        // QTemporaryDir removes the folder.
        test::TImmutableFolder frozen(dir.path());
        if (!frozen.Ok())
            GTEST_SKIP() << frozen.Why().toStdString();
        EXPECT_THROW(WriteFileAtomically(path, "new"), EAtomicWriteError);
        EXPECT_EQ(ReadAll(path), old);
    }
}

// The same on a small disk: full before, full during the write, mounted read-only.
TEST(AtomicFile, FullOrReadOnlyDiskKeepsTheOldFileByteForByte)
{
    const QByteArray old = "3 stations, worth keeping\n";
    const QByteArray large(200 * 1024, 'n');

    {
        SCOPED_TRACE("full disk");
        test::TSmallDisk disk("64k");
        // Skipping leaves the whole test, so the two blocks further down run only where a small
        // disk could be set up.
        if (!disk.Ok())
            GTEST_SKIP() << disk.Why().toStdString();
        const QString path = disk.FilePath("omdata.dat");
        WriteAll(path, old);
        disk.Fill();
        try {
            // Even five bytes need room of their own, because the old file has to stay whole until
            // the new one is complete.
            WriteFileAtomically(path, "small");
            FAIL() << "a write to a full disk succeeded";
        } catch (const EAtomicWriteError& e) {
            EXPECT_EQ(e.ErrorNumber(), ENOSPC);
            EXPECT_TRUE(e.Reason().contains(QStringLiteral("kein Platz"))) << e.what();
        }
        EXPECT_EQ(ReadAll(path), old);
        // The filler comes from Fill and is expected; any other name would be a temporary file.
        EXPECT_EQ(Leftovers(disk.Path(), {"omdata.dat", "filler"}), QStringList());
    }
    {
        SCOPED_TRACE("disk that fills up during the write");
        test::TSmallDisk disk("64k");
        const QString path = disk.FilePath("omdata.dat");
        WriteAll(path, old);
        EXPECT_THROW(WriteFileAtomically(path, large), EAtomicWriteError);
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Leftovers(disk.Path(), {"omdata.dat"}), QStringList());
    }
    {
        SCOPED_TRACE("read-only disk");
        test::TSmallDisk disk("64k");
        const QString path = disk.FilePath("omdata.dat");
        WriteAll(path, old);
        ASSERT_TRUE(disk.MakeReadOnly());
        try {
            WriteFileAtomically(path, "new");
            FAIL() << "a write to a read-only disk succeeded";
        } catch (const EAtomicWriteError& e) {
            EXPECT_EQ(e.ErrorNumber(), EROFS);
        }
        EXPECT_EQ(ReadAll(path), old);
    }
}

TEST(AtomicFile, CopyIsWholeAndSaysWhenTheSourceIsMissing)
{
    QTemporaryDir dir;
    // Malformed XML on purpose: the copy takes bytes as they are and does not look at the content.
    WriteAll(dir.filePath("settings.xml"), "<broken");
    CopyFileAtomically(dir.filePath("settings.xml"), dir.filePath("settings.xml.defekt"));
    EXPECT_EQ(ReadAll(dir.filePath("settings.xml.defekt")), "<broken");
    // A missing source must be noticed before a target appears, or an empty copy would be left.
    EXPECT_THROW(CopyFileAtomically(dir.filePath("gone"), dir.filePath("copy")), EAtomicWriteError);
    EXPECT_FALSE(QFile::exists(dir.filePath("copy")));
}

TEST(AtomicFile, OnlyOwnIdleTemporaryFilesAreRemoved)
{
    QTemporaryDir dir;
    // The pattern that is swept: a leading dot, the file's name, ".quendra-" and six characters.
    const QStringList stale = {".settings.xml.quendra-Ab3dE9", ".logbuch.csv.quendra-000000"};
    // Each name misses the pattern in one way or another: no marker, three characters instead of
    // six, no leading dot. The last one fits and is spared only for its lock.
    const QStringList kept = {"settings.xml",
                              "settings.xml.defekt",
                              "logbuch.csv.XkR2a9",
                              ".settings.xml.quendra-abc",
                              "settings.xml.quendra-Ab3dE9",
                              ".x.quendra-busy01"};
    for (const QString& name : stale + kept)
        WriteAll(dir.filePath(name), "x");
    // A folder whose name fits the pattern must stay, as the sweep is for files.
    ASSERT_TRUE(QDir(dir.path()).mkpath(".sub.quendra-dir001"));
    // A write in progress holds its lock.
    const int busy =
        ::open(QFile::encodeName(dir.filePath(".x.quendra-busy01")).constData(), O_RDONLY);
    // flock belongs to the open file, not to the process, so the sweep meets this lock although it
    // runs in the same process.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 2);
    ::close(busy);
    EXPECT_EQ(Leftovers(dir.path(), kept), QStringList{".sub.quendra-dir001"});
}

TEST(AtomicFile, LeftoversBelowAFolderAreFoundAndTheSweepStopsOnRequest)
{
    QTemporaryDir dir;
    const QString tiles = dir.filePath("Map/OpenStreetMap");
    ASSERT_TRUE(QDir().mkpath(tiles + "/5/17"));
    ASSERT_TRUE(QDir().mkpath(tiles + "/6/34"));
    WriteAll(tiles + "/5/17/10.png", "png");
    WriteAll(tiles + "/5/17/.10.png.quendra-aB3xY9", "half");
    WriteAll(tiles + "/6/34/.20.png.quendra-000000", "half");
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.filePath("Map")), 0); // not below by itself

    std::stop_source stopped;
    stopped.request_stop();
    // The stop was requested before the call, so the sweep ends with nothing removed and both
    // files are still there for the next one.
    EXPECT_EQ(RemoveStaleTemporaryFilesBelow(dir.filePath("Map"), stopped.get_token()), 0);
    EXPECT_EQ(RemoveStaleTemporaryFilesBelow(dir.filePath("Map")), 2);
    EXPECT_EQ(Leftovers(tiles + "/5/17", {"10.png"}), QStringList());
    EXPECT_EQ(Leftovers(tiles + "/6/34", {}), QStringList());
}

// A write killed at any moment leaves the old or the new file whole, never a torn one, and
// what it left beside it goes at the next clean-up.
TEST(AtomicFile, KilledWriterLeavesWholeFileAndRemovableLeftover)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("logbuch.csv");
    // Each content is one repeated letter, so a mixture or a cut file equals neither. 4 MiB make a
    // write long enough for a kill to land inside it.
    const QByteArray a(4 * 1024 * 1024, 'a'), b(4 * 1024 * 1024, 'b');
    WriteAll(path, a);
    int leftoversSeen = 0;
    // Up to 20 tries, ending at the first that leaves a temporary file.
    for (int run = 0; run < 20 && leftoversSeen == 0; ++run) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child never leaves this loop; it writes b at even i and a at odd i until it is
            // killed.
            for (int i = 0;; ++i)
                WriteFileAtomically(path, i % 2 ? a : b);
        }
        // The delay grows from 20 ms to 153 ms at run 19, so the kills fall at different points of
        // the write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * run));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const QByteArray now = ReadAll(path);
        ASSERT_TRUE(now == a || now == b) << "torn file of " << now.size() << " bytes";
        // The dead child has been waited for, so its lock is gone and its file counts as stale.
        leftoversSeen += RemoveStaleTemporaryFiles(dir.path());
        EXPECT_EQ(Leftovers(dir.path(), {"logbuch.csv"}), QStringList());
    }
    EXPECT_GT(leftoversSeen, 0) << "no run was killed in the middle of a write";
}
