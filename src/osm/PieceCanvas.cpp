/*
 * Lets one QPainter draw across a grid of square QImages as if they were a single surface. State
 * changes are only recorded, by updateState and AddClip; a draw call works out which pieces it can
 * reach, and Forward repeats the whole drawing in each through a painter that PainterOf opens and
 * updates on demand. Fills and images covering whole pieces can skip painting, the piece becoming
 * another reference to a shared image. For that reason a piece with shared pixels is copied before
 * it is drawn on. The inner painters live between begin and end.
 */
#include "osm/PieceCanvas.h"

#include "osm/PixelMemory.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace quendra::osm {

namespace {

// The image the pieces stand in for: its metrics are the canvas's.
const QImage& Reference()
{
    static const QImage image(1, 1, QImage::Format_RGB32);
    return image;
}

// RGB32 has no alpha and takes four bytes a pixel; sharing an image as a piece and copying rows in
// PainterOf both count on this. An ARGB32 image answers false even if all its pixels happen to be
// opaque.
bool Opaque(const QImage& Image)
{
    return Image.format() == QImage::Format_RGB32;
}

} // namespace

// Forwards every drawing to a painter of each piece it touches; those painters are opened at the
// first drawing that reaches their piece and given the painter state of the moment.
class TPieceEngine final : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from transforming or breaking down drawings itself.
    // Coordinates therefore arrive untransformed, and Forward has to apply FTransform to find the
    // pieces.
    explicit TPieceEngine(TPieceCanvas& Canvas) : QPaintEngine(AllFeatures), FCanvas(Canvas) {}

    // The canvas hands out the same engine each time it is painted on, so clips and painters of an
    // earlier session are dropped here. Clearing before resizing makes all entries fresh, and
    // stamping all parts with a new version marks the whole state as changed.
    bool begin(QPaintDevice*) override
    {
        FPainters.clear();
        FPainters.resize(FCanvas.FPieces.size());
        FClips.clear();
        FClipBound.reset();
        FClipIsRect = true;
        FClipEnabled = false;
        ++FVersion;
        FStamps = {FVersion, FVersion, FVersion, FVersion, FVersion, FVersion};
        return true;
    }

    // Destroying the inner painters ends them, which must happen before the pieces are used as
    // plain images again.
    bool end() override
    {
        FPainters.clear();
        return true;
    }

    Type type() const override { return User; }

    void updateState(const QPaintEngineState& State) override
    {
        const DirtyFlags flags = State.state();
        ++FVersion;
        // Each part is stamped with the change, so a piece's painter is given only what changed
        // since it was brought up to date: many small marks change the pen and brush often.
        if (flags & DirtyPen) {
            FPen = State.pen();
            FStamps.Pen = FVersion;
        }
        if (flags & DirtyBrush) {
            FBrush = State.brush();
            FStamps.Brush = FVersion;
        }
        if (flags & DirtyFont) {
            FFont = State.font();
            FStamps.Font = FVersion;
        }
        if (flags & DirtyTransform) {
            FTransform = State.transform();
            FStamps.Transform = FVersion;
        }
        if (flags & DirtyBrushOrigin)
            FBrushOrigin = State.brushOrigin();
        if (flags & DirtyBackground)
            FBackground = State.backgroundBrush();
        if (flags & DirtyBackgroundMode)
            FBackgroundMode = State.backgroundMode();
        if (flags & DirtyHints)
            FHints = State.renderHints();
        if (flags & DirtyCompositionMode)
            FComposition = State.compositionMode();
        if (flags & DirtyOpacity)
            FOpacity = State.opacity();
        if (flags & (DirtyBrushOrigin | DirtyBackground | DirtyBackgroundMode | DirtyHints |
                     DirtyCompositionMode | DirtyOpacity))
            FStamps.Rest = FVersion;
        // A clip is stored with the transform in force when it was set, since later transform
        // changes must not move it.
        if (flags & DirtyClipRegion)
            AddClip(TClip{State.transform(), false, State.clipRegion(), {}, State.clipOperation()});
        if (flags & DirtyClipPath)
            AddClip(TClip{State.transform(), true, {}, State.clipPath(), State.clipOperation()});
        if (flags & DirtyClipEnabled) {
            FClipEnabled = State.isClipEnabled();
            FStamps.Clip = FVersion;
        }
    }

    void drawRects(const QRect* Rects, int Count) override
    {
        // False does not mean that nothing happened: some pieces may already have been replaced.
        // Drawing the full rectangle afterwards only lays the same opaque colour over them.
        if (Count == 1 && FillsWithColour(QRectF(Rects[0])))
            return;
        QRectF bound;
        for (int i = 0; i < Count; ++i)
            bound |= QRectF(Rects[i]);
        Forward(bound, PenMargin(), [&](QPainter& p) { p.drawRects(Rects, Count); });
    }
    void drawRects(const QRectF* Rects, int Count) override
    {
        if (Count == 1 && FillsWithColour(Rects[0]))
            return;
        QRectF bound;
        for (int i = 0; i < Count; ++i)
            bound |= Rects[i];
        Forward(bound, PenMargin(), [&](QPainter& p) { p.drawRects(Rects, Count); });
    }
    void drawLines(const QLine* Lines, int Count) override
    {
        QRectF bound;
        for (int i = 0; i < Count; ++i)
            bound |= QRectF(QPointF(Lines[i].p1()), QPointF(Lines[i].p2())).normalized();
        Forward(bound, PenMargin(), [&](QPainter& p) { p.drawLines(Lines, Count); });
    }
    void drawLines(const QLineF* Lines, int Count) override
    {
        QRectF bound;
        for (int i = 0; i < Count; ++i)
            bound |= QRectF(Lines[i].p1(), Lines[i].p2()).normalized();
        Forward(bound, PenMargin(), [&](QPainter& p) { p.drawLines(Lines, Count); });
    }
    void drawEllipse(const QRectF& Rect) override
    {
        Forward(Rect, PenMargin(), [&](QPainter& p) { p.drawEllipse(Rect); });
    }
    void drawEllipse(const QRect& Rect) override
    {
        Forward(QRectF(Rect), PenMargin(), [&](QPainter& p) { p.drawEllipse(Rect); });
    }
    void drawPath(const QPainterPath& Path) override
    {
        // A curve stays within the hull of its control points, so this rectangle is enough without
        // working out the curve's exact extent.
        Forward(Path.controlPointRect(), PenMargin(), [&](QPainter& p) { p.drawPath(Path); });
    }
    void drawPoints(const QPointF* Points, int Count) override
    {
        Forward(Bound(Points, Count), PenMargin(), [&](QPainter& p) { p.drawPoints(Points, Count); });
    }
    void drawPoints(const QPoint* Points, int Count) override
    {
        Forward(Bound(Points, Count), PenMargin(), [&](QPainter& p) { p.drawPoints(Points, Count); });
    }
    void drawPolygon(const QPointF* Points, int Count, PolygonDrawMode Mode) override
    {
        Forward(Bound(Points, Count), PenMargin(),
                [&](QPainter& p) { Polygon(p, Points, Count, Mode); });
    }
    void drawPolygon(const QPoint* Points, int Count, PolygonDrawMode Mode) override
    {
        Forward(Bound(Points, Count), PenMargin(),
                [&](QPainter& p) { Polygon(p, Points, Count, Mode); });
    }
    void drawPixmap(const QRectF& Rect, const QPixmap& Pixmap, const QRectF& Source) override
    {
        Forward(Rect, 1, [&](QPainter& p) { p.drawPixmap(Rect, Pixmap, Source); });
    }
    void drawTiledPixmap(const QRectF& Rect, const QPixmap& Pixmap, const QPointF& Offset) override
    {
        Forward(Rect, 1, [&](QPainter& p) { p.drawTiledPixmap(Rect, Pixmap, Offset); });
    }
    void drawImage(const QRectF& Rect, const QImage& Image, const QRectF& Source,
                   Qt::ImageConversionFlags Flags) override
    {
        // Sharing costs no pixel copy; an image that is scaled, off the grid, partly clipped or
        // not RGB32 is painted below instead.
        if (SharesWholePiece(Rect, Image, Source))
            return;
        Forward(Rect, 1, [&](QPainter& p) { p.drawImage(Rect, Image, Source, Flags); });
    }
    void drawTextItem(const QPointF& At, const QTextItem& Item) override
    {
        // Generous: italic faces and accents reach beyond the advance and the ascent.
        const qreal slack = Item.ascent() / 2 + 2;
        const QRectF bound(At.x() - slack, At.y() - Item.ascent() - slack,
                           Item.width() + 2 * slack, Item.ascent() + Item.descent() + 2 * slack);
        const QString text = Item.text();
        const QFont font = Item.font();
        Forward(bound, 0, [&](QPainter& p) {
            p.setFont(font);
            p.drawText(At, text);
            // The item's font may differ from the recorded one. The painter counts as up to date
            // with FFont, so leaving the item's font set would affect later drawings in this
            // piece.
            p.setFont(FFont);
        });
    }

