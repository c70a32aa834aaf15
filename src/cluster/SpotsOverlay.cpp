/*
 * Draws spots on the map as coloured triangles with call labels, plus one great-circle path from
 * home. The setters compare new data with the old and reset cached state by setting FLayoutZoom to
 * -1 or FPathFor to 0, so the costly work waits for the next draw. DrawLayer then runs Layout,
 * which fills the position and visibility vectors for one zoom, and after it paints path, marks
 * and labels in that order. Those vectors run parallel to FSpots by index and match it only once
 * Layout has run.
 */
#include "cluster/SpotsOverlay.h"

#include "geo/Geodesic.h"
#include "osm/MapControl.h"
#include "stationmap/HomeOverlay.h"
#include "stationmap/LabelPlacement.h"
#include "stationmap/MapProjection.h"
#include "stationmap/PathOverlay.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace quendra::cluster {

namespace {

constexpr int kRadius = 5;
constexpr int kHitRadius = 8; // a little more than the glyph, for the mouse
constexpr int kLabelGap = 4;
constexpr qsizetype kLabelCacheLimit = 2048;

// Both limits are inclusive, and NaN or infinite coordinates are refused, so GeoToMapF gets none
// of them from this overlay's spots or home.
bool Plottable(const osm::TGeoPoint& p)
{
    return std::isfinite(p.Long) && std::isfinite(p.Lat) && std::fabs(p.Long) <= 180 &&
           std::fabs(p.Lat) <= stationmap::kMercatorLimit;
}

// Two empty points count as equal. The has_value comparison comes first, so b is dereferenced only
// when both hold a point.
bool SamePoint(const std::optional<osm::TGeoPoint>& a, const std::optional<osm::TGeoPoint>& b)
{
    return a.has_value() == b.has_value() && (!a || (a->Long == b->Long && a->Lat == b->Lat));
}

} // namespace

std::vector<TSpotMark> SpotMarks(const TSpotListModel& Model)
{
    std::vector<TSpotMark> marks;
    marks.reserve(std::size_t(Model.VisibleCount()));
    for (int i = 0; i < Model.VisibleCount(); ++i) {
        const TSpotRow& row = Model.Visible(i);
        if (row.Place)
            marks.push_back({*row.Place, row.Spot.Call, row.Info.Status, row.Id});
    }
    return marks;
}

TSpotsOverlay::TSpotsOverlay()
{
    FFont = QFont(QStringLiteral("Sans Serif"));
    FFont.setStyleHint(QFont::SansSerif);
    FFont.setPixelSize(12);
}

// Label sizes are measured here once per list, since they do not depend on the zoom. The width
// plus 6 and the height must stay the same as in LabelImage, or the space reserved in Layout would
// differ from the picture drawn.
bool TSpotsOverlay::SetSpots(std::vector<TSpotMark> Spots)
{
    if (Spots == FSpots)
        return false;
    FSpots = std::move(Spots);
    const QFontMetrics metrics(FFont);
    FLabelSizes.clear();
    FLabelSizes.reserve(FSpots.size());
    for (const TSpotMark& spot : FSpots)
        FLabelSizes.emplace_back(metrics.horizontalAdvance(spot.Call) + 6, metrics.height());
    FLayoutZoom = -1;
    FPathFor = 0; // the spot's place may have moved
    return true;
}

bool TSpotsOverlay::SetHome(const std::optional<osm::TGeoPoint>& Home)
{
    if (SamePoint(Home, FHome))
        return false;
    FHome = Home;
    FLayoutZoom = -1;
    FPathFor = 0;
    return true;
}

// The result follows the path, not the pointer: with spot 7 selected, hovering over 7 stores the
// id but returns false, because PathSpot() stays 7. Leaving it with 0 falls back to the selection.
bool TSpotsOverlay::SetHovered(std::uint64_t Id)
{
    if (Id == FHovered)
        return false;
    const std::uint64_t before = PathSpot();
    FHovered = Id;
    return PathSpot() != before;
}

bool TSpotsOverlay::SetSelected(std::uint64_t Id)
{
    if (Id == FSelected)
        return false;
    const std::uint64_t before = PathSpot();
    FSelected = Id;
    return PathSpot() != before;
}

// An id may outlive its spot when SetSpots brings a new list; null then means that no path is
// drawn.
const TSpotMark* TSpotsOverlay::Find(std::uint64_t Id) const
{
    if (Id == 0)
        return nullptr;
    for (const TSpotMark& spot : FSpots)
        if (spot.Id == Id)
            return &spot;
    return nullptr;
}

// The label sits right of the mark and is centred on its height: for a mark at (100, 50) and a
// label 14 high, the top left corner is (109, 43).
QRect TSpotsOverlay::LabelRect(std::size_t Index, const QPoint& At) const
{
    const QSize size = FLabelSizes[Index];
    return QRect(At.x() + kRadius + kLabelGap, At.y() - size.height() / 2, size.width(),
                 size.height());
}

