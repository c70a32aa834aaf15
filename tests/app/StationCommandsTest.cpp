#include "FindControl.h"
#include "LookupWait.h"
#include "RecordingDialogs.h"
#include "app/MainUnit.h"
#include "fakes/FakeCallsignService.h"
#include "fakes/FakeRegister.h"
#include "fakes/FakeServer.h"
#include "logbook/logunit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;
using quendra::test::TDialogScope;

namespace {

const QString kRegisterPath = QStringLiteral("/amateurfunk/Rufzeichen.aspx");

class StationCommandsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void Start(bool query = false, bool keep = false, const QString& registerBase = QString())
    {
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(
            QStringLiteral("<Configuration><MainForm>"
                           "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                           "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"
                           "<AutoAbfrageBNetz.Checked>%1</AutoAbfrageBNetz.Checked>"
                           "<saveomdata.Checked>%2</saveomdata.Checked></MainForm>"
                           "<Services><RegisterUrl>%3</RegisterUrl></Services></Configuration>")
                .arg(query ? "TRUE" : "FALSE", keep ? "TRUE" : "FALSE",
                     registerBase.isEmpty() ? Register.Url().chopped(kRegisterPath.size())
                                            : registerBase)
                .toUtf8());
        settings.close();
        Restart();
    }

    void Restart()
    {
        Form = std::make_unique<TMainForm>(Dir.path());
        Log = std::make_unique<logbook::Tlogform>(Dir.path());
        Form->SetLogForm(Log.get());
        Form->show();
        QCoreApplication::processEvents();
    }

    template <typename T> T* Control(const char* name) { return test::FindControl<T>(*Form, name); }

    // Where the window system sends a key: the focused control, else the active window.
    QWidget* KeyTarget()
    {
        QWidget* target = QApplication::focusWidget();
        return target && target->window() == Form.get() ? target : Form.get();
    }

    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(KeyTarget(), &press);
    }

    // F9 with the given answer in the input box; returns when a look-up it started is over.
    void Add(const QString& answer)
    {
        Dialogs.Log->Answers.push_back(answer);
        Press(Qt::Key_F9);
        test::WaitForLookups(*Form);
    }

    QListWidget* List() { return Control<QListWidget>("callsignbox"); }
    QString Text(const char* label) { return Control<QLabel>(label)->text(); }

    QTemporaryDir Dir;
    TDialogScope Dialogs;
    fakes::FakeRegister Register;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<logbook::Tlogform> Log;
};

} // namespace

TEST_F(StationCommandsTest, AddingWithoutQueryKeepsOnlyTheCallsign)
{
    Start();
    Add(QStringLiteral("dk2xyä"));
    ASSERT_EQ(List()->count(), 1);
    EXPECT_EQ(List()->item(0)->text(), QStringLiteral("DK2XYä")); // only a to z upper-cased
    EXPECT_EQ(Form->OMs()[0].Callsign.text(), QStringLiteral("DK2XYä"));
    EXPECT_EQ(Form->CurrentOM(), 0);
    EXPECT_TRUE(List()->selectedItems().isEmpty()); // selection and labels stay
    EXPECT_EQ(Text("Label9"), "");
    EXPECT_EQ(Register.Requests().Pages, 0);
    EXPECT_EQ(Dialogs.Log->Prompts, QStringList{QStringLiteral("Bitte Rufzeichen eingeben..")});

    // Cancelled or empty: nothing happens.
    Press(Qt::Key_F9);
    Add(QString());
    EXPECT_EQ(List()->count(), 1);
}

