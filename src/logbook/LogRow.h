#pragma once
// One QSO of the log: text fields in the order of the log file's columns, and the one table that
// says, per column, how the file, the grid and the ADIF export name it. A new column is a new
// field at the end of TLogField and a new line at the end of kLogColumns.
//
// The first eighteen columns are the log file's classic ones, which other programs read; DOK
// and TxPwr follow, and last "Adif": every further ADIF field of the QSO (see AdifFields.h). In
// the file, a text the classic columns cannot hold (beyond Windows-1252, longer than
// kLogFieldSize) stands there as far as it can and exactly in "Adif" (see LogTable.cpp).

#include <QString>

#include <array>
#include <cstddef>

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
    DOK,
    TxPwr,
    Adif,
};

struct TLogColumn
{
    TLogField Field;
    const char* CsvName; // in the file's header line
    const char* Caption; // above the grid's column
    int Width;           // of the grid's column, in pixels
    const char* AdifTag; // in an exported record; nullptr: not exported
};

// In file order; the ADIF export writes the tagged columns in this order too.
inline constexpr TLogColumn kLogColumns[] = {
    {TLogField::CallSign, "CallSign", "Callsign", 70, "CALL"},
    {TLogField::QSODate, "QSODate", "QSO-Date", 100, "QSO_DATE"},
    {TLogField::TimeOn, "TimeOn", "Time On", 80, "TIME_ON"},
    {TLogField::TimeOff, "TimeOff", "Time Off", 80, "TIME_OFF"},
    {TLogField::Band, "Band", "Band", 60, nullptr},
    {TLogField::Freq, "Freq", "Frequency", 100, "FREQ"},
    {TLogField::Mode, "Mode", "Mode", 80, "MODE"},
    {TLogField::RSTSent, "RSTSent", "RST Sent", 80, "RST_SENT"},
    {TLogField::RSTRcvd, "RSTRcvd", "RST Rcvd", 80, "RST_RCVD"},
    {TLogField::Name, "Name", "Name", 100, nullptr},
    {TLogField::QTH, "QTH", "QTH", 100, nullptr},
    {TLogField::CQZ, "CQZ", "CQZ", 100, nullptr},
    {TLogField::ITUZ, "ITUZ", "ITUZ", 100, nullptr},
    {TLogField::DXCC, "DXCC", "DXCC", 100, nullptr},
    {TLogField::GridLocator, "GridLocator", "Grid Locator", 100, nullptr},
    {TLogField::Comment, "Comment", "Comment", 500, nullptr},
    {TLogField::QSLSent, "QSLSent", "QSL Sent", 80, nullptr},
    {TLogField::QSLRcvd, "QSLRcvd", "QSL Rcvd", 80, nullptr},
    {TLogField::DOK, "DOK", "DOK", 60, nullptr},
    {TLogField::TxPwr, "TxPwr", "Power", 60, nullptr},
    {TLogField::Adif, "Adif", "Weitere Felder", 300, nullptr},
};

// The columns of the log file as it was before DOK, TxPwr and Adif were added.
inline constexpr int kClassicFieldCount = 18;

inline constexpr int kLogFieldCount = static_cast<int>(std::size(kLogColumns));

// A column's line is found by its field's number.
consteval bool LogColumnsInFieldOrder()
{
    for (int i = 0; i < kLogFieldCount; ++i)
        if (static_cast<int>(kLogColumns[i].Field) != i)
            return false;
    return static_cast<int>(TLogField::Adif) == kLogFieldCount - 1;
}
static_assert(LogColumnsInFieldOrder(), "kLogColumns must list every field once, in field order");

// Longest text a classic column of the file shows; the whole text is kept all the same.
inline constexpr int kLogFieldSize = 80;

using TLogRow = std::array<QString, kLogFieldCount>;

inline constexpr const TLogColumn& LogColumn(TLogField field)
{
    return kLogColumns[static_cast<int>(field)];
}

inline const QString& FieldOf(const TLogRow& row, TLogField field)
{
    return row[static_cast<int>(field)];
}

} // namespace quendra::logbook
