// The map control's marks: which are shown, which one lies under a point, and how they are
// drawn over the tiles. Marks are drawn at every paint, never into the cache image, so showing
// or hiding one costs no tile redraw.
#include "osm/MapControl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace quendra::osm {

bool TMapControl::MapMarkVisible(const TMapMark& MapMark) const
{
    return MapMark.Visible && FVisibleLayers.test(MapMark.Layer);
}

TMapMark* TMapControl::MapMarkAtPos(const QPoint& MapPt) const
{
    const auto size = std::int64_t(MapSize(ZoomLevel()));
    if (MapPt.x() < 0 || MapPt.x() >= size || MapPt.y() < 0 || MapPt.y() >= size)
        return nullptr;
    // The last match in list order is the one drawn on top.
    const TMapMarkFindOptions options{TMapMarkFindOption::mfoConsiderGlyphSize,
                                      TMapMarkFindOption::mfoOnlyVisible};
    TMapMark* found = nullptr;
    for (int i = FMapMarkList->Find(MapPt, options, -1); i >= 0;
         i = FMapMarkList->Find(MapPt, options, i))
        found = &FMapMarkList->Get(i);
    return found;
}

void TMapControl::SetVisibleLayers(const TMapLayers& Value)
{
    FVisibleLayers = Value;
    viewport()->update();
}

void TMapControl::DrawMapMarks(QPainter& Canvas, const TRect& R, const QPoint& Origin)
{
    if (R == FMapRect) {
        // A mark north or south of the map's last latitude (the map ends short of the poles)
        // has no pixel on it; converting its position would fail the paint.
        const TGeoRect world = MapToGeoCoords(FMapRect);
        for (TMapMark& mark : *FMapMarkList)
            if (MapMarkVisible(mark) && world.Contains(mark.Coord))
                DrawMapMark(Canvas, mark, Origin);
        return;
    }
    if (FMapMarkList->Count() == 0)
        return;
    const TGeoRect area = MapToGeoCoords(R);
    for (int i = FMapMarkList->Find(area, TMapMarkFindOption::mfoOnlyVisible, -1); i >= 0;
         i = FMapMarkList->Find(area, TMapMarkFindOption::mfoOnlyVisible, i))
        DrawMapMark(Canvas, FMapMarkList->Get(i), Origin);
}

void TMapControl::DrawMapMark(QPainter& Canvas, TMapMark& Mark, const QPoint& Origin)
{
    const QPoint p = GeoCoordsToMap(Mark.Coord) - Origin;
    if (OnDrawMapMark) {
        bool handled = false;
        OnDrawMapMark(*this, Canvas, p, Mark, handled);
        if (handled || !MapMarkVisible(Mark))
            return;
    }

    const TMapMarkGlyphStyle& glyph = Mark.CustomProps.testFlag(TMapMarkCustomProp::propGlyphStyle)
                                          ? Mark.GlyphStyle
                                          : MapMarkGlyphStyle;
    const int size = int(std::min<std::uint32_t>(glyph.Size, 4096));
    const QRect gr(p.x() - size / 2, p.y() - size / 2, size, size);

    bool handled = false;
    if (OnDrawMapMarkGlyph)
        OnDrawMapMarkGlyph(*this, Canvas, p, Mark, handled);
    if (!handled && size > 0) {
        if (glyph.Opacity == 255) {
            DrawGlyph(Canvas, gr, glyph);
        } else if (glyph.Opacity > 0) {
            // Drawn on white, which then turns transparent, and blended with the opacity.
            QImage bitmap(size, size, QImage::Format_ARGB32);
            bitmap.fill(Qt::white);
            {
                QPainter bitmapCanvas(&bitmap);
                DrawGlyph(bitmapCanvas, bitmap.rect(), glyph);
            }
            for (int y = 0; y < size; ++y) {
                auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
                for (int x = 0; x < size; ++x)
                    if (line[x] == 0xFFFFFFFFu)
                        line[x] = 0;
            }
            const qreal opacity = Canvas.opacity();
            Canvas.setOpacity(glyph.Opacity / 255.0);
            Canvas.drawImage(gr.topLeft(), bitmap);
            Canvas.setOpacity(opacity);
        }
    }

    if (Mark.Caption.isEmpty())
        return;
    const TMapMarkCaptionStyle& caption =
        Mark.CustomProps.testFlag(TMapMarkCustomProp::propCaptionStyle) ? Mark.CaptionStyle
                                                                        : MapMarkCaptionStyle;
    if (!caption.Visible)
        return;
    // A mark that claims its own font but carries none falls back to the default.
    const QFont& font = Mark.CustomProps.testFlag(TMapMarkCustomProp::propFont) && Mark.CaptionFont
                            ? *Mark.CaptionFont
                            : MapMarkCaptionFont;
    if (Canvas.font() != font)
        Canvas.setFont(font);
    const QPoint topLeft(gr.x() + size + caption.DX, gr.y() + caption.DY);
    if (!caption.Transparent) {
        const QFontMetrics metrics = Canvas.fontMetrics();
        Canvas.fillRect(
            QRect(topLeft, QSize(metrics.horizontalAdvance(Mark.Caption), metrics.height())),
            caption.BgColor);
    }
    Canvas.setPen(caption.Color);
    // Drawn at its baseline: no text layout is needed to place it.
    Canvas.drawText(topLeft + QPoint(0, Canvas.fontMetrics().ascent()), Mark.Caption);
}

void TMapControl::DrawGlyph(QPainter& Canvas, const QRect& Rect, const TMapMarkGlyphStyle& Style)
{
    Canvas.setBrush(Style.BgColor);
    Canvas.setPen(Style.BorderColor);
    // A one-pixel outline is drawn on the rectangle's last row and column, not beyond.
    const QRect outline = Rect.adjusted(0, 0, -1, -1);
    switch (Style.Shape) {
    case TMapMarkGlyphShape::gshCircle:
        Canvas.drawEllipse(outline);
        break;
    case TMapMarkGlyphShape::gshSquare:
        Canvas.drawRect(outline);
        break;
    case TMapMarkGlyphShape::gshTriangle: {
        // Apex up, base on the last row.
        const QPolygon triangle{QPoint(Rect.left(), Rect.bottom()),
                                QPoint(Rect.left() + Rect.width() / 2, Rect.top()),
                                QPoint(Rect.right(), Rect.bottom())};
        Canvas.drawPolygon(triangle);
        break;
    }
    }
}

} // namespace quendra::osm
