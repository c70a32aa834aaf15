#include "RegionalDateTime.h"

#include <QLocale>
#include <QRegularExpression>

namespace quendra::logbook {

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

QDate StrToDate(const QString& text)
{
    const QLocale locale;
    const QString trimmed = text.trimmed();
    QDate date = locale.toDate(trimmed, ShortDateFormat());
    if (date.isValid())
        return date;
    date = locale.toDate(trimmed, locale.dateFormat(QLocale::ShortFormat));
    if (!date.isValid())
        throw EConvertError(text);
    // Two-digit years parse into the 1900s; move them next to today as a user would mean them.
    if (date.year() < QDate::currentDate().year() - 50)
        date = date.addYears(100);
    return date;
}

QTime StrToTime(const QString& text)
{
    const QLocale locale;
    const QString trimmed = text.trimmed();
    QTime time = locale.toTime(trimmed, LongTimeFormat());
    if (!time.isValid())
        time = locale.toTime(trimmed, locale.timeFormat(QLocale::ShortFormat));
    if (!time.isValid())
        throw EConvertError(text);
    return time;
}

} // namespace quendra::logbook
