// A log written by a process killed with SIGKILL at any moment: the file is always whole, and
// no QSO ever holds another QSO's fields, whether it was logged, imported, edited or deleted.
#include "logbook/AdifFields.h"
#include "logbook/LogTable.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>

#include <sys/types.h>

namespace quendra::logbook {
namespace {

// The number a QSO carries in a field, or -1 when the field does not hold it as the helper
// writes it.
qint64 Number(const QString& text, const QString& prefix)
{
    if (!text.startsWith(prefix))
        return -1;
    QString rest = text.mid(prefix.size());
    const qsizetype end = rest.indexOf(u';');
    bool ok = false;
    const qint64 n = (end < 0 ? rest : rest.left(end)).toLongLong(&ok);
    return ok ? n : -1;
}

void ExpectWholeQsos(const QString& file, int kill)
{
    TLogTable table;
    ASSERT_NO_THROW(table.Open(file)) << "after kill " << kill;
    std::set<qint64> seen;
    for (const TLogRow& row : table.Rows()) {
        const qint64 id = Number(FieldOf(row, TLogField::CallSign), QStringLiteral("K"));
        ASSERT_GE(id, 0) << "after kill " << kill;
        EXPECT_TRUE(seen.insert(id).second) << id << " twice after kill " << kill;
        EXPECT_EQ(Number(FieldOf(row, TLogField::Name), QStringLiteral("Łukasz ")), id) << kill;
        EXPECT_EQ(Number(FieldOf(row, TLogField::Comment), QStringLiteral("QSO ")), id) << kill;
        EXPECT_EQ(Number(FieldOf(row, TLogField::DOK), QStringLiteral("D")), id) << kill;
        EXPECT_EQ(FurtherField(row, u"APP_TEST_ID"), QString::number(id)) << kill;
        EXPECT_EQ(FurtherField(row, u"MY_CITY_INTL"), QStringLiteral("Łódź %1").arg(id)) << kill;
    }
}

TEST(LogKilled, NoQsoEverGetsAnotherOnesFields)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("logbuch.csv"));
    std::mt19937 random(20270102);
    int changes = 0;
    constexpr int kKills = 120;
    for (int kill = 1; kill <= kKills; ++kill) {
        QProcess helper;
        helper.start(QStringLiteral(QUENDRA_LOG_HELPER),
                     {dir.path(), QString::number(kill * 7919 + 1)});
        ASSERT_TRUE(helper.waitForStarted());
        // Killed after a few written changes, in the middle of the next one.
        const int wanted = 1 + static_cast<int>(random() % 6);
        int done = 0;
        while (done < wanted) {
            if (!helper.canReadLine() && !helper.waitForReadyRead(30000))
                break;
            while (helper.canReadLine() && done < wanted)
                if (helper.readLine().startsWith("ok"))
                    ++done;
        }
        ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
        ASSERT_TRUE(helper.waitForFinished(30000));
        ASSERT_EQ(done, wanted) << helper.readAllStandardError().toStdString();
        changes += done;
        ExpectWholeQsos(file, kill);
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GE(changes, kKills);
}

} // namespace
} // namespace quendra::logbook
