// The map control's geometry: zoom, scrolling, conversions and the events that move the view.
#include "osm/MapControl.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace quendra::osm {

namespace {

// Wide enough for any map size plus any viewport.
std::int32_t ClampToMap(std::int64_t Value, std::uint32_t Size)
{
    return std::int32_t(std::clamp<std::int64_t>(Value, 0, Size));
}

} // namespace

TMapControl::TMapControl(QWidget* AOwner) : QAbstractScrollArea(AOwner)
{
    FIdlePrefetch = new QTimer(this);
    FIdlePrefetch->setSingleShot(true);
    FIdlePrefetch->setInterval(0);
    connect(FIdlePrefetch, &QTimer::timeout, this, [this] { PrefetchWhileIdle(); });
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    horizontalScrollBar()->setSingleStep(TileSize / 8);
    verticalScrollBar()->setSingleStep(TileSize / 8);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel of the viewport comes from the cache image.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    SetCacheImageProperties(8, 8, 2);
    CreateSelectionBox();
    FMapMarkList = std::make_unique<TMapMarkList>(*this);
    // Moves without a button are reported too (the owner's coordinate readout).
    viewport()->setMouseTracking(true);
    // With the zoom still unset this takes the provider's zoom range and so sets zoom MinZoom.
    SetTilesProvider(nullptr);
    FVisibleLayers.set();
    MapMarkGlyphStyle =
        TMapMarkGlyphStyle{TMapMarkGlyphShape::gshCircle, 20, palette().color(QPalette::WindowText),
                           QColor(166, 202, 240), 255};
    MapMarkCaptionStyle = TMapMarkCaptionStyle{
        true, palette().color(QPalette::Text), palette().color(QPalette::Base), 3, 0, true};
    MapMarkCaptionFont = font();
    SetZoom(FMinZoom);
}

TMapControl::~TMapControl()
{
    // The marks go first, while the owner's notification may still look at the whole control.
    FMapMarkList.reset();
}

void TMapControl::UpdateScrollBars()
{
    const auto setRanges = [this] {
        const QSize extent = viewport()->size();
        const auto size = std::int64_t(MapSize(ZoomLevel()));
        horizontalScrollBar()->setRange(0, int(std::max<std::int64_t>(0, size - extent.width())));
        horizontalScrollBar()->setPageStep(extent.width());
        verticalScrollBar()->setRange(0, int(std::max<std::int64_t>(0, size - extent.height())));
        verticalScrollBar()->setPageStep(extent.height());
    };
    setRanges();
    // Qt shows or hides the bars on a later turn of the event loop; a paint in between would show
    // the labels at the old bottom edge, and a centre or an offset computed before would be off by
    // half a bar once they take their room. Lay them out now, and again with the ranges of the
    // new extent (one bar coming or going can call for the other) until nothing changes.
    if (FLayingOutScrollBars)
        return;
    FLayingOutScrollBars = true;
    for (int round = 0; round < 3; ++round) {
        const QSize before = viewport()->size();
        QEvent request(QEvent::LayoutRequest);
        QAbstractScrollArea::event(&request);
        if (viewport()->size() == before)
            break;
        setRanges();
    }
    FLayingOutScrollBars = false;
}

TRect TMapControl::ViewRect() const
{
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    return TRect{h, v, h + viewport()->width(), v + viewport()->height()};
}

QPoint TMapControl::ViewToMap(const QPoint& ViewPt) const
{
    const TRect view = ViewRect();
    return ViewPt + QPoint(view.Left, view.Top);
}

TRect TMapControl::ViewToMap(const TRect& ViewRc) const
{
    const TRect view = ViewRect();
    return TRect{ViewRc.Left + view.Left, ViewRc.Top + view.Top, ViewRc.Right + view.Left,
                 ViewRc.Bottom + view.Top};
}

QPoint TMapControl::MapToView(const QPoint& MapPt) const
{
    const TRect view = ViewRect();
    return MapPt - QPoint(view.Left, view.Top);
}

TRect TMapControl::MapToView(const TRect& MapRc) const
{
    const TRect view = ViewRect();
    return TRect{MapRc.Left - view.Left, MapRc.Top - view.Top, MapRc.Right - view.Left,
                 MapRc.Bottom - view.Top};
}

