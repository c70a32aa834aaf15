#pragma once
// A QSO WSJT-X logged, as a row of this program's log: taken as the ADIF import takes a
// record (the log's date and time texts, its band names, SUBMODE before MODE), so that the
// log's duplicate rule holds here too: the same callsign, band and mode starting at most two
// minutes from a QSO the log has is that QSO, and is not added again.

#include "logbook/CallInfo.h"
#include "logbook/LogRow.h"
#include "wsjtx/WsjtxQso.h"

#include <optional>
#include <vector>

namespace quendra::wsjtx {

struct TLogEntry
{
    std::optional<logbook::TLogRow> Row; // empty: nothing to add
    bool Duplicate = false;              // the log has it already
    QString Refused;                     // why it is no QSO the log can take
};

// Countries fills the row's CQ zone, ITU zone and DXCC number where WSJT-X sent none.
TLogEntry PlanLogEntry(const TWsjtxQso& Qso, const std::vector<logbook::TLogRow>& Log,
                       const logbook::TCallInfoSource& Countries = {});

// The line over the map once it is in the log: "QSO mit JA1XYZ aus WSJT-X eingetragen".
QString LoggedNotice(const TWsjtxQso& Qso);
// The sending program's name for the user: "JTDX" for JTDX's ids, "WSJT-X" otherwise.
QString ProgramName(const QString& SenderId);

} // namespace quendra::wsjtx
