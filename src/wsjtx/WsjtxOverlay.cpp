/*
 * Keeps the stations heard as a list with one spot per callsign, the latest added at the end, and
 * paints them over the map. Add merges a batch and returns the places that need repainting, which
 * SpotRect can turn into viewport rectangles; Expire and Restatus work on the same list.
 * DrawOverView walks it forwards for the dots, then takes the callsigns backwards. Dots and labels
 * are rendered into cached images that later paints reuse.
 */
#include "wsjtx/WsjtxOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/LabelPlacement.h"
#include "stationmap/MapProjection.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quendra::wsjtx {

namespace {

constexpr int kRadius = 5;
constexpr int kCqRing = 3; // a CQ call wears a ring around its dot
constexpr qsizetype kLabelCacheLimit = 2048;

} // namespace

TWsjtxOverlay::TWsjtxOverlay()
{
    FFont = QFont(QStringLiteral("Sans Serif"));
    FFont.setStyleHint(QFont::SansSerif);
    // Pixels, not points: the size must suit the fixed width SpotRect allows for a label.
    FFont.setPixelSize(11);
}

std::vector<osm::TGeoPoint> TWsjtxOverlay::Add(const std::vector<TSpot>& Spots)
{
    // One pass over what is kept, whatever the batch's size: a callsign heard again leaves its
    // old place, and within the batch its last decode counts.
    QHash<QString, std::size_t> latest;
    // Places that are not finite are passed over, so such a spot neither enters the list nor
    // pushes out an earlier one of the same callsign.
    for (std::size_t i = 0; i < Spots.size(); ++i)
        if (std::isfinite(Spots[i].Point.Long) && std::isfinite(Spots[i].Point.Lat))
            latest.insert(Spots[i].Callsign, i);
    std::vector<osm::TGeoPoint> changed;
    if (latest.isEmpty())
        return changed;
    std::erase_if(FSpots, [&](const TSpot& s) {
        if (!latest.contains(s.Callsign))
            return false;
        changed.push_back(s.Point);
        return true;
    });
    // For a batch A, B, A the hash holds A at 2 and B at 1, so index 0 is skipped and B, then A
    // are appended: the order heard is kept.
    for (std::size_t i = 0; i < Spots.size(); ++i) {
        const auto it = latest.constFind(Spots[i].Callsign);
        if (it != latest.cend() && *it == i) {
            FSpots.push_back(Spots[i]);
            changed.push_back(Spots[i].Point);
        }
    }
    // With 2003 spots the first three go, and their places are reported too, so that the caller
    // can repaint where they stood.
    if (FSpots.size() > kSpotLimit) {
        const auto end = FSpots.end() - std::ptrdiff_t(kSpotLimit);
        for (auto it = FSpots.begin(); it != end; ++it)
            changed.push_back(it->Point);
        FSpots.erase(FSpots.begin(), end);
    }
    return changed;
}

QRect TWsjtxOverlay::SpotRect(const osm::TMapControl& Map, const osm::TGeoPoint& Point)
{
    const osm::TRect view = Map.ViewRect();
    const QPoint at = stationmap::GeoToMapF(Map.Zoom(), Point).toPoint() -
                      QPoint(view.Left, view.Top);
    // The dot and its ring to the left, the longest callsign's label to the right.
    const int reach = kRadius + kCqRing + 2;
    return QRect(at.x() - reach, at.y() - reach, 2 * reach + 100, 2 * reach);
}

bool TWsjtxOverlay::Expire(qint64 NowMs)
{
    return std::erase_if(FSpots, [&](const TSpot& s) { return NowMs - s.HeardMs > kLifetimeMs; }) >
           0;
}

void TWsjtxOverlay::Restatus(const std::function<TWorkedStatus(const TSpot&)>& Status)
{
    for (TSpot& spot : FSpots)
        spot.Status = Status(spot);
}

// Linear in age: 0 minutes gives 1.0, 7.5 gives 0.6, 15 gives 0.2. The clamp keeps a spot stamped
// later than now at 1.0.
double TWsjtxOverlay::Opacity(qint64 AgeMs)
{
    const double age = std::clamp(double(AgeMs) / double(kLifetimeMs), 0.0, 1.0);
    return 1.0 - 0.8 * age;
}

