#pragma once
// The log as a complete ADIF 3.1 file for other loggers and confirmation services: every
// column under its ADIF name, the band as ADIF names it, a mode that is an ADIF submode filed
// under its mode, and every further field the QSO brought along (AdifFields.h).
//
// Tagged text form (.adi): strict ADIF 3.1, ASCII only. A text beyond ASCII is written in an
// ASCII form (umlauts as ae, oe, ue, ss; accents dropped, "Łukasz" as "Lukasz"; other
// characters as "?"), _INTL fields are left out (ADIF allows them only in the XML form), a
// user-defined field is declared in the header (USERDEFn). Lengths in bytes, one record per
// line, CR LF; empty values are left out, as ADIF reads an absent field as empty.
// XML form (.adx): the same fields, the ASCII form in the plain field and the exact text in its
// _INTL field; application and user-defined fields keep their exact text (type I where it is
// beyond ASCII).

#include "logbook/LogRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <stdexcept>
#include <vector>

namespace quendra::logbook {

class TDateTimeReader;

// A row whose date or time does not convert; nothing was written.
class EAdifRowError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The header: a line of text, ADIF_VER 3.1.4, PROGRAMID, PROGRAMVERSION, CREATED_TIMESTAMP
// (createdUtc), a USERDEFn line for each user-defined field name, <EOH>.
QByteArray AdifFullHeader(const QDateTime& createdUtc, const QStringList& userFields = {});
// The user-defined field names of rows (neither ADIF's own nor application fields), in the
// order they first appear.
QStringList UserDefinedFields(const std::vector<TLogRow>& rows);
// One record line with its CR LF. Date and times are read with reader (the user's regional
// settings); throws EConvertError when one does not convert.
QByteArray AdifFullRecord(const TLogRow& row, const TDateTimeReader& reader);

// The XML form of the whole log.
QByteArray AdifXmlExport(const std::vector<TLogRow>& rows, const QDateTime& createdUtc,
                         const TDateTimeReader& reader);

// Writes the whole log to fileName in one atomic write, in the XML form when the name ends in
// ".adx", else in the tagged text form. A row that does not convert throws
// EAdifRowError naming it, and nothing is written; a failed write throws EAdifFileError and
// leaves an existing file as it was.
void ExportAdifFull(const QString& fileName, const std::vector<TLogRow>& rows,
                    const QDateTime& createdUtc = QDateTime::currentDateTimeUtc());

// A file name typed without an extension gets ".adi".
QString WithAdiExtension(const QString& fileName);

} // namespace quendra::logbook
