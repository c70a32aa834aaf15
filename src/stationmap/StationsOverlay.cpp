#include "stationmap/StationsOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/MapProjection.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quendra::stationmap {

namespace {

constexpr int kRadius = 5;
constexpr int kSelectedRadius = 8;
// A click this close to a mark's centre hits it: a little more than the glyph, for the mouse.
constexpr int kHitRadius = 9;
constexpr int kLabelGap = 4;
constexpr int kCell = 128; // the placement grid that finds neighbouring labels quickly

bool Plottable(const osm::TGeoPoint& p)
{
    return std::isfinite(p.Long) && std::isfinite(p.Lat) && std::fabs(p.Long) <= 180 &&
           std::fabs(p.Lat) <= kMercatorLimit;
}

QRect LabelRect(const QPoint& at, const QStaticText& label, int radius)
{
    const QSizeF size = label.size();
    return QRect(at.x() + radius + kLabelGap, at.y() - int(std::ceil(size.height())) / 2,
                 int(std::ceil(size.width())) + 4, int(std::ceil(size.height())));
}

} // namespace

TStationsOverlay::TStationsOverlay()
{
    FFont = QFont(QStringLiteral("Sans Serif"));
    FFont.setStyleHint(QFont::SansSerif);
    FFont.setPixelSize(12);
    FSelectedFont = FFont;
    FSelectedFont.setBold(true);
    FSelectedFont.setPixelSize(14);
}

bool TStationsOverlay::SetStations(std::vector<TStationMark> Stations, int SelectedRow)
{
    if (Stations == FStations && SelectedRow == FSelectedRow)
        return false;
    if (Stations != FStations) {
        FLabels.clear();
        FLabels.reserve(Stations.size());
        for (const TStationMark& mark : Stations) {
            QStaticText label(mark.Callsign);
            label.setTextFormat(Qt::PlainText);
            label.prepare(QTransform(), FFont);
            FLabels.push_back(std::move(label));
        }
        FSelectedLabels.assign(Stations.size(), QStaticText());
        FStations = std::move(Stations);
    }
    FSelectedRow = SelectedRow;
    FLayoutZoom = -1;
    return true;
}

std::size_t TStationsOverlay::SelectedIndex() const
{
    for (std::size_t i = 0; i < FStations.size(); ++i)
        if (FStations[i].Row == FSelectedRow)
            return i;
    return FStations.size();
}

void TStationsOverlay::Layout(int Zoom)
{
    if (FLayoutZoom == Zoom)
        return;
    const std::size_t n = FStations.size();
    FPositions.assign(n, QPoint());
    FOnMap.assign(n, false);
    FLabelShown.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!Plottable(FStations[i].Point))
            continue;
        FOnMap[i] = true;
        FPositions[i] = GeoToMapF(Zoom, FStations[i].Point).toPoint();
    }

    // Labels are placed in turn, the selected station's first, and each one that would cover
    // a label already placed stays hidden.
    std::unordered_map<std::int64_t, std::vector<QRect>> placed;
    const auto cellKey = [](int cx, int cy) {
        return (std::int64_t(cx) << 32) ^ std::int64_t(std::uint32_t(cy));
    };
    const auto tryPlace = [&](std::size_t i, const QRect& rect) {
        const int cx0 = rect.left() / kCell - 1, cx1 = rect.right() / kCell;
        const int cy0 = rect.top() / kCell - 1, cy1 = rect.bottom() / kCell;
        for (int cx = cx0; cx <= cx1; ++cx)
            for (int cy = cy0; cy <= cy1; ++cy) {
                const auto it = placed.find(cellKey(cx, cy));
                if (it == placed.end())
                    continue;
                for (const QRect& other : it->second)
                    if (other.intersects(rect))
                        return;
            }
        placed[cellKey(rect.left() / kCell, rect.top() / kCell)].push_back(rect);
        FLabelShown[i] = true;
    };
    const std::size_t selected = SelectedIndex();
    if (selected < n && FOnMap[selected]) {
        if (FSelectedLabels[selected].text().isEmpty()) {
            QStaticText label(FStations[selected].Callsign);
            label.setTextFormat(Qt::PlainText);
            label.prepare(QTransform(), FSelectedFont);
            FSelectedLabels[selected] = std::move(label);
        }
        tryPlace(selected,
                 LabelRect(FPositions[selected], FSelectedLabels[selected], kSelectedRadius));
    }
    for (std::size_t i = 0; i < n; ++i)
        if (i != selected && FOnMap[i])
            tryPlace(i, LabelRect(FPositions[i], FLabels[i], kRadius));
    FLayoutZoom = Zoom;
}