private:
    struct TClip
    {
        QTransform Transform;
        bool IsPath;
        QRegion Region;
        QPainterPath Path;
        Qt::ClipOperation Operation;
    };

    // Keeps the list of clips that painters replay, and a device rectangle enclosing their
    // intersection. NoClip and ReplaceClip start a new list and a new epoch, which tells painters
    // to forget the clips they have; other operations append, so a painter needs only the entries
    // it has not seen.
    void AddClip(TClip Clip)
    {
        if (Clip.Operation == Qt::NoClip || Clip.Operation == Qt::ReplaceClip) {
            FClips.clear();
            FClipBound.reset();
            FClipIsRect = true;
            ++FClipEpoch;
            if (Clip.Operation == Qt::NoClip) {
                FStamps.Clip = FVersion;
                return;
            }
        }
        const QRectF local = Clip.IsPath ? Clip.Path.controlPointRect()
                                         : QRectF(Clip.Region.boundingRect());
        const QRectF device = Clip.Transform.mapRect(local);
        FClipBound = FClipBound ? (*FClipBound & device) : device;
        // The bound equals the clip only while all clips are single rectangles that were at most
        // moved. For paths, rotated or scaled clips and regions of several rectangles it is just
        // an enclosure: good for skipping pieces, not for proving that one is fully drawable.
        FClipIsRect = FClipIsRect && !Clip.IsPath && Clip.Region.rectCount() <= 1 &&
                      Clip.Transform.type() <= QTransform::TxTranslate;
        FClips.push_back(std::move(Clip));
        FStamps.Clip = FVersion;
    }

    bool Clipping() const { return FClipEnabled && !FClips.empty(); }

    // Whether the clip leaves all of Rect (device pixels) drawable.
    bool ClipHoldsWhole(const QRectF& Rect) const
    {
        return !Clipping() || (FClipIsRect && FClipBound && FClipBound->contains(Rect));
    }

    qreal PenMargin() const
    {
        if (FPen.style() == Qt::NoPen)
            return 1;
        const qreal width = FPen.widthF() <= 0 ? 1 : FPen.widthF();
        // Caps and joins reach beyond half the width; antialiasing a pixel further.
        const qreal scale = FPen.isCosmetic() ? 1 : std::sqrt(std::abs(FTransform.determinant()));
        // The mitre limit is a multiple of the pen width, so it bounds how far a sharp join
        // reaches. A pen of width 3 with limit 2 under a twofold scale gives 3 * 2 * 2 + 2 = 14
        // device pixels. A cosmetic pen ignores the transform, hence scale 1.
        return width * std::max<qreal>(2, FPen.miterLimit()) * scale + 2;
    }

    // One point, or several in a line, gives a rectangle without width or height; the margin added
    // in Forward is what makes it reach a piece.
    template <typename TPoint> static QRectF Bound(const TPoint* Points, int Count)
    {
        if (Count <= 0)
            return QRectF();
        qreal l = Points[0].x(), r = l, t = Points[0].y(), b = t;
        for (int i = 1; i < Count; ++i) {
            l = std::min<qreal>(l, Points[i].x());
            r = std::max<qreal>(r, Points[i].x());
            t = std::min<qreal>(t, Points[i].y());
            b = std::max<qreal>(b, Points[i].y());
        }
        return QRectF(l, t, r - l, b - t);
    }

    template <typename TPoint>
    static void Polygon(QPainter& Painter, const TPoint* Points, int Count, PolygonDrawMode Mode)
    {
        switch (Mode) {
        case PolylineMode:
            Painter.drawPolyline(Points, Count);
            break;
        case ConvexMode:
            Painter.drawConvexPolygon(Points, Count);
            break;
        case WindingMode:
            Painter.drawPolygon(Points, Count, Qt::WindingFill);
            break;
        case OddEvenMode:
            Painter.drawPolygon(Points, Count, Qt::OddEvenFill);
            break;
        }
    }

    // Pieces are numbered down the columns. With 3 rows and a side of 256, index 7 is column 2,
    // row 1, and its corner lies at (512, 256). The loops that compute c * FRows + r must keep to
    // the same order.
    QRectF PieceRect(int Index) const
    {
        const int side = FCanvas.FSide;
        return QRectF((Index / FCanvas.FRows) * side, (Index % FCanvas.FRows) * side, side, side);
    }

    // The pieces a drawing covers wholly, its place in device pixels exact: nothing but a move.
    template <typename F> void ForWholePieces(const QRectF& Device, F&& Each)
    {
        // Rounding the near edges up and the far edges down leaves only pieces lying fully inside.
        // With a side of 256, a span from 100 to 700 gives c0 = 1 and c1 = 2, so only column 1,
        // from 256 to 512, qualifies.
        const int side = FCanvas.FSide;
        const int c0 = int(std::ceil(Device.left() / side));
        const int r0 = int(std::ceil(Device.top() / side));
        const int c1 = std::min(FCanvas.FColumns, int(std::floor(Device.right() / side)));
        const int r1 = std::min(FCanvas.FRows, int(std::floor(Device.bottom() / side)));
        for (int c = std::max(0, c0); c < c1; ++c)
            for (int r = std::max(0, r0); r < r1; ++r)
                Each(c * FCanvas.FRows + r);
    }

    // Overwriting pixels equals drawing them only under these conditions. For an opaque source,
    // SourceOver and Source give the same result; callers check the opacity of the source
    // themselves.
    bool PlainCopy() const
    {
        return FTransform.type() <= QTransform::TxTranslate && FOpacity >= 1.0 &&
               (FComposition == QPainter::CompositionMode_SourceOver ||
                FComposition == QPainter::CompositionMode_Source);
    }

    // An opaque image of a piece's size over exactly one whole piece: the piece shares it.
    bool SharesWholePiece(const QRectF& Rect, const QImage& Image, const QRectF& Source)
    {
        const int side = FCanvas.FSide;
        if (!PlainCopy() || !Opaque(Image) || Image.width() != side || Image.height() != side ||
            Source != QRectF(0, 0, side, side) || Rect.size() != QSizeF(side, side))
            return false;
        const QRectF device = Rect.translated(FTransform.dx(), FTransform.dy());
        bool shared = false;
        ForWholePieces(device, [&](int index) {
            // A rectangle of one piece's size holds a whole piece only when it sits on the grid.
            // At x = 256 with a side of 256 it finds column 1; at x = 300 the range is empty,
            // nothing is shared and the image gets painted.
            if (PieceRect(index) != device || !ClipHoldsWhole(device))
                return;
            Replace(index, Image);
            shared = true;
        });
        return shared;
    }

    // A whole piece filled with one opaque colour shares that colour's piece; pieces the rect
    // covers in part are drawn as usual.
    bool FillsWithColour(const QRectF& Rect)
    {
        if (FPen.style() != Qt::NoPen || FBrush.style() != Qt::SolidPattern ||
            FBrush.color().alpha() != 255 || !PlainCopy())
            return false;
        const QRectF device = Rect.translated(FTransform.dx(), FTransform.dy());
        const QRgb colour = FBrush.color().rgb();
        bool all = true;
        const int side = FCanvas.FSide;
        // The part outside the canvas or the clip is cut off first, so that it does not count as
        // still to be drawn.
        const QRectF canvas(0, 0, FCanvas.FColumns * side, FCanvas.FRows * side);
        const QRectF drawn = Clipping() && FClipBound ? (device & *FClipBound & canvas)
                                                      : (device & canvas);
        int whole = 0;
        ForWholePieces(device, [&](int index) {
            if (!ClipHoldsWhole(PieceRect(index))) {
                all = false;
                return;
            }
            Replace(index, TPieceCanvas::SolidPiece(side, colour));
            ++whole;
        });
        if (!all || whole == 0)
            return false;
        // Done when the pieces covered wholly are all the fill reaches.
        const qreal area = qreal(whole) * side * side;
        // With a side of 256 on a wide enough canvas, a fill of 512 x 256 at the origin covers two
        // pieces, 131072 pixels, and is done. At 600 x 256 it is 153600 pixels, so the caller
        // still has to paint. The half pixel absorbs rounding.
        return drawn.width() * drawn.height() <= area + 0.5;
    }

    // The painter has to go first, because it is open on the image being replaced. The next
    // drawing here opens a new one, and PainterOf then finds the image shared and copies it,
    // leaving the source image unchanged.
    void Replace(int Index, const QImage& Image)
    {
        FPainters[std::size_t(Index)].Painter.reset();
        FCanvas.FPieces[std::size_t(Index)] = Image;
    }

    template <typename F> void Forward(const QRectF& Bound, qreal Margin, F&& Draw)
    {
        QRectF device = FTransform.mapRect(Bound).adjusted(-Margin, -Margin, Margin, Margin);
        // The clip is widened by a pixel so that rounding at its edge does not lose a piece. The
        // exact clipping is done by the inner painters; this only avoids opening painters, and
        // copying pieces, that the drawing cannot reach.
        if (Clipping() && FClipBound)
            device &= FClipBound->adjusted(-1, -1, 1, 1);
        const int side = FCanvas.FSide;
        if (device.width() <= 0 || device.height() <= 0)
            return;
        // Both ends are inclusive here, unlike in ForWholePieces: with a side of 256, a span from
        // 300 to 520 touches columns 1 and 2. The limits keep drawings beyond the canvas from
        // producing an invalid index.
        const int c0 = std::max(0, int(std::floor(device.left() / side)));
        const int r0 = std::max(0, int(std::floor(device.top() / side)));
        const int c1 = std::min(FCanvas.FColumns - 1, int(std::floor(device.right() / side)));
        const int r1 = std::min(FCanvas.FRows - 1, int(std::floor(device.bottom() / side)));
        for (int c = c0; c <= c1; ++c)
            for (int r = r0; r <= r1; ++r)
                Draw(PainterOf(c * FCanvas.FRows + r));
    }

    // The piece's painter, its piece made its own first and the painter brought up to date.
    QPainter& PainterOf(int Index)
    {
        auto& open = FPainters[std::size_t(Index)];
        // Placed after a transform, this moves device coordinates into the piece: for the piece at
        // (512, 256), device point (600, 300) becomes (88, 44).
        const QTransform offset = QTransform::fromTranslate(-PieceRect(Index).left(),
                                                            -PieceRect(Index).top());
        if (!open.Painter) {
            QImage& piece = FCanvas.FPieces[std::size_t(Index)];
            const int side = FCanvas.FSide;
            // An image that is not detached has other holders, such as the SolidPiece cache or the
            // caller's tile, and painting must not reach them.
            if (piece.isNull() || !piece.isDetached() || !Opaque(piece)) {
                QImage own = PooledImage(side, side, QImage::Format_RGB32);
                if (own.isNull())
                    own = QImage(side, side, QImage::Format_RGB32);
                // A null piece starts as plain background. Rows are copied one at a time, so the
                // two images may differ in bytes per line.
                if (piece.isNull())
                    own.fill(FCanvas.FBackground);
                else if (Opaque(piece) && piece.size() == own.size())
                    for (int y = 0; y < side; ++y)
                        std::memcpy(own.scanLine(y), piece.constScanLine(y), std::size_t(side) * 4);
                else {
                    QPainter copy(&own);
                    copy.drawImage(0, 0, piece);
                }
                // Both names refer to the same pixels until own leaves this block. The painter is
                // opened only afterwards, when the piece is no longer shared with own.
                piece = own;
            }
            open.Painter = std::make_unique<QPainter>(&piece);
            open.Version = 0; // everything is given to a new painter
            // Any epoch other than the current one makes the painter take the clip list from its
            // start.
            open.ClipEpoch = FClipEpoch - 1;
        }
        QPainter& p = *open.Painter;
        if (open.Version == FVersion)
            return p;
        // A painter last updated at version 5 gets the pen if that is stamped 7, but not a brush
        // stamped 4.
        const quint64 since = open.Version;
        bool transformMoved = false; // by the clips' own transforms
        // Clips come before the transform because replaying them sets their own transforms on the
        // painter; the current one has to be put back afterwards, even if it has not changed
        // since.
        if (FStamps.Clip > since) {
            if (open.ClipEpoch != FClipEpoch) {
                p.setClipping(false);
                open.ClipEpoch = FClipEpoch;
                open.Clips = 0;
            }
            for (; open.Clips < FClips.size(); ++open.Clips) {
                const TClip& clip = FClips[open.Clips];
                p.setWorldTransform(clip.Transform * offset);
                transformMoved = true;
                if (clip.IsPath)
                    p.setClipPath(clip.Path, clip.Operation);
                else
                    p.setClipRegion(clip.Region, clip.Operation);
            }
            // Setting a clip also turns clipping on, so the recorded on or off state is applied
            // last.
            if (!FClips.empty())
                p.setClipping(FClipEnabled);
        }
        if (transformMoved || FStamps.Transform > since)
            p.setWorldTransform(FTransform * offset);
        if (FStamps.Pen > since)
            p.setPen(FPen);
        if (FStamps.Brush > since)
            p.setBrush(FBrush);
        if (FStamps.Font > since)
            p.setFont(FFont);
        if (FStamps.Rest > since) {
            p.setBrushOrigin(FBrushOrigin);
            p.setBackground(FBackground);
            p.setBackgroundMode(FBackgroundMode);
            // Setting hints to true only adds to those present, so the old ones are cleared first.
            p.setRenderHints(p.renderHints(), false);
            p.setRenderHints(FHints, true);
            p.setCompositionMode(FComposition);
            p.setOpacity(FOpacity);
        }
        open.Version = FVersion;
        return p;
    }

    // Version is the state version the painter was last brought up to, and Clips counts the
    // entries of FClips it has applied within ClipEpoch.
    struct TOpen
    {
        std::unique_ptr<QPainter> Painter;
        quint64 Version = 0;
        quint64 ClipEpoch = 0;
        std::size_t Clips = 0;
    };

    TPieceCanvas& FCanvas;
    std::vector<TOpen> FPainters;
    QPen FPen;
    QBrush FBrush;
    QPointF FBrushOrigin;
    QFont FFont;
    QBrush FBackground;
    Qt::BGMode FBackgroundMode = Qt::TransparentMode;
    QPainter::RenderHints FHints;
    QPainter::CompositionMode FComposition = QPainter::CompositionMode_SourceOver;
    qreal FOpacity = 1;
    QTransform FTransform;
    std::vector<TClip> FClips;
    std::optional<QRectF> FClipBound; // device pixels
    bool FClipIsRect = true;
    bool FClipEnabled = false;
    quint64 FClipEpoch = 1;
    quint64 FVersion = 1;
    // The version at which each part of the state last changed.
    struct TStamps
    {
        quint64 Pen = 1, Brush = 1, Font = 1, Transform = 1, Rest = 1, Clip = 1;
    } FStamps;
};

