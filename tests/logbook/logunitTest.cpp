#include "logbook/logunit.h"

#include "FakeLogDialogs.h"
#include "logbook/BandTable.h"
#include "logbook/LogNavigator.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include "RegionalSettings.h"
#include "TestFiles.h"

namespace quendra::logbook {
using quendra::test::ReadAll;
using quendra::test::WriteAll;

namespace {

class LogformTest : public ::testing::Test
{
protected:
    void SetUp() override { Open(); }

    void Open()
    {
        FForm.reset();
        FForm = std::make_unique<Tlogform>(FDir.path(), std::make_unique<TFakeLogDialogs>(FScript));
        FForm->SetClock([this] { return FNow; });
    }

    template <typename T> T* Child(const char* name) const
    {
        T* child = FForm->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Presets the window as F8 does and logs one QSO with the LOG button.
    void LogQso(const QString& call, const QString& freq = QStringLiteral("14.205"))
    {
        FForm->PresetAndShow(call);
        Child<QLineEdit>("frequenzedit")->setText(freq);
        Child<QPushButton>("Button1")->click();
    }

    QStringList Calls() const
    {
        QStringList calls;
        for (const TLogRow& row : FForm->Table().Rows())
            calls.append(FieldOf(row, TLogField::CallSign));
        return calls;
    }

    QString AdifPath() const { return FDir.filePath(QStringLiteral("export.adif")); }

    void Export(const QString& name)
    {
        FScript.SaveFileName = name;
        Child<QPushButton>("Button2")->click();
    }

    QTemporaryDir FDir;
    TDialogScript FScript;
    QDateTime FNow{QDate(2023, 12, 14), QTime(14, 30, 0)};
    std::unique_ptr<Tlogform> FForm;
};

TEST_F(LogformTest, HasItsControlsCaptionsAndGridLayout)
{
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Simple Log"));
    EXPECT_FALSE(FForm->isVisible());
    FForm->show();
    EXPECT_EQ(FForm->size(), QSize(741, 525));
    EXPECT_EQ(Child<QLineEdit>("callsignedit")->text(), QString());
    EXPECT_EQ(Child<QLineEdit>("callsignedit")->placeholderText(), QStringLiteral("Rufzeichen"));
    EXPECT_EQ(Child<QLineEdit>("frequenzedit")->text(), QStringLiteral("Frequenz"));
    Child<QTimeEdit>("timeOnEdit");
    Child<QTimeEdit>("TimeOffEdit");
    Child<QDateEdit>("datedit");
    Child<QLineEdit>("rstsendedit");
    Child<QLineEdit>("rstrcvdedit");
    auto* mode = Child<QComboBox>("modeedit");
    EXPECT_TRUE(mode->isEditable());
    EXPECT_EQ(mode->currentText(), QStringLiteral("AM"));
    EXPECT_EQ(mode->count(), 4);
    EXPECT_EQ(mode->itemText(3), QStringLiteral("CW"));
    // A mode typed and confirmed with Enter is logged, the list keeps its four items.
    mode->lineEdit()->setText(QStringLiteral("RTTY"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(mode->lineEdit(), &enter);
    EXPECT_EQ(mode->count(), 4);
    EXPECT_EQ(mode->currentText(), QStringLiteral("RTTY"));
    EXPECT_EQ(Child<QPushButton>("Button2")->text(), QStringLiteral("Export to ADIF"));
    EXPECT_EQ(Child<QPushButton>("Button1")->text(), QStringLiteral("LOG"));
    EXPECT_EQ(Child<QPushButton>("Button3")->text(), QStringLiteral("OK"));
    EXPECT_NE(Child<TLogNavigator>("DBNavigator1")->Button(TLogNavigator::nbRefresh), nullptr);
    QStringList groups;
    for (const QGroupBox* group : FForm->findChildren<QGroupBox*>())
        groups.append(group->title());
    EXPECT_EQ(groups, (QStringList{"QSO Logbuch", "Übersicht"}));

    auto* grid = Child<QTableView>("DBGrid1");
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QStringList captions;
    QList<int> widths;
    const QHeaderView* header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        captions.append(grid->model()->headerData(logical, Qt::Horizontal).toString());
        widths.append(header->sectionSize(logical));
    }
    EXPECT_EQ(captions,
              (QStringList{"Callsign", "QSO-Date", "Time On", "Time Off", "Band", "Frequency",
                           "Mode", "RST Sent", "RST Rcvd", "Name", "QTH", "CQZ", "ITUZ", "DXCC",
                           "Grid Locator", "QSL Sent", "QSL Rcvd", "DOK", "Power", "Comment"}));
    EXPECT_EQ(widths, (QList<int>{70, 100, 80, 80, 60, 100, 80, 80, 80, 100, 100, 100, 100, 100,
                                  100, 80, 80, 60, 60, 500}));
}

TEST_F(LogformTest, ButtonBarStaysCentred)
{
    FForm->show();
    FForm->resize(900, 525);
    const QWidget* bar = Child<QPushButton>("Button1")->parentWidget();
    EXPECT_EQ(bar->x(), (900 - bar->width()) / 2);
}

TEST_F(LogformTest, PresetFillsTimesDateFrequencyAndReports)
{
    Child<QLineEdit>("callsignedit")->setText(QStringLiteral("DL1KEEP"));
    Child<QLineEdit>("rstsendedit")->setText(QStringLiteral("11"));
    FNow = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 30));
    FForm->PresetAndShow();
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(Child<QLineEdit>("callsignedit")->text(), QStringLiteral("DL1KEEP"));
    EXPECT_EQ(Child<QTimeEdit>("timeOnEdit")->text(), QStringLiteral("23:59:30"));
    EXPECT_EQ(Child<QTimeEdit>("TimeOffEdit")->text(), QStringLiteral("00:00:30"));
    EXPECT_EQ(Child<QDateEdit>("datedit")->text(), QStringLiteral("29.02.2024"));
    EXPECT_EQ(Child<QLineEdit>("frequenzedit")->text(), QStringLiteral("0.0"));
    EXPECT_EQ(Child<QLineEdit>("rstsendedit")->text(), QStringLiteral("59"));
    EXPECT_EQ(Child<QLineEdit>("rstrcvdedit")->text(), QStringLiteral("59"));
    FForm->PresetAndShow(QStringLiteral("DK9ZZ"));
    EXPECT_EQ(Child<QLineEdit>("callsignedit")->text(), QStringLiteral("DK9ZZ"));
    Child<QPushButton>("Button3")->click();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(Child<QLineEdit>("callsignedit")->text(), QStringLiteral("DK9ZZ"));
    EXPECT_EQ(FForm->Table().RecordCount(), 0);
}

TEST_F(LogformTest, LogStoresTheEntryBeforeTheCurrentRowAndHides)
{
    LogQso(QStringLiteral("DL1AAA"));
    EXPECT_FALSE(FForm->isVisible());
    const TLogRow& row = FForm->Table().Rows().at(0);
    const TLogRow expected = {"DL1AAA", "14.12.2023", "14:30:00", "14:31:00", "20 M",
                              "14.205", "AM",         "59",       "59"};
    EXPECT_EQ(row, expected);

    LogQso(QStringLiteral("DL2BBB"), QStringLiteral("0.0"));
    EXPECT_EQ(Calls(), (QStringList{"DL2BBB", "DL1AAA"}));
    EXPECT_EQ(FieldOf(FForm->Table().Rows()[0], TLogField::Band),
              QStringLiteral("Kein Amateurfunkband gefunden."));
    LogQso(QStringLiteral("DL3CCC"));
    LogQso(QStringLiteral("DL3CCC"));
    EXPECT_EQ(Calls(), (QStringList{"DL3CCC", "DL3CCC", "DL2BBB", "DL1AAA"}));

    // A row picked in the grid becomes current; LOG goes directly before it.
    auto* grid = Child<QTableView>("DBGrid1");
    grid->selectRow(2);
    EXPECT_EQ(FForm->Table().RecNo(), 2);
    LogQso(QStringLiteral("DL4DDD"));
    EXPECT_EQ(Calls(), (QStringList{"DL3CCC", "DL3CCC", "DL4DDD", "DL2BBB", "DL1AAA"}));
    EXPECT_EQ(grid->currentIndex().row(), 2);

    // Stored at once: a second window on the folder sees all five.
    Tlogform other(FDir.path(), std::make_unique<TFakeLogDialogs>(FScript));
    EXPECT_EQ(other.Table().Rows(), FForm->Table().Rows());
}

// Right after the start LOG used to log the caption "Rufzeichen" as a callsign.
TEST_F(LogformTest, NoQsoWithoutACallsignAndCallsInCapitals)
{
    FForm->PresetAndShow();
    Child<QPushButton>("Button1")->click();
    EXPECT_EQ(FForm->Table().RecordCount(), 0);
    EXPECT_TRUE(FForm->isVisible());
    ASSERT_EQ(FScript.Messages.size(), 1);
    EXPECT_TRUE(FScript.Messages[0].contains(QStringLiteral("Rufzeichen")));
    Child<QLineEdit>("callsignedit")->setText(QStringLiteral("   "));
    Child<QPushButton>("Button1")->click();
    EXPECT_EQ(FForm->Table().RecordCount(), 0);

    auto* call = Child<QLineEdit>("callsignedit");
    call->clear();
    for (const char c : QByteArray("oe3xyz/p")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(call, &key);
    }
    EXPECT_EQ(call->text(), QStringLiteral("OE3XYZ/P"));
    Child<QPushButton>("Button1")->click();
    LogQso(QStringLiteral(" dl1abc "));
    EXPECT_EQ(Calls(), (QStringList{"DL1ABC", "OE3XYZ/P"}));
}

// A log kept under one regional setting exports under another.
TEST_F(LogformTest, LogWrittenUnderCExportsUnderGerman)
{
    {
        test::TScopedLocale c{QLocale::c()};
        Open();
        FNow = QDateTime(QDate(2027, 1, 2), QTime(15, 4, 5));
        LogQso(QStringLiteral("DL1ABC"));
        EXPECT_EQ(FieldOf(FForm->Table().Rows()[0], TLogField::QSODate),
                  QStringLiteral("2 Jan 2027"));
        FForm.reset();
    }
    Open();
    FScript.SaveFileName = FDir.filePath(QStringLiteral("all.adi"));
    Child<QPushButton>("ExportAdif31Button")->click();
    EXPECT_TRUE(FScript.Messages.isEmpty()) << FScript.Messages.join(u'\n').toStdString();
    EXPECT_TRUE(ReadAll(FScript.SaveFileName)
                    .contains("<QSO_DATE:8>20270102<TIME_ON:6>150405<TIME_OFF:6>150505"));
    Export(AdifPath());
    EXPECT_TRUE(ReadAll(AdifPath()).contains("<QSO_DATE:8>20270102<TIME_ON:6>150405"));
}

// Every field of the entry lands in its column; the export writes them under their ADIF names.
TEST_F(LogformTest, TheFullEntryLogsEveryField)
{
    FForm->PresetAndShow(QStringLiteral("sp5xyz"));
    // A band found for the frequency shows from its start, also the long "no band" text.
    Child<QLineEdit>("frequenzedit")->setText(QStringLiteral("1.0"));
    EXPECT_EQ(Child<QComboBox>("bandedit")->currentText(), QString::fromLatin1(kNoBand));
    EXPECT_EQ(Child<QComboBox>("bandedit")->lineEdit()->cursorPosition(), 0);
    Child<QLineEdit>("frequenzedit")->setText(QStringLiteral("7.074"));
    Child<QComboBox>("modeedit")->setCurrentText(QStringLiteral("DATA"));
    Child<QComboBox>("submodeedit")->setCurrentText(QStringLiteral("psk31"));
    Child<QLineEdit>("rstrcvdedit")->setText(QStringLiteral("57"));
    Child<QLineEdit>("nameedit")->setText(QStringLiteral("Łukasz"));
    Child<QLineEdit>("qthedit")->setText(QStringLiteral("Łódź"));
    Child<QLineEdit>("locatoredit")->setText(QStringLiteral("JO91RS"));
    Child<QLineEdit>("dokedit")->setText(QStringLiteral("z99"));
    Child<QLineEdit>("poweredit")->setText(QStringLiteral("100"));
    Child<QLineEdit>("commentedit")->setText(QStringLiteral("Grüße; 73"));
    Child<QComboBox>("qslsentedit")->setCurrentText(QStringLiteral("Y"));
    Child<QComboBox>("qslrcvdedit")->setCurrentText(QStringLiteral("N"));
    Child<QLineEdit>("cqzedit")->setText(QStringLiteral("15"));
    Child<QLineEdit>("ituzedit")->setText(QStringLiteral("28"));
    Child<QLineEdit>("dxccedit")->setText(QStringLiteral("269"));
    FForm->SetStationField(QStringLiteral("MY_DARC_DOK"), QStringLiteral("A01"));
    EXPECT_EQ(Child<QComboBox>("bandedit")->currentText(), QStringLiteral("40 M"));
    Child<QPushButton>("Button1")->click();
    ASSERT_EQ(FForm->Table().RecordCount(), 1);
    const TLogRow& row = FForm->Table().Rows()[0];
    const std::pair<TLogField, const char*> expected[] = {
        {TLogField::CallSign, "SP5XYZ"}, {TLogField::Band, "40 M"},
        {TLogField::Freq, "7.074"},      {TLogField::Mode, "PSK31"},
        {TLogField::RSTSent, "59"},      {TLogField::RSTRcvd, "57"},
        {TLogField::Name, "Łukasz"},     {TLogField::QTH, "Łódź"},
        {TLogField::GridLocator, "JO91RS"}, {TLogField::DOK, "Z99"},
        {TLogField::TxPwr, "100"},       {TLogField::Comment, "Grüße; 73"},
        {TLogField::QSLSent, "Y"},       {TLogField::QSLRcvd, "N"},
        {TLogField::CQZ, "15"},          {TLogField::ITUZ, "28"},
        {TLogField::DXCC, "269"},
    };
    for (const auto& [field, value] : expected)
        EXPECT_EQ(FieldOf(row, field), QString::fromUtf8(value)) << LogColumn(field).CsvName;
    // The next QSO starts without this one's station.
    EXPECT_EQ(Child<QLineEdit>("commentedit")->text(), QString());

    Open(); // after a restart, every character
    FScript.SaveFileName = FDir.filePath(QStringLiteral("alle.adx"));
    Child<QPushButton>("ExportAdif31Button")->click();
    const QByteArray adx = ReadAll(FScript.SaveFileName);
    for (const char* part :
         {"<NAME>Lukasz</NAME>", "<NAME_INTL>Łukasz</NAME_INTL>", "<QTH_INTL>Łódź</QTH_INTL>",
          "<DARC_DOK>Z99</DARC_DOK>", "<MY_DARC_DOK>A01</MY_DARC_DOK>", "<TX_PWR>100</TX_PWR>",
          "<MODE>DATA</MODE>", "<SUBMODE>PSK31</SUBMODE>", "<GRIDSQUARE>JO91RS</GRIDSQUARE>",
          "<COMMENT_INTL>Grüße; 73</COMMENT_INTL>", "<COMMENT>Gruesse; 73</COMMENT>"})
        EXPECT_TRUE(adx.contains(part)) << part << "\n" << adx.toStdString();
}

// Typing a callsign fills what earlier QSOs said; what the user typed stays.
TEST_F(LogformTest, ACallWorkedBeforePrefillsItsStationButTheUsersTextWins)
{
    FForm->PresetAndShow(QStringLiteral("DL1ABC"));
    Child<QLineEdit>("nameedit")->setText(QStringLiteral("Hans"));
    Child<QLineEdit>("qthedit")->setText(QStringLiteral("Bonn"));
    Child<QLineEdit>("dokedit")->setText(QStringLiteral("G01"));
    Child<QPushButton>("Button1")->click();
    FNow = FNow.addDays(1);
    FForm->PresetAndShow(QStringLiteral("DL1ABC"));
    Child<QLineEdit>("dokedit")->setText(QStringLiteral("G02")); // moved to another club
    Child<QLineEdit>("locatoredit")->setText(QStringLiteral("JO30LR"));
    Child<QPushButton>("Button1")->click();

    auto* call = Child<QLineEdit>("callsignedit");
    auto* name = Child<QLineEdit>("nameedit");
    auto* dok = Child<QLineEdit>("dokedit");
    call->clear();
    EXPECT_EQ(name->text(), QString());
    call->setText(QStringLiteral("DL1AB"));
    EXPECT_EQ(dok->text(), QString());
    call->setText(QStringLiteral("DL1ABC"));
    EXPECT_EQ(name->text(), QStringLiteral("Hans"));
    EXPECT_EQ(Child<QLineEdit>("qthedit")->text(), QStringLiteral("Bonn"));
    EXPECT_EQ(dok->text(), QStringLiteral("G02")); // the last DOK
    EXPECT_EQ(Child<QLineEdit>("locatoredit")->text(), QStringLiteral("JO30LR"));
    // Typed by the user: no other call replaces it.
    name->clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("J"));
    QApplication::sendEvent(name, &key);
    call->setText(QStringLiteral("DK9ZZ"));
    EXPECT_EQ(name->text(), QStringLiteral("J"));
    EXPECT_EQ(dok->text(), QString());
}

// The station list fills what earlier QSOs did not say; the log's own QSOs come first.
TEST_F(LogformTest, TheStationListFillsWhatTheLogDoesNotKnow)
{
    FForm->SetStationSource([](const QString& call) -> std::optional<TKnownStation> {
        if (call != u"DL1ABC")
            return std::nullopt;
        return TKnownStation{QStringLiteral("Hans Müller"), QStringLiteral("Bonn"),
                             QStringLiteral("JO30LR"), QString()};
    });
    auto* call = Child<QLineEdit>("callsignedit");
    call->setText(QStringLiteral("DL1ABC"));
    EXPECT_EQ(Child<QLineEdit>("nameedit")->text(), QStringLiteral("Hans Müller"));
    EXPECT_EQ(Child<QLineEdit>("qthedit")->text(), QStringLiteral("Bonn"));
    EXPECT_EQ(Child<QLineEdit>("locatoredit")->text(), QStringLiteral("JO30LR"));
    Child<QLineEdit>("nameedit")->setText(QStringLiteral("Hansi"));
    FForm->PresetAndShow(QStringLiteral("DL1ABC"));
    Child<QPushButton>("Button1")->click();
    call->clear();
    call->setText(QStringLiteral("DL1ABC"));
    EXPECT_EQ(Child<QLineEdit>("nameedit")->text(), QStringLiteral("Hansi"));
    EXPECT_EQ(Child<QLineEdit>("qthedit")->text(), QStringLiteral("Bonn"));
}

// The country fields come from the source while the call is typed; typed ones stay.
TEST_F(LogformTest, TheCallInfoSourceFillsTheCountryFieldsAndShowsTheStatus)
{
    QStringList asked;
    FForm->SetCallInfoSource([&asked](const QString& call, const QString& band,
                                      const QString& mode) -> std::optional<TCallInfo> {
        asked << call + u'/' + band + u'/' + mode;
        if (!call.startsWith(u"DL"))
            return std::nullopt;
        return TCallInfo{QStringLiteral("14"), QStringLiteral("28"), QStringLiteral("230"),
                         QStringLiteral("Fed. Rep. of Germany"), QStringLiteral("EU"),
                         QStringLiteral("Neues Band")};
    });
    FForm->PresetAndShow();
    Child<QLineEdit>("frequenzedit")->setText(QStringLiteral("14.2"));
    auto* call = Child<QLineEdit>("callsignedit");
    call->setText(QStringLiteral("dl1abc"));
    EXPECT_EQ(asked.last(), QStringLiteral("DL1ABC/20 M/AM"));
    EXPECT_EQ(Child<QLineEdit>("cqzedit")->text(), QStringLiteral("14"));
    EXPECT_EQ(Child<QLineEdit>("dxccedit")->text(), QStringLiteral("230"));
    const QString shown = Child<QLabel>("callinfolabel")->text();
    for (const char* part : {"Fed. Rep. of Germany", "EU", "Neues Band"})
        EXPECT_TRUE(shown.contains(QString::fromLatin1(part))) << shown.toStdString();
    call->setText(QStringLiteral("W1AW"));
    EXPECT_EQ(Child<QLineEdit>("cqzedit")->text(), QString());
    EXPECT_EQ(Child<QLabel>("callinfolabel")->text(), QString());
    auto* ituz = Child<QLineEdit>("ituzedit");
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(ituz, &key);
    call->setText(QStringLiteral("DL2XYZ"));
    EXPECT_EQ(ituz->text(), QStringLiteral("7"));
    EXPECT_EQ(Child<QLineEdit>("cqzedit")->text(), QStringLiteral("14"));
}

// The letter O where a zero belongs is pointed out; the DOK is logged as typed.
TEST_F(LogformTest, ADokWithTheLetterOIsPointedOutNotRefused)
{
    FForm->PresetAndShow(QStringLiteral("DL1ABC"));
    auto* dok = Child<QLineEdit>("dokedit");
    dok->setText(QStringLiteral("AO1"));
    EXPECT_TRUE(Child<QLabel>("dokhintlabel")->text().contains(QStringLiteral("A01")));
    Child<QPushButton>("Button1")->click();
    EXPECT_EQ(FieldOf(FForm->Table().Rows()[0], TLogField::DOK), QStringLiteral("AO1"));
    EXPECT_TRUE(FScript.Messages.isEmpty());
    dok->setText(QStringLiteral("70JAHRE"));
    EXPECT_EQ(Child<QLabel>("dokhintlabel")->text(), QString());
}

TEST_F(LogformTest, NavigatorMovesAndDeletesOnlyAfterConfirmation)
{
    LogQso(QStringLiteral("A"));
    LogQso(QStringLiteral("B"));
    auto* nav = Child<TLogNavigator>("DBNavigator1");
    nav->Button(TLogNavigator::nbLast)->click();
    EXPECT_EQ(FForm->Table().RecNo(), 1);
    EXPECT_FALSE(nav->Button(TLogNavigator::nbNext)->isEnabled());
    FScript.Yes = false;
    nav->Button(TLogNavigator::nbDelete)->click();
    EXPECT_EQ(FForm->Table().RecNo(), 1);
    EXPECT_EQ(FScript.Questions, QStringList{QStringLiteral("Datensatz löschen?")});
    EXPECT_EQ(Calls(), (QStringList{"B", "A"}));
    FScript.Yes = true;
    nav->Button(TLogNavigator::nbDelete)->click();
    EXPECT_EQ(Calls(), QStringList{"B"});
    EXPECT_FALSE(ReadAll(FForm->Table().FileName()).contains("\r\nA;"));

    nav->Button(TLogNavigator::nbInsert)->click();
    EXPECT_TRUE(nav->Button(TLogNavigator::nbPost)->isEnabled());
    nav->Button(TLogNavigator::nbPost)->click();
    EXPECT_EQ(Calls(), (QStringList{"", "B"}));
}

TEST_F(LogformTest, ExportWritesTheN0CallExampleByteForByte)
{
    FNow = QDateTime(QDate(2023, 12, 14), QTime(14, 30, 0));
    FForm->PresetAndShow(QStringLiteral("N0CALL"));
    Child<QLineEdit>("frequenzedit")->setText(QStringLiteral("14.205"));
    Child<QComboBox>("modeedit")->setCurrentText(QStringLiteral("SSB"));
    Child<QLineEdit>("rstrcvdedit")->setText(QStringLiteral("57"));
    Child<QPushButton>("Button1")->click();

    Export(FDir.filePath(QStringLiteral("export"))); // typed without extension
    EXPECT_EQ(FScript.SaveTitle, QStringLiteral("ADIF Export"));
    EXPECT_EQ(FScript.SaveFilter, QStringLiteral("ADIF Datei (*.adif)"));
    EXPECT_TRUE(FScript.Questions.isEmpty());
    EXPECT_TRUE(FScript.Messages.isEmpty()) << FScript.Messages.join(u'\n').toStdString();
    EXPECT_EQ(ReadAll(AdifPath()),
              QByteArray("\xEF\xBB\xBF<ADIF_VER:4>1.00\r\n<PROGRAMID:6>Kestra\r\n"
                         "<PROGRAMVERSION:3>1.0\r\n<EOH>\r\n"
                         "<CALL:6>N0CALL<QSO_DATE:8>20231214<TIME_ON:6>143000<TIME_OFF:6>143100"
                         "<FREQ:6>14.205<MODE:3>SSB<RST_SENT:2>59<RST_RCVD:2>57<EOR>\r\n"));
}

TEST_F(LogformTest, DatesAndTimesConvertBackInOtherRegionalSettings)
{
    struct TLocaleGuard
    {
        ~TLocaleGuard() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    } guard;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Open();
    FNow = QDateTime(QDate(2024, 3, 5), QTime(21, 7, 9));
    LogQso(QStringLiteral("W1AW"));
    EXPECT_EQ(FieldOf(FForm->Table().Rows()[0], TLogField::QSODate), QStringLiteral("3/5/2024"));
    EXPECT_EQ(FieldOf(FForm->Table().Rows()[0], TLogField::TimeOn), QStringLiteral("9:07:09 PM"));
    Export(AdifPath());
    EXPECT_TRUE(FScript.Messages.isEmpty());
    EXPECT_TRUE(ReadAll(AdifPath())
                    .contains("<QSO_DATE:8>20240305<TIME_ON:6>210709<TIME_OFF:6>210809<FREQ"));
}

TEST_F(LogformTest, ExportAsksBeforeReplacingAndReplacesWhenConfirmed)
{
    LogQso(QStringLiteral("A"));
    LogQso(QStringLiteral("B"));
    Export(AdifPath());
    const QByteArray first = ReadAll(AdifPath());
    EXPECT_EQ(first.count("<EOH>"), 1);
    EXPECT_EQ(first.count("<EOR>"), 2);
    EXPECT_EQ(FForm->Table().RecNo(), 1); // the export leaves the last row current

    FScript.Yes = false;
    LogQso(QStringLiteral("C"));
    Export(AdifPath());
    EXPECT_EQ(
        FScript.Questions,
        QStringList{QStringLiteral("Die Datei existiert bereits. Möchten Sie sie überschreiben?")});
    EXPECT_EQ(ReadAll(AdifPath()), first);

    FScript.Yes = true;
    Export(AdifPath());
    const QByteArray second = ReadAll(AdifPath());
    EXPECT_EQ(second.count("<EOH>"), 1);
    EXPECT_EQ(second.count("<EOR>"), 3);

    const QByteArray before = ReadAll(AdifPath());
    Export(QString()); // cancelled
    EXPECT_EQ(ReadAll(AdifPath()), before);
}

TEST_F(LogformTest, ExportOfAnEmptyLogRemovesTheConfirmedFile)
{
    WriteAll(AdifPath(), "old");
    Export(AdifPath());
    EXPECT_FALSE(QFile::exists(AdifPath()));
    EXPECT_TRUE(FScript.Messages.isEmpty());
}

TEST_F(LogformTest, BadDateStopsTheExportWithTheConversionMessage)
{
    LogQso(QStringLiteral("OK1"));
    LogQso(QStringLiteral("OK2"));
    FForm->Table().Last();
    // The date edit emptied by the user stores an empty text.
    FForm->PresetAndShow(QStringLiteral("BAD"));
    auto* date = Child<QDateEdit>("datedit");
    date->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(date, &erase);
    EXPECT_EQ(date->text().trimmed(), QString());
    Child<QPushButton>("Button1")->click();
    EXPECT_EQ(Calls(), (QStringList{"OK2", "BAD", "OK1"}));
    FForm->Table().First();
    Export(AdifPath());
    EXPECT_EQ(FScript.Messages,
              QStringList{QStringLiteral("'' ist keine gültige Datums- und Uhrzeitangabe")});
    EXPECT_EQ(ReadAll(AdifPath()).count("<EOR>"), 1);
    EXPECT_EQ(FForm->Table().RecNo(), 1);
}

TEST_F(LogformTest, ForeignFileIsReportedAtOpenAndKept)
{
    const QString path = FDir.filePath(QStringLiteral("logbuch.csv"));
    WriteAll(path, "Datum;Call\r\n2023-12-14;DL1ABC\r\n");
    Open();
    ASSERT_EQ(FScript.Messages.size(), 1);
    EXPECT_TRUE(FScript.Messages[0].contains(path));
    LogQso(QStringLiteral("DL1NEW"));
    EXPECT_EQ(FScript.Messages.size(), 2);
    EXPECT_EQ(FScript.Messages[1],
              QStringLiteral("Unable to write to csv file %1: die Datei konnte beim Öffnen nicht "
                             "gelesen werden und bleibt deshalb unverändert")
                  .arg(path));
    EXPECT_EQ(Calls(), QStringList{"DL1NEW"});
    FForm.reset(); // the close tries once more and says so
    EXPECT_EQ(FScript.Messages.size(), 3);
    EXPECT_EQ(ReadAll(path), QByteArray("Datum;Call\r\n2023-12-14;DL1ABC\r\n"));
}

} // namespace
} // namespace quendra::logbook
