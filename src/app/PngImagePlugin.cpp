#include "app/PngImagePlugin.h"

#include "osm/TileStorage.h"

#include <QIODevice>
#include <QImage>
#include <QtEndian>

#include <exception>

namespace quendra {

namespace {

// The largest side DecodePng reads.
constexpr quint32 kMaxSide = 4096;

// A PNG whose header says a size the decoder takes: the signature, then IHDR's width and height.
bool Readable(QIODevice* device)
{
    if (!device || !device->isReadable())
        return false;
    const QByteArray head = device->peek(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return false;
    const quint32 width = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.constData() + 20);
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

class TPngHandler final : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        if (!Readable(device()))
            return false;
        setFormat("png");
        return true;
    }

    bool read(QImage* image) override
    {
        try {
            *image = osm::DecodePng(device()->readAll());
        } catch (const std::exception&) {
            return false; // damaged, or no memory for it: Qt reports a picture it could not read
        }
        return !image->isNull();
    }
};

} // namespace

QImageIOPlugin::Capabilities TPngImagePlugin::capabilities(QIODevice* device,
                                                           const QByteArray& format) const
{
    if (!format.isEmpty() && format != "png")
        return {};
    // Asked about the format alone (which formats can be read): yes; about a file: only one
    // the decoder takes, so that any other goes on to Qt's readers.
    if (!device)
        return format == "png" ? CanRead : Capabilities();
    return Readable(device) ? CanRead : Capabilities();
}

QImageIOHandler* TPngImagePlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new TPngHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("png") : format);
    return handler;
}

} // namespace quendra
