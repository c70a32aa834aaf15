// The log's grid: search, filters, sorting by any column, and editing a QSO in its dialog.
#include "logbook/AdifFields.h"
#include "logbook/LogFilter.h"
#include "logbook/QsoEditDialog.h"
#include "logbook/logunit.h"

#include "FakeLogDialogs.h"
#include "TestFiles.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quendra::logbook {
namespace {

// Runs the real log window on a small log in a temporary folder, with scripted dialogs in place of
// real ones. The tests work the window's own controls, found by object name, and read the result
// from the grid's model.
class LogGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests count on these row numbers: DL1ABC is 0, OE3XYZ 1, DL2ABC 2 and DK9ABD 3. The
        // rows are in order of neither date nor callsign, and one date is written with a month
        // name.
        test::WriteAll(FDir.filePath(QStringLiteral("logbuch.csv")),
                       "CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd\r\n"
                       "DL1ABC;14.12.2023;14:30:00;14:31:00;20 M;14.2;SSB;59;59\r\n"
                       "OE3XYZ;2.1.2024;09:00:00;09:01:00;40 M;7.1;CW;599;599\r\n"
                       "DL2ABC;14.12.2023;08:00:00;08:01:00;20 M;14.074;FT8;-10;-12\r\n"
                       "DK9ABD;1 Mar 2024;10:00:00;10:01:00;2 M;145.5;USB;59;59\r\n");
        // The window reads the log from this folder, so the file must be there first.
        FForm = std::make_unique<Tlogform>(FDir.path(), std::make_unique<TFakeLogDialogs>(FScript));
        FGrid = FForm->findChild<QTableView*>(QStringLiteral("DBGrid1"));
    }

    // The type and the object name both have to match; findChild returns null otherwise, and the
    // callers use the result unchecked.
    template <typename T> T* Child(const char* name) const
    {
        return FForm->findChild<T*>(QString::fromLatin1(name));
    }

    // Reads the first column in the order the grid shows it, so filtering and sorting are both
    // visible in the result.
    QStringList Shown() const
    {
        QStringList calls;
        for (int r = 0; r < FGrid->model()->rowCount(); ++r)
            calls << FGrid->model()->index(r, 0).data().toString();
        return calls;
    }

    // The order of these members matters: the window is destroyed first, then the script its
    // dialogs hold a reference to, then the folder with the log.
    QTemporaryDir FDir;
    TDialogScript FScript;
    std::unique_ptr<Tlogform> FForm;
    // Belongs to the window and is valid only as long as FForm is.
    QTableView* FGrid = nullptr;
};

// Filters add up, so each is reset before the next is tried. Otherwise an expected list would show
// the effect of two at once.
TEST_F(LogGridTest, SearchAndFiltersNarrowTheGrid)
{
    EXPECT_EQ(Shown(), (QStringList{"DL1ABC", "OE3XYZ", "DL2ABC", "DK9ABD"}));
    auto* search = Child<QLineEdit>("searchedit");
    search->setText(QStringLiteral("abc"));
    EXPECT_EQ(Shown(), (QStringList{"DL1ABC", "DL2ABC"}));
    auto* band = Child<QComboBox>("bandfilter");
    band->setCurrentIndex(band->findData(QStringLiteral("20 M")));
    search->clear();
    EXPECT_EQ(Shown(), (QStringList{"DL1ABC", "DL2ABC"}));
    // Index 0 is the entry that filters nothing, here and for the mode below.
    band->setCurrentIndex(0);
    auto* mode = Child<QComboBox>("modefilter");
    mode->setCurrentIndex(mode->findData(QStringLiteral("SSB"))); // USB is SSB too
    EXPECT_EQ(Shown(), (QStringList{"DL1ABC", "DK9ABD"}));
    mode->setCurrentIndex(0);
    // 2.1.2024 and "1 Mar 2024" are both on or after this day, so both ways of writing a date have
    // to be understood.
    Child<QDateEdit>("datefromedit")->setDate(QDate(2024, 1, 1));
    EXPECT_EQ(Shown(), (QStringList{"OE3XYZ", "DK9ABD"}));
    Child<QDateEdit>("datetoedit")->setDate(QDate(2024, 2, 1));
    EXPECT_EQ(Shown(), (QStringList{"OE3XYZ"}));
    // The row picked in the narrowed grid is the table's own.
    FGrid->selectRow(0);
    // Row 0 of the narrowed grid is row 1 of the log. Passing the grid's row on unchanged would
    // select DL1ABC.
    EXPECT_EQ(FForm->Table().RecNo(), 1);

    // A callsign imported in small letters is found all the same.
    Child<QDateEdit>("datefromedit")->setDate(Child<QDateEdit>("datefromedit")->minimumDate());
    // At their minimum the two date fields set no limit: the QSO appended next has no date at all
    // and is still found.
    Child<QDateEdit>("datetoedit")->setDate(Child<QDateEdit>("datetoedit")->minimumDate());
    FForm->Table().Append({TLogRow{QStringLiteral("dk7löw")}});
    search->setText(QStringLiteral("k7L"));
    EXPECT_EQ(Shown(), QStringList{"dk7löw"});
    // Ignoring case has to work for Ö and ö too, not only for the letters A to Z.
    search->setText(QStringLiteral("7LÖW"));
    EXPECT_EQ(Shown(), QStringList{"dk7löw"});
}

