#include "stations/StationList.h"

#include "common/AtomicFile.h"
#include "common/CodePage.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

template <std::size_t Capacity> QString TAnsiField<Capacity>::text() const
{
    return FromAnsi(QByteArrayView(Bytes, std::min<std::size_t>(Length, Capacity)));
}

template <std::size_t Capacity> void TAnsiField<Capacity>::setText(const QString& text)
{
    const QByteArray bytes = ToAnsi(text.left(static_cast<qsizetype>(Capacity)));
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), Capacity);
    std::memset(Bytes, 0, Capacity);
    std::memcpy(Bytes, bytes.constData(), n);
    Length = static_cast<std::uint8_t>(n);
}

template struct TAnsiField<5>;
template struct TAnsiField<10>;
template struct TAnsiField<255>;

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string FileMessage(const QString& what, const QString& fileName, const QString& reason)
{
    return Utf8(QStringLiteral("%1 \"%2\": %3").arg(what, fileName, reason));
}

} // namespace

std::vector<TOM> ReadStationFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EStationFileError(
            FileMessage(QStringLiteral("Die Stationsliste kann nicht geöffnet werden"), fileName,
                        file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EStationFileError(
            FileMessage(QStringLiteral("Die Stationsliste kann nicht gelesen werden"), fileName,
                        file.errorString()));

    auto refuse = [&](const QString& reason) {
        return EStationFileError(
            FileMessage(QStringLiteral("Die Stationsliste ist beschädigt und wurde nicht geladen"),
                        fileName, reason));
    };
    if (data.size() < 4)
        throw refuse(QStringLiteral("die Datei ist kürzer als 4 Bytes."));
    std::int32_t count = 0;
    std::memcpy(&count, data.constData(), sizeof count);
    if (count < 0)
        throw refuse(QStringLiteral("die Anzahl der Einträge ist negativ (%1).").arg(count));
    const qint64 expected = 4 + static_cast<qint64>(count) * static_cast<qint64>(sizeof(TOM));
    if (data.size() != expected)
        throw refuse(
            QStringLiteral("%1 Einträge angegeben, die Datei ist aber %2 statt %3 Bytes lang.")
                .arg(count)
                .arg(data.size())
                .arg(expected));

    std::vector<TOM> stations(static_cast<std::size_t>(count));
    if (count > 0)
        std::memcpy(stations.data(), data.constData() + 4, stations.size() * sizeof(TOM));
    return stations;
}

void WriteStationFile(const QString& fileName, const std::vector<TOM>& stations)
{
    const auto count = static_cast<std::int32_t>(stations.size());
    QByteArray data(4, Qt::Uninitialized);
    std::memcpy(data.data(), &count, sizeof count);
    data.append(reinterpret_cast<const char*>(stations.data()),
                static_cast<qsizetype>(stations.size() * sizeof(TOM)));
    try {
        WriteFileAtomically(fileName, data);
    } catch (const EAtomicWriteError& e) {
        throw EStationFileError(
            FileMessage(QStringLiteral("Die Stationsliste kann nicht gespeichert werden"), fileName,
                        e.Reason()));
    }
}

bool HasCoordinates(const TOM& station)
{
    const double lon = station.Long, lat = station.Lat;
    return std::isfinite(lon) && std::isfinite(lat) && std::fabs(lon) <= 180 &&
           std::fabs(lat) <= 90 && !(lon == 0 && lat == 0);
}

} // namespace quendra
