#pragma once
// Moves the user's folders (Qt's test-mode config folder, where the password key lives) into a
// folder of the test's own for the object's lifetime, so that a key file spoiled by one test
// cannot disturb the tests running beside it.

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace quendra::test {

class TOwnHome
{
public:
    TOwnHome() : FOld(qgetenv("HOME"))
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", QFile::encodeName(FDir.path()));
    }
    ~TOwnHome() { qputenv("HOME", FOld); }
    TOwnHome(const TOwnHome&) = delete;
    TOwnHome& operator=(const TOwnHome&) = delete;

private:
    QTemporaryDir FDir;
    QByteArray FOld;
};

} // namespace quendra::test
