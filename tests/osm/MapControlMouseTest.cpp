/*
 * Drives a map control with synthetic Qt mouse, wheel and key events and checks how it scrolls,
 * draws a selection box and reports presses on marks. Each test first sets the shift states that
 * start a drag or a selection, then sends a press, moves and a release, and reads back the mouse
 * mode, the scroll offset and what the callbacks recorded. Events are delivered synchronously, so
 * an expectation may directly follow the event it concerns. The fixture starts from a known zoom
 * and offset, which the literal scroll positions depend on.
 */
#include "MapFixture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

using namespace quendra::osm;
using quendra::osm::test::MapFixture;

namespace {

constexpr auto ssShift = TShiftStateFlag::ssShift;
constexpr auto ssAlt = TShiftStateFlag::ssAlt;
constexpr auto ssCtrl = TShiftStateFlag::ssCtrl;
constexpr auto ssLeft = TShiftStateFlag::ssLeft;
constexpr auto ssRight = TShiftStateFlag::ssRight;
constexpr auto ssMiddle = TShiftStateFlag::ssMiddle;
constexpr auto ssDouble = TShiftStateFlag::ssDouble;

// Pins the comparison that decides whether a press starts a mode: modifiers and buttons must be
// equal as a whole, so an extra Ctrl breaks the match, while ssDouble is ignored on either side.
// An empty state therefore matches a lone ssDouble but not ssLeft.
TEST(ShiftState, MatchesOnKeysAndButtonsOnly)
{
    struct Case
    {
        TShiftState a;
        TShiftState b;
        bool matches;
    };
    const Case cases[] = {
        {ssShift | ssLeft, ssShift | ssLeft, true},
        {ssCtrl | ssShift | ssLeft, ssShift | ssLeft, false},
        {ssDouble | ssShift | ssLeft, ssShift | ssLeft, true},
        {TShiftState(ssLeft), TShiftState(ssRight), false},
        {TShiftState(ssLeft), TShiftState(), false},
        {TShiftState(ssDouble), TShiftState(), true},
        {ssAlt | ssMiddle, ssAlt | ssMiddle, true},
        {ssAlt | ssMiddle, TShiftState(ssMiddle), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShiftStateMatches(c.a, c.b), c.matches) << c.a.toInt() << " " << c.b.toInt();
        // The comparison must be symmetric, so each case is run with its arguments swapped too.
        EXPECT_EQ(ShiftStateMatches(c.b, c.a), c.matches);
    }
    EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier,
                           Qt::LeftButton | Qt::RightButton | Qt::MiddleButton, true),
              ssShift | ssCtrl | ssAlt | ssLeft | ssRight | ssMiddle | ssDouble);
    // The Meta key and the back button have no flag in the shift state, so they vanish and leave
    // it empty.
    EXPECT_EQ(ShiftStateOf(Qt::MetaModifier, Qt::BackButton), TShiftState());
}

class MapMouseTest : public MapFixture
{
protected:
    // The base set-up must run first. At zoom 10 the map is 262144 pixels wide, so an offset of
    // 2560 leaves room on every side and no drag in these tests is cut short by the end of the
    // scroll range.
    void SetUp() override
    {
        MapFixture::SetUp();
        map.SetZoom(10);
        map.ScrollMapTo(2560, 2560);
    }

    // Button is the one that caused the event, Buttons are those held once it has happened. The
    // event goes straight to the viewport, whose coordinates Pos uses; the global position is
    // derived from it so that both agree.
    void Send(QEvent::Type Type, const QPoint& Pos, Qt::MouseButton Button,
              Qt::MouseButtons Buttons, Qt::KeyboardModifiers Keys)
    {
        QMouseEvent event(Type, QPointF(Pos), QPointF(map.viewport()->mapToGlobal(Pos)), Button,
                          Buttons, Keys);
        QApplication::sendEvent(map.viewport(), &event);
    }
    void Press(const QPoint& Pos, Qt::MouseButton Button, Qt::KeyboardModifiers Keys = {})
    {
        // The pressed button is passed as held too, because Qt counts it among the held buttons
        // during its own press.
        Send(QEvent::MouseButtonPress, Pos, Button, Button, Keys);
    }
    void Move(const QPoint& Pos, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Keys = {})
    {
        // A move is caused by no button; what tells a drag from hovering is the held set in
        // Buttons.
        Send(QEvent::MouseMove, Pos, Qt::NoButton, Buttons, Keys);
    }
    void Release(const QPoint& Pos, Qt::MouseButton Button, Qt::KeyboardModifiers Keys = {})
    {
        // The released button is no longer held, so the state the control derives from this event
        // contains modifiers only.
        Send(QEvent::MouseButtonRelease, Pos, Button, Qt::NoButton, Keys);
    }
    void Key(int Code)
    {
        QKeyEvent event(QEvent::KeyPress, Code, Qt::NoModifier);
        // Keys are sent to the map itself, not to its viewport as the mouse events are.
        QApplication::sendEvent(&map, &event);
    }

