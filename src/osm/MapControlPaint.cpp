// The map control's painting: the cache image of tiles around the view, tile placeholders, the
// provider's copyright line and the scale line. A paint copies the visible part of the cache
// image; tiles are asked for only when a slot that is due comes into view or one tile is
// refreshed. Only the slots in view hold pixels: the owner keeps the tiles near it at hand.
#include "osm/MapControl.h"

#include "osm/PieceCanvas.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace quendra::osm {

namespace {

const QColor Gray(128, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Green(0, 128, 0);

// Extent of the view rounded up to whole tiles; 0 stays 0.
std::int64_t RoundUpToTiles(int Extent)
{
    return (std::int64_t(Extent) + TileSize - 1) / TileSize * TileSize;
}

QFont LabelFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace

QColor TMapControl::Color() const
{
    return palette().color(QPalette::Window);
}

void TMapControl::SetColor(const QColor& Value)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Value);
    setPalette(pal);
    RedrawCacheImage();
    viewport()->update();
}

void TMapControl::SetTilesProvider(std::unique_ptr<TTilesProvider> Value)
{
    if (dynamic_cast<const TDummyTilesProvider*>(Value.get()))
        throw std::runtime_error("TMapControl.SetTilesProvider, assigning an instance of "
                                 "TDummyTilesProvider is prohibited. Assign nil instead.");
    const bool hadProvider = FTilesProvider != nullptr;
    FTilesProvider = Value ? std::move(Value) : std::make_unique<TDummyTilesProvider>();
    FCopyright.reset();

    const int zoom = FZoom;
    if (!hadProvider || FMinZoom < FTilesProvider->MinZoomLevel)
        SetMinZoom(FTilesProvider->MinZoomLevel);
    if (!hadProvider || FMaxZoom > FTilesProvider->MaxZoomLevel)
        SetMaxZoom(FTilesProvider->MaxZoomLevel);
    // A changed zoom has redrawn the cache already.
    if (FZoom == zoom) {
        RedrawCacheImage();
        viewport()->update();
    }
}

void TMapControl::SetLabelMargin(std::uint32_t Value)
{
    FLabelMargin = Value;
    viewport()->update();
}

void TMapControl::SetCacheImageProperties(std::uint32_t TilesHorz, std::uint32_t TilesVert,
                                          std::uint32_t MarginSize)
{
    FCacheImageTilesH = TilesHorz;
    FCacheImageTilesV = TilesVert;
    FCacheMarginSize = MarginSize;
    // Redrawn at once, as after a resize, so the added part never shows without tiles.
    if (UpdateCacheImageSize() && FZoom >= 0) {
        RedrawCacheImage();
        viewport()->update();
    }
}

bool TMapControl::UpdateCacheImageSize()
{
    const std::int64_t margin =
        std::int64_t(std::max<std::uint32_t>(FCacheMarginSize, 1)) * TileSize;
    const std::int64_t width = std::max(
        RoundUpToTiles(viewport()->width()) + margin,
        std::min<std::int64_t>(FMapRect.Right - FMapRect.Left,
                               (std::int64_t(FCacheImageTilesH) + FCacheMarginSize) * TileSize));
    const std::int64_t height = std::max(
        RoundUpToTiles(viewport()->height()) + margin,
        std::min<std::int64_t>(FMapRect.Bottom - FMapRect.Top,
                               (std::int64_t(FCacheImageTilesV) + FCacheMarginSize) * TileSize));
    if (width == FCacheImageRect.Right - FCacheImageRect.Left &&
        height == FCacheImageRect.Bottom - FCacheImageRect.Top)
        return false;
    FCacheImageRect.Right = FCacheImageRect.Left + std::int32_t(width);
    FCacheImageRect.Bottom = FCacheImageRect.Top + std::int32_t(height);
    // No pixels yet: a slot gets them when it is drawn, and most share their tile's bitmap.
    FPieces.assign(std::size_t(width / TileSize * (height / TileSize)), QImage());
    FCacheImage = QImage();
    FDue.assign(FPieces.size(), true);
    FDueCount = FDue.size();
    FNamed.assign(FPieces.size(), TNamed::nNone);
    FNamedBeyond.clear();
    FReleased = true;
    return true;
}

