#pragma once
// The text form of the log file: records of fields separated by ";", lines ended by CR LF,
// Windows-1252 bytes. A field holding ";", a quote or a line break is written in double quotes
// with inner quotes doubled; every other field is written as it is, so files with plain unquoted
// values read back unchanged.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

namespace quendra::logbook {

// A record that cannot be read; Line() is the 1-based line where the record starts.
class ECsvFormatError : public std::runtime_error
{
public:
    ECsvFormatError(const std::string& what, int line) : std::runtime_error(what), FLine(line) {}
    int Line() const { return FLine; }

private:
    int FLine;
};

// Splits Windows-1252 bytes into records. Lines may end in CR LF or LF; empty lines are no
// records. Throws ECsvFormatError for a quoted field that never ends or has text after its
// closing quote.
std::vector<QStringList> ReadCsv(const QByteArray& bytes);
// The same, each record handed to take as it is read (a large file is not held twice).
void ReadCsv(const QByteArray& bytes, const std::function<void(QStringList&&)>& take);

// Appends one record and its CR LF to out. Characters Windows-1252 lacks become "?".
void AppendCsvRecord(QByteArray& out, const QStringList& fields);
// The same as text, for many records converted to bytes (ToAnsi) in one go.
void AppendCsvRecord(QString& out, const QString* fields, qsizetype count);

} // namespace quendra::logbook
