#pragma once
// Dates and times as texts in the user's regional settings (QLocale()): the form the log's date
// and time edits show and store, and reading such texts back.

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <stdexcept>
#include <vector>

namespace quendra::logbook {

// A text that is no date or time: "'%s' ist keine gültige Datums- und Uhrzeitangabe".
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString& text);
};

// The locale's short date pattern with a four-digit year, so that a stored date keeps its
// century (German: "dd.MM.yyyy").
QString ShortDateFormat();
// The locale's long time pattern without the time zone (German: "HH:mm:ss").
QString LongTimeFormat();

// Reads texts back, first with the regional settings current when it was made, then in the forms
// other regional settings write (a log kept under C, English or Swedish settings and read under
// German ones, or the other way round); for many texts in a row.
class TDateTimeReader
{
public:
    TDateTimeReader();
    QDate Date(const QString& text) const; // as StrToDate
    QTime Time(const QString& text) const; // as StrToTime

private:
    struct TForm
    {
        QLocale Locale;
        QString Format;
        bool TwoDigitYear;
    };
    std::vector<TForm> FDates;
    std::vector<TForm> FTimes;
    int FEarliestYear;
};

// The years a log date may have: four digits, no sign.
inline constexpr int kFirstLogYear = 1;
inline constexpr int kLastLogYear = 9999;

// Reads a date written with ShortDateFormat() or the locale's own short pattern (a two-digit
// year lies within 50 years of today; day and month may lack their leading zero), or in one of
// the forms other regional settings write: German "14.12.2023", ISO "2023-12-14", C "14 Dec
// 2023", US "12/14/2023", British "14/12/2023" (a slashed date that fits both reads as the US
// form, the usual English setting of a Linux desktop). Throws EConvertError otherwise, and for
// a year outside kFirstLogYear..kLastLogYear.
QDate StrToDate(const QString& text);
// Reads a time written with LongTimeFormat() or the locale's short pattern (hours, minutes and
// seconds may lack their leading zero), or as other settings write it ("14:30:00", "2:30:00 PM",
// "14.30.00"); throws EConvertError otherwise.
QTime StrToTime(const QString& text);

} // namespace quendra::logbook
