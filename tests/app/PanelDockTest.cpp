// The panels of the capabilities beside the two tabs: docks that the map's menu shows and
// hides, whose places come back at the next start.
#include "RecordingDialogs.h"
#include "TestFiles.h"
#include "app/MainUnit.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

class PanelDockTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void SetUp() override
    {
        // A home, so that the start shows no box.
        test::WriteAll(Dir.filePath("settings.xml"),
                       "<Configuration><MainForm><hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                       "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text></MainForm></Configuration>");
    }

    void Start()
    {
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->resize(1600, 1000);
    }

    void Show()
    {
        Form->show();
        QCoreApplication::processEvents();
    }

    QDockWidget* Panel(const char* name)
    {
        auto* dock = new QDockWidget(QString::fromLatin1(name));
        dock->setObjectName(QString::fromLatin1(name));
        dock->setWidget(new QLabel(QString::fromLatin1(name)));
        Form->AddPanel(dock);
        return dock;
    }

    QMenu* ViewMenu() { return Form->findChild<QMenu*>("ViewMenu"); }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(PanelDockTest, APanelIsATabbedDockOnTheRightShownAndHiddenFromTheMenu)
{
    Start();
    // The program's own panels, WSJT-X's decodes, the country of the selected station and the
    // DX cluster, are there from the start.
    ASSERT_NE(ViewMenu(), nullptr);
    QDockWidget* country = Form->findChild<QDockWidget*>("CountryPanel");
    ASSERT_NE(country, nullptr);
    auto* cluster = Form->findChild<QDockWidget*>("ClusterDock");
    ASSERT_NE(cluster, nullptr);
    auto* wsjtx = Form->findChild<QDockWidget*>("WsjtxDock");
    ASSERT_NE(wsjtx, nullptr);
    QDockWidget* spots = Panel("SpotsPanel");
    QDockWidget* decodes = Panel("DecodesPanel");
    Show();

    EXPECT_TRUE(ViewMenu()->menuAction()->isVisible());
    EXPECT_EQ(ViewMenu()->title(), "Ansicht");
    EXPECT_EQ(ViewMenu()->actions(),
              (QList<QAction*>{wsjtx->toggleViewAction(), country->toggleViewAction(),
                               cluster->toggleViewAction(), spots->toggleViewAction(),
                               decodes->toggleViewAction()}));
    EXPECT_EQ(Form->dockWidgetArea(spots), Qt::RightDockWidgetArea);
    EXPECT_EQ(Form->tabifiedDockWidgets(spots),
              (QList<QDockWidget*>{wsjtx, country, cluster, decodes}));
    EXPECT_TRUE(spots->features().testFlag(QDockWidget::DockWidgetMovable));
    EXPECT_TRUE(spots->features().testFlag(QDockWidget::DockWidgetClosable));
    // The two tabs stay the middle of the window.
    EXPECT_EQ(Form->centralWidget()->objectName(), "PageControl1");

    decodes->toggleViewAction()->trigger();
    EXPECT_TRUE(decodes->isHidden());
    decodes->toggleViewAction()->trigger();
    EXPECT_FALSE(decodes->isHidden());
}

TEST_F(PanelDockTest, MovedAndHiddenPanelsAreWhereTheyWereAfterARestart)
{
    Start();
    QDockWidget* spots = Panel("SpotsPanel");
    QDockWidget* decodes = Panel("DecodesPanel");
    QDockWidget* status = Panel("StatusPanel");
    Show();
    Form->addDockWidget(Qt::LeftDockWidgetArea, decodes);
    Form->addDockWidget(Qt::BottomDockWidgetArea, status);
    spots->close();
    ASSERT_TRUE(Form->close());
    Form.reset();

    // Added before the window shows, as the wiring does; the last one only after it showed.
    Start();
    spots = Panel("SpotsPanel");
    decodes = Panel("DecodesPanel");
    Show();
    status = Panel("StatusPanel");
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->dockWidgetArea(decodes), Qt::LeftDockWidgetArea);
    EXPECT_FALSE(decodes->isHidden());
    EXPECT_TRUE(spots->isHidden());
    EXPECT_FALSE(spots->toggleViewAction()->isChecked());
    EXPECT_EQ(Form->dockWidgetArea(status), Qt::BottomDockWidgetArea);
}

TEST_F(PanelDockTest, ADamagedDockStateLeavesThePanelsWhereTheWindowPutsThem)
{
    test::WriteAll(Dir.filePath("settings.xml"),
                   "<Configuration><MainForm><hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                   "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text><Placement><Docks>AAAA/wxyz"
                   "</Docks></Placement></MainForm></Configuration>");
    Start();
    QDockWidget* spots = Panel("SpotsPanel");
    Show();
    EXPECT_EQ(Form->dockWidgetArea(spots), Qt::RightDockWidgetArea);
    EXPECT_FALSE(spots->isHidden());
}

} // namespace
