#pragma once
// Writing a file whole or not at all. The bytes go to a temporary file beside the target
// (".<name>.quendra-XXXXXX"), which is written, flushed to the disk and only then renamed over
// the target. Whatever step fails, the target keeps its old content byte for byte, the temporary
// file is removed and the caller gets the reason. Every file the program writes goes through
// here. Any thread; two writers of the same file each leave a whole file, the later one wins.

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <stdexcept>
#include <stop_token>

namespace quendra {

// A file could not be written. Reason() is a German clause saying why (with the step that
// failed), meant to follow the writer's own message: "... kann nicht gespeichert werden: %1".
class EAtomicWriteError : public std::runtime_error
{
public:
    EAtomicWriteError(const QString& reason, int errorNumber);
    const QString& Reason() const { return FReason; }
    int ErrorNumber() const { return FErrorNumber; } // errno of the failed step, 0 if none

private:
    QString FReason;
    int FErrorNumber;
};

struct TAtomicWriteOptions
{
    // Access rights of the written file (e.g. 0600). Without them a replaced file keeps its
    // rights and a new one gets 0666 less the umask.
    std::optional<unsigned> Mode;
    // Fail with EEXIST instead of replacing a file that exists by the time of the rename.
    bool NoReplace = false;
};

// Replaces (or creates) fileName with bytes. A symbolic link is followed: the file it points
// to is replaced, the link stays. The folder must exist. Throws EAtomicWriteError.
void WriteFileAtomically(const QString& fileName, QByteArrayView bytes,
                         const TAtomicWriteOptions& options = {});

// Copies from to to, atomically as above (the copy is whole or to keeps its old content).
// Throws EAtomicWriteError, also when from cannot be read.
void CopyFileAtomically(const QString& from, const QString& to);

// Removes the temporary files that an interrupted write left in folder (not below it): only
// names of the pattern above, and only while no writer holds them. Returns how many went.
int RemoveStaleTemporaryFiles(const QString& folder);
// The same for folder and every folder below it (symbolic links are not followed), until stop
// is requested. Meant for the tile cache, which may hold very many files: run it on a thread
// of its own.
int RemoveStaleTemporaryFilesBelow(const QString& folder, std::stop_token stop = {});

} // namespace quendra
