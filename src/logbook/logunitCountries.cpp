// The logbook window's country commands: the source that answers for a callsign, and filling the
// country columns of the whole log.

#include "logbook/CountryFill.h"
#include "logbook/logunit.h"

#include <QPushButton>

namespace quendra::logbook {

void Tlogform::SetCallInfoSource(TCallInfoSource source)
{
    FCallInfoSource = std::move(source);
    if (FFillCountriesButton)
        FFillCountriesButton->setEnabled(static_cast<bool>(FCallInfoSource));
    ShowCallInfo();
}

void Tlogform::FillCountriesClick()
{
    FTable.WaitForLoad();
    if (!FCallInfoSource)
        return;
    PostPending();
    TCountryFillPlan plan = PlanCountryFill(FTable.Rows(), FCallInfoSource);
    const QString summary = CountryFillSummary(plan);
    if (plan.Filled == 0) {
        FDialogs->ShowMessage(this, summary + QStringLiteral("\n\nEs gibt nichts nachzutragen."));
        return;
    }
    if (!FDialogs->AskYesNo(this, summary + QStringLiteral("\n\nSollen die fehlenden Werte "
                                                           "jetzt eingetragen werden?")))
        return;
    try {
        FTable.ReplaceRows(std::move(plan.Rows));
    } catch (const ELogFileError& e) {
        ShowError(e);
    }
}

} // namespace quendra::logbook
