#include "app/StartWarmUp.h"

#include "rig/RigWait.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace quendra;

namespace {

struct TCountingWindow final : QWidget
{
    int Paints = 0;
    void paintEvent(QPaintEvent*) override { ++Paints; }
};

} // namespace

TEST(StartWarmUp, WorkAfterTheFirstPictureWaitsForItAndRunsOnce)
{
    TCountingWindow window;
    window.resize(200, 150);
    window.show();
    int runs = 0, paintsThen = -1;
    AfterFirstPicture(window, [&] {
        ++runs;
        paintsThen = window.Paints;
    });
    EXPECT_EQ(runs, 0) << "not before the window has been drawn";
    ASSERT_TRUE(test::WaitFor([&] { return runs > 0; }));
    EXPECT_GE(paintsThen, 1);

    // Shown again, the window is exposed again; the work is done.
    window.hide();
    window.show();
    const int paints = window.Paints;
    ASSERT_TRUE(test::WaitFor([&] { return window.Paints > paints; }));
    EXPECT_EQ(runs, 1);
}

TEST(StartWarmUp, WorkAfterTheFirstPictureStillRunsForAWindowNeverExposed)
{
    // Made but never shown, as a window that starts minimised is never exposed.
    TCountingWindow window;
    window.winId();
    bool ran = false;
    AfterFirstPicture(window, [&] { ran = true; });
    ASSERT_TRUE(test::WaitFor([&] { return ran; }, 10000));
    EXPECT_EQ(window.Paints, 0);
}