bool TMapControl::ViewInCacheImage() const
{
    const TRect view = ViewRect();
    return FCacheImageRect.Left <= view.Left && FCacheImageRect.Top <= view.Top &&
           FCacheImageRect.Right >= view.Right && FCacheImageRect.Bottom >= view.Bottom;
}

void TMapControl::MoveCacheImage()
{
    const TRect aligned = AlignRectToTiles(ViewRect());
    const TRect old = FCacheImageRect;
    const std::int32_t width = old.Right - old.Left;
    const std::int32_t height = old.Bottom - old.Top;
    FCacheImageRect = TRect{aligned.Left, aligned.Top, aligned.Left + width, aligned.Top + height};
    FNamedBeyond.clear();
    // The slots both places hold move along with what they show and what was named of them.
    const std::int64_t ts = TileSize;
    const std::int64_t cols = width / ts;
    const std::int64_t rows = height / ts;
    const std::int64_t dc = (std::int64_t(FCacheImageRect.Left) - old.Left) / ts;
    const std::int64_t dr = (std::int64_t(FCacheImageRect.Top) - old.Top) / ts;
    std::vector<QImage> pieces(FPieces.size());
    std::vector<bool> due(FPieces.size(), true);
    std::vector<TNamed> named(FPieces.size(), TNamed::nNone);
    for (std::int64_t col = 0; col < cols; ++col)
        for (std::int64_t row = 0; row < rows; ++row) {
            const std::int64_t oc = col + dc, orow = row + dr;
            if (oc < 0 || oc >= cols || orow < 0 || orow >= rows)
                continue;
            const auto from = std::size_t(oc * rows + orow);
            const std::size_t to = SlotIndex(col, row);
            pieces[to] = std::move(FPieces[from]);
            due[to] = FDue[from];
            named[to] = FNamed[from];
        }
    for (const QImage& left : FPieces)
        FReleased = FReleased || !left.isNull();
    FPieces = std::move(pieces);
    FDue = std::move(due);
    FNamed = std::move(named);
    FDueCount = std::size_t(std::count(FDue.begin(), FDue.end(), true));
}

void TMapControl::RedrawCacheImage()
{
    std::fill(FDue.begin(), FDue.end(), true);
    FDueCount = FDue.size();
    std::fill(FNamed.begin(), FNamed.end(), TNamed::nNone);
    FNamedBeyond.clear();
    // Every slot is drawn again before it shows: what the old ones hold (tiles the storage may
    // have let go) is given back now.
    std::fill(FPieces.begin(), FPieces.end(), QImage());
    FReleased = true;
    viewport()->update();
}

std::size_t TMapControl::SlotIndex(std::int64_t Col, std::int64_t Row) const
{
    const std::int64_t rows = (FCacheImageRect.Bottom - FCacheImageRect.Top) / TileSize;
    return std::size_t(Col * rows + Row);
}

bool TMapControl::TileInView(std::int64_t X, std::int64_t Y, const TRect& View)
{
    return X < View.Right && X + TileSize > View.Left && Y < View.Bottom &&
           Y + TileSize > View.Top;
}

void TMapControl::ReleaseSlotsOutOfView()
{
    if (FPieces.empty())
        return;
    const TRect view = ViewRect();
    const int ts = int(TileSize);
    const int rows = (FCacheImageRect.Bottom - FCacheImageRect.Top) / ts;
    for (std::size_t i = 0; i < FPieces.size(); ++i) {
        const std::int64_t x = FCacheImageRect.Left + std::int64_t(i) / rows * ts;
        const std::int64_t y = FCacheImageRect.Top + std::int64_t(i) % rows * ts;
        if (TileInView(x, y, view))
            continue;
        if (!FPieces[i].isNull()) {
            FPieces[i] = QImage();
            FReleased = true;
        }
        if (!FDue[i]) {
            FDue[i] = true;
            ++FDueCount;
            FNamed[i] = TNamed::nRest; // its tile was at hand: only to be brought near again
        }
    }
}