void TSpotsOverlay::Layout(int Zoom)
{
    if (FLayoutZoom == Zoom)
        return;
    const std::size_t n = FSpots.size();
    FPositions.assign(n, QPoint());
    FOnMap.assign(n, false);
    FLabelShown.assign(n, false);
    stationmap::TLabelPlacer placer;
    // The house claims its space before the labels do, so that they give way to it.
    if (FHome && Plottable(*FHome))
        placer.TryPlace(
            stationmap::THomeOverlay::HouseRect(stationmap::GeoToMapF(Zoom, *FHome).toPoint()));
    // Earlier spots get their label first, so the order of FSpots decides which labels survive a
    // crowd.
    for (std::size_t i = 0; i < n; ++i) {
        if (!Plottable(FSpots[i].Point))
            continue;
        FOnMap[i] = true;
        FPositions[i] = stationmap::GeoToMapF(Zoom, FSpots[i].Point).toPoint();
        FLabelShown[i] = placer.TryPlace(LabelRect(i, FPositions[i]));
    }
    FLayoutZoom = Zoom;
}

bool TSpotsOverlay::LabelShown(int Zoom, std::size_t Index)
{
    Layout(Zoom);
    return Index < FLabelShown.size() && FLabelShown[Index];
}

std::uint64_t TSpotsOverlay::SpotAt(const osm::TMapControl& Map, const QPoint& MapPt) const
{
    if (!Shown())
        return 0;
    for (const TSpotMark& spot : FSpots) {
        if (!Plottable(spot.Point))
            continue;
        // Computed afresh rather than read from FPositions, which may belong to another zoom or an
        // older list.
        const QPointF at = stationmap::GeoToMapF(Map.Zoom(), spot.Point);
        const double dx = at.x() - MapPt.x(), dy = at.y() - MapPt.y();
        // Squared distances save the root: offsets 5 and 6 give 61 and hit, 6 and 6 give 72 and
        // miss the limit of 64.
        if (dx * dx + dy * dy <= double(kHitRadius * kHitRadius))
            return spot.Id;
    }
    return 0;
}

const QImage& TSpotsOverlay::MarkImage(TSpotStatus Status)
{
    auto it = FMarkImages.find(int(Status));
    if (it != FMarkImages.end())
        return *it;
    const QColor colour = TSpotListModel::StatusColour(Status);
    // With radius 5 the side is 14 and the centre 7, so the triangle spans (7, 2), (12, 11) and
    // (2, 11), leaving a margin for the outline.
    const int side = 2 * kRadius + 4;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(170), 1.5));
    p.setBrush(colour);
    // A triangle, so that a spot is told from a station (circle) and a QSO (diamond).
    const double c = side / 2.0;
    const QPointF triangle[] = {
        {c, c - kRadius}, {c + kRadius, c + kRadius * 0.8}, {c - kRadius, c + kRadius * 0.8}};
    p.drawPolygon(triangle, 3);
    p.end();
    return *FMarkImages.insert(int(Status), image);
}

const QImage& TSpotsOverlay::LabelImage(const QString& Call)
{
    auto it = FLabelImages.find(Call);
    if (it != FLabelImages.end())
        return *it;
    // Emptying the cache invalidates references returned earlier, so a caller must use each image
    // before asking for the next.
    if (FLabelImages.size() >= kLabelCacheLimit)
        FLabelImages.clear();
    const QFontMetrics metrics(FFont);
    const QSize size(metrics.horizontalAdvance(Call) + 6, metrics.height());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 3, 3);
    p.setFont(FFont);
    p.setPen(QColor(10, 20, 80));
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, Call);
    p.end();
    return *FLabelImages.insert(Call, image);
}

void TSpotsOverlay::DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                              const QRect& Area)
{
    if (FSpots.empty())
        return;
    const int zoom = Map.Zoom();
    Layout(zoom);
    // The path under the marks, so that its end does not hide the mark it leads to.
    if (const TSpotMark* target = Find(PathSpot()); target && FHome) {
        if (FPathFor != target->Id) {
            FPath = GreatCirclePath(*FHome, target->Point);
            FPathFor = target->Id;
            // A new path needs new segments even when the zoom has not changed.
            FPathZoom = -1;
        }
        if (FPathZoom != zoom) {
            FSegments = stationmap::TPathOverlay::Segments(FPath, zoom);
            FPathZoom = zoom;
        }
        Canvas.save();
        stationmap::TPathOverlay::DrawSegments(Canvas, FSegments, Origin, Area,
                                               TSpotListModel::StatusColour(target->Status));
        Canvas.restore();
    }
    // Wider on the left because labels extend to the right: a mark outside the area there can
    // still have its label inside.
    const QRect reach = Area.adjusted(-200, -20, kRadius + 2, 20);
    Canvas.translate(-Origin);
    // Backwards, so that the newest spots lie on top, as their labels come first.
    for (std::size_t i = FSpots.size(); i-- > 0;) {
        if (!FOnMap[i] || !reach.contains(FPositions[i]))
            continue;
        const QImage& mark = MarkImage(FSpots[i].Status);
        Canvas.drawImage(FPositions[i] - QPoint(mark.width() / 2, mark.height() / 2), mark);
    }
    for (std::size_t i = 0; i < FSpots.size(); ++i)
        if (FOnMap[i] && FLabelShown[i] && reach.contains(FPositions[i]))
            Canvas.drawImage(LabelRect(i, FPositions[i]).topLeft(), LabelImage(FSpots[i].Call));
}

} // namespace quendra::cluster
