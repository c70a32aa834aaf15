#pragma once
// The saved map as a file: the formats offered and the bytes written for a chosen name.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quendra::osm {

// The save dialog's filters, PNG first: lossless and a tenth of a bitmap's size.
inline constexpr const char* kMapPictureFilters = "PNG-Bild (*.png);;Bitmap (*.bmp)";

// Picture encoded in the format FileName's extension names: ".png" or ".bmp", in any case.
// Raises std::runtime_error with a German message for another extension (nothing is written
// then) or when the encoder fails.
QByteArray EncodeMapPicture(const QImage& Picture, const QString& FileName);

} // namespace quendra::osm