TEST_F(StationCommandsTest, ANewSettingsFileAsksTheRegisterAndSaysWhatItDoesNotKnow)
{
    // No choice stored: the register is asked.
    QFile settings(Dir.filePath("settings.xml"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(
        QStringLiteral("<Configuration><MainForm>"
                       "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                       "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text></MainForm>"
                       "<Services><RegisterUrl>%1</RegisterUrl></Services></Configuration>")
            .arg(Register.Url().chopped(kRegisterPath.size()))
            .toUtf8());
    settings.close();
    Restart();
    EXPECT_TRUE(Control<QCheckBox>("AutoAbfrageBNetz")->isChecked());
    Add(QStringLiteral("dl1abc"));
    EXPECT_EQ(Register.Requests().Pages, 1);
    auto* notice = Control<QLabel>("LookupNotice");
    EXPECT_FALSE(notice->isVisible());

    // A callsign the register does not know is added, and the line over the map says so.
    Add(QStringLiteral("da0zzz"));
    EXPECT_EQ(Register.Requests().Pages, 2);
    ASSERT_EQ(List()->count(), 2);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(),
              QStringLiteral("DA0ZZZ steht nicht im Rufzeichenverzeichnis der Bundesnetzagentur."));
    EXPECT_TRUE(Dialogs.Log->Messages.isEmpty());
}

TEST_F(StationCommandsTest, KnownCallsignIsSelectedWhateverItsCase)
{
    Start(/*query=*/true);
    Add(QStringLiteral("DL1ABC"));
    Add(QStringLiteral("DK2XY"));
    ASSERT_EQ(Register.Requests().Pages, 2);
    Add(QStringLiteral("dl1abc"));
    EXPECT_EQ(List()->count(), 2);
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_EQ(Text("Label9"), "DL1ABC");
    EXPECT_EQ(Register.Requests().Pages, 2); // no query for a known callsign
}

TEST_F(StationCommandsTest, RegisterResultIsStoredAndShown)
{
    Start(/*query=*/true);
    Add(QStringLiteral("dl5qrm"));
    ASSERT_EQ(List()->count(), 1);
    EXPECT_EQ(List()->item(0)->text(), "DL5QRM"); // as entered
    const TOM& om = Form->OMs()[0];
    EXPECT_EQ(om.Callsign.text(), "DL5QRMA"); // as the register has it
    EXPECT_EQ(om.Klasse.text(), "A");
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_TRUE(List()->item(0)->isSelected());
    EXPECT_EQ(Text("Label8"), "Rufzeichen");
    EXPECT_EQ(Text("Label9"), "DL5QRMA");
    EXPECT_EQ(Text("Label13"), QStringLiteral("Erika Weiß\nAm Ölberg 2\n50667 Köln"));
    EXPECT_EQ(Text("Label15"), QStringLiteral("Am Ölberg 2\n50667 Köln"));
    EXPECT_TRUE(Dialogs.Log->Messages.isEmpty());
    EXPECT_EQ(Form->focusWidget(), List());

    // On the settings tab the focus stays where it is.
    auto* own = Control<QLineEdit>("owncallsign");
    Control<QTabWidget>("PageControl1")->setCurrentIndex(1);
    own->setFocus();
    Add(QStringLiteral("dk2xy"));
    ASSERT_EQ(List()->count(), 2);
    EXPECT_EQ(Form->focusWidget(), own);
}

TEST_F(StationCommandsTest, FailedQueryStillAddsTheStation)
{
    Start(/*query=*/true, false, QStringLiteral("http://127.0.0.1:%1").arg(fakes::ClosedPort()));
    Add(QStringLiteral("dl1abc"));
    ASSERT_EQ(Dialogs.Log->Messages.size(), 1);
    EXPECT_TRUE(Dialogs.Log->Messages[0].startsWith("Keine Verbindung zum Register möglich. "))
        << Dialogs.Log->Messages[0].toStdString();
    ASSERT_EQ(List()->count(), 1);
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_EQ(Text("Label9"), "DL1ABC");
    EXPECT_EQ(Text("Label11"), "");
    EXPECT_EQ(Text("Label15"), "");
}

TEST_F(StationCommandsTest, RemarksAreAppendedWithTheSeparator)
{
    Start();
    Press(Qt::Key_F10);
    EXPECT_EQ(Dialogs.Log->Messages, QStringList{"Keine OMs in der Liste vorhanden..."});
    Add(QStringLiteral("DL1ABC"));
    List()->setCurrentRow(0);

    Dialogs.Log->Answers = {QStringLiteral("erstes QSO"), std::nullopt};
    Press(Qt::Key_F10);
    EXPECT_EQ(Dialogs.Log->Prompts.last(), QStringLiteral("Bemerkungen für DL1ABC eingeben..."));
    EXPECT_EQ(Text("Label17"), " | erstes QSO");
    Press(Qt::Key_F10, Qt::ShiftModifier); // modifiers are not looked at; cancelled adds " | "
    EXPECT_EQ(Form->OMs()[0].Bemerkung.text(), " | erstes QSO | ");

    Dialogs.Log->Answers = {QString(300, u'x')};
    Press(Qt::Key_F10);
    EXPECT_EQ(Form->OMs()[0].Bemerkung.Length, 255);
}

TEST_F(StationCommandsTest, NavigationStopsAtTheEnds)
{
    Start();
    for (const char* c : {"DL1A", "DL2B", "DL3C"})
        Add(QString::fromLatin1(c));
    auto* back = Control<QPushButton>("Button4");
    auto* next = Control<QPushButton>("Button5");

    next->click(); // nothing selected: the first
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_EQ(Text("Label9"), "DL1A");
    back->click();
    EXPECT_EQ(List()->currentRow(), 0);
    next->click();
    next->click();
    EXPECT_EQ(Text("Label9"), "DL3C");
    next->click();
    EXPECT_EQ(List()->currentRow(), 2);
    back->click();
    EXPECT_EQ(Text("Label9"), "DL2B");
}

TEST_F(StationCommandsTest, FunctionKeysPresetTheLogbook)
{
    Start();
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 30, 0));
    Log->SetClock([now] { return now; });
    auto* logCall = Log->findChild<QLineEdit*>("callsignedit");
    logCall->setText("DK0OLD");

    Press(Qt::Key_F8);
    EXPECT_EQ(Dialogs.Log->Messages, QStringList{"Keine OMs in der Liste vorhanden..."});
    EXPECT_FALSE(Log->isVisible());

    // F7 works on the settings tab too, whatever has the focus.
    Control<QTabWidget>("PageControl1")->setCurrentIndex(1);
    Press(Qt::Key_F7);
    EXPECT_TRUE(Log->isVisible());
    EXPECT_EQ(logCall->text(), "DK0OLD");
    EXPECT_EQ(Log->findChild<QTimeEdit*>("timeOnEdit")->time(), QTime(18, 30, 0));
    EXPECT_EQ(Log->findChild<QTimeEdit*>("TimeOffEdit")->time(), QTime(18, 31, 0));
    EXPECT_EQ(Log->findChild<QDateEdit*>("datedit")->date(), QDate(2026, 12, 15));
    EXPECT_EQ(Log->findChild<QLineEdit*>("frequenzedit")->text(), "0.0");
    EXPECT_EQ(Log->findChild<QLineEdit*>("rstsendedit")->text(), "59");
    EXPECT_EQ(Log->findChild<QLineEdit*>("rstrcvdedit")->text(), "59");

    Add(QStringLiteral("DL1ABC"));
    List()->setCurrentRow(0);
    Press(Qt::Key_F8);
    EXPECT_EQ(logCall->text(), "DL1ABC");
}