    // The map pixel shown at the view's top left corner. It falls as the content is dragged right
    // or down.
    QPoint Scroll() const { return QPoint(map.ViewRect().Left, map.ViewRect().Top); }

    // A selection of view pixels as the geographic rectangle it must report.
    TGeoRect GeoBox(const QRect& Box) const
    {
        const QPoint m = map.ViewToMap(Box.topLeft());
        // Width and height are added to the corner because QRect::right() and bottom() lie one
        // pixel short of the edge. With the fixture's offset, a box at (100, 100) of 200 x 150
        // runs from map pixel (2660, 2660) to (2860, 2810).
        return map.MapToGeoCoords(TRect{m.x(), m.y(), m.x() + Box.width(), m.y() + Box.height()});
    }

    struct Report
    {
        TGeoRect rect;
        bool finished;
    };
    std::vector<Report> reports;
    // Nothing is recorded until this is called, so a test must call it before the selection it
    // wants to observe.
    void WatchSelection()
    {
        map.OnSelectionBox = [this](TMapControl&, const TGeoRect& R, bool Finished) {
            reports.push_back({R, Finished});
        };
    }
};

bool SameRect(const TGeoRect& A, const TGeoRect& B)
{
    return A.TopLeft.Same(B.TopLeft, 0, 0) && A.BottomRight.Same(B.BottomRight, 0, 0);
}

TEST_F(MapMouseTest, EmptyShiftStatesStartNoMode)
{
    // This test sets neither shift state. An unset state must not act as a wildcard, so no button
    // may start a mode, and the 100 pixel move that follows must leave the map in place.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        Press(QPoint(100, 100), button, Qt::ShiftModifier);
        EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
        Move(QPoint(200, 200), button);
        Release(QPoint(200, 200), button);
    }
    EXPECT_EQ(Scroll(), QPoint(2560, 2560));
}

TEST_F(MapMouseTest, DragScrollsTheMapOnceTheMouseMovedByTheDragDistance)
{
    map.DragShiftState = ssRight;
    // Read from the application because the distance is a setting; the expected offsets below are
    // all expressed through it.
    const int threshold = QApplication::startDragDistance();
    Press(QPoint(300, 200), Qt::RightButton);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmDragging);
    Move(QPoint(300 + threshold - 1, 200), Qt::RightButton);
    EXPECT_EQ(Scroll(), QPoint(2560, 2560)) << "below the drag distance";
    // WA_SetCursor tells whether the viewport has a cursor of its own, so it also shows that the
    // drag cursor is removed again, not merely replaced.
    EXPECT_FALSE(map.viewport()->testAttribute(Qt::WA_SetCursor));

    // The drag begins here, and the map catches up: the point pressed is under the pointer.
    Move(QPoint(300 + threshold, 200), Qt::RightButton);
    EXPECT_EQ(Scroll(), QPoint(2560 - threshold, 2560));
    EXPECT_EQ(map.viewport()->cursor().shape(), Qt::SizeAllCursor);
    Move(QPoint(320 + threshold, 215), Qt::RightButton);
    // Offsets are measured from the press, not from the previous move: the pointer is now 20 +
    // threshold right and 15 below the press point, which gives 2560 - 20 - threshold and 2560 -
    // 15.
    EXPECT_EQ(Scroll(), QPoint(2540 - threshold, 2545)) << "the map follows the mouse";
    Move(QPoint(310 + threshold, 225), Qt::RightButton);
    EXPECT_EQ(Scroll(), QPoint(2550 - threshold, 2535));

    Release(QPoint(310 + threshold, 225), Qt::RightButton);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    EXPECT_FALSE(map.viewport()->testAttribute(Qt::WA_SetCursor));
    Move(QPoint(100, 100), Qt::NoButton);
    EXPECT_EQ(Scroll(), QPoint(2550 - threshold, 2535));

    // A move without a held button never starts the drag.
    map.SetMouseMode(TMapMouseMode::mmDragging);
    Move(QPoint(200, 200), Qt::NoButton);
    Move(QPoint(300, 300), Qt::NoButton);
    EXPECT_EQ(Scroll(), QPoint(2550 - threshold, 2535));
    map.SetMouseMode(TMapMouseMode::mmNone);

    // Moves merged by a busy system: the first one seen lies far beyond the drag distance. The
    // whole way moves the map at once.
    Press(QPoint(300, 200), Qt::RightButton);
    Move(QPoint(300 + threshold + 40, 200), Qt::RightButton);
    // The drag starts from the offset left by the first one, 2550 - threshold, and moves a further
    // threshold + 40, hence the doubled threshold.
    EXPECT_EQ(Scroll(), QPoint(2510 - 2 * threshold, 2535));
    Release(QPoint(300 + threshold + 40, 200), Qt::RightButton);
}

