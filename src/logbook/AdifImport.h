#pragma once
// Taking the QSOs of an ADIF file into the log: each record becomes a row in the log's own
// forms (its date and time texts, its band names), records that are no QSO are refused with
// their reason, QSOs the log already holds are left out, and what has no column is counted.
// Nothing here touches the log; the caller shows the summary and appends the rows.
//
// Rules:
// - CALL, QSO_DATE (YYYYMMDD) and TIME_ON (HHMM or HHMMSS) are required; TIME_OFF is optional
//   and, when absent, the start time stands for the end (the log's export needs one).
// - Band: BAND in the log's naming ("20m" -> "20 M"); without BAND the band table's name for
//   FREQ (comma or point), as the LOG button finds it.
// - Mode: SUBMODE when given (USB, FT4, PSK31), else MODE; the export files a submode back
//   under its mode, so the text reads back unchanged.
// - NAME, QTH, COMMENT: their _INTL forms win where a file carries both.
// - A duplicate is a QSO of the log with the same callsign (any case), the same band and the
//   same mode (a submode matching its own mode, SSB and USB), starting at most two minutes
//   apart. Only the log as it was before the import counts: a file's own repeated records are
//   taken as they stand.
// - Every field of the record stays with its row: fields without a column, and fields a column
//   gives back in another form, in the row's column "Adif" (AdifFields.h). Values are kept
//   whole, whatever their length.
// - CQZ, ITUZ and DXCC that a record lacks are filled from what countries says of its callsign;
//   values the record carries stay as they are.

#include "logbook/AdifReader.h"
#include "logbook/CallInfo.h"
#include "logbook/LogRow.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace quendra::logbook {

struct TAdifRefusal
{
    int Record = 0; // 1-based, in file order
    QString Reason;
};

struct TAdifImportPlan
{
    int Read = 0;              // records in the file
    std::vector<TLogRow> Rows; // to be added, in file order
    int Duplicates = 0;        // left out: already in the log
    std::vector<TAdifRefusal> Refused;
    std::map<QString, int> FieldsWithoutColumn; // by ADIF name: how many records carry it
    int CountriesFilled = 0;                    // rows given a missing CQZ, ITUZ or DXCC
    TAdifText Text = TAdifText::Ascii;
    std::vector<TAdifBrokenField> Broken; // fields refused for a length past the next tag
    int Cleaned = 0;                      // values whose control characters were removed
};

// Maps data against the log's rows as they stand (read with the user's regional settings).
// progress may stop it (nullopt); countries may be empty.
std::optional<TAdifImportPlan> PlanAdifImport(const TAdifData& data,
                                              const std::vector<TLogRow>& log,
                                              const TAdifProgress& progress = {},
                                              const TCallInfoSource& countries = {});

// The country part of PlanAdifImport on its own: fills the missing CQZ, ITUZ and DXCC of
// plan's rows from countries and counts them. For a plan made on another thread with no
// countries, since countries answers on the window's thread only.
void FillImportCountries(TAdifImportPlan& plan, const TCallInfoSource& countries);

// One QSO given as ADIF fields (WSJT-X's logged ADIF, a program's own record) as a row of the
// log: its columns as the import maps them, every field kept with it as it came. nullopt when
// the fields are no QSO (no CALL, QSO_DATE or TIME_ON), with the German reason in refusal.
std::optional<TLogRow> AdifQsoRow(const TAdifRecord& record, QString* refusal = nullptr);

// The summary box's text: read, to be added, duplicates, refusals with their record numbers and
// reasons (the first ones; the rest counted), fields without a column by name.
QString AdifImportSummary(const TAdifImportPlan& plan, const QString& fileName);

} // namespace quendra::logbook