// Pieces must hold Columns * Rows images, column by column: the engine opens one painter slot per
// image and indexes both lists by grid position.
TPieceCanvas::TPieceCanvas(std::vector<QImage>& Pieces, int Columns, int Rows, int Side,
                           QColor Background)
    : FPieces(Pieces), FColumns(Columns), FRows(Rows), FSide(Side), FBackground(Background),
      FEngine(std::make_unique<TPieceEngine>(*this))
{
}

TPieceCanvas::~TPieceCanvas() = default;

QPaintEngine* TPieceCanvas::paintEngine() const
{
    return FEngine.get();
}

// Size comes from the grid, resolution and depth from the reference image, so text sized in points
// comes out as on a QImage. At 96 dpi, 4 columns of 256 pixels report 1024 * 25.4 / 96, rounded to
// 271 mm.
int TPieceCanvas::metric(PaintDeviceMetric Metric) const
{
    const QImage& reference = Reference();
    switch (Metric) {
    case PdmWidth:
        return FColumns * FSide;
    case PdmHeight:
        return FRows * FSide;
    case PdmWidthMM:
        return qRound(FColumns * FSide * 25.4 / reference.logicalDpiX());
    case PdmHeightMM:
        return qRound(FRows * FSide * 25.4 / reference.logicalDpiY());
    case PdmNumColors:
        return reference.colorCount();
    case PdmDepth:
        return reference.depth();
    case PdmDpiX:
        return reference.logicalDpiX();
    case PdmDpiY:
        return reference.logicalDpiY();
    case PdmPhysicalDpiX:
        return reference.physicalDpiX();
    case PdmPhysicalDpiY:
        return reference.physicalDpiY();
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
}

// The returned image shares its pixels with the cached one. As the cache keeps its own reference,
// a piece set to it does not count as detached, and PainterOf copies it before drawing; the cached
// colour thus stays intact.
QImage TPieceCanvas::SolidPiece(int Side, QRgb Color)
{
    // Few colours ever fill whole pieces (the background, a placeholder's); kept for good.
    static std::mutex lock;
    static std::map<std::pair<int, QRgb>, QImage> pieces;
    std::lock_guard guard(lock);
    // A new key yields a null image, which is filled on this first request. The side is part of
    // the key because a piece must match its canvas's size.
    QImage& piece = pieces[{Side, Color}];
    if (piece.isNull()) {
        piece = QImage(Side, Side, QImage::Format_RGB32);
        piece.fill(Color);
    }
    return piece;
}

} // namespace quendra::osm
