// The map control's mouse: the modes none, dragging (the map follows the mouse) and selecting
// (a box drawn on the map, reported as a geographic rectangle), and presses on marks.
#include "osm/MapControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace quendra::osm {

namespace {

// A dashed outline in black over white, visible on any map; the mouse passes through it.
class TSelectionBox : public QWidget
{
public:
    explicit TSelectionBox(QWidget* Parent) : QWidget(Parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (width() < 1 || height() < 1)
            return;
        QPainter canvas(this);
        const QRect outline = rect().adjusted(0, 0, -1, -1);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        canvas.drawRect(outline);
        canvas.setPen(QPen(Qt::black, 1, Qt::DashDotLine));
        canvas.drawRect(outline);
    }
};

std::int32_t ClampToMap(std::int32_t Value, std::uint32_t Size)
{
    return std::int32_t(std::clamp<std::int64_t>(Value, 0, Size));
}

} // namespace

TShiftState ShiftStateOf(Qt::KeyboardModifiers Keys, Qt::MouseButtons Buttons, bool DoubleClick)
{
    TShiftState state;
    state.setFlag(TShiftStateFlag::ssShift, Keys.testFlag(Qt::ShiftModifier));
    state.setFlag(TShiftStateFlag::ssAlt, Keys.testFlag(Qt::AltModifier));
    state.setFlag(TShiftStateFlag::ssCtrl, Keys.testFlag(Qt::ControlModifier));
    state.setFlag(TShiftStateFlag::ssLeft, Buttons.testFlag(Qt::LeftButton));
    state.setFlag(TShiftStateFlag::ssRight, Buttons.testFlag(Qt::RightButton));
    state.setFlag(TShiftStateFlag::ssMiddle, Buttons.testFlag(Qt::MiddleButton));
    state.setFlag(TShiftStateFlag::ssDouble, DoubleClick);
    return state;
}

bool ShiftStateMatches(TShiftState A, TShiftState B)
{
    const TShiftState compared = TShiftStateFlag::ssShift | TShiftStateFlag::ssAlt |
                                 TShiftStateFlag::ssCtrl | TShiftStateFlag::ssLeft |
                                 TShiftStateFlag::ssRight | TShiftStateFlag::ssMiddle;
    return (A & compared) == (B & compared);
}

void TMapControl::CreateSelectionBox()
{
    FSelectionBox = new TSelectionBox(viewport());
}

void TMapControl::SetMouseMode(TMapMouseMode Value)
{
    if (Value == FMouseMode)
        return;
    switch (FMouseMode) {
    case TMapMouseMode::mmNone:
        break;
    case TMapMouseMode::mmDragging:
        FDragPos = QPoint(0, 0);
        if (FDragState == TDragState::dsActive)
            viewport()->unsetCursor();
        FDragState = TDragState::dsNone;
        break;
    case TMapMouseMode::mmSelecting:
        FSelectionBox->hide();
        FSelectionBoxBindPoint = QPoint(0, 0);
        FSelectionBox->setGeometry(0, 0, 0, 0);
        viewport()->update();
        break;
    }
    FMouseMode = Value;
    switch (Value) {
    case TMapMouseMode::mmNone:
        FMouseDownPos = QPoint(-1, -1);
        break;
    case TMapMouseMode::mmDragging:
        // The drag starts where the button went down; without a press, at the first move.
        FDragState = TDragState::dsPending;
        FDragStartPos = FMouseDownPos;
        break;
    case TMapMouseMode::mmSelecting: {
        const QPoint m = ViewToMap(FMouseDownPos);
        const auto size = std::int64_t(MapSize(ZoomLevel()));
        if (m.x() >= 0 && m.x() < size && m.y() >= 0 && m.y() < size) {
            FSelectionBoxBindPoint = FMouseDownPos;
            FSelectionBox->setGeometry(QRect(FMouseDownPos, QSize(0, 0)));
            FSelectionBox->show();
        }
        break;
    }
    }
}

TRect TMapControl::SelectionMapRect() const
{
    const QRect box = FSelectionBox->geometry();
    const QPoint topLeft = InnerToMap(box.topLeft());
    return TRect{topLeft.x(), topLeft.y(), topLeft.x() + box.width(), topLeft.y() + box.height()};
}

void TMapControl::MousePress(QMouseEvent* Event, bool DoubleClick)
{
    setFocus(Qt::MouseFocusReason);
    const TShiftState shift = ShiftStateOf(Event->modifiers(), Event->buttons(), DoubleClick);
    FMouseDownPos = Event->position().toPoint();
    if (OnMapMarkMouseDown)
        if (TMapMark* mark = MapMarkAtPos(ViewToMap(FMouseDownPos)))
            OnMapMarkMouseDown(*this, *mark, Event->button(), shift);
    if (ShiftStateMatches(shift, SelectionShiftState))
        SetMouseMode(TMapMouseMode::mmSelecting);
    else if (ShiftStateMatches(shift, DragShiftState))
        SetMouseMode(TMapMouseMode::mmDragging);
    Event->accept();
    if (OnMouseDown)
        OnMouseDown(*this, Event->button(), shift, FMouseDownPos.x(), FMouseDownPos.y());
}

