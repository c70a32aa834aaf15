#pragma once
// "Länder nachtragen": the empty CQ zone, ITU zone and DXCC columns of the log's rows filled
// from what the program knows of each callsign. A column that holds a value keeps it, whatever
// the country file says.

#include "logbook/CallInfo.h"
#include "logbook/LogRow.h"

#include <QString>

#include <vector>

namespace quendra::logbook {

struct TCountryFillPlan
{
    std::vector<TLogRow> Rows; // the whole log in its order, the empty columns filled
    int Filled = 0;            // rows that get at least one value
    int Unknown = 0;           // rows with an empty column whose callsign has no entity
    int Complete = 0;          // rows that hold all three already
};

// Whether one of CQZ, ITUZ and DXCC of row is empty (or blank).
bool HasEmptyCountryField(const TLogRow& row);
// Fills the empty ones of CQZ, ITUZ and DXCC of row from info; true when one was filled.
bool FillCountryFields(TLogRow& row, const TCallInfo& info);

// Asks source once for each row with an empty column; the log itself is not touched.
TCountryFillPlan PlanCountryFill(const std::vector<TLogRow>& rows, const TCallInfoSource& source);

// What the plan would do, as the summary above the question.
QString CountryFillSummary(const TCountryFillPlan& plan);

} // namespace quendra::logbook
