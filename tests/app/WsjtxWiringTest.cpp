// WSJT-X in the main window, against fake instances on 127.0.0.1: a logged QSO becomes one row
// of the log with no question and a line over the map, a repeated one none; F7 takes WSJT-X's
// mode while it runs and the radio's frequency; the layer's choice is kept.
#include "FindControl.h"
#include "RecordingDialogs.h"
#include "app/MainUnit.h"
#include "app/MainWsjtx.h"
#include "fakes/FakeWsjtx.h"
#include "fakes/HamlibDaemon.h"
#include "logbook/AdifFields.h"
#include "logbook/LogTable.h"
#include "logbook/logunit.h"
#include "wsjtx/WsjtxController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;
using namespace quendra::fakes;

namespace {

// Each test calls Open() itself, because some need extra settings or a running radio daemon before
// the window starts. Open() joins a main window, a log window and a fake WSJT-X; the tests then
// send messages from the fake and wait for their effect on the log, the decode list or the
// controller.
class WsjtxWiringTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    // More is XML placed inside the Configuration element after the home position, for instance a
    // Transceiver or MapLayers section. Without it only the home position is set.
    void Open(const QString& More = {})
    {
        QFile settings(Dir.filePath("settings.xml"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("<Configuration><MainForm>"
                                      "<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                      "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text></MainForm>"
                                      "%1</Configuration>")
                           .arg(More)
                           .toUtf8());
        // Closing writes out what is still buffered, so the window built next reads a complete
        // file.
        settings.close();
        Form = std::make_unique<TMainForm>(Dir.path());
        Log = std::make_unique<logbook::Tlogform>(Dir.path());
        // Only a plain pointer is handed over; the fixture keeps ownership of the log window.
        Form->SetLogForm(Log.get());
        Form->resize(1500, 980);
        Form->show();
        QCoreApplication::processEvents();
        Fake = std::make_unique<FakeWsjtx>("WSJT-X", 3);
        // The port is asked from the running listener rather than assumed, so the fake reaches
        // this very window.
        Fake->SetTarget(QHostAddress::LocalHost, Form->Wsjtx().Controller().Listener().Port());
        Fake->Send(Fake->MakeHeartbeat());
        // WSJT-X messages travel over UDP, which does not report whether anyone received them. The
        // heartbeat that comes back shows that both sides hear each other before a test sends
        // anything that counts.
        ASSERT_TRUE(Fake->WaitFor(FakeWsjtx::Heartbeat));
    }

    // Sends the key to the focused widget as a real key press would go, but only if that widget
    // belongs to the main window. With no focus, or with the focus in the log window, the main
    // window gets it directly.
    void Press(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QWidget* target = QApplication::focusWidget();
        QCoreApplication::sendEvent(target && target->window() == Form.get() ? target : Form.get(),
                                    &press);
    }

    int FileRows()
    {
        QFile file(Dir.filePath("logbuch.csv"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        // Counts line ends: a header and one QSO make two, less one gives 1. A file that cannot be
        // opened counts as no rows.
        return int(file.readAll().count("\r\n")) - 1; // the header
    }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<logbook::Tlogform> Log;
    std::unique_ptr<FakeWsjtx> Fake;
};

} // namespace

TEST_F(WsjtxWiringTest, ALoggedQsoBecomesOneRowWithoutAQuestion)
{
    Open();
    // The own DOK of the settings tab goes with this QSO as with one typed in the logbook.
    test::FindControl<QLineEdit>(*Form, "owndok")->setText(QStringLiteral("D01"));
    const QLabel& notice = Form->Wsjtx().NoticeLine();
    FakeQso qso;
    qso.Mode = "FT4";
    // In hertz; the row must show it in megahertz with six decimals, 14.081200, and derive the 20
    // M band from it.
    qso.TxFrequency = 14081200;
    Fake->Send(Fake->MakeQsoLogged(qso));
    // WSJT-X reports one logged QSO twice, as a message of its own fields and as ADIF text. The
    // two must come together as a single row.
    Fake->Send(Fake->MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
    ASSERT_TRUE(WaitUntil([&] { return Log->Table().RecordCount() == 1; }));
    // The row has to be in the file as well, not only in the table in memory.
    EXPECT_EQ(FileRows(), 1);
    const logbook::TLogRow& row = Log->Table().Rows()[0];
    EXPECT_EQ(FieldOf(row, logbook::TLogField::CallSign), QStringLiteral("JA1XYZ"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::Band), QStringLiteral("20 M"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::Freq), QStringLiteral("14.081200"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::Mode), QStringLiteral("FT4"));
    // The sent and the received report differ, so a mix-up of the two fields would show.
    EXPECT_EQ(FieldOf(row, logbook::TLogField::RSTSent), QStringLiteral("-10"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::RSTRcvd), QStringLiteral("-12"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::GridLocator), QStringLiteral("PM95"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::Name), QStringLiteral("Taro"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::Comment), QStringLiteral("FT8 tnx"));
    EXPECT_FALSE(FieldOf(row, logbook::TLogField::QSODate).isEmpty());
    // The country fields from the country file: Japan.
    EXPECT_EQ(FieldOf(row, logbook::TLogField::CQZ), QStringLiteral("25"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::ITUZ), QStringLiteral("45"));
    EXPECT_EQ(FieldOf(row, logbook::TLogField::DXCC), QStringLiteral("339"));
    // The own DOK has no column of its own in TLogField here; it is looked up by its ADIF name
    // among the further fields.
    EXPECT_EQ(logbook::FurtherField(row, u"MY_DARC_DOK"), QStringLiteral("D01"));
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.text(), QStringLiteral("QSO mit JA1XYZ aus WSJT-X eingetragen"));
    // A question or notice in a dialog would have been recorded here; the line over the map is the
    // only feedback wanted.
    EXPECT_TRUE(Dialogs.Log->Messages.isEmpty()) << Dialogs.Log->Messages.join(u'|').toStdString();

    // The same QSO again (and from JTDX with its shorter message): still one row.
    Fake->Send(Fake->MakeQsoLogged(qso));
    Fake->Send(Fake->MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
    FakeWsjtx jtdx("JTDX", 2);
    jtdx.SetTarget(QHostAddress::LocalHost, Form->Wsjtx().Controller().Listener().Port());
    // The second program sends no ADIF message, so this one has no partner to be joined with.
    jtdx.Send(jtdx.MakeQsoLogged(qso, true));
    // A decode after them: when it is in, they were all read.
    FakeDecode mark;
    mark.Message = "CQ K1END FN42";
    Fake->Send(Fake->MakeDecode(mark));
    // A duplicate changes nothing one could wait for, so the test waits for the decode instead.
    // Checking the row count at once could pass merely because the messages had not been read yet.
    ASSERT_TRUE(WaitUntil([&] { return Form->Wsjtx().Controller().Decodes().Count() == 1; }));
    // Stopping hands on a message still held back for its second half, so a late duplicate row
    // would appear before the counts below.
    Form->Wsjtx().Controller().Stop(); // what waits for its partner comes now
    EXPECT_EQ(Log->Table().RecordCount(), 1);
    EXPECT_EQ(FileRows(), 1);
}

TEST_F(WsjtxWiringTest, DecodesAreMarkedByWhatTheLogHolds)
{
    Open();
    FakeStatus status;
    status.Mode = "FT8";
    // The status goes out before the decode, because the mode it reports is what the decode is
    // judged by.
    Fake->Send(Fake->MakeStatus(status));
    FakeDecode cq;
    cq.Message = "CQ JA1XYZ PM95";
    Fake->Send(Fake->MakeDecode(cq));
    wsjtx::TDecodeModel& decodes = Form->Wsjtx().Controller().Decodes();
    // Reads the list afresh on each call and gives an empty text while it has no rows, so it can
    // be polled before the first decode arrives.
    const auto statusOf = [&] {
        return decodes.Count() ? decodes.data(decodes.index(0, wsjtx::TDecodeModel::dcStatus))
                                     .toString()
                               : QString();
    };
    // The log is empty: Japan is new (once the log's index is there).
    ASSERT_TRUE(WaitUntil([&] { return statusOf() == QStringLiteral("Neues Land"); }))
        << statusOf().toStdString();

    // JA1XYZ logged in FT4 on 20 m: Japan is worked on the band, not in FT8.
    FakeQso qso;
    qso.Mode = "FT4";
    Fake->Send(Fake->MakeQsoLogged(qso));
    Fake->Send(Fake->MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
    // No new decode was sent since the last check: the row already shown must change its status
    // because the log has grown.
    ASSERT_TRUE(WaitUntil([&] { return statusOf() == QStringLiteral("Neue Betriebsart"); }))
        << statusOf().toStdString();

    // In FT4 now: worked before, this very station.
    status.Mode = "FT4";
    Fake->Send(Fake->MakeStatus(status));
    // The same call, but with a time of its own, 15 seconds after the first.
    cq.Time = cq.Time.addSecs(15);
    Fake->Send(Fake->MakeDecode(cq));
    ASSERT_TRUE(WaitUntil([&] { return statusOf() == QStringLiteral("schon gearbeitet"); }))
        << statusOf().toStdString();
}

TEST_F(WsjtxWiringTest, F7TakesWsjtxModeAndTheRadiosFrequency)
{
    // The daemon gets its frequency and mode before the window opens, so the first values the
    // window reads are already the ones expected below.
    HamlibDaemon daemon(HamlibDaemon::TKind::Rig);
    daemon.Start();
    daemon.Ask(QStringLiteral("F 14074000"));
    daemon.Ask(QStringLiteral("M PKTUSB 2400"));
    Open(QStringLiteral("<Transceiver><Model>2</Model><Port>%1</Port><Connect>TRUE</Connect>"
                        "</Transceiver>")
             .arg(daemon.Address()));
    auto* readout = test::FindControl<QLabel>(*Form, "RigReadout");
    // The radio is read in the background. F7 pressed before the readout shows the mode could find
    // no radio values to take.
    ASSERT_TRUE(WaitUntil([&] { return readout->text().contains(QStringLiteral("PKTUSB")); }))
        << readout->text().toStdString();
    auto* mode = Log->findChild<QComboBox*>("modeedit");
    auto* frequency = Log->findChild<QLineEdit*>("frequenzedit");
    // Without WSJT-X's word the radio's mode stands.
    Press(Qt::Key_F7);
    // The radio's PKTUSB names the sideband too; the log's mode list takes it as plain PKT.
    EXPECT_EQ(mode->currentText(), QStringLiteral("PKT"));

    FakeStatus status;
    status.Mode = "FT8";
    status.DialFrequency = 14074000;
    Fake->Send(Fake->MakeStatus(status));
    // Sending returns before the window has read the status, so wait until the controller knows a
    // mode.
    ASSERT_TRUE(WaitUntil([&] { return !Form->Wsjtx().Controller().RunningMode().isEmpty(); }));
    Press(Qt::Key_F7);
    EXPECT_EQ(mode->currentText(), QStringLiteral("FT8"));
    // 14074000 Hz becomes 14.074 without trailing zeros. Both sources agree in this step, so it
    // does not yet tell which one was used.
    EXPECT_EQ(frequency->text(), QStringLiteral("14.074"));

    status.Mode = "FT4";
    status.DialFrequency = 14080000; // WSJT-X's dial; the radio's frequency still counts
    Fake->Send(Fake->MakeStatus(status));
    // Waiting for a mode that is merely not empty would end at once here, as FT8 is still set from
    // before.
    ASSERT_TRUE(WaitUntil([&] { return Form->Wsjtx().Controller().RunningMode() == "FT4"; }));
    Press(Qt::Key_F7);
    EXPECT_EQ(mode->currentText(), QStringLiteral("FT4"));
    // Now the sources differ: 14.080 would be WSJT-X's dial, and 14.074 proves that the radio's
    // value was taken.
    EXPECT_EQ(frequency->text(), QStringLiteral("14.074"));
}

TEST_F(WsjtxWiringTest, TheLayerAndTheDockAreThereAndKept)
{
    // Starts from a saved FALSE, so the later TRUE in the file can only come from the change made
    // in this test.
    Open(QStringLiteral("<MapLayers><Wsjtx>FALSE</Wsjtx></MapLayers>"));
    auto* layer = Form->findChild<QAction*>("ShowWsjtxLayer");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->text(), QStringLiteral("WSJT-X"));
    EXPECT_FALSE(layer->isChecked());
    EXPECT_FALSE(Form->Wsjtx().Controller().Overlay().Shown());
    layer->trigger();
    EXPECT_TRUE(Form->Wsjtx().Controller().Overlay().Shown());
    auto* dock = Form->findChild<QDockWidget*>("WsjtxDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("WSJT-X"));
    // Closing is what writes the settings; the window object itself still exists when the file is
    // read.
    Form->close();
    QFile file(Dir.filePath("settings.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString settings = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(settings.contains(QStringLiteral("<Wsjtx>TRUE</Wsjtx>"))) << settings.toStdString();
    // The search respects case, so this finds the separate WSJTX section and not the Wsjtx element
    // of the layer choice.
    EXPECT_TRUE(settings.contains(QStringLiteral("<WSJTX>"))) << settings.toStdString();
}