TEST_F(LogGridTest, AnyColumnSortsDatesByTheirMomentAndNumbersByValue)
{
    // Compared as text, "1 Mar 2024" would come before "14.12.2023". DL2ABC precedes DL1ABC
    // because the start time decides within a day, 08:00 before 14:30.
    FGrid->sortByColumn(static_cast<int>(TLogField::QSODate), Qt::AscendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"DL2ABC", "DL1ABC", "OE3XYZ", "DK9ABD"}));
    // By value the order is 145.5, 14.2, 14.074, 7.1; as text 7.1 would come first.
    FGrid->sortByColumn(static_cast<int>(TLogField::Freq), Qt::DescendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"DK9ABD", "DL1ABC", "DL2ABC", "OE3XYZ"}));
    FGrid->sortByColumn(static_cast<int>(TLogField::CallSign), Qt::AscendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"DK9ABD", "DL1ABC", "DL2ABC", "OE3XYZ"}));
    // The last row shown is OE3XYZ, which is row 1 in the log, so a selection has to be mapped
    // back through the sorting as well.
    FGrid->selectRow(3);
    EXPECT_EQ(FForm->Table().RecNo(), 1);
}

// The dialog's OK writes at once; a column changed drops the form the QSO came with.
TEST_F(LogGridTest, AQsoEditedInItsDialogIsWrittenAtOnce)
{
    // A copy, used only to build the Adif text. That one field is then put into the real row, as
    // if the QSO had been imported with these two fields.
    TLogRow imported = FForm->Table().Rows()[2];
    SetFurtherField(imported, QStringLiteral("TIME_ON"), QStringLiteral("0800"));
    SetFurtherField(imported, QStringLiteral("MY_GRIDSQUARE"), QStringLiteral("JO62QM"));
    FForm->Table().SetRecNo(2);
    FForm->Table().Edit();
    FForm->Table().SetField(TLogField::Adif, FieldOf(imported, TLogField::Adif));
    FForm->Table().Post();

    FForm->EditQso(2);
    auto* dialog = FForm->findChild<TQsoEditDialog*>(QStringLiteral("QsoEditDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // Its captions are the entry's German ones.
    const std::pair<const char*, const char*> captions[] = {
        {"edit_CallSign", "Rufzeichen"}, {"edit_TimeOn", "Startzeit"},
        {"edit_RSTRcvd", "RST Empfang"}, {"edit_GridLocator", "Locator"},
        {"edit_QSLSent", "QSL gesendet"}, {"edit_TxPwr", "Leistung (W)"},
    };
    for (const auto& [edit, caption] : captions) {
        // Finds the caption by the label whose buddy is the edit field, so it doesn't depend on
        // the layout of the dialog.
        const QLabel* label = nullptr;
        for (const QLabel* l : dialog->findChildren<QLabel*>())
            if (l->buddy() && l->buddy()->objectName() == QLatin1StringView(edit))
                label = l;
        ASSERT_NE(label, nullptr) << edit;
        EXPECT_EQ(label->text(), QString::fromUtf8(caption)) << edit;
    }
    dialog->findChild<QLineEdit*>(QStringLiteral("edit_Name"))->setText(QStringLiteral("Ute"));
    // A new start time makes the imported TIME_ON of "0800" outdated, so it has to go.
    // MY_GRIDSQUARE belongs to no column changed here and has to stay.
    dialog->findChild<QLineEdit*>(QStringLiteral("edit_TimeOn"))
        ->setText(QStringLiteral("08:00:30"));
    dialog->accept();
    // A second window on the same folder reads the file afresh, which shows that OK has written
    // without the first window being closed.
    Tlogform other(FDir.path(), std::make_unique<TFakeLogDialogs>(FScript));
    const TLogRow& row = other.Table().Rows()[2];
    EXPECT_EQ(FieldOf(row, TLogField::Name), QStringLiteral("Ute"));
    EXPECT_EQ(FieldOf(row, TLogField::TimeOn), QStringLiteral("08:00:30"));
    EXPECT_EQ(FurtherField(row, u"TIME_ON"), QString());
    EXPECT_EQ(FurtherField(row, u"MY_GRIDSQUARE"), QStringLiteral("JO62QM"));

    // Cancel changes nothing.
    FForm->EditQso(0);
    // Uses the pointer found before the first OK, so the dialog has to outlive accept and be used
    // again for the next QSO.
    dialog->findChild<QLineEdit*>(QStringLiteral("edit_CallSign"))->setText(QStringLiteral("X"));
    dialog->reject();
    EXPECT_EQ(FieldOf(FForm->Table().Rows()[0], TLogField::CallSign), QStringLiteral("DL1ABC"));
}

} // namespace
} // namespace quendra::logbook
