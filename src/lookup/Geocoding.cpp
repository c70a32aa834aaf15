#include "lookup/Geocoding.h"

#include "geo/Locator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace quendra {

namespace {

constexpr qsizetype kCoordinateLength = 7;

// The text of the place's value under key, cut to seven characters (the sign, the degrees and as
// many decimals as fit) with its first "." made a "," as the edits show it; nothing unless that
// reads as a finite number within -limit..limit.
std::optional<QString> CoordinateText(const QJsonObject& place, QLatin1String key, double limit)
{
    const QJsonValue value = place.value(key);
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().left(kCoordinateLength);
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0)
        text[point] = u',';
    try {
        // "nan", "Infinity" or "1e308" would move the map nowhere or fail half-way.
        const double degrees = StrToCoord(text);
        if (!(std::fabs(degrees) <= limit))
            return std::nullopt;
    } catch (const EConvertError&) {
        return std::nullopt;
    }
    return text;
}

} // namespace

QString SearchAddress(const QString& Address, const QString& searchUrl,
                      const HttpClientOptions& options)
{
    HttpClient client(options);
    const QByteArray query = "?q=" + EncodeQueryValue(Address) + "&format=json";
    return client.Get(searchUrl + QString::fromLatin1(query));
}

std::optional<TFoundPlace> FirstPlaceOf(const QString& Answer)
{
    if (Answer.size() < 10)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(Answer.toUtf8());
    if (!document.isArray() || document.array().isEmpty())
        return std::nullopt;
    const QJsonObject first = document.array().first().toObject();
    const std::optional<QString> lat = CoordinateText(first, QLatin1String("lat"), 90);
    const std::optional<QString> lon = CoordinateText(first, QLatin1String("lon"), 180);
    if (!lat || !lon)
        return std::nullopt;
    return TFoundPlace{*lat, *lon};
}

} // namespace quendra
