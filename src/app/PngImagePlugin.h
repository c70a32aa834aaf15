#pragma once
// PNG pictures read by libspng, as the map's tiles are, through a plugin of the program's own:
// Qt 6.4 asks every image plugin it finds whether it reads a PNG before it takes its own
// reader, and so loads them all (TIFF, WebP, JPEG, MNG, ... with their libraries) when the
// style first draws a picture of its resources. With a plugin that names the format, none of
// the others is loaded until a picture of another kind is read. A PNG the decoder does not take
// (larger than it reads) is left to Qt's own reader.

#include <QImageIOPlugin>

namespace quendra {

class TPngImagePlugin final : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "PngImagePlugin.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

} // namespace quendra
