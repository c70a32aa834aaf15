/*
 * Converts dates and times between text and Qt's types under the user's regional settings.
 * ShortDateFormat() and LongTimeFormat() supply the patterns for writing. TDateTimeReader builds
 * two ordered lists of patterns in its constructor, and Date() and Time() try them from the front
 * until one fits, so the order decides how an ambiguous text is read. When nothing fits, they
 * throw EConvertError.
 */
#include "logbook/RegionalDateTime.h"

#include <QLocale>
#include <QRegularExpression>

namespace quendra::logbook {

namespace {

// The pattern with every two-digit number field also taking one digit ("dd" becomes "d"):
// other regional settings write 1.1.2024 or 9:05:07, and a log kept there reads back too.
QString WithoutLeadingZeros(QString format)
{
    // The lookarounds match exactly two letters: "dd.MM.yyyy" becomes "d.M.yyyy", while the month
    // names "MMM" and "MMMM" stay as they are.
    for (const QChar field : QStringView(u"dMHhms")) {
        const QRegularExpression pair(QStringLiteral("(?<!%1)%1%1(?!%1)").arg(field));
        format.replace(pair, QString(field));
    }
    return format;
}

} // namespace

EConvertError::EConvertError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' ist keine gültige Datums- und Uhrzeitangabe")
                             .arg(text)
                             .toStdString())
{
}

QString ShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    format.replace(twoDigitYear, QStringLiteral("yyyy"));
    return format;
}

QString LongTimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // A blank takes the zone's place so that the parts on either side of it do not run together;
    // trimmed() removes it at the ends.
    static const QRegularExpression timeZone(QStringLiteral("\\s*t+\\s*"));
    format.replace(timeZone, QStringLiteral(" "));
    return format.trimmed();
}

TDateTimeReader::TDateTimeReader() : FEarliestYear(QDate::currentDate().year() - 50)
{
    const QLocale here;
    const QLocale c = QLocale::c();
    const auto date = [this](const QLocale& locale, const QString& format) {
        static const QRegularExpression fourDigits(QStringLiteral("yyyy"));
        const QString loose = WithoutLeadingZeros(format);
        // Two patterns can be equal once loosened, such as the locale's own short date and
        // ShortDateFormat()'s; the second is not stored.
        for (const TForm& known : FDates)
            if (known.Format == loose && known.Locale == locale)
                return;
        FDates.push_back({locale, loose, !format.contains(fourDigits)});
    };
    const auto time = [this](const QLocale& locale, const QString& format) {
        const QString loose = WithoutLeadingZeros(format);
        for (const TForm& known : FTimes)
            if (known.Format == loose && known.Locale == locale)
                return;
        FTimes.push_back({locale, loose, false});
    };
    date(here, ShortDateFormat());
    date(here, here.dateFormat(QLocale::ShortFormat));
    // MM/dd stands before dd/MM: unless the user's own pattern took it, "03/04/2024" reads as 4
    // March, while "14/12/2023" has no month 14 and falls through to 14 December.
    for (const char* format : {"dd.MM.yyyy", "dd.MM.yy", "yyyy-MM-dd", "d MMM yyyy", "MM/dd/yyyy",
                               "MM/dd/yy", "dd/MM/yyyy", "dd/MM/yy"})
        date(c, QString::fromLatin1(format));
    time(here, LongTimeFormat());
    time(here, here.timeFormat(QLocale::ShortFormat));
    for (const char* format : {"HH:mm:ss", "HH:mm", "hh:mm:ss AP", "hh:mm AP", "HH.mm.ss"})
        time(c, QString::fromLatin1(format));
}

QDate TDateTimeReader::Date(const QString& text) const
{
    const QString trimmed = text.trimmed();
    // With 2024 as the current year FEarliestYear is 1974: "24" parses as 1924 and becomes 2024,
    // "80" stays 1980.
    for (const TForm& form : FDates) {
        QDate date = form.Locale.toDate(trimmed, form.Format);
        if (!date.isValid())
            continue;
        // Two-digit years parse into the 1900s; move them next to today as a user would mean them.
        if (form.TwoDigitYear && date.year() < FEarliestYear)
            date = date.addYears(100);
        // Qt reads "1.2.-2026" as a year before Christ; a log date has four digits and no sign,
        // as the ADIF export must write it.
        if (date.year() < kFirstLogYear || date.year() > kLastLogYear)
            break;
        return date;
    }
    // Reached when no form fits and also from the break above, so a year out of range is refused
    // without trying the remaining forms.
    throw EConvertError(text);
}

QTime TDateTimeReader::Time(const QString& text) const
{
    const QString trimmed = text.trimmed();
    for (const TForm& form : FTimes) {
        const QTime time = form.Locale.toTime(trimmed, form.Format);
        if (time.isValid())
            return time;
    }
    throw EConvertError(text);
}

// Builds the whole list of forms for one text; a loop is better served by one TDateTimeReader.
QDate StrToDate(const QString& text)
{
    return TDateTimeReader().Date(text);
}

QTime StrToTime(const QString& text)
{
    return TDateTimeReader().Time(text);
}

} // namespace quendra::logbook