TGeoPoint TMapControl::MapToGeoCoords(const QPoint& MapPt) const
{
    // Negative coordinates wrap to huge unsigned values, which the range checks reject.
    return TGeoPoint::Create(MapXToLongitude(ZoomLevel(), std::uint32_t(MapPt.x())),
                             MapYToLatitude(ZoomLevel(), std::uint32_t(MapPt.y())));
}

TGeoRect TMapControl::MapToGeoCoords(const TRect& MapRc) const
{
    return TGeoRect::Create(MapToGeoCoords(QPoint(MapRc.Left, MapRc.Top)),
                            MapToGeoCoords(QPoint(MapRc.Right, MapRc.Bottom)));
}

QPoint TMapControl::GeoCoordsToMap(const TGeoPoint& GeoCoords) const
{
    return QPoint(int(LongitudeToMapX(ZoomLevel(), GeoCoords.Long)),
                  int(LatitudeToMapY(ZoomLevel(), GeoCoords.Lat)));
}

TRect TMapControl::GeoCoordsToMap(const TGeoRect& GeoRect) const
{
    const QPoint tl = GeoCoordsToMap(GeoRect.TopLeft);
    const QPoint br = GeoCoordsToMap(GeoRect.BottomRight);
    return TRect{tl.x(), tl.y(), br.x(), br.y()};
}

void TMapControl::ScrollMapBy(std::int32_t DeltaHorz, std::int32_t DeltaVert)
{
    ScrollMapTo(std::int32_t(std::clamp<std::int64_t>(
                    std::int64_t(horizontalScrollBar()->value()) + DeltaHorz, 0, INT32_MAX)),
                std::int32_t(std::clamp<std::int64_t>(
                    std::int64_t(verticalScrollBar()->value()) + DeltaVert, 0, INT32_MAX)));
}

void TMapControl::ScrollMapTo(std::int32_t Horz, std::int32_t Vert)
{
    horizontalScrollBar()->setValue(Horz);
    verticalScrollBar()->setValue(Vert);
    viewport()->update();
}

void TMapControl::scrollContentsBy(int, int)
{
    // The paint copies the whole view from the cache image; nothing is scrolled on screen.
    viewport()->update();
}

void TMapControl::SetZoom(int Value, const QPoint& MapBindPt)
{
    SetMouseMode(TMapMouseMode::mmNone);
    if (Value < FMinZoom || Value > FMaxZoom)
        return;
    if (Value == FZoom)
        return;

    TGeoPoint anchor;
    QPoint viewBind;
    if (FZoom < 0) {
        anchor = TGeoPoint::Create(MapXToLongitude(FMinZoom, 0), MapYToLatitude(FMinZoom, 0));
        viewBind = MapToView(MapBindPt);
    } else {
        // A bind point beyond the map (the centre of a view wider than the map) is held at the
        // map's edge instead: its geographic point does not exist.
        const QPoint bind(ClampToMap(MapBindPt.x(), MapSize(ZoomLevel())),
                          ClampToMap(MapBindPt.y(), MapSize(ZoomLevel())));
        anchor = MapToGeoCoords(bind);
        viewBind = MapToView(bind);
    }

    FZoom = Value;
    const auto size = std::int32_t(MapSize(ZoomLevel()));
    FMapRect = TRect{0, 0, size, size};
    UpdateScrollBars();

    if (!FMapOptions.testFlag(TMapOption::moDontDrawScale)) {
        if (!FScaleLine)
            FScaleLine.emplace();
        DrawScaleLine(ZoomLevel(), FLabelMargin, *FScaleLine);
    }

    const QPoint scroll = GeoCoordsToMap(anchor) - viewBind;
    ScrollMapTo(scroll.x(), scroll.y());

    UpdateCacheImageSize();
    if (!ViewInCacheImage())
        MoveCacheImage();
    RedrawCacheImage();

    viewport()->update();
    if (OnZoomChanged)
        OnZoomChanged(*this);
}

