#include "lookup/Geocoding.h"

namespace quendra {

namespace {

constexpr qsizetype kCoordinateLength = 7;

// The text of the value that follows the first marker, cut to seven characters: the sign,
// the degrees and as many decimals as fit.
std::optional<QString> ValueAfter(const QString& answer, QLatin1String marker)
{
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    QString text = answer.mid(at + marker.size(), kCoordinateLength);
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0)
        text[point] = u',';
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
    const std::optional<QString> lat = ValueAfter(Answer, QLatin1String("\"lat\":\""));
    const std::optional<QString> lon = ValueAfter(Answer, QLatin1String("\"lon\":\""));
    if (!lat || !lon)
        return std::nullopt;
    return TFoundPlace{*lat, *lon};
}

} // namespace quendra