bool TStationsOverlay::LabelShown(int Zoom, std::size_t Index)
{
    Layout(Zoom);
    return Index < FLabelShown.size() && FLabelShown[Index];
}

int TStationsOverlay::StationAt(const osm::TMapControl& Map, const QPoint& MapPt) const
{
    if (!Shown())
        return -1;
    const int zoom = Map.Zoom();
    const auto hit = [&](const TStationMark& mark) {
        if (!Plottable(mark.Point))
            return false;
        const QPointF at = GeoToMapF(zoom, mark.Point);
        const double dx = at.x() - MapPt.x(), dy = at.y() - MapPt.y();
        return dx * dx + dy * dy <= double(kHitRadius * kHitRadius);
    };
    const std::size_t selected = SelectedIndex();
    if (selected < FStations.size() && hit(FStations[selected]))
        return FSelectedRow;
    for (auto it = FStations.rbegin(); it != FStations.rend(); ++it)
        if (hit(*it))
            return it->Row;
    return -1;
}

void TStationsOverlay::DrawLayer(QPainter& Canvas, const osm::TMapControl& Map,
                                 const QPoint& Origin, const QRect& Area)
{
    if (FStations.empty())
        return;
    Layout(Map.Zoom());
    // A mark beside the area may still reach into it with its label.
    const QRect reach = Area.adjusted(-200, -kSelectedRadius - 20, kSelectedRadius + 2, 20);
    Canvas.translate(-Origin);
    Canvas.setRenderHint(QPainter::Antialiasing);

    const QColor labelBack(255, 255, 255, 190);
    Canvas.setFont(FFont);
    const std::size_t selected = SelectedIndex();
    const QPen outline(QColor(20, 40, 110), 1.5);
    for (std::size_t i = 0; i < FStations.size(); ++i) {
        if (!FOnMap[i] || i == selected || !reach.contains(FPositions[i]))
            continue;
        const QPoint at = FPositions[i];
        Canvas.setPen(outline);
        Canvas.setBrush(QColor(60, 120, 230));
        Canvas.drawEllipse(QPointF(at), kRadius, kRadius);
        if (FLabelShown[i]) {
            const QRect rect = LabelRect(at, FLabels[i], kRadius);
            Canvas.setPen(Qt::NoPen);
            Canvas.setBrush(labelBack);
            Canvas.drawRoundedRect(rect, 3, 3);
            Canvas.setPen(QColor(10, 20, 80));
            Canvas.drawStaticText(rect.topLeft() + QPoint(2, 0), FLabels[i]);
        }
    }
    // The selected station last: over every other mark.
    if (selected < FStations.size() && FOnMap[selected] && reach.contains(FPositions[selected])) {
        const QPoint at = FPositions[selected];
        Canvas.setPen(QPen(Qt::white, 2.5));
        Canvas.setBrush(QColor(230, 40, 40));
        Canvas.drawEllipse(QPointF(at), kSelectedRadius, kSelectedRadius);
        const QStaticText& label = FSelectedLabels[selected];
        const QRect rect = LabelRect(at, label, kSelectedRadius);
        Canvas.setPen(QPen(QColor(230, 40, 40), 1.5));
        Canvas.setBrush(QColor(255, 255, 255, 230));
        Canvas.drawRoundedRect(rect, 3, 3);
        Canvas.setFont(FSelectedFont);
        Canvas.setPen(QColor(150, 0, 0));
        Canvas.drawStaticText(rect.topLeft() + QPoint(2, 0), label);
    }
}

} // namespace quendra::stationmap