void TMapControl::PrefetchWhileIdle()
{
    if (!OnPrefetchTiles || FPieces.empty())
        return;
    const std::int64_t ts = TileSize;
    const TRect view = ViewRect();
    const std::int64_t mapTiles = (FMapRect.Right - FMapRect.Left) / ts;
    // Within a tile of the view, as far as the map goes; the cache image, aligned at the view's
    // top-left tile, may not reach the tiles left of and above the view.
    const QRect near(QPoint(int(std::max<std::int64_t>(0, view.Left / ts - 1)),
                            int(std::max<std::int64_t>(0, view.Top / ts - 1))),
                     QPoint(int(std::min<std::int64_t>(mapTiles - 1, (view.Right - 1) / ts + 1)),
                            int(std::min<std::int64_t>(mapTiles - 1, (view.Bottom - 1) / ts + 1))));
    const std::int64_t cols = (FCacheImageRect.Right - FCacheImageRect.Left) / ts;
    const std::int64_t rows = (FCacheImageRect.Bottom - FCacheImageRect.Top) / ts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> nearTiles, rest;
    for (int x = near.left(); x <= near.right(); ++x)
        for (int y = near.top(); y <= near.bottom(); ++y) {
            const std::int64_t col = (std::int64_t(x) * ts - FCacheImageRect.Left) / ts;
            const std::int64_t row = (std::int64_t(y) * ts - FCacheImageRect.Top) / ts;
            const std::pair<std::uint32_t, std::uint32_t> tile{std::uint32_t(x), std::uint32_t(y)};
            if (std::int64_t(x) * ts >= FCacheImageRect.Left && col < cols &&
                std::int64_t(y) * ts >= FCacheImageRect.Top && row < rows) {
                const std::size_t index = SlotIndex(col, row);
                if (!FDue[index] || FNamed[index] == TNamed::nNear)
                    continue;
                FNamed[index] = TNamed::nNear;
            } else if (std::find(FNamedBeyond.begin(), FNamedBeyond.end(), tile) !=
                       FNamedBeyond.end()) {
                continue;
            } else {
                FNamedBeyond.push_back(tile);
            }
            nearTiles.push_back(tile);
        }
    // What the view has left behind is named anew when it comes near again: the owner may have
    // let it go meanwhile.
    std::erase_if(FNamedBeyond, [&near](const auto& Tile) {
        return !near.contains(int(Tile.first), int(Tile.second));
    });
    for (std::int64_t col = 0; col < cols; ++col)
        for (std::int64_t row = 0; row < rows; ++row) {
            const std::size_t index = SlotIndex(col, row);
            const std::int64_t x = FCacheImageRect.Left + col * ts;
            const std::int64_t y = FCacheImageRect.Top + row * ts;
            if (!FDue[index] || x + ts > FMapRect.Right || y + ts > FMapRect.Bottom ||
                near.contains(int(x / ts), int(y / ts)))
                continue;
            if (FNamed[index] == TNamed::nNone)
                rest.emplace_back(std::uint32_t(x / ts), std::uint32_t(y / ts));
            FNamed[index] = TNamed::nRest;
        }
    if (nearTiles.empty() && rest.empty() && !FReleased)
        return;
    FReleased = false;
    OnPrefetchTiles(*this, nearTiles, rest);
}

