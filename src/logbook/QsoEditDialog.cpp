/*
 * Shows one logbook row as a form of line edits and gives back a changed copy. The constructor
 * builds an edit for each entry of kLogColumns except the Adif column and files it in FEdits under
 * its field number. Edit() must come first: it remembers the row and its table position and fills
 * the edits, and EditedRow() later lays their texts over the remembered row. The dialog writes
 * nothing to the log itself; saving is left to whoever listens for accepted.
 */
#include "logbook/QsoEditDialog.h"

#include "logbook/AdifFields.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quendra::logbook {

namespace {

// The captions of the logbook's entry: the grid's own are those of the log file's columns.
QString Caption(TLogField field)
{
    switch (field) {
    case TLogField::CallSign: return QStringLiteral("Rufzeichen");
    case TLogField::QSODate: return QStringLiteral("Datum");
    case TLogField::TimeOn: return QStringLiteral("Startzeit");
    case TLogField::TimeOff: return QStringLiteral("Endzeit");
    case TLogField::Band: return QStringLiteral("Band");
    case TLogField::Freq: return QStringLiteral("Frequenz (MHz)");
    case TLogField::Mode: return QStringLiteral("Mode");
    case TLogField::RSTSent: return QStringLiteral("RST Gesendet");
    case TLogField::RSTRcvd: return QStringLiteral("RST Empfang");
    case TLogField::Name: return QStringLiteral("Name");
    case TLogField::QTH: return QStringLiteral("QTH");
    case TLogField::CQZ: return QStringLiteral("CQ-Zone");
    case TLogField::ITUZ: return QStringLiteral("ITU-Zone");
    case TLogField::DXCC: return QStringLiteral("DXCC");
    case TLogField::GridLocator: return QStringLiteral("Locator");
    case TLogField::Comment: return QStringLiteral("Kommentar");
    case TLogField::QSLSent: return QStringLiteral("QSL gesendet");
    case TLogField::QSLRcvd: return QStringLiteral("QSL empfangen");
    case TLogField::DOK: return QStringLiteral("DOK");
    case TLogField::TxPwr: return QStringLiteral("Leistung (W)");
    // Any other field, the Adif column among them, has no caption.
    default: break;
    }
    return QString();
}

} // namespace

TQsoEditDialog::TQsoEditDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QsoEditDialog"));
    setWindowTitle(QStringLiteral("QSO bearbeiten"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Counts the edits placed, not the columns passed, so the skipped Adif column leaves no gap in
    // the grid.
    int shown = 0;
    for (const TLogColumn& column : kLogColumns) {
        if (column.Field == TLogField::Adif)
            continue;
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit_") + QLatin1StringView(column.CsvName));
        auto* label = new QLabel(Caption(column.Field), this);
        label->setBuddy(edit);
        // Two columns of label and edit.
        grid->addWidget(label, shown / 2, (shown % 2) * 2);
        // With shown = 3 the label goes to row 1, column 2 and the edit to row 1, column 3.
        grid->addWidget(edit, shown / 2, (shown % 2) * 2 + 1);
        // Slots without an edit stay null, which is why Edit() and EditedRow() test each one.
        FEdits[static_cast<std::size_t>(column.Field)] = edit;
        ++shown;
    }
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QStringLiteral("Weitere ADIF-Felder des QSOs:"), this));
    FFurther = new QPlainTextEdit(this);
    FFurther->setObjectName(QStringLiteral("FurtherFields"));
    FFurther->setReadOnly(true);
    FFurther->setMaximumHeight(100);
    layout->addWidget(FFurther);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TQsoEditDialog::Edit(int tableRow, const TLogRow& row)
{
    FTableRow = tableRow;
    // The whole row is kept, since EditedRow() needs the columns that have no edit.
    FRow = row;
    for (int i = 0; i < kLogFieldCount; ++i)
        if (FEdits[static_cast<std::size_t>(i)])
        {
            FEdits[static_cast<std::size_t>(i)]->setText(row[i]);
            // From its start: a long comment would show its end.
            FEdits[static_cast<std::size_t>(i)]->setCursorPosition(0);
        }
    QStringList further;
    // The Adif column packs several fields into one text; each one with a value gets a line of its
    // own.
    for (const TAdifField& field : SplitAdifFields(FieldOf(row, TLogField::Adif)))
        if (!field.Value.isEmpty())
            further << field.Name + QStringLiteral(": ") + field.Value;
    FFurther->setPlainText(further.join(u'\n'));
}

// Can be called after the dialog has closed, since the edits keep their texts until the next
// Edit().
TLogRow TQsoEditDialog::EditedRow() const
{
    TLogRow row = FRow;
    for (int i = 0; i < kLogFieldCount; ++i)
        if (FEdits[static_cast<std::size_t>(i)])
            row[i] = FEdits[static_cast<std::size_t>(i)]->text();
    return row;
}

} // namespace quendra::logbook
