#pragma once
// A paint device over an image kept in square pieces (the map's cache image, one piece per tile
// slot): a painter on it draws as on one image of the whole size, and each drawing goes to the
// pieces it touches. Memory follows what is drawn: a piece nothing touches stays as it was, an
// opaque image of a piece's size drawn over a whole piece is shared with it (no copy, no new
// memory), a whole piece filled with one opaque colour shares one small image of that colour,
// and only a piece drawn into otherwise gets pixels of its own (from the pixel pool), once.

#include <QImage>
#include <QPaintDevice>

#include <memory>
#include <vector>

namespace quendra::osm {

class TPieceEngine;

class TPieceCanvas : public QPaintDevice
{
public:
    // Pieces: Columns x Rows pieces of Side x Side pixels, column by column (index = column *
    // Rows + row); null ones hold nothing yet. They must outlive the canvas's painter.
    // Background: what a null piece holds when something draws over a part of it.
    TPieceCanvas(std::vector<QImage>& Pieces, int Columns, int Rows, int Side, QColor Background);
    ~TPieceCanvas() override;

    QPaintEngine* paintEngine() const override;

    // An opaque piece of one colour, shared by all pieces filled with it.
    static QImage SolidPiece(int Side, QRgb Color);

protected:
    int metric(PaintDeviceMetric Metric) const override;

private:
    friend class TPieceEngine;
    std::vector<QImage>& FPieces;
    int FColumns, FRows, FSide;
    QColor FBackground;
    std::unique_ptr<TPieceEngine> FEngine;
};

} // namespace quendra::osm
