/*
 * Turns a picture into PNG or BMP bytes in memory, choosing the encoder by the file name's
 * extension; the name is only parsed, never opened, so writing the bytes is left to the caller.
 */
#include "osm/MapPicture.h"

#include <QBuffer>
#include <QFileInfo>

#include <stdexcept>

namespace quendra::osm {

QByteArray EncodeMapPicture(const QImage& Picture, const QString& FileName)
{
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    // The suffix is what follows the last dot: "Karte.v2.PNG" gives "PNG", while a name without a
    // dot gives nullptr and raises.
    const char* format = suffix == QLatin1String("png")   ? "PNG"
                         : suffix == QLatin1String("bmp") ? "BMP"
                                                          : nullptr;
    if (!format)
        throw std::runtime_error(
            QStringLiteral("Die Karte kann als PNG-Bild (.png) oder Bitmap (.bmp) gespeichert "
                           "werden, nicht als \"%1\".")
                .arg(QFileInfo(FileName).fileName())
                .toStdString());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !Picture.save(&buffer, format))
        throw std::runtime_error(QStringLiteral("Das Bild lässt sich nicht als %1 kodieren.")
                                     .arg(QLatin1String(format))
                                     .toStdString());
    return bytes;
}

} // namespace quendra::osm