void TMapControl::SetMinZoom(TMapZoomLevel Value)
{
    FMinZoom = std::min(std::max(FTilesProvider->MinZoomLevel, Value), FMaxZoom);
    if (FMinZoom > FZoom)
        SetZoom(FMinZoom);
    else if (FZoom > FMaxZoom)
        SetZoom(FMaxZoom);
}

void TMapControl::SetMaxZoom(TMapZoomLevel Value)
{
    FMaxZoom = std::max(std::min(FTilesProvider->MaxZoomLevel, Value), FMinZoom);
    if (FMinZoom > FZoom)
        SetZoom(FMinZoom);
    else if (FZoom > FMaxZoom)
        SetZoom(FMaxZoom);
}

void TMapControl::ZoomToArea(const TGeoRect& GeoRect)
{
    const int width = viewport()->width();
    const int height = viewport()->height();
    const auto choose = [this](auto&& Extent, int Client) -> int {
        if (FMaxZoom < FZoom)
            return FMaxZoom;
        for (int z = FZoom; z <= FMaxZoom; ++z)
            if (Extent(TMapZoomLevel(z)) > Client)
                return z;
        return FMaxZoom;
    };
    const int zH = choose(
        [&](TMapZoomLevel z) {
            return std::int64_t(LongitudeToMapX(z, GeoRect.BottomRight.Long)) -
                   std::int64_t(LongitudeToMapX(z, GeoRect.TopLeft.Long));
        },
        width);
    const int zV = choose(
        [&](TMapZoomLevel z) {
            return std::int64_t(LatitudeToMapY(z, GeoRect.BottomRight.Lat)) -
                   std::int64_t(LatitudeToMapY(z, GeoRect.TopLeft.Lat));
        },
        height);
    SetZoom(std::min(zH, zV));
    SetNWPoint(GeoRect.TopLeft);
}

void TMapControl::ZoomToFit()
{
    ZoomToArea(MapToGeoCoords(FMapRect));
}

TGeoPoint TMapControl::CenterPoint() const
{
    const TRect view = ViewRect();
    return MapToGeoCoords(QPoint((view.Left + view.Right) / 2, (view.Top + view.Bottom) / 2));
}

void TMapControl::SetCenterPoint(const TGeoPoint& Value)
{
    const QPoint p =
        GeoCoordsToMap(Value) - QPoint(viewport()->width() / 2, viewport()->height() / 2);
    ScrollMapTo(p.x(), p.y());
}

TGeoPoint TMapControl::NWPoint() const
{
    const TRect view = ViewRect();
    return MapToGeoCoords(QPoint(view.Left, view.Top));
}

void TMapControl::SetNWPoint(const TGeoPoint& Value)
{
    const QPoint p = GeoCoordsToMap(Value);
    ScrollMapTo(p.x(), p.y());
}

void TMapControl::resizeEvent(QResizeEvent* Event)
{
    // The point in the middle of the view stays there: a window maximised at start, or made
    // larger by the user, still shows what it showed around its centre.
    const QSize old = Event->oldSize();
    const bool keepCentre = FZoom >= 0 && old.isValid() && !old.isEmpty();
    const QPoint centre(horizontalScrollBar()->value() + old.width() / 2,
                        verticalScrollBar()->value() + old.height() / 2);
    UpdateScrollBars();
    if (keepCentre) {
        const QSize extent = viewport()->size();
        horizontalScrollBar()->setValue(centre.x() - extent.width() / 2);
        verticalScrollBar()->setValue(centre.y() - extent.height() / 2);
    }
    if (UpdateCacheImageSize())
        RedrawCacheImage();
    viewport()->update();
    QAbstractScrollArea::resizeEvent(Event);
}

void TMapControl::wheelEvent(QWheelEvent* Event)
{
    const int delta = Event->angleDelta().y();
    const int step = delta > 0 ? 1 : delta < 0 ? -1 : 0;
    const QPoint mapPt = ViewToMap(Event->position().toPoint());
    const std::uint32_t size = MapSize(ZoomLevel());
    SetZoom(FZoom + step, QPoint(ClampToMap(mapPt.x(), size), ClampToMap(mapPt.y(), size)));
    Event->accept();
}

} // namespace quendra::osm
