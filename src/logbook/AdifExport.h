#pragma once
// The log as an ADIF file (tagged text form): UTF-8 with byte order mark, CR LF after every
// line, a four-line header, then one record line per QSO.

#include "logbook/LogRow.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <stdexcept>
#include <vector>

namespace quendra::logbook {

// A file the export cannot delete, create or write; the message is meant for the user.
class EAdifFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString FormatQsoDate(const QDate& value); // "yyyymmdd"
QString FormatQsoTime(const QTime& value); // "hhnnss", hours 00 to 23

// BOM and the header lines, each ended by CR LF.
QByteArray AdifHeader();
// One record line without its line end: the columns with an ADIF tag, in column order, as
// they stand in row (date and times already in ADIF form). Each length counts characters, not
// bytes.
QString AdifRecord(const TLogRow& row);

// Appends AdifRecord(row) to fileName, creating the file with its header when it is absent.
// Throws EAdifFileError.
void AppendAdifRecord(const QString& fileName, const TLogRow& row);

// A file name typed without an extension gets ".adif".
QString WithAdifExtension(const QString& fileName);

// Replaces fileName by the export of rows, in order: the file is written (atomically, once)
// when at least one row converted, and an existing file is deleted otherwise; a failed write
// leaves the existing file as it was. Dates and times are
// read back with the user's regional settings; the first row whose date or time does not
// convert ends the export with EConvertError, the rows before it written. position ends on the
// last row looked at (the failing one, or the last row). Throws EAdifFileError.
void ExportAdif(const QString& fileName, const std::vector<TLogRow>& rows, int& position);

} // namespace quendra::logbook