void TMapControl::DrawDueTiles(const QRect& MapArea)
{
    if (FPieces.empty() || FDueCount == 0)
        return;
    const std::int64_t ts = TileSize;
    const std::int64_t cols = (FCacheImageRect.Right - FCacheImageRect.Left) / ts;
    const std::int64_t rows = (FCacheImageRect.Bottom - FCacheImageRect.Top) / ts;
    // The slots touching the area, clamped to the cache image.
    const std::int64_t c0 =
        std::max<std::int64_t>(0, (std::int64_t(MapArea.left()) - FCacheImageRect.Left) / ts);
    const std::int64_t r0 =
        std::max<std::int64_t>(0, (std::int64_t(MapArea.top()) - FCacheImageRect.Top) / ts);
    const std::int64_t c1 = std::min<std::int64_t>(
        cols, (std::int64_t(MapArea.right()) - FCacheImageRect.Left) / ts + 1);
    const std::int64_t r1 = std::min<std::int64_t>(
        rows, (std::int64_t(MapArea.bottom()) - FCacheImageRect.Top) / ts + 1);
    if (c0 >= c1 || r0 >= r1)
        return;
    // The tile a slot shows; none for a slot beyond the map, which shows the background.
    const auto tileOf =
        [&](std::int64_t col,
            std::int64_t row) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
        const std::int64_t x = FCacheImageRect.Left + col * ts;
        const std::int64_t y = FCacheImageRect.Top + row * ts;
        if (x + ts > FMapRect.Right || y + ts > FMapRect.Bottom)
            return std::nullopt;
        return std::pair(std::uint32_t(x / ts), std::uint32_t(y / ts));
    };
    // A paint's tiles are named first, so their owner can load them together.
    if (OnPrepareTiles) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
        for (std::int64_t col = c0; col < c1; ++col)
            for (std::int64_t row = r0; row < r1; ++row)
                if (const auto tile = tileOf(col, row); tile && FDue[SlotIndex(col, row)])
                    tiles.push_back(*tile);
        if (tiles.size() > 1)
            OnPrepareTiles(*this, tiles);
    }

    TPieceCanvas pieces(FPieces, int(cols), int(rows), int(ts), Color());
    QPainter canvas(&pieces);
    canvas.setFont(font());
    const QPoint origin(FCacheImageRect.Left, FCacheImageRect.Top);
    std::vector<QRect> drawn; // in map coordinates
    bool whole = true;        // every slot of the area was due: one overlay pass covers it
    for (std::int64_t col = c0; col < c1; ++col)
        for (std::int64_t row = r0; row < r1; ++row) {
            const std::size_t index = SlotIndex(col, row);
            if (!FDue[index]) {
                whole = false;
                continue;
            }
            FDue[index] = false;
            FNamed[index] = TNamed::nNone;
            --FDueCount;
            const QRect slot(int(col * ts), int(row * ts), int(ts), int(ts));
            canvas.setClipRect(slot);
            if (const auto tile = tileOf(col, row))
                DrawTile(tile->first, tile->second, canvas, slot.topLeft());
            else
                canvas.fillRect(slot, Color());
            drawn.push_back(slot.translated(origin));
        }
    if (drawn.empty() || FOverlays.empty())
        return;
    // The tiles covered their part of the overlays: drawn again over exactly those slots.
    if (whole) {
        QRect area;
        for (const QRect& r : drawn)
            area |= r;
        canvas.setClipRect(area.translated(-origin));
        DrawOverlays(canvas, origin, area);
    } else {
        for (const QRect& r : drawn) {
            canvas.setClipRect(r.translated(-origin));
            DrawOverlays(canvas, origin, r);
        }
    }
}

void TMapControl::DrawViewNow()
{
    if (FZoom < 0)
        return;
    if (!ViewInCacheImage())
        MoveCacheImage();
    const TRect view = ViewRect();
    DrawDueTiles(QRect(view.Left, view.Top, view.Right - view.Left, view.Bottom - view.Top));
}

const QImage& TMapControl::CacheImage() const
{
    auto* self = const_cast<TMapControl*>(this);
    const int width = FCacheImageRect.Right - FCacheImageRect.Left;
    const int height = FCacheImageRect.Bottom - FCacheImageRect.Top;
    self->DrawDueTiles(QRect(FCacheImageRect.Left, FCacheImageRect.Top, width, height));
    QImage& whole = self->FCacheImage;
    if (whole.size() != QSize(width, height))
        whole = QImage(width, height, QImage::Format_RGB32);
    const int rows = height / int(TileSize);
    QPainter canvas(&whole);
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    for (std::size_t i = 0; i < FPieces.size(); ++i) {
        const QPoint at(int(i) / rows * int(TileSize), int(i) % rows * int(TileSize));
        if (FPieces[i].isNull())
            canvas.fillRect(QRect(at, QSize(TileSize, TileSize)), Color());
        else
            canvas.drawImage(at, FPieces[i]);
    }
    return whole;
}

