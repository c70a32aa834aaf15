/*
 * Turns one received QSO into a log row by running it through the ADIF import's planner as a
 * single record, and words the notice shown for it.
 */
#include "wsjtx/WsjtxLog.h"

#include "logbook/AdifImport.h"

namespace quendra::wsjtx {

TLogEntry PlanLogEntry(const TWsjtxQso& Qso, const std::vector<logbook::TLogRow>& Log,
                       const logbook::TCallInfoSource& Countries)
{
    logbook::TAdifData data;
    data.Records.push_back({Qso.Fields});
    TLogEntry entry;
    const std::optional<logbook::TAdifImportPlan> plan = logbook::PlanAdifImport(data, Log, {}, Countries);
    if (!plan)
        return entry;
    // One record went in, so the first row or refusal is this QSO's; without a plan the entry
    // stays empty.
    if (!plan->Rows.empty())
        entry.Row = plan->Rows.front();
    entry.Duplicate = plan->Duplicates > 0;
    if (!plan->Refused.empty())
        entry.Refused = plan->Refused.front().Reason;
    return entry;
}

QString ProgramName(const QString& SenderId)
{
    return SenderId.startsWith(QLatin1StringView("JTDX"), Qt::CaseInsensitive)
               ? QStringLiteral("JTDX")
               : QStringLiteral("WSJT-X");
}

QString LoggedNotice(const TWsjtxQso& Qso)
{
    // Both texts go in with one call, so a "%2" within the callsign would not be replaced.
    return QStringLiteral("QSO mit %1 aus %2 eingetragen")
        .arg(Qso.Field(QStringLiteral("CALL")), ProgramName(Qso.Sender));
}

} // namespace quendra::wsjtx
