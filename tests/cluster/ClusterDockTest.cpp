// The dock as the user meets it: filters kept in the settings file, a click or Enter on a spot
// handed on, the selection kept while spots pour in, commands sent to the node.
#include "rig/RigWait.h"

#include "cluster/ClusterController.h"
#include "cluster/ClusterDock.h"
#include "fakes/FakeClusterNode.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::cluster;
using quendra::test::WaitFor;

namespace {

// Time counts minutes since midnight, so 1200 is 20:00 and not noon. The spot has no locator and
// no comment.
TSpot MakeSpot(const char* Call, double Khz)
{
    TSpot spot;
    spot.Call = QString::fromLatin1(Call);
    spot.Frequency = Khz;
    spot.Spotter = QStringLiteral("DL1ABC");
    spot.Time = 1200;
    return spot;
}

// sendEvent delivers to the widget directly and returns when it is handled, so the widget needs no
// keyboard focus and the test can check the result on the next line.
void Key(QWidget& Widget, int Code)
{
    QKeyEvent press(QEvent::KeyPress, Code, Qt::NoModifier);
    QApplication::sendEvent(&Widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Code, Qt::NoModifier);
    QApplication::sendEvent(&Widget, &release);
}

// visualRect gives viewport coordinates, and item views take their mouse events through the
// viewport, so both events go there and not to the view. The row needs a laid-out rectangle, which
// is why the test that clicks resizes and shows its dock first.
void Click(QTableView& View, int Row)
{
    const QPoint at = View.visualRect(View.model()->index(Row, 2)).center();
    QWidget* viewport = View.viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // On release the left button is no longer held, hence NoButton for the buttons still down.
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

// Holds what outlives a dock: the settings, the client and the list. The order of the members
// matters, since Storage takes its path from Dir and the two references are bound to objects
// inside Cluster.
class ClusterDockTest : public ::testing::Test
{
protected:
    ClusterDockTest() : Storage(Dir.filePath(QStringLiteral("settings.xml"))) {}

    QTemporaryDir Dir;
    TXmlFileStorage Storage;
    TClusterController Cluster;
    TClusterClient& Client = Cluster.Client();
    TSpotListModel& Model = Cluster.Model();
};

TEST_F(ClusterDockTest, FilterChoicesAreKeptInTheSettingsFile)
{
    {
        // The inner block ends this dock's life before the file is read again below.
        TClusterDock dock(Client, Model, &Storage);
        EXPECT_EQ(dock.windowTitle(), QStringLiteral("DX-Cluster"));
        // Narrow enough to stand beside the map without squeezing it.
        EXPECT_LT(dock.minimumSizeHint().width(), 420);
        auto* cw = dock.findChild<QCheckBox*>(QStringLiteral("ClusterCW"));
        ASSERT_NE(cw, nullptr);
        EXPECT_TRUE(cw->isChecked());
        // Works like a click on the box: the choice reaches the model's filter at once, not only
        // the settings.
        cw->setChecked(false);
        EXPECT_FALSE(Model.Filter().CW);
    }
    // A second storage on the same path, with a fresh model and dock below, so the unchecked box
    // can only come from the file and not from state kept in memory.
    TXmlFileStorage again(Dir.filePath(QStringLiteral("settings.xml")));
    EXPECT_EQ(again.ReadBool(QStringLiteral("DXCluster/Filter/CW")), false);
    TSpotListModel model;
    TClusterDock dock(Client, model, &again);
    EXPECT_FALSE(dock.findChild<QCheckBox*>(QStringLiteral("ClusterCW"))->isChecked());
    EXPECT_FALSE(model.Filter().CW);
}

TEST_F(ClusterDockTest, AClickOrEnterWorksTheSpotAndTheSelectionSurvivesNewSpots)
{
    TClusterDock dock(Client, Model, nullptr);
    dock.resize(900, 500);
    dock.show();
    Model.Add(MakeSpot("K1ABC", 14025.0));
    Model.Add(MakeSpot("JA1XYZ", 7003.0));
    // Add only queues a spot; Flush brings the queue into the visible rows without waiting for the
    // next batch.
    Model.Flush();
    std::vector<QString> worked;
    QObject::connect(&dock, &TClusterDock::SpotActivated,
                     [&](const TSpotRow& Row) { worked.push_back(Row.Spot.Call); });
    // The selection is reported by Id, not by row, because a row number changes as soon as a newer
    // spot arrives.
    std::vector<std::uint64_t> selected;
    QObject::connect(&dock, &TClusterDock::SelectionChanged,
                     [&](std::uint64_t Id) { selected.push_back(Id); });

    // K1ABC was added first and so stands in row 1, below JA1XYZ in row 0.
    Click(dock.Spots(), 1); // K1ABC: newest first
    ASSERT_EQ(worked, std::vector<QString>{QStringLiteral("K1ABC")});
    const std::uint64_t k1abc = Model.Visible(1).Id;
    EXPECT_EQ(dock.SelectedSpot(), k1abc);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.back(), k1abc);

    // A new spot on top moves the row; the selection follows it.
    Model.Add(MakeSpot("VK9AA", 21025.0));
    Model.Flush();
    EXPECT_EQ(dock.SelectedSpot(), k1abc);
    // K1ABC has gone from row 1 to row 2. The view's current index has to move with it, because
    // the keys below act on that index.
    EXPECT_EQ(dock.Spots().currentIndex().row(), 2);
    Key(dock.Spots(), Qt::Key_Return);
    EXPECT_EQ(worked.back(), QStringLiteral("K1ABC"));
    // The rows are now VK9AA, JA1XYZ, K1ABC. Up goes from row 2 to row 1, and Enter then works
    // JA1XYZ.
    Key(dock.Spots(), Qt::Key_Up);
    Key(dock.Spots(), Qt::Key_Enter);
    EXPECT_EQ(worked.back(), QStringLiteral("JA1XYZ"));
    // One click, Return and Enter make three. Moving the selection with Up must not work a spot.
    EXPECT_EQ(worked.size(), 3u);

    // Selecting from code reports the change just as a click does.
    EXPECT_TRUE(dock.SelectSpot(Model.Visible(0).Id));
    EXPECT_EQ(selected.back(), Model.Visible(0).Id);
    std::vector<QString> turned;
    QObject::connect(&dock, &TClusterDock::TurnRequested,
                     [&](const TSpotRow& Row) { turned.push_back(Row.Spot.Call); });
    // The button carries no spot of its own; it acts on the selected one, here VK9AA.
    dock.findChild<QPushButton*>(QStringLiteral("ClusterTurnAntenna"))->click();
    EXPECT_EQ(turned, std::vector<QString>{QStringLiteral("VK9AA")});
}

TEST_F(ClusterDockTest, CommandsGoToTheNodeAndItsLinesShowInTheConsole)
{
    quendra::fakes::FakeClusterNode node;
    TClusterDock dock(Client, Model, nullptr);
    auto* command = dock.findChild<QLineEdit*>(QStringLiteral("ClusterCommand"));
    auto* console = dock.findChild<QPlainTextEdit*>(QStringLiteral("ClusterConsole"));
    auto* status = dock.findChild<QLabel*>(QStringLiteral("ClusterStatus"));
    ASSERT_TRUE(command && console && status);

    command->setText(QStringLiteral("sh/dx 5"));
    // Without a connection the command is refused with a note in the console and its text stays in
    // the field, so the same text can be sent by the second Return below.
    Key(*command, Qt::Key_Return);
    EXPECT_TRUE(console->toPlainText().contains(QStringLiteral("Nicht verbunden")));

    Client.SetSecond(std::chrono::milliseconds(1));
    Client.Start({QStringLiteral("127.0.0.1"), node.Port(), QStringLiteral("DL1ABC"), {}});
    ASSERT_TRUE(WaitFor([&] { return Client.LoggedIn(); }));
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Verbunden mit")));
    Key(*command, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !node.Received().isEmpty(); }));
    EXPECT_EQ(node.Received(), QStringList{QStringLiteral("sh/dx 5")});
    // The field is emptied only once the command could be sent.
    EXPECT_TRUE(command->text().isEmpty());

    // A decimal comma is accepted: "14025,5" goes out as 14025.5.
    dock.findChild<QLineEdit*>(QStringLiteral("ClusterSpotFrequency"))
        ->setText(QStringLiteral("14025,5"));
    dock.findChild<QLineEdit*>(QStringLiteral("ClusterSpotCall"))
        ->setText(QStringLiteral("ja1xyz"));
    auto* comment = dock.findChild<QLineEdit*>(QStringLiteral("ClusterSpotComment"));
    comment->setText(QStringLiteral("tnx QSO"));
    Key(*comment, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return node.Received().size() == 2; }));
    EXPECT_EQ(node.Received().last(), QStringLiteral("DX 14025.5 JA1XYZ tnx QSO"));

    node.Send("WWV de W0MU <18>:   SFI=67, A=6, K=1\r\n" +
              quendra::fakes::FakeClusterNode::SpotLine("DL2XYZ", 14025.0, "K1ABC", "", "2016Z") +
              "\r\n");
    int redraws = 0;
    // Connected before events are handled again, so a redraw caused by the spot just sent would be
    // counted.
    QObject::connect(&Cluster, &TClusterController::MapChanged, [&] { ++redraws; });
    // The spot was sent after the WWV report, so once it is listed the report has been handled
    // too.
    ASSERT_TRUE(WaitFor([&] { return Model.VisibleCount() == 1; }));
    EXPECT_TRUE(console->toPlainText().contains(QStringLiteral("WWV W0MU: SFI=67, A=6, K=1")));
    // Spots go to the table and stay out of the console, which would otherwise be flooded by them.
    EXPECT_FALSE(console->toPlainText().contains(QStringLiteral("K1ABC")));
    EXPECT_TRUE(console->toPlainText().contains(QStringLiteral("> sh/dx 5")));
    // Without a place (no locator, no lookup) the spot stays off the map.
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(Cluster.Overlay().Spots().empty());
}

} // namespace
