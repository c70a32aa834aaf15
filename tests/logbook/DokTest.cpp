#include "logbook/Dok.h"
#include "logbook/DokOverviewWindow.h"
#include "logbook/logunit.h"

#include "FakeLogDialogs.h"
#include "TestFiles.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quendra::logbook {
namespace {

TEST(Dok, TheLetterOWhereAZeroBelongsIsPointedOut)
{
    const std::pair<const char*, const char*> cases[] = {
        {"AO1", "A01"}, {"a0o", "A00"}, {" BOO ", "B00"}, {"A01", nullptr},
        {"70JAHRE", nullptr}, {"DOK", nullptr}, {"O01", nullptr}, {"", nullptr},
    };
    for (const auto& [typed, meant] : cases) {
        const QString hint = DokHint(QString::fromLatin1(typed));
        if (meant)
            EXPECT_TRUE(hint.contains(QString::fromLatin1(meant))) << typed;
        else
            EXPECT_EQ(hint, QString()) << typed;
    }
}

// The fixture's eight QSOs counted by hand: A01 on 20 m by DL1AAA (twice, confirmed by card)
// and DL1BBB (not), on 40 m by DL1AAA (confirmed in LoTW); B02 on 80 m by DK2CCC twice, once
// "b02" in small letters, confirmed (V); the special DOK 70JAHRE on 20 m, card only requested;
// DF3DDD without a DOK does not count.
TEST(Dok, TheOverviewMatchesTheHandCountedFixture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUENDRA_FIXTURES "/logbook/dok-log.csv"),
                            dir.filePath(QStringLiteral("logbuch.csv"))));
    TDialogScript script;
    Tlogform form(dir.path(), std::make_unique<TFakeLogDialogs>(script));
    ASSERT_TRUE(script.Messages.isEmpty()) << script.Messages.join(u'\n').toStdString();
    form.findChild<QPushButton*>(QStringLiteral("DokOverviewButton"))->click();
    auto* window = form.findChild<TDokOverviewWindow*>(QStringLiteral("DokOverview"));
    ASSERT_NE(window, nullptr);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("DokTable"));
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 3);
    QStringList cells;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            cells << table->verticalHeaderItem(r)->text() + u' ' +
                         table->horizontalHeaderItem(c)->text() + u' ' +
                         (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("-"));
    EXPECT_EQ(cells, (QStringList{"70JAHRE 80 M -", "70JAHRE 40 M -", "70JAHRE 20 M 1 / 0",
                                  "A01 80 M -", "A01 40 M 1 / 1", "A01 20 M 2 / 1",
                                  "B02 80 M 1 / 1", "B02 40 M -", "B02 20 M -"}));

    script.SaveFileName = dir.filePath(QStringLiteral("doks"));
    window->findChild<QPushButton*>(QStringLiteral("DokCsvButton"))->click();
    EXPECT_EQ(test::ReadAll(dir.filePath(QStringLiteral("doks.csv"))),
              QByteArray("\xEF\xBB\xBF"
                         "DOK;Band;gearbeitet;best\xC3\xA4tigt;Rufzeichen;best\xC3\xA4tigt von\r\n"
                         "70JAHRE;20 M;1;0;DL0HQ;\r\n"
                         "A01;40 M;1;1;DL1AAA;DL1AAA\r\n"
                         "A01;20 M;2;1;DL1AAA DL1BBB;DL1AAA\r\n"
                         "B02;80 M;1;1;DK2CCC;DK2CCC\r\n"));
}

} // namespace
} // namespace quendra::logbook
