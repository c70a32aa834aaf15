#pragma once
// A QSO's ADIF fields beyond what the log's columns say, and the complete field list the export
// writes for a row.
//
// The fields a QSO brought along (from an import, from WSJT-X, from the entry) that no column
// holds live in the row's column "Adif" as tagged text, "<MY_GRIDSQUARE:6>JO31AA<APP_X_Y:2>ab",
// lengths counted in characters of the text held in memory. Beside those it keeps "originals":
// a field a column gives back in another form than the QSO came with (TIME_ON "1430" where the
// column holds 14:30:00, BAND "20M", an ASCII NAME beside NAME_INTL) is kept as it came, and a
// field a column would add that the QSO never had is kept empty, meaning "left out". Changing a
// column drops the originals of the fields that column stands for: the user's text wins.

#include "logbook/AdifReader.h"
#include "logbook/LogRow.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace quendra::logbook {

class TDateTimeReader;

// Tagged text from fields and back. Empty values are kept.
QString JoinAdifFields(const std::vector<TAdifField>& fields);
// Reads what JoinAdifFields wrote; text that is no such list gives the fields before it.
std::vector<TAdifField> SplitAdifFields(QStringView text);

// A further field of row (its column "Adif"); empty when absent.
QString FurtherField(const TLogRow& row, QStringView name);
// Sets a further field of row, replacing one of that name; an empty value removes it.
void SetFurtherField(TLogRow& row, const QString& name, const QString& value);

// Whether name (upper case) is a QSO field ADIF 3.1 defines.
bool IsAdifFieldName(QStringView name);
// An application-defined field, APP_<PROGRAM>_<FIELD>.
bool IsApplicationField(QStringView name);
// Whether ADIF has an _INTL form of name ("NAME" -> true), and the plain form of an _INTL name
// ("NAME_INTL" -> "NAME", else empty).
bool HasIntlForm(QStringView name);
QString PlainOfIntl(QStringView name);
// Fields whose value may hold line breaks (ADDRESS, NOTES, QSLMSG and their _INTL forms).
bool IsMultilineField(QStringView name);

// The ADIF names a column is exported under; changing the column drops their originals.
QStringList AdifNamesOfColumn(TLogField field);
// Drops the originals kept for field's ADIF names from row's further fields.
void DropOriginalsOf(TLogRow& row, TLogField field);

// The fields the columns give, in the export's order: date and times as ADIF writes them, the
// band in ADIF's naming, a submode under its mode, text with an _INTL form as its ASCII form
// plus the exact text in the _INTL field when it is not plain ASCII. Throws EConvertError for a
// date or time that does not convert (the date and the start are required, then in that order).
std::vector<TAdifField> ColumnFields(const TLogRow& row, const TDateTimeReader& reader);
// Everything the complete export writes for row: ColumnFields with the kept originals in
// place of their column forms (an empty original leaves the field out), then the further
// fields in the order they came. Values are exact; the writers make them strict ADIF.
std::vector<TAdifField> QsoFields(const TLogRow& row, const TDateTimeReader& reader);

// Keeps in row's column "Adif" what of a QSO's original fields its columns do not give back
// unchanged (see above); row's columns must be filled already. A row whose date or time does
// not convert keeps every original field.
void KeepOriginalFields(TLogRow& row, const std::vector<TAdifField>& original,
                        const TDateTimeReader& reader);

} // namespace quendra::logbook
