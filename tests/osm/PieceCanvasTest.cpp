/*
 * Draws through a TPieceCanvas onto 64-pixel pieces and compares the result with what is expected
 * of one whole image. The first test runs each drawing twice, on a plain QImage and on the canvas,
 * and compares the pixels after putting the pieces together. The second looks at pixel addresses
 * to tell which pieces share an image and which have their own. Canvas and painter live in an
 * inner scope, so both have ended before the pieces are read.
 */
#include "osm/PieceCanvas.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <vector>

using namespace quendra::osm;

namespace {

constexpr int Side = 64;
// Unequal counts, so that mixing up columns and rows shows. The whole is 192 x 128 pixels.
constexpr int Columns = 3, Rows = 2;
const QColor Background(10, 20, 30);

// The pieces put together, column by column as the canvas keeps them.
QImage Whole(const std::vector<QImage>& Pieces)
{
    QImage whole(Columns * Side, Rows * Side, QImage::Format_RGB32);
    // Pieces never drawn on stay null and are skipped below, so this fill stands in for them.
    whole.fill(Background);
    QPainter p(&whole);
    // Index i is column i / Rows, row i % Rows: piece 5 is column 2, row 1 and goes to (128, 64).
    for (std::size_t i = 0; i < Pieces.size(); ++i)
        if (!Pieces[i].isNull())
            p.drawImage(int(i) / Rows * Side, int(i) % Rows * Side, Pieces[i]);
    return whole;
}

QImage Tile(QRgb Colour)
{
    QImage tile(Side, Side, QImage::Format_RGB32);
    tile.fill(Colour);
    // Not one colour: a copy placed wrongly would show.
    QPainter(&tile).fillRect(5, 7, 11, 3, Qt::white);
    return tile;
}

} // namespace

// Whatever is drawn, the pieces together show what the same drawing shows on one image.
TEST(PieceCanvas, DrawsAsOneImageWouldAcrossPieceBorders)
{
    const QImage tile = Tile(qRgb(200, 100, 50));
    const std::vector<std::pair<const char*, std::function<void(QPainter&)>>> drawings = {
        {"rects, lines and an ellipse over the borders",
         [](QPainter& p) {
             p.fillRect(QRect(40, 30, 60, 50), QColor(0, 200, 0));
             p.setPen(QPen(Qt::red, 3));
             // Steps from y 63 to y 64 on its way, so the 3-pixel pen paints on both sides of the
             // row border; the next line does the same at the column border x 64.
             p.drawLine(0, 63, 191, 64);
             p.drawLine(64, 0, 63, 127);
             p.setRenderHint(QPainter::Antialiasing);
             p.drawEllipse(QRectF(50.5, 40.5, 80, 60));
         }},
        {"a path and a polygon, translated, half transparent",
         [](QPainter& p) {
             p.translate(-30, 10);
             p.setOpacity(0.5);
             QPainterPath path;
             path.moveTo(40, 10);
             path.cubicTo(120, 0, 150, 120, 200, 60);
             p.setPen(QPen(Qt::blue, 5, Qt::SolidLine, Qt::RoundCap));
             p.drawPath(path);
             const QPoint triangle[] = {{70, 5}, {140, 100}, {90, 110}};
             p.setBrush(QColor(250, 250, 0));
             p.drawPolygon(triangle, 3);
         }},
        {"text and images under clips, saved and restored",
         [&](QPainter& p) {
             p.drawImage(QPoint(30, 20), tile); // over four pieces
             p.save();
             p.setClipRect(QRect(50, 40, 100, 50));
             // Leaves x 50 to 119 and y 60 to 89, a clip that itself crosses both borders; the
             // fill below must show only there.
             p.setClipRect(QRect(20, 60, 100, 60), Qt::IntersectClip);
             p.fillRect(QRect(0, 0, 192, 128), QColor(120, 0, 120));
             p.restore();
             QFont font;
             font.setPixelSize(14);
             p.setFont(font);
             p.setPen(Qt::black);
             // Centred at about y 65, by the row border at 64, and drawn after restore() has
             // lifted the clip.
             p.drawText(QRect(20, 50, 150, 30), Qt::AlignCenter, QStringLiteral("Loading [1 : 2]..."));
         }},
    };
    for (const auto& [name, draw] : drawings) {
        SCOPED_TRACE(name);
        QImage expected(Columns * Side, Rows * Side, QImage::Format_RGB32);
        expected.fill(Background);
        {
            QPainter p(&expected);
            draw(p);
        }
        std::vector<QImage> pieces(Columns * Rows);
        {
            TPieceCanvas canvas(pieces, Columns, Rows, Side, Background);
            QPainter p(&canvas);
            draw(p);
        }
        EXPECT_EQ(Whole(pieces), expected);
    }
}