void TMapControl::mousePressEvent(QMouseEvent* Event)
{
    MousePress(Event, false);
}

void TMapControl::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // The second press of a double click.
    MousePress(Event, true);
}

void TMapControl::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint pos = Event->position().toPoint();
    const TShiftState shift = ShiftStateOf(Event->modifiers(), Event->buttons());

    if (FMouseMode == TMapMouseMode::mmSelecting && Event->buttons() == Qt::NoButton) {
        // The release went elsewhere: the selection is cancelled, as by Escape, so a later
        // click does not report a box begun long before.
        SetMouseMode(TMapMouseMode::mmNone);
    } else if (FMouseMode == TMapMouseMode::mmSelecting && !FSelectionBox->isHidden()) {
        const std::uint32_t size = MapSize(ZoomLevel());
        const QPoint m = ViewToMap(pos);
        const QPoint q = MapToInner(QPoint(ClampToMap(m.x(), size), ClampToMap(m.y(), size)));
        const QPoint b = FSelectionBoxBindPoint;
        FSelectionBox->setGeometry(std::min(b.x(), q.x()), std::min(b.y(), q.y()),
                                   std::abs(q.x() - b.x()), std::abs(q.y() - b.y()));
        viewport()->update();
        if (OnSelectionBox)
            OnSelectionBox(*this, MapToGeoCoords(SelectionMapRect()), false);
    } else if (FMouseMode == TMapMouseMode::mmDragging) {
        if (Event->buttons() == Qt::NoButton &&
            (FDragState == TDragState::dsActive || FDragStartPos != QPoint(-1, -1))) {
            // The release of the press went elsewhere (a menu or another window took the
            // mouse): the drag is over, the map must not follow a hovering mouse. A drag set
            // without a press still waits for a button.
            SetMouseMode(TMapMouseMode::mmNone);
        } else if (FDragState == TDragState::dsPending && Event->buttons() != Qt::NoButton) {
            if (FDragStartPos.x() < 0 && FDragStartPos.y() < 0)
                FDragStartPos = pos;
            const QPoint way = pos - FDragStartPos;
            const int distance = QApplication::startDragDistance();
            if (way.manhattanLength() >= distance) {
                FDragState = TDragState::dsActive;
                viewport()->setCursor(Qt::SizeAllCursor);
                // Once the drag begins the map catches up the distance it waited for: the
                // point pressed sits under the pointer from the first step on, not the
                // threshold's few pixels behind it for the rest of the drag.
                ScrollMapBy(FDragStartPos.x() - pos.x(), FDragStartPos.y() - pos.y());
                FDragPos = pos;
            }
        } else if (FDragState == TDragState::dsActive) {
            // The map sticks to the mouse.
            ScrollMapBy(FDragPos.x() - pos.x(), FDragPos.y() - pos.y());
            FDragPos = pos;
        }
    }

    Event->accept();
    if (OnMouseMove)
        OnMouseMove(*this, shift, pos.x(), pos.y());
}

void TMapControl::mouseReleaseEvent(QMouseEvent* Event)
{
    const TShiftState shift = ShiftStateOf(Event->modifiers(), Event->buttons());
    if (FMouseMode == TMapMouseMode::mmNone && OnMapMarkMouseUp)
        if (TMapMark* mark = MapMarkAtPos(ViewToMap(FMouseDownPos)))
            OnMapMarkMouseUp(*this, *mark, Event->button(), shift);
    if (FMouseMode == TMapMouseMode::mmSelecting && !FSelectionBox->isHidden() && OnSelectionBox)
        OnSelectionBox(*this, MapToGeoCoords(SelectionMapRect()), true);
    // A released button also ends a drag, started or not.
    SetMouseMode(TMapMouseMode::mmNone);
    Event->accept();
    const QPoint pos = Event->position().toPoint();
    if (OnMouseUp)
        OnMouseUp(*this, Event->button(), shift, pos.x(), pos.y());
}

void TMapControl::keyPressEvent(QKeyEvent* Event)
{
    if (FMouseMode == TMapMouseMode::mmSelecting && Event->key() == Qt::Key_Escape) {
        SetMouseMode(TMapMouseMode::mmNone);
        Event->accept();
        return;
    }
    // Keys never move the map (the base would scroll on arrows and page keys).
    Event->ignore();
}

} // namespace quendra::osm
