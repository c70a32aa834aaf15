#pragma once
// "QSO bearbeiten": every column of one QSO in an edit of its own, the further ADIF fields it
// carries listed below. OK hands back the changed row; the window writes it at once.

#include "logbook/LogRow.h"

#include <QDialog>

#include <array>

class QLineEdit;
class QPlainTextEdit;

namespace quendra::logbook {

class TQsoEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TQsoEditDialog(QWidget* parent = nullptr);
    // Shows row (the table's row number tableRow) for editing.
    void Edit(int tableRow, const TLogRow& row);
    int TableRow() const { return FTableRow; }
    // The row with the edits' texts; the further fields as they were.
    TLogRow EditedRow() const;

private:
    int FTableRow = -1;
    TLogRow FRow;
    std::array<QLineEdit*, kLogFieldCount> FEdits{};
    QPlainTextEdit* FFurther = nullptr;
};

} // namespace quendra::logbook
