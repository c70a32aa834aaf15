#pragma once
// The DOK, the DARC's district and local club code German QSOs carry: a hint for a typed DOK,
// what the log knows of a callsign from earlier QSOs, and the DOKs worked and confirmed per
// band ("DOK-Übersicht").

#include "logbook/LogRow.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace quendra::logbook {

// A DOK as the log keeps it: trimmed, in capitals. Special DOKs stay as typed otherwise.
QString NormalDok(const QString& text);
// A hint for a DOK that looks like a district letter and two digits with the letter O where a
// zero belongs ("AO1" -> "A01"); empty when there is nothing to point out. Never a refusal:
// special DOKs are words of letters and digits of their own.
QString DokHint(const QString& text);

// What earlier QSOs with a callsign said, from its most recent QSO that gave each field.
struct TKnownStation
{
    QString Name;
    QString QTH;
    QString Locator;
    QString Dok;
};
// nullopt when the log holds no QSO with callsign (compared in capitals, blanks trimmed).
std::optional<TKnownStation> KnownStation(const std::vector<TLogRow>& log,
                                          const QString& callsign);

// One DOK on one band: the callsigns worked with it and those of them confirmed.
struct TDokCell
{
    QStringList Worked;
    QStringList Confirmed;
};
// DOK -> band -> callsigns; only QSOs with a DOK count. A QSO counts as confirmed when its
// QSL, LoTW, eQSL or DCL received status is Y or V.
struct TDokOverview
{
    std::map<QString, std::map<QString, TDokCell>> Doks;
    QStringList Bands; // in the band table's order, then others by name
};
TDokOverview MakeDokOverview(const std::vector<TLogRow>& log);
// The overview as CSV for a spreadsheet, UTF-8 with byte order mark, ";" separated, CR LF:
// DOK;Band;gearbeitet;bestätigt;Rufzeichen;bestätigt von
QByteArray DokOverviewCsv(const TDokOverview& overview);

} // namespace quendra::logbook
