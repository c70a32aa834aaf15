#include "common/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Why not QSaveFile: in Qt 6.4 its commit() does not notice when the final flush of its buffer
// fails, so on a full disk an empty temporary file replaced the good one. Plain POSIX calls
// leave no step unchecked, and let the temporary file carry a name of our own that the next
// start can recognise and remove.

namespace quendra {

namespace {

constexpr const char* kTemporaryMarker = ".quendra-";
constexpr int kRandomLength = 6;

QString ErrnoText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("kein Platz mehr auf dem Datenträger");
    case EDQUOT:
        return QStringLiteral("das Speicherkontingent ist erschöpft");
    case EFBIG:
        return QStringLiteral("die Datei wird zu groß");
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EROFS:
        return QStringLiteral("der Datenträger ist schreibgeschützt");
    case ENOENT:
        return QStringLiteral("der Ordner existiert nicht");
    case ENOTDIR:
        return QStringLiteral("ein Teil des Pfades ist kein Ordner");
    case EISDIR:
        return QStringLiteral("an der Stelle der Datei steht ein Ordner");
    case EEXIST:
        return QStringLiteral("die Datei existiert bereits");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

[[noreturn]] void Fail(const char* step, int error)
{
    throw EAtomicWriteError(
        QStringLiteral("%1 (beim %2)").arg(ErrnoText(error), QString::fromUtf8(step)), error);
}

// Owns the open temporary file until it has become the target; removes it otherwise.
class TTemporaryFile
{
public:
    explicit TTemporaryFile(const QString& target, unsigned mode)
    {
        const QFileInfo info(target);
        const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                               QLatin1String(kTemporaryMarker);
        static constexpr char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = prefix;
            for (int i = 0; i < kRandomLength; ++i)
                name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(
                    static_cast<int>(sizeof kLetters - 1))]);
            FPath = QFile::encodeName(name);
            FFd = ::open(FPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (FFd >= 0)
                break;
            if (errno != EEXIST)
                Fail("Anlegen der temporären Datei", errno);
        }
        if (FFd < 0)
            Fail("Anlegen der temporären Datei", EEXIST);
        // Held until the rename: tells the clean-up of another start that this file is busy.
        ::flock(FFd, LOCK_EX);
    }

    ~TTemporaryFile()
    {
        if (!FLinked)
            ::unlink(FPath.constData());
        if (FFd >= 0)
            ::close(FFd);
    }

    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Fd() const { return FFd; }
    const QByteArray& Path() const { return FPath; }
    void Linked() { FLinked = true; }

private:
    QByteArray FPath;
    int FFd = -1;
    bool FLinked = false;
};

void WriteAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n =
            ::write(fd, data, static_cast<std::size_t>(std::min<qsizetype>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("Schreiben", errno);
        }
        if (n == 0)
            Fail("Schreiben", EIO);
        data += n;
        left -= n;
    }
}

void RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        Fail("Ersetzen der Datei", errno);
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing name as well.
    if (::link(from.constData(), to.constData()) != 0)
        Fail("Ersetzen der Datei", errno);
    ::unlink(from.constData());
}

// Makes the rename itself last; a failure here is not reported, as the new content is in place
// and the old one gone, whatever the caller would do about it.
void SyncFolder(const QString& folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

EAtomicWriteError::EAtomicWriteError(const QString& reason, int errorNumber)
    : std::runtime_error(reason.toStdString()), FReason(reason), FErrorNumber(errorNumber)
{
}

void WriteFileAtomically(const QString& fileName, QByteArrayView bytes,
                         const TAtomicWriteOptions& options)
{
    QFileInfo info(fileName);
    if (info.isSymLink())
        info = QFileInfo(info.symLinkTarget());
    const QString target = info.absoluteFilePath();
    const QByteArray targetPath = QFile::encodeName(target);

    struct stat old = {};
    const bool exists = ::stat(targetPath.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        Fail("Anlegen der temporären Datei", EISDIR);

    TTemporaryFile temporary(target, options.Mode.value_or(0666));
    if (options.Mode) {
        // Exactly these rights, whatever the umask says.
        if (::fchmod(temporary.Fd(), *options.Mode) != 0)
            Fail("Setzen der Zugriffsrechte", errno);
    } else if (exists && ::fchmod(temporary.Fd(), old.st_mode & 07777) != 0) {
        Fail("Setzen der Zugriffsrechte", errno);
    }
    WriteAll(temporary.Fd(), bytes);
    if (::fsync(temporary.Fd()) != 0)
        Fail("Sichern auf den Datenträger", errno);
    if (options.NoReplace)
        RenameNoReplace(temporary.Path(), targetPath);
    else if (::rename(temporary.Path().constData(), targetPath.constData()) != 0)
        Fail("Ersetzen der Datei", errno);
    temporary.Linked();
    SyncFolder(info.absolutePath());
}

void CopyFileAtomically(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw EAtomicWriteError(
            QStringLiteral("%1 kann nicht gelesen werden: %2").arg(from, source.errorString()), 0);
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        throw EAtomicWriteError(
            QStringLiteral("%1 kann nicht gelesen werden: %2").arg(from, source.errorString()), 0);
    WriteFileAtomically(to, bytes);
}

namespace {

bool IsTemporaryName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+%1[A-Za-z0-9]{%2}$")
            .arg(QRegularExpression::escape(QLatin1String(kTemporaryMarker)))
            .arg(kRandomLength));
    return pattern.match(name).hasMatch();
}

bool RemoveIfIdle(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    // A running writer holds its lock; a link or anything but a plain file is not ours.
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

int RemoveStaleTemporaryFiles(const QString& folder)
{
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (IsTemporaryName(name) && RemoveIfIdle(dir.filePath(name)))
            ++removed;
    return removed;
}

int RemoveStaleTemporaryFilesBelow(const QString& folder, std::stop_token stop)
{
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && !stop.stop_requested()) {
        it.next();
        if (IsTemporaryName(it.fileName()) && RemoveIfIdle(it.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace quendra
