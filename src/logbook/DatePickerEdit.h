#pragma once
// A date edit that may also hold no date: it then shows nothing and its stored text is empty.
// Delete or Backspace over the whole text clears the date; a click, a digit or a step key
// brings back today's date to edit from.

#include <QDateEdit>

namespace quendra::logbook {

class TDatePickerEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit TDatePickerEdit(const QDate& date, QWidget* parent = nullptr);

    bool HasDate() const { return date() != minimumDate(); }
    void ClearDate() { setDate(minimumDate()); }
    // The text as shown: the date in the edit's format, or empty without a date.
    QString StoredText() const { return HasDate() ? text() : QString(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace quendra::logbook
