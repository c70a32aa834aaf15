#pragma once
// One QSO of the log: 18 text fields in the order of the log file's columns.

#include <QString>

#include <array>

namespace quendra::logbook {

enum class TLogField : int {
    CallSign,
    QSODate,
    TimeOn,
    TimeOff,
    Band,
    Freq,
    Mode,
    RSTSent,
    RSTRcvd,
    Name,
    QTH,
    CQZ,
    ITUZ,
    DXCC,
    GridLocator,
    Comment,
    QSLSent,
    QSLRcvd,
};

inline constexpr int kLogFieldCount = 18;
// Longest text a field holds; longer input is cut when it is set.
inline constexpr int kLogFieldSize = 80;

using TLogRow = std::array<QString, kLogFieldCount>;

// The column name in the file's header line, e.g. "CallSign".
QString LogFieldName(TLogField field);

inline const QString& FieldOf(const TLogRow& row, TLogField field)
{
    return row[static_cast<int>(field)];
}

} // namespace quendra::logbook