TEST_F(StationCommandsTest, ListCommandsWaitWhileTheQueryRunsAndSaySo)
{
    Start(/*query=*/true);
    Add(QStringLiteral("DK2XY"));
    List()->setCurrentRow(0);
    Dialogs.Log->Answers = {QStringLiteral("DL1ABC"), QStringLiteral("nicht gefragt")};
    Press(Qt::Key_F9);
    ASSERT_TRUE(test::LookupRuns(*Form));
    // The window goes on handling input while the register is asked.
    List()->setFocus();
    Press(Qt::Key_F10);
    Press(Qt::Key_F9);
    Press(Qt::Key_F8);
    Form->findChild<QAction*>("Eintraglschen1")->trigger();
    Form->findChild<QAction*>("Bemerkungenlschen1")->trigger();
    Control<QPushButton>("Button6")->click();
    Control<QPushButton>("Button10")->click();
    auto* notice = test::LookupStatus(*Form)->findChild<QLabel*>("LookupBusyNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Esc"))) << notice->text().toStdString();
    test::WaitForLookups(*Form);

    EXPECT_EQ(Dialogs.Log->Prompts.size(), 2); // two F9 boxes only, no remark box
    EXPECT_TRUE(Dialogs.Log->Messages.isEmpty()) << Dialogs.Log->Messages.join(u'|').toStdString();
    ASSERT_EQ(Form->OMs().size(), 2u);
    EXPECT_EQ(Form->OMs()[1].Callsign.text(), "DL1ABC");
    EXPECT_EQ(Form->OMs()[1].Klasse.text(), "A");
    EXPECT_EQ(Form->OMs()[0].Bemerkung.Length, 0);
}

