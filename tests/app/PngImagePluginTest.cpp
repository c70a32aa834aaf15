// The program's PNG reader as Qt uses it once main() imports it: pictures it takes, one too large
// for it left to Qt's own reader, a damaged one that is no picture, and PNG files still written.
#include "app/PngImagePlugin.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtPlugin>
#include <gtest/gtest.h>

Q_IMPORT_PLUGIN(TPngImagePlugin)

namespace {

QByteArray Png(const QImage& Image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Image.save(&buffer, "PNG")); // Qt's own writer: the plugin only reads
    return bytes;
}

// Read from a file named *.png, as the style reads its pictures; Ours tells whose reader took it
// (Qt's knows the size beforehand, the program's does not say).
QImage Read(const QByteArray& Bytes, bool* Ours = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
    file.close();
    QImageReader reader(path);
    if (Ours)
        *Ours = !reader.supportsOption(QImageIOHandler::Size);
    return reader.read();
}

} // namespace

TEST(PngImagePlugin, ReadsWhatItTakesAndLeavesTheRestToQt)
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 200, 30, 128));
    picture.setPixel(39, 29, qRgba(250, 1, 2, 255));
    bool ours = false;
    const QImage read = Read(Png(picture), &ours).convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(ours);
    ASSERT_EQ(read.size(), picture.size());
    EXPECT_EQ(read.pixel(0, 0), picture.pixel(0, 0));
    EXPECT_EQ(read.pixel(39, 29), picture.pixel(39, 29));

    // Wider than the decoder reads: Qt's own reader takes it.
    QImage wide(5000, 2, QImage::Format_RGB32);
    wide.fill(qRgb(1, 2, 3));
    EXPECT_EQ(Read(Png(wide), &ours).size(), wide.size());
    EXPECT_FALSE(ours);

    // Cut off in its pixels: no picture, and no crash.
    QByteArray damaged = Png(picture);
    damaged.chop(damaged.size() / 2);
    EXPECT_TRUE(Read(damaged).isNull());
}

TEST(PngImagePlugin, TheStylesPicturesAreRead)
{
    // The picture Fusion draws a group box frame from, the one that loaded every plugin.
    const QImage frame(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
    EXPECT_FALSE(frame.isNull());
}