void TMapControl::DrawOverlays(QPainter& Canvas, const QPoint& Origin, const QRect& Area)
{
    // Beside a world smaller than the control lies nothing: no overlay draws there.
    const auto size = int(MapSize(ZoomLevel()));
    const QRect world = QRect(0, 0, size, size).translated(-Origin);
    for (TMapOverlay* overlay : FOverlays) {
        Canvas.save();
        Canvas.setClipRect(world, Canvas.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        overlay->Draw(Canvas, *this, Origin, Area);
        Canvas.restore();
    }
}

void TMapControl::DrawOverlaysOverView(QPainter& Canvas, const QRect& View)
{
    for (TMapOverlay* overlay : FOverlays) {
        Canvas.save();
        overlay->DrawOverView(Canvas, *this, View);
        Canvas.restore();
    }
}

void TMapControl::AddOverlay(TMapOverlay& Overlay)
{
    if (std::find(FOverlays.begin(), FOverlays.end(), &Overlay) == FOverlays.end())
        FOverlays.push_back(&Overlay);
    OverlaysChanged();
}

void TMapControl::AddOverlayBelow(TMapOverlay& Overlay, const TMapOverlay& Above)
{
    const auto it = std::find(FOverlays.begin(), FOverlays.end(), &Overlay);
    if (it != FOverlays.end())
        FOverlays.erase(it);
    FOverlays.insert(std::find(FOverlays.begin(), FOverlays.end(), &Above), &Overlay);
    OverlaysChanged();
}

void TMapControl::RemoveOverlay(TMapOverlay& Overlay)
{
    const auto it = std::find(FOverlays.begin(), FOverlays.end(), &Overlay);
    if (it == FOverlays.end())
        return;
    FOverlays.erase(it);
    OverlaysChanged();
}

void TMapControl::OverlaysChanged()
{
    if (FZoom < 0)
        return;
    RedrawCacheImage();
    viewport()->update();
}

void TMapControl::DrawTile(std::uint32_t TileHorzNum, std::uint32_t TileVertNum, QPainter& Canvas,
                           const QPoint& TopLeft)
{
    // An opaque tile bitmap covers its slot; anything else is drawn over the background.
    if (OnGetTile) {
        if (const QImage* bitmap = OnGetTile(*this, TileHorzNum, TileVertNum)) {
            if (bitmap->hasAlphaChannel() || bitmap->width() < int(TileSize) ||
                bitmap->height() < int(TileSize))
                Canvas.fillRect(QRect(TopLeft, QSize(TileSize, TileSize)), Color());
            Canvas.drawImage(TopLeft, *bitmap);
            return;
        }
    }
    Canvas.fillRect(QRect(TopLeft, QSize(TileSize, TileSize)), Color());
    if (DrawTileImage(TileHorzNum, TileVertNum, Canvas, TopLeft, false))
        return;
    if (OnDrawTileLoading) {
        bool handled = false;
        OnDrawTileLoading(*this, TileHorzNum, TileVertNum, TopLeft, Canvas, handled);
        if (handled)
            return;
    }
    DrawTileLoading(TileHorzNum, TileVertNum, Canvas, TopLeft);
}

bool TMapControl::DrawTileImage(std::uint32_t TileHorzNum, std::uint32_t TileVertNum,
                                QPainter& Canvas, const QPoint& TopLeft, bool AskGetTile)
{
    if (OnGetTile && AskGetTile) {
        if (const QImage* bitmap = OnGetTile(*this, TileHorzNum, TileVertNum)) {
            Canvas.drawImage(TopLeft, *bitmap);
            return true;
        }
    }
    if (OnDrawTile) {
        bool handled = false;
        OnDrawTile(*this, TileHorzNum, TileVertNum, TopLeft, Canvas, handled);
        return handled;
    }
    return false;
}

void TMapControl::DrawTileLoading(std::uint32_t TileHorzNum, std::uint32_t TileVertNum,
                                  QPainter& Canvas, const QPoint& TopLeft)
{
    const int ts = int(TileSize);
    Canvas.setBrush(Color());
    Canvas.setPen(Gray);
    // The outline covers the tile's first and last rows and columns.
    Canvas.drawRect(TopLeft.x(), TopLeft.y(), ts - 1, ts - 1);
    const QString text = QStringLiteral("Loading [%1 : %2]...").arg(TileHorzNum).arg(TileVertNum);
    const QFontMetrics metrics = Canvas.fontMetrics();
    const int tw = metrics.horizontalAdvance(text);
    const int th = metrics.height();
    Canvas.setPen(Green);
    Canvas.drawText(QRect((ts - tw) / 2 + TopLeft.x(), (ts - th) / 2 + TopLeft.y(), tw, th),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

void TMapControl::RefreshTile(std::uint32_t TileHorzNum, std::uint32_t TileVertNum)
{
    const std::int64_t x = std::int64_t(TileHorzNum) * TileSize;
    const std::int64_t y = std::int64_t(TileVertNum) * TileSize;
    // A tile of another zoom may name a slot beyond this zoom's map; there is nothing to ask.
    if (x >= FMapRect.Right || y >= FMapRect.Bottom)
        return;
    if (x < FCacheImageRect.Left || x >= FCacheImageRect.Right || y < FCacheImageRect.Top ||
        y >= FCacheImageRect.Bottom || FPieces.empty())
        return;
    const QPoint inCache(int(x - FCacheImageRect.Left), int(y - FCacheImageRect.Top));
    const std::size_t index =
        SlotIndex(inCache.x() / std::int64_t(TileSize), inCache.y() / std::int64_t(TileSize));
    if (!TileInView(x, y, ViewRect())) {
        // Out of sight: drawn when a paint needs it, from the tile the owner has now.
        FPieces[index] = QImage();
        if (!FDue[index]) {
            FDue[index] = true;
            ++FDueCount;
        }
        FNamed[index] = TNamed::nNear;
        return;
    }
    if (FDue[index]) {
        FDue[index] = false;
        --FDueCount;
    }
    FNamed[index] = TNamed::nNone;
    {
        TPieceCanvas pieces(FPieces, int((FCacheImageRect.Right - FCacheImageRect.Left) / TileSize),
                            int((FCacheImageRect.Bottom - FCacheImageRect.Top) / TileSize),
                            int(TileSize), Color());
        QPainter canvas(&pieces);
        canvas.setFont(font());
        canvas.setClipRect(QRect(inCache, QSize(TileSize, TileSize)));
        DrawTile(TileHorzNum, TileVertNum, canvas, inCache);
        // The tile covered its part of the overlays; they are drawn again over it alone.
        DrawOverlays(canvas, QPoint(FCacheImageRect.Left, FCacheImageRect.Top),
                     QRect(int(x), int(y), TileSize, TileSize));
    }
    const QPoint inView = MapToView(QPoint(int(x), int(y)));
    viewport()->update(QRect(inView, QSize(TileSize, TileSize)));
}

void TMapControl::paintEvent(QPaintEvent* Event)
{
    // The view's tiles only; those near it are named to the owner while the window is idle, and
    // the pixels of those out of sight given back.
    DrawViewNow();
    ReleaseSlotsOutOfView();
    const TRect view = ViewRect();
    if (OnPrefetchTiles && !FIdlePrefetch->isActive())
        FIdlePrefetch->start();
    const QRect source(view.Left - FCacheImageRect.Left, view.Top - FCacheImageRect.Top,
                       view.Right - view.Left, view.Bottom - view.Top);
    // The paint region is already the painter's clip; slots outside its bounds are skipped.
    QPainter canvas(viewport());
    const QRect dest(QPoint(0, 0), source.size());
    const QRect exposed = Event->rect().translated(source.topLeft());
    const int ts = int(TileSize);
    const int rows = (FCacheImageRect.Bottom - FCacheImageRect.Top) / ts;
    for (int col = std::max(0, exposed.left() / ts); col <= exposed.right() / ts; ++col)
        for (int row = std::max(0, exposed.top() / ts); row <= exposed.bottom() / ts; ++row) {
            const std::size_t index = std::size_t(col) * std::size_t(rows) + std::size_t(row);
            if (row >= rows || index >= FPieces.size())
                continue;
            const QPoint at = QPoint(col * ts, row * ts) - source.topLeft();
            if (FPieces[index].isNull())
                canvas.fillRect(QRect(at, QSize(ts, ts)), Color());
            else
                canvas.drawImage(at, FPieces[index]);
        }
    DrawOverlaysOverView(canvas, QRect(view.Left, view.Top, view.Right - view.Left,
                                       view.Bottom - view.Top));
    const auto size = std::int32_t(MapSize(ZoomLevel()));
    const auto clamp = [size](std::int32_t V) { return std::clamp(V, 0, size); };
    DrawMapMarks(canvas,
                 TRect{clamp(view.Left), clamp(view.Top), clamp(view.Right), clamp(view.Bottom)},
                 QPoint(view.Left, view.Top) - dest.topLeft());
    DrawLabels(canvas, dest, FMapOptions);
}

void TMapControl::DrawLabels(QPainter& Canvas, const QRect& R, TMapOptions Options)
{
    const int margin = int(std::min<std::uint32_t>(FLabelMargin, INT32_MAX / 4));
    const int right = R.x() + R.width();
    const int bottom = R.y() + R.height();
    if (!Options.testFlag(TMapOption::moDontDrawCopyright)) {
        if (!FCopyright) {
            FCopyright.emplace();
            DrawCopyright(FTilesProvider->TilesCopyright, *FCopyright);
        }
        if (!FCopyright->isNull())
            Canvas.drawImage(QPoint(right - FCopyright->width() - margin,
                                    bottom - FCopyright->height() - margin),
                             *FCopyright);
    }
    if (!Options.testFlag(TMapOption::moDontDrawScale) && FScaleLine && !FScaleLine->isNull())
        Canvas.drawImage(QPoint(R.x() + margin, bottom - FScaleLine->height() - margin),
                         *FScaleLine);
}

void TMapControl::DrawCopyright(const QString& Text, QImage& Bitmap)
{
    const QFont font = LabelFont();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(Text);
    const int height = metrics.height();
    if (width <= 0 || height <= 0) {
        Bitmap = QImage();
        return;
    }
    // Only the text shows over the map: the background is transparent.
    Bitmap = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    Bitmap.fill(Qt::transparent);
    QPainter canvas(&Bitmap);
    canvas.setFont(font);
    canvas.setPen(Gray);
    canvas.drawText(QRect(0, 0, width, height), Qt::AlignLeft | Qt::AlignTop, Text);
}

void TMapControl::DrawScaleLine(TMapZoomLevel Zoom, std::uint32_t LabelMargin, QImage& Bitmap)
{
    std::int32_t lengthPixels = 0;
    std::uint32_t lengthMeters = 0;
    const QString label = GetScaleLine(Zoom, lengthPixels, lengthMeters);
    const QFont font = LabelFont();
    const QFontMetrics metrics(font);
    const int tw = metrics.horizontalAdvance(label);
    const int th = metrics.height();
    const int wd = metrics.horizontalAdvance(QStringLiteral("W"));
    const int margin = int(std::min<std::uint32_t>(LabelMargin, 4096));
    const int width = wd + tw + wd + lengthPixels;
    const int height = 2 * margin + th;

    Bitmap = QImage(width, height, QImage::Format_RGB32);
    QPainter canvas(&Bitmap);
    canvas.setFont(font);
    canvas.setBrush(Qt::white);
    canvas.setPen(Silver);
    canvas.drawRect(0, 0, width - 1, height - 1);
    canvas.setPen(Qt::black);
    canvas.drawText(QRect(wd / 2, margin, tw, th), Qt::AlignLeft | Qt::AlignTop, label);
    canvas.setBrush(Qt::white);
    canvas.drawRect(wd / 2 + tw + wd, (height - th / 2) / 2, lengthPixels - 1, th / 2 - 1);
}

} // namespace quendra::osm