TEST_F(StationCommandsTest, AddedStationAndRemarkSurviveARestart)
{
    Start(/*query=*/true, /*keep=*/true);
    Add(QStringLiteral("dl1abc"));
    Dialogs.Log->Answers = {QStringLiteral("Sked 20 m")};
    Press(Qt::Key_F10);
    ASSERT_TRUE(Form->close());
    Form.reset();
    Log.reset();

    Restart();
    ASSERT_EQ(List()->count(), 1);
    EXPECT_EQ(List()->item(0)->text(), "DL1ABC");
    EXPECT_EQ(Text("Label9"), "DL1ABC");
    EXPECT_EQ(Text("Label13"), QStringLiteral("Jürgen Müller\nHauptstraße 5\n80331 München"));
    EXPECT_EQ(Text("Label17"), " | Sked 20 m");
}

TEST_F(StationCommandsTest, CallsignServiceLookUp)
{
    const QString secret = QStringLiteral("p;a&s=s#w%rt ö");
    fakes::FakeCallsignService service(QStringLiteral("dl9abc"), secret);
    QFile settings(Dir.filePath("settings.xml"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(
        QStringLiteral("<Configuration><MainForm><hqth_long_edit.Text>1</hqth_long_edit.Text>"
                       "<hqth_lat_edit.Text>1</hqth_lat_edit.Text></MainForm><Services>"
                       "<CallsignServiceUrl>%1</CallsignServiceUrl></Services></Configuration>")
            .arg(service.Url().chopped(QStringLiteral("/xml/current/").size()))
            .toUtf8());
    settings.close();
    Restart();
    auto* button = Control<QPushButton>("Button10");

    button->click();
    EXPECT_EQ(Dialogs.Log->Messages.last(),
              QStringLiteral("Gültige Nutzerdaten für Rufbox eintragen..."));
    Control<QLineEdit>("rufboxUserName")->setText("dl9abc");
    Control<QLineEdit>("rufboxPassword")->setText(secret);
    button->click();
    EXPECT_EQ(Dialogs.Log->Messages.last(), QStringLiteral("Kein Rufzeichen angegeben..."));
    EXPECT_EQ(service.Requests().Requests, 0);

    Control<QLineEdit>("Edit1")->setText("dl1abc");
    button->click();
    test::WaitForLookups(*Form);
    EXPECT_TRUE(Dialogs.Log->Messages.last().startsWith("Rufzeichen: DL1ABC\rVorname: "))
        << Dialogs.Log->Messages.last().toStdString();
    EXPECT_EQ(Dialogs.Log->Messages.last().count(u'\r'), 3);
    EXPECT_TRUE(Dialogs.Log->Errors.isEmpty());
    EXPECT_EQ(service.Requests().Requests, 1);
}

TEST_F(StationCommandsTest, ChangedListReplacesADamagedFileButKeepsACopy)
{
    const QByteArray damaged("\x05\x00\x00\x00garbage", 11);
    {
        QFile f(Dir.filePath("omdata.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    Start(/*query=*/false, /*keep=*/true);
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    // While the copy cannot be made, the damaged file is not replaced.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("omdata.dat.defekt"));
    Add(QStringLiteral("DL1ABC"));
    EXPECT_FALSE(Form->close());
    ASSERT_EQ(Dialogs.Log->Errors.size(), 3);
    EXPECT_TRUE(Dialogs.Log->Errors[2].contains(QStringLiteral("kann nicht gesichert werden")));
    {
        QFile f(Dir.filePath("omdata.dat"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), damaged);
    }
    ASSERT_TRUE(QDir(Dir.path()).rmdir("omdata.dat.defekt"));
    ASSERT_TRUE(Form->close());

    QFile copy(Dir.filePath("omdata.dat.defekt"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    QFile saved(Dir.filePath("omdata.dat"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.size(), 4 + 1068);
}

TEST_F(StationCommandsTest, KeptListIsWrittenAtEveryChange)
{
    Start(/*query=*/true, /*keep=*/true);
    const QString file = Dir.filePath("omdata.dat");
    Add(QStringLiteral("DL1ABC"));
    Add(QStringLiteral("DK2XY"));
    List()->setCurrentRow(0);
    Dialogs.Log->Answers = {QStringLiteral("gehört auf 80 m")};
    Press(Qt::Key_F10);

    // No close: the program may end here without losing anything.
    std::vector<TOM> onDisk = ReadStationFile(file);
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[0].Inhaber.text(),
              QStringLiteral("Jürgen Müller; Hauptstraße 5; 80331 München"));
    EXPECT_EQ(onDisk[0].Bemerkung.text(), QStringLiteral(" | gehört auf 80 m"));

    Form->findChild<QAction*>("Eintraglschen1")->trigger();
    EXPECT_EQ(ReadStationFile(file).size(), 1u);
    Form.reset();
    EXPECT_EQ(ReadStationFile(file).size(), 1u);
}

TEST_F(StationCommandsTest, ListThatIsNotKeptIsNeverWritten)
{
    Start();
    Add(QStringLiteral("DL1ABC"));
    ASSERT_TRUE(Form->close());
    EXPECT_FALSE(QFile::exists(Dir.filePath("omdata.dat")));
}

TEST_F(StationCommandsTest, ListNotLoadedAtStartKeepsTheOldFileWhenItIsFirstWritten)
{
    WriteStationFile(Dir.filePath("omdata.dat"), {TOM{}, TOM{}, TOM{}});
    const QByteArray old = [&] {
        QFile f(Dir.filePath("omdata.dat"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    Start(); // not kept at start: nothing loaded
    Control<QCheckBox>("saveomdata")->setChecked(true);
    Add(QStringLiteral("DL1ABC"));
    EXPECT_EQ(ReadStationFile(Dir.filePath("omdata.dat")).size(), 1u);
    QFile copy(Dir.filePath("omdata.dat.bak"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), old);

    // From then on the file is the list's own: later writes leave the copy alone.
    Add(QStringLiteral("DK2XY"));
    EXPECT_EQ(ReadStationFile(Dir.filePath("omdata.dat.bak")).size(), 3u);
}

// Stations added while the list is not kept: closing asks once, and each answer does what it says.
TEST_F(StationCommandsTest, ClosingWithStationsThatAreNotKeptAsksOnce)
{
    const struct
    {
        const char* Name;
        TSaveAnswer Answer;
        bool Closes;
        bool Written;
    } cases[] = {
        {"Abbrechen", {TSaveAnswer::Cancel, false}, false, false},
        {"Speichern", {TSaveAnswer::Save, false}, true, true},
        {"Nicht speichern", {TSaveAnswer::DontSave, false}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Dir.filePath("omdata.dat"));
        Dialogs.Log->SaveQuestions.clear();
        Start();
        ASSERT_TRUE(Form->close()); // nothing added: nothing asked
        EXPECT_TRUE(Dialogs.Log->SaveQuestions.isEmpty());
        Start();
        Add(QStringLiteral("DL1ABC"));
        Dialogs.Log->SaveAnswers = {c.Answer};
        EXPECT_EQ(Form->close(), c.Closes);
        ASSERT_EQ(Dialogs.Log->SaveQuestions.size(), 1);
        EXPECT_TRUE(Dialogs.Log->SaveQuestions[0].startsWith(
            QStringLiteral("Die Stationsliste wird nicht gespeichert")));
        EXPECT_EQ(QFile::exists(Dir.filePath("omdata.dat")), c.Written);
        if (!c.Closes) {
            Dialogs.Log->SaveAnswers = {{TSaveAnswer::DontSave, false}};
            ASSERT_TRUE(Form->close());
        }
        Form.reset();
        if (c.Written) {
            QFile settings(Dir.filePath("settings.xml"));
            ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
            EXPECT_TRUE(settings.readAll().contains("<saveomdata.Checked>TRUE<"));
        }
    }
}

TEST_F(StationCommandsTest, NotAskingAgainIsKept)
{
    Start();
    Add(QStringLiteral("DL1ABC"));
    Dialogs.Log->SaveAnswers = {{TSaveAnswer::DontSave, true}};
    ASSERT_TRUE(Form->close());
    Form.reset();
    // The start writes the settings anew from the file: the answer must survive that.
    Restart();
    Add(QStringLiteral("DL2ABC"));
    ASSERT_TRUE(Form->close());
    EXPECT_EQ(Dialogs.Log->SaveQuestions.size(), 1);
    EXPECT_FALSE(QFile::exists(Dir.filePath("omdata.dat")));
}