// A menu opened from the press handler (the main window's right-button menu) or another window
// may take the mouse, so the release never reaches the map.
TEST_F(MapMouseTest, ADragOrSelectionWhoseReleaseWentElsewhereEndsAtTheNextMoveWithoutAButton)
{
    map.DragShiftState = ssLeft;
    Press(QPoint(100, 100), Qt::LeftButton);
    Move(QPoint(150, 100), Qt::LeftButton);
    Move(QPoint(160, 100), Qt::LeftButton);
    const QPoint dragged(2560 - 60, 2560); // the point pressed stays under the pointer
    ASSERT_EQ(Scroll(), dragged);

    // The first move without a button ends the drag; the second shows that it stays ended.
    Move(QPoint(300, 300), Qt::NoButton);
    Move(QPoint(350, 300), Qt::NoButton);
    EXPECT_EQ(Scroll(), dragged) << "the map must not follow a hovering mouse";
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    EXPECT_FALSE(map.viewport()->testAttribute(Qt::WA_SetCursor));

    // Lost before the drag distance was reached: the next press measures from its own position.
    Press(QPoint(100, 100), Qt::LeftButton);
    Move(QPoint(100, 100), Qt::NoButton);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    Press(QPoint(400, 400), Qt::LeftButton);
    // These moves lie 2 and 4 pixels from the new press, below Qt's default drag distance of 10.
    // Measured from the lost press at (100, 100) they would be over 300 pixels away and would
    // scroll the map.
    Move(QPoint(402, 400), Qt::LeftButton);
    Move(QPoint(404, 400), Qt::LeftButton);
    EXPECT_EQ(Scroll(), dragged);
    Release(QPoint(404, 400), Qt::LeftButton);

    // A selection whose release was lost is cancelled, so a later click reports no box.
    map.SelectionShiftState = ssShift | ssLeft;
    WatchSelection();
    Press(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    Move(QPoint(200, 200), Qt::LeftButton, Qt::ShiftModifier);
    Move(QPoint(250, 250), Qt::NoButton);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    EXPECT_FALSE(map.SelectionBox().isVisible());
    Press(QPoint(300, 300), Qt::RightButton);
    Release(QPoint(300, 300), Qt::RightButton);
    // The single report comes from the move with the button held. Neither the cancelling move nor
    // the later right click, which matches no state here, adds one.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].finished);
}

// As the main window does it: a plain left press switches to dragging in the press event.
TEST_F(MapMouseTest, OwnersPressHandlerSeesTheModeAndMaySwitchToDragging)
{
    map.SelectionShiftState = ssShift | ssLeft;
    map.DragShiftState = ssRight;
    std::vector<TMapMouseMode> seen;
    // The control picks its mode from the shift states before it calls this handler, and a mode
    // set here takes effect for the same press. A plain left press matches neither state, so it
    // arrives as mmNone and is turned into a drag; Shift + left arrives as mmSelecting and is left
    // alone.
    map.OnMouseDown = [&](TMapControl& Sender, Qt::MouseButton, TShiftState Shift, int, int) {
        seen.push_back(Sender.MouseMode());
        if (ShiftStateMatches(Shift, ssLeft) && Sender.MouseMode() == TMapMouseMode::mmNone)
            Sender.SetMouseMode(TMapMouseMode::mmDragging);
    };
    std::vector<QPoint> moves;
    map.OnMouseMove = [&](TMapControl&, TShiftState, int X, int Y) { moves.emplace_back(X, Y); };

    Press(QPoint(100, 100), Qt::LeftButton);
    Move(QPoint(130, 100), Qt::LeftButton);
    Move(QPoint(150, 120), Qt::LeftButton);
    Release(QPoint(150, 120), Qt::LeftButton);
    // The point pressed follows the pointer once the drag began.
    EXPECT_EQ(Scroll(), QPoint(2560 - 50, 2540));
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);

    Press(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    Release(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(seen,
              (std::vector<TMapMouseMode>{TMapMouseMode::mmNone, TMapMouseMode::mmSelecting}));
    // The owner still receives moves during a drag, in view pixels.
    EXPECT_EQ(moves, (std::vector<QPoint>{{130, 100}, {150, 120}}));
}

TEST_F(MapMouseTest, ShiftLeftDrawsASelectionBoxReportedWhileMovingAndOnRelease)
{
    // Selecting wins where both states match.
    map.SelectionShiftState = ssShift | ssLeft;
    map.DragShiftState = ssShift | ssLeft;
    WatchSelection();
    const QWidget& box = map.SelectionBox();

    Press(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmSelecting);
    EXPECT_TRUE(box.isVisible());
    // The box is shown at the press with no size yet, and no report is made until the mouse moves.
    EXPECT_EQ(box.geometry(), QRect(100, 100, 0, 0));
    EXPECT_TRUE(reports.empty());

    Move(QPoint(300, 250), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(box.geometry(), QRect(100, 100, 200, 150));
    // Pulled back past its start, the box turns over.
    Move(QPoint(50, 40), Qt::LeftButton, Qt::ShiftModifier);
    // Start (100, 100) and pointer (50, 40) are sorted per axis: left 50, top 40, width 50, height
    // 60.
    EXPECT_EQ(box.geometry(), QRect(50, 40, 50, 60));
    // Shift is already up here: the selection ends with the button and does not need the modifier
    // to be held still.
    Release(QPoint(50, 40), Qt::LeftButton);

    // Two moves and one release; only the release sets the finished flag.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports[0].finished);
    EXPECT_TRUE(SameRect(reports[0].rect, GeoBox(QRect(100, 100, 200, 150))));
    EXPECT_FALSE(reports[1].finished);
    EXPECT_TRUE(reports[2].finished);
    EXPECT_TRUE(SameRect(reports[2].rect, GeoBox(QRect(50, 40, 50, 60))));
    // Latitude falls towards the south, so the top left corner has the larger value even though
    // the box was drawn upwards.
    EXPECT_GT(reports[2].rect.TopLeft.Lat, reports[2].rect.BottomRight.Lat) << "north-west first";
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(Scroll(), QPoint(2560, 2560)) << "no drag";

    // The other way round: the same rectangle.
    reports.clear();
    Press(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    Move(QPoint(50, 40), Qt::LeftButton, Qt::ShiftModifier);
    Release(QPoint(50, 40), Qt::LeftButton);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(SameRect(reports[1].rect, GeoBox(QRect(50, 40, 50, 60))));
}

TEST_F(MapMouseTest, SelectionIsClampedToTheMapAndIgnoresOtherKeys)
{
    map.SelectionShiftState = ssShift | ssLeft;
    WatchSelection();
    map.SetZoom(1); // 512 pixels: the view reaches beyond the map
    map.ScrollMapTo(0, 0);
    Press(QPoint(400, 100), Qt::LeftButton, Qt::ShiftModifier);
    Move(QPoint(600, 500), Qt::LeftButton, Qt::ShiftModifier);
    // The pointer's x of 600 is held at the map's edge, 512, so the width is 512 - 400 = 112. Its
    // y of 500 is still on the map, giving the full height of 400.
    EXPECT_EQ(map.SelectionBox().geometry(), QRect(400, 100, 112, 400));
    Release(QPoint(600, 500), Qt::LeftButton);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].rect.BottomRight.Long, 180.0);

    // Ctrl + Shift + left is another state; a Shift double click still selects.
    Press(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    Release(QPoint(100, 100), Qt::LeftButton);
    // Qt delivers the second press of a double click as this event type instead of a press, so
    // selecting has to start from it as well.
    Send(QEvent::MouseButtonDblClick, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton,
         Qt::ShiftModifier);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmSelecting);
}

TEST_F(MapMouseTest, SelectionBeginningBesideTheMapShowsAndReportsNothing)
{
    map.SelectionShiftState = ssShift | ssLeft;
    WatchSelection();
    map.SetZoom(0);
    // At zoom 0 the map is 256 pixels square, so this press lies off it on both axes. The mode is
    // entered all the same, but moving onto the map afterwards does not bring the box to life.
    Press(QPoint(400, 300), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmSelecting);
    EXPECT_FALSE(map.SelectionBox().isVisible());
    Move(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    Release(QPoint(100, 100), Qt::LeftButton);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
}

TEST_F(MapMouseTest, EscapeAndTheWheelCancelASelection)
{
    map.SelectionShiftState = ssShift | ssLeft;
    map.DragShiftState = ssRight;
    WatchSelection();
    Press(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    Move(QPoint(200, 200), Qt::LeftButton, Qt::ShiftModifier);
    Key(Qt::Key_Escape);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    EXPECT_FALSE(map.SelectionBox().isVisible());
    // The button is still down when Escape cancels, so its release arrives later and must not
    // produce a finished report.
    Release(QPoint(200, 200), Qt::LeftButton);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].finished);

    // Escape leaves a drag alone.
    Press(QPoint(100, 100), Qt::RightButton);
    Key(Qt::Key_Escape);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmDragging);
    Release(QPoint(100, 100), Qt::RightButton);

    reports.clear();
    Press(QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    // An angle delta of 120 is one wheel notch. The left button and Shift are passed as held, as
    // they are in the middle of a selection.
    QWheelEvent wheel(QPointF(100, 100), QPointF(map.viewport()->mapToGlobal(QPoint(100, 100))),
                      QPoint(), QPoint(0, 120), Qt::LeftButton, Qt::ShiftModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(map.viewport(), &wheel);
    EXPECT_EQ(map.Zoom(), 11);
    EXPECT_EQ(map.MouseMode(), TMapMouseMode::mmNone);
    EXPECT_FALSE(map.SelectionBox().isVisible());
    Release(QPoint(200, 200), Qt::LeftButton);
    // No move came before the wheel, so even an unfinished report would be wrong here.
    EXPECT_TRUE(reports.empty());
}

TEST_F(MapMouseTest, PressAndReleaseOnAMarkAreReportedForTheMarkUnderThePress)
{
    // The reference is kept so that the handlers can check they receive this very mark, not a
    // copy.
    TMapMark& mark = map.MapMarks().Add(GeoAt(QPoint(300, 200)), QString(), 0);
    std::vector<std::pair<QString, TShiftState>> events;
    map.OnMapMarkMouseDown = [&](TMapControl&, TMapMark& Mark, Qt::MouseButton Button,
                                 TShiftState Shift) {
        EXPECT_EQ(&Mark, &mark);
        EXPECT_EQ(Button, Qt::LeftButton);
        events.emplace_back(QStringLiteral("down"), Shift);
    };
    map.OnMapMarkMouseUp = [&](TMapControl&, TMapMark& Mark, Qt::MouseButton Button,
                               TShiftState Shift) {
        EXPECT_EQ(&Mark, &mark);
        EXPECT_EQ(Button, Qt::LeftButton);
        events.emplace_back(QStringLiteral("up"), Shift);
    };
    // Five pixels off the mark's point on each axis still hits it, while the press 20 pixels to
    // the right further down misses. The release is far away at (400, 400), yet it is reported for
    // the mark that was pressed.
    Press(QPoint(305, 195), Qt::LeftButton, Qt::AltModifier);
    Release(QPoint(400, 400), Qt::LeftButton, Qt::AltModifier);
    // The second state lacks ssLeft because the button is no longer held at its release.
    EXPECT_EQ(events, (std::vector<std::pair<QString, TShiftState>>{{"down", ssAlt | ssLeft},
                                                                    {"up", TShiftState(ssAlt)}}));

    // Beside the mark nothing is reported; a drag ends without the release report.
    events.clear();
    Press(QPoint(320, 200), Qt::LeftButton);
    Release(QPoint(320, 200), Qt::LeftButton);
    EXPECT_TRUE(events.empty());
    // Now the press on the mark also starts a drag. The mark's press is still reported, but the
    // release belongs to the drag, even though the mouse never moved.
    map.DragShiftState = ssLeft;
    Press(QPoint(300, 200), Qt::LeftButton);
    Release(QPoint(300, 200), Qt::LeftButton);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, QStringLiteral("down"));
}

} // namespace
