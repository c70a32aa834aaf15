#include "logbook/RegionalDateTime.h"

#include <QLocale>
#include <QRegularExpression>

namespace quendra::logbook {

namespace {

// The pattern with every two-digit number field also taking one digit ("dd" becomes "d"):
// other regional settings write 1.1.2024 or 9:05:07, and a log kept there reads back too.
QString WithoutLeadingZeros(QString format)
{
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
    static const QRegularExpression timeZone(QStringLiteral("\\s*t+\\s*"));
    format.replace(timeZone, QStringLiteral(" "));
    return format.trimmed();
}

TDateTimeReader::TDateTimeReader()
    : FShortDate(WithoutLeadingZeros(ShortDateFormat())),
      FLocaleShortDate(WithoutLeadingZeros(FLocale.dateFormat(QLocale::ShortFormat))),
      FLongTime(WithoutLeadingZeros(LongTimeFormat())),
      FShortTime(WithoutLeadingZeros(FLocale.timeFormat(QLocale::ShortFormat))),
      FEarliestYear(QDate::currentDate().year() - 50)
{
}

QDate TDateTimeReader::Date(const QString& text) const
{
    const QString trimmed = text.trimmed();
    QDate date = FLocale.toDate(trimmed, FShortDate);
    if (!date.isValid()) {
        date = FLocale.toDate(trimmed, FLocaleShortDate);
        // Two-digit years parse into the 1900s; move them next to today as a user would mean them.
        if (date.isValid() && date.year() < FEarliestYear)
            date = date.addYears(100);
    }
    // Qt reads "1.2.-2026" as a year before Christ; a log date has four digits and no sign, as
    // the ADIF export must write it.
    if (!date.isValid() || date.year() < kFirstLogYear || date.year() > kLastLogYear)
        throw EConvertError(text);
    return date;
}

QTime TDateTimeReader::Time(const QString& text) const
{
    const QString trimmed = text.trimmed();
    QTime time = FLocale.toTime(trimmed, FLongTime);
    if (!time.isValid())
        time = FLocale.toTime(trimmed, FShortTime);
    if (!time.isValid())
        throw EConvertError(text);
    return time;
}

QDate StrToDate(const QString& text)
{
    return TDateTimeReader().Date(text);
}

QTime StrToTime(const QString& text)
{
    return TDateTimeReader().Time(text);
}

} // namespace quendra::logbook
