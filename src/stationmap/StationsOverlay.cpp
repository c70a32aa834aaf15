#include "stationmap/StationsOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/HomeOverlay.h"
#include "stationmap/MapProjection.h"

#include <QPainter>

#include <algorithm>
#include <array>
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

// Where a label may stand, in the order tried: right of its mark, left, below, above.
std::array<QRect, 4> LabelPlaces(const QPoint& at, const QStaticText& label, int radius)
{
    const QRect right = LabelRect(at, label, radius);
    const int centred = at.x() - right.width() / 2;
    const int dy = right.height() / 2 + radius + 2;
    return {right, right.translated(-(right.width() + 2 * (radius + kLabelGap)), 0),
            right.translated(centred - right.left(), dy),
            right.translated(centred - right.left(), -dy)};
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

    const auto glyph = [](int radius, const QPen& pen, const QColor& fill) {
        const int side = 2 * radius + 4;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.setBrush(fill);
        p.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
        return image;
    };
    FMarkImage = glyph(kRadius, QPen(QColor(20, 40, 110), 1.5), QColor(60, 120, 230));
    FSelectedMarkImage = glyph(kSelectedRadius, QPen(Qt::white, 2.5), QColor(230, 40, 40));
    FEntityMarkImage = glyph(kRadius, QPen(QColor(60, 120, 230), 2.0), QColor(255, 255, 255, 200));
    FSelectedEntityMarkImage =
        glyph(kSelectedRadius, QPen(QColor(230, 40, 40), 3.0), QColor(255, 255, 255, 220));
}

const QImage& TStationsOverlay::LabelImage(std::size_t Index, bool Selected)
{
    QImage& image = Selected ? FSelectedLabelImage : FLabelImages[Index];
    if (!image.isNull() &&
        (!Selected || image.text(QStringLiteral("for")) == QString::number(Index)))
        return image;
    const QStaticText& text = Selected ? FSelectedLabels[Index] : FLabels[Index];
    const QRect rect = LabelRect(QPoint(0, 0), text, 0).translated(-kLabelGap, 0);
    image = QImage(rect.width() + 2, rect.height() + 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF back(1, 1, rect.width(), rect.height());
    if (Selected) {
        p.setPen(QPen(QColor(230, 40, 40), 1.5));
        p.setBrush(QColor(255, 255, 255, 230));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 190));
    }
    p.drawRoundedRect(back, 3, 3);
    p.setFont(Selected ? FSelectedFont : FFont);
    p.setPen(Selected ? QColor(150, 0, 0) : QColor(10, 20, 80));
    p.drawStaticText(QPointF(3, 1), text);
    p.end();
    if (Selected)
        image.setText(QStringLiteral("for"), QString::number(Index));
    return image;
}

bool TStationsOverlay::SetHome(const std::optional<osm::TGeoPoint>& Home)
{
    const bool same = Home.has_value() == FHome.has_value() &&
                      (!Home || (Home->Long == FHome->Long && Home->Lat == FHome->Lat));
    if (same)
        return false;
    FHome = Home;
    FLayoutZoom = -1;
    return true;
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
        FLabelImages.assign(Stations.size(), QImage());
        FSelectedLabelImage = QImage();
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

    // Labels are placed in turn, the selected station's first, each on the right of its mark or,
    // where that is taken, on its left, below or above it; a label that would cover one already
    // placed (or the home station's house) wherever it stands stays hidden.
    FLabelRects.assign(n, QRect());
    std::unordered_map<std::int64_t, std::vector<QRect>> placed;
    const auto cellKey = [](int cx, int cy) {
        return (std::int64_t(cx) << 32) ^ std::int64_t(std::uint32_t(cy));
    };
    const auto isFree = [&](const QRect& rect) {
        const int cx0 = rect.left() / kCell - 1, cx1 = rect.right() / kCell;
        const int cy0 = rect.top() / kCell - 1, cy1 = rect.bottom() / kCell;
        for (int cx = cx0; cx <= cx1; ++cx)
            for (int cy = cy0; cy <= cy1; ++cy) {
                const auto it = placed.find(cellKey(cx, cy));
                if (it == placed.end())
                    continue;
                for (const QRect& other : it->second)
                    if (other.intersects(rect))
                        return false;
            }
        return true;
    };
    const auto take = [&](const QRect& rect) {
        placed[cellKey(rect.left() / kCell, rect.top() / kCell)].push_back(rect);
    };
    const auto tryPlace = [&](std::size_t i, const QStaticText& label, int radius, bool always) {
        const std::array<QRect, 4> places = LabelPlaces(FPositions[i], label, radius);
        const auto free = std::find_if(places.begin(), places.end(), isFree);
        const QRect chosen = free != places.end() ? *free : always ? places[0] : QRect();
        if (chosen.isNull())
            return;
        take(chosen);
        FLabelRects[i] = chosen;
        FLabelShown[i] = true;
    };
    if (FHome && Plottable(*FHome)) {
        const QRect house = THomeOverlay::HouseRect(GeoToMapF(Zoom, *FHome).toPoint());
        take(house);
    }
    const std::size_t selected = SelectedIndex();
    if (selected < n && FOnMap[selected]) {
        if (FSelectedLabels[selected].text().isEmpty()) {
            QStaticText label(FStations[selected].Callsign);
            label.setTextFormat(Qt::PlainText);
            label.prepare(QTransform(), FSelectedFont);
            FSelectedLabels[selected] = std::move(label);
        }
        tryPlace(selected, FSelectedLabels[selected], kSelectedRadius, true);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (i != selected && FOnMap[i])
            tryPlace(i, FLabels[i], kRadius, false);
    FLayoutZoom = Zoom;
}

bool TStationsOverlay::LabelShown(int Zoom, std::size_t Index)
{
    Layout(Zoom);
    return Index < FLabelShown.size() && FLabelShown[Index];
}

QRect TStationsOverlay::LabelPlace(int Zoom, std::size_t Index)
{
    Layout(Zoom);
    return Index < FLabelRects.size() ? FLabelRects[Index] : QRect();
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
    // A mark beside the area may still reach into it with its label, on either side.
    const QRect reach = Area.adjusted(-200, -kSelectedRadius - 40, 200, kSelectedRadius + 40);
    Canvas.translate(-Origin);
    const std::size_t selected = SelectedIndex();
    const QPoint markOffset(FMarkImage.width() / 2, FMarkImage.height() / 2);
    for (std::size_t i = 0; i < FStations.size(); ++i) {
        if (!FOnMap[i] || i == selected || !reach.contains(FPositions[i]))
            continue;
        const QPoint at = FPositions[i];
        Canvas.drawImage(at - markOffset, FStations[i].AtEntity ? FEntityMarkImage : FMarkImage);
        if (FLabelShown[i])
            Canvas.drawImage(FLabelRects[i].topLeft() - QPoint(1, 1), LabelImage(i, false));
    }
    // The selected station last: over every other mark.
    if (selected < FStations.size() && FOnMap[selected] && reach.contains(FPositions[selected])) {
        const QPoint at = FPositions[selected];
        const QImage& mark =
            FStations[selected].AtEntity ? FSelectedEntityMarkImage : FSelectedMarkImage;
        Canvas.drawImage(at - QPoint(mark.width() / 2, mark.height() / 2), mark);
        Canvas.drawImage(FLabelRects[selected].topLeft() - QPoint(1, 1),
                         LabelImage(selected, true));
    }
}

} // namespace quendra::stationmap