TEST(PieceCanvas, WholePiecesShareTheirImageUntilDrawnOver)
{
    const QImage tile = Tile(qRgb(200, 100, 50));
    std::vector<QImage> pieces(Columns * Rows);
    {
        TPieceCanvas canvas(pieces, Columns, Rows, Side, Background);
        QPainter p(&canvas);
        p.setClipRect(QRect(Side, 0, Side, Side)); // as a slot is drawn: clipped to it
        p.drawImage(QPoint(Side, 0), tile);
        // Replaces the first clip, as setClipRect does by default; intersecting the two would
        // leave nothing to draw.
        p.setClipRect(QRect(2 * Side, Side, Side, Side));
        p.fillRect(QRect(2 * Side, Side, Side, Side), Background);
    }
    // Column 1, row 0 holds the tile's own pixels; column 2, row 1 a shared plain piece.
    EXPECT_EQ(pieces[2].constBits(), tile.constBits());
    EXPECT_EQ(pieces[5].constBits(), TPieceCanvas::SolidPiece(Side, Background.rgb()).constBits());
    for (const int untouched : {0, 1, 3, 4})
        EXPECT_TRUE(pieces[std::size_t(untouched)].isNull()) << untouched;

    // Drawn over, the piece gets pixels of its own; the tile stays as it was.
    const QImage before = tile.copy();
    {
        TPieceCanvas canvas(pieces, Columns, Rows, Side, Background);
        QPainter p(&canvas);
        p.fillRect(QRect(Side + 10, 10, 5, 5), Qt::red);
    }
    EXPECT_NE(pieces[2].constBits(), tile.constBits());
    // Compared with a deep copy, since a write into the shared pixels would change the tile too.
    EXPECT_EQ(tile, before);
    // Red covers x 74 to 78 of the whole, 10 to 14 within this piece. The white at (6, 8) is the
    // tile's bar, which must survive when the piece gets its own pixels.
    EXPECT_EQ(pieces[2].pixelColor(12, 12), QColor(Qt::red));
    EXPECT_EQ(pieces[2].pixelColor(6, 8), QColor(Qt::white));
    EXPECT_TRUE(pieces[0].isNull()) << "the drawing reached no other piece";

    // A tile drawn over part of a piece, or under a clip that cuts it, is copied as drawn.
    {
        TPieceCanvas canvas(pieces, Columns, Rows, Side, Background);
        QPainter p(&canvas);
        p.drawImage(QPoint(10, Side), tile);
        p.setClipRect(QRect(2 * Side, 0, Side / 2, Side));
        p.drawImage(QPoint(2 * Side, 0), tile);
    }
    EXPECT_NE(pieces[1].constBits(), tile.constBits());
    // The tile starts at x 10 here: (5, 5) lies left of it, and (15, 5) is the tile's own pixel
    // (5, 5).
    EXPECT_EQ(pieces[1].pixelColor(5, 5), Background);
    EXPECT_EQ(pieces[1].pixelColor(15, 5), QColor(200, 100, 50));
    EXPECT_NE(pieces[4].constBits(), tile.constBits());
    // The clip ends at half the piece, x 32 within it, so x 37 keeps the background.
    EXPECT_EQ(pieces[4].pixelColor(Side / 2 + 5, 20), Background);
}
