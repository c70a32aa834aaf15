// The dock's content: the status line follows the instance, and a double-click on a CQ call
// in the table asks WSJT-X to answer it.
#include "wsjtx/WsjtxPanel.h"

#include "fakes/FakeWsjtx.h"
#include "wsjtx/WsjtxController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUdpSocket>
#include <QMouseEvent>
#include <QTableView>
#include <gtest/gtest.h>

using namespace quendra::wsjtx;
using namespace quendra::fakes;

// Traffic runs both ways over a real UDP socket on the loopback address: the fake's datagrams fill
// the controller's model and the status line, then a mouse gesture in the table has to come back
// out as a Reply datagram.
TEST(WsjtxPanel, DoubleClickOnACqCallRepliesInWsjtx)
{
    TWsjtxController controller;
    TWsjtxSettings settings;
    // Port 0 lets the system pick a free port, so the test can run beside a program that already
    // listens. The number actually bound has to be read from Listener().Port(), and the first
    // status text is compared just up to the colon because of it.
    settings.Port = 0;
    ASSERT_EQ(controller.Start(settings), QString());
    TWsjtxPanel panel(controller);
    panel.resize(600, 400);
    panel.show();
    EXPECT_TRUE(panel.StatusLabel().text().startsWith("Warte auf WSJT-X oder JTDX (UDP 127.0.0.1:"));

    FakeWsjtx fake("WSJT-X", 3);
    fake.SetTarget(QHostAddress::LocalHost, controller.Listener().Port());
    fake.Send(fake.MakeHeartbeat(3, "2.6.1"));
    FakeStatus status;
    status.Mode = "FT4";
    // Given in Hz, shown in MHz with three decimals and a decimal comma: 7047500 is 7.0475 MHz and
    // appears as 7,048.
    status.DialFrequency = 7047500;
    fake.Send(fake.MakeStatus(status));
    FakeDecode cq;
    cq.Message = "CQ JA1XYZ PM95";
    fake.Send(fake.MakeDecode(cq));
    // Datagrams are handled in the event loop, so the test has to let it run. The decode is sent
    // last; once it is counted, heartbeat and status have been handled too and the label can be
    // compared without another wait.
    ASSERT_TRUE(WaitUntil([&] { return controller.Decodes().Count() == 1; }));
    EXPECT_EQ(panel.StatusLabel().text(), QStringLiteral("WSJT-X 2.6.1: 7,048 MHz FT4, empfängt"));

    QTableView& table = panel.Table();
    // visualRect gives viewport coordinates, which is why the events go to the viewport and not to
    // the table. An invalid rectangle would mean the cell is not laid out, and the click would hit
    // nothing.
    const QRect cell = table.visualRect(controller.Decodes().index(0, TDecodeModel::dcMessage));
    ASSERT_TRUE(cell.isValid());
    const QPointF at = cell.center();
    // Qt's item views report a double-click only on the index pressed before, so the press and
    // release have to come first. The release carries NoButton as its button state because that
    // state describes the moment after the event.
    QMouseEvent press(QEvent::MouseButtonPress, at, table.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, table.viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, table.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &press);
    QApplication::sendEvent(table.viewport(), &release);
    QApplication::sendEvent(table.viewport(), &twice);
    const std::optional<FakeCommand> reply = fake.WaitFor(FakeWsjtx::Reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Message, QStringLiteral("CQ JA1XYZ PM95"));

    auto* highlight = panel.findChild<QCheckBox*>("wsjtxHighlight");
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->text(), QStringLiteral("Neue Länder in WSJT-X markieren"));
    // setChecked emits the toggle signal like a user's click, and the controller's settings must
    // have followed by the time it returns.
    highlight->setChecked(true);
    EXPECT_TRUE(controller.Settings().HighlightNew);
}

// Bad input comes first and must leave the listener alone; a good port then moves it. The first
// port is kept to compare against after each refusal.
TEST(WsjtxPanel, ListensWhereTheUserSays)
{
    TWsjtxController controller;
    TWsjtxSettings settings;
    settings.Port = 0;
    ASSERT_EQ(controller.Start(settings), QString());
    const std::uint16_t first = controller.Listener().Port();
    TWsjtxPanel panel(controller);
    panel.show();
    auto* address = panel.findChild<QLineEdit*>("wsjtxAddress");
    auto* port = panel.findChild<QSpinBox*>("wsjtxPort");
    auto* group = panel.findChild<QLineEdit*>("wsjtxGroup");
    auto* apply = panel.findChild<QPushButton*>("wsjtxApply");
    ASSERT_TRUE(address && port && group && apply);
    EXPECT_EQ(address->text(), QStringLiteral("127.0.0.1"));

    // Not an address, not a group: said, and the listener stays where it was.
    address->setText("nirgendwo");
    // click() runs the connected slot before it returns, so label and port can be checked at once.
    apply->click();
    EXPECT_EQ(panel.StatusLabel().text(), QStringLiteral("Keine IP-Adresse: nirgendwo"));
    EXPECT_EQ(controller.Listener().Port(), first);
    address->setText("127.0.0.1");
    group->setText("192.168.1.1");
    apply->click();
    EXPECT_EQ(panel.StatusLabel().text(),
              QStringLiteral("Keine IPv4-Multicast-Gruppe: 192.168.1.1"));
    EXPECT_EQ(controller.Listener().Port(), first);

    // Another port: WSJT-X is heard there.
    group->clear();
    // Binding a probe to port 0 finds a port that is free right now. It has to be closed before
    // the click, since the listener is about to bind the same number.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 wanted = probe.localPort();
    probe.close();
    port->setValue(wanted);
    apply->click();
    // A failed bind ends the test here and prints the panel's own message, as the fake would
    // otherwise talk to a port nobody reads.
    ASSERT_EQ(controller.Listener().Port(), wanted) << panel.StatusLabel().text().toStdString();
    EXPECT_EQ(controller.Settings().Port, int(wanted));
    FakeWsjtx fake("WSJT-X", 3);
    fake.SetTarget(QHostAddress::LocalHost, wanted);
    fake.Send(fake.MakeHeartbeat());
    // The heartbeat coming back shows that the listener at the new port both receives and answers.
    EXPECT_TRUE(fake.WaitFor(FakeWsjtx::Heartbeat));
}
