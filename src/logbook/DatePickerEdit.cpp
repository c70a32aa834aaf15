#include "logbook/DatePickerEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace quendra::logbook {

namespace {
// Far below any QSO date: the edit's minimum stands for "no date".
const QDate kNoDate(100, 1, 1);
} // namespace

TDatePickerEdit::TDatePickerEdit(const QDate& date, QWidget* parent) : QDateEdit(date, parent)
{
    setMinimumDate(kNoDate);
    // A blank special text: the minimum shows as an empty edit.
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
}

void TDatePickerEdit::keyPressEvent(QKeyEvent* event)
{
    const bool erase = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (erase && (!HasDate() || lineEdit()->selectedText() == lineEdit()->text())) {
        ClearDate();
        event->accept();
        return;
    }
    // Typing or stepping starts from today rather than from the stand-in for "no date".
    const bool steps = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                       event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (!HasDate() && (steps || (!event->text().isEmpty() && event->text().at(0).isDigit())))
        setDate(QDate::currentDate());
    QDateEdit::keyPressEvent(event);
}

void TDatePickerEdit::mousePressEvent(QMouseEvent* event)
{
    // The calendar opens on the edit's date; without one, today is the useful start.
    if (!HasDate())
        setDate(QDate::currentDate());
    QDateEdit::mousePressEvent(event);
}

} // namespace quendra::logbook