const QImage& TWsjtxOverlay::DotImage(TWorkedStatus Status, bool Cq)
{
    // Two keys per status: status 3 gives 6 without a ring and 7 with one. The reference returned
    // points into the hash, so use it before the next call, which may insert and move entries.
    const int key = int(Status) * 2 + (Cq ? 1 : 0);
    auto it = FDots.find(key);
    if (it != FDots.end())
        return *it;
    const int side = 2 * (kRadius + kCqRing) + 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = WorkedStatusColour(Status);
    const QPointF c(side / 2.0, side / 2.0);
    if (Cq) {
        p.setPen(QPen(colour.darker(130), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, kRadius + kCqRing - 1, kRadius + kCqRing - 1);
    }
    p.setPen(QPen(colour.darker(170), 1.0));
    p.setBrush(colour);
    p.drawEllipse(c, kRadius, kRadius);
    p.end();
    return *FDots.insert(key, image);
}

const QImage& TWsjtxOverlay::LabelImage(const QString& Callsign)
{
    auto it = FLabels.find(Callsign);
    if (it != FLabels.end())
        return *it;
    // Emptied whole when full; labels still needed are rendered again on demand. A label reference
    // from an earlier call does not survive this.
    if (FLabels.size() >= kLabelCacheLimit)
        FLabels.clear();
    const QFontMetrics metrics(FFont);
    const QSize size(metrics.horizontalAdvance(Callsign) + 6, metrics.height());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 3, 3);
    p.setFont(FFont);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, Callsign);
    p.end();
    return *FLabels.insert(Callsign, image);
}

void TWsjtxOverlay::DrawOverView(QPainter& Canvas, const osm::TMapControl& Map, const QRect& View)
{
    if (!Shown() || FSpots.empty())
        return;
    const qint64 now = FNowMs ? FNowMs : QDateTime::currentMSecsSinceEpoch();
    const int zoom = Map.Zoom();
    const QRect reach = View.adjusted(-kRadius - kCqRing, -kRadius - kCqRing, kRadius + kCqRing,
                                      kRadius + kCqRing);
    // A period repaints only where spots came and went; the rest need not even be copied.
    const QRegion clip = Canvas.hasClipping() ? Canvas.clipRegion() : QRegion();
    const double opacity = Canvas.opacity();
    stationmap::TLabelPlacer placer;
    // Oldest first, so that the newest lie on top; labels the other way, newest first.
    std::vector<std::pair<QPoint, const TSpot*>> labels;
    for (const TSpot& spot : FSpots) {
        const qint64 age = now - spot.HeardMs;
        if (age > kLifetimeMs)
            continue;
        const QPoint at = stationmap::GeoToMapF(zoom, spot.Point).toPoint();
        if (!reach.contains(at))
            continue;
        const QPoint inView = at - View.topLeft();
        const int around = kRadius + kCqRing + 2;
        if (!clip.isEmpty() &&
            !clip.intersects(QRect(inView.x() - around, inView.y() - around, 2 * around + 100,
                                   2 * around)))
            continue;
        const QImage& dot = DotImage(spot.Status, spot.Cq);
        // Multiplied into the opacity the caller set, which is put back before the labels, so
        // those do not fade.
        Canvas.setOpacity(opacity * Opacity(age));
        Canvas.drawImage(inView - QPoint(dot.width() / 2, dot.height() / 2), dot);
        if (age <= kLabelMs)
            labels.emplace_back(inView, &spot);
    }
    Canvas.setOpacity(opacity);
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        const QImage& label = LabelImage(it->second->Callsign);
        const QRect rect(it->first + QPoint(kRadius + kCqRing + 2, -label.height() / 2),
                         label.size());
        // The placer is given map pixels, while the drawing uses view pixels. A label it refuses
        // is left out, and newer callsigns have asked first.
        if (placer.TryPlace(rect.translated(View.topLeft())))
            Canvas.drawImage(rect.topLeft(), label);
    }
}

} // namespace quendra::wsjtx
