#include "stationmap/QsosOverlay.h"

#include "osm/MapControl.h"
#include "stationmap/LabelPlacement.h"
#include "stationmap/MapProjection.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace quendra::stationmap {

namespace {

constexpr int kRadius = 4;    // half the diamond's width
constexpr int kHitRadius = 7; // a little more than the glyph, for the mouse
constexpr int kLabelGap = 3;
// The label cache holds the callsigns of a busy view; beyond this it starts afresh.
constexpr qsizetype kLabelCacheLimit = 4096;

bool Plottable(const osm::TGeoPoint& p)
{
    return std::isfinite(p.Long) && std::isfinite(p.Lat) && std::fabs(p.Long) <= 180 &&
           std::fabs(p.Lat) <= kMercatorLimit;
}

struct TBandColour
{
    const char* Band;
    QRgb Colour;
};

// The bands of the log's band table and the other amateur bands ADIF names.
constexpr TBandColour kBandColours[] = {
    {"160 M", qRgb(139, 69, 19)}, {"80 M", qRgb(128, 0, 128)},   {"60 M", qRgb(90, 60, 160)},
    {"40 M", qRgb(30, 80, 220)},  {"30 M", qRgb(0, 128, 128)},   {"20 M", qRgb(30, 150, 40)},
    {"17 M", qRgb(120, 170, 20)}, {"15 M", qRgb(255, 140, 0)},   {"12 M", qRgb(184, 134, 11)},
    {"10 M", qRgb(220, 30, 30)},  {"6 M", qRgb(255, 20, 147)},   {"4 M", qRgb(199, 21, 133)},
    {"2 M", qRgb(0, 160, 200)},   {"70 cm", qRgb(107, 142, 35)}, {"23 cm", qRgb(75, 0, 130)},
    {"13 cm", qRgb(70, 90, 110)},
};
constexpr QRgb kOtherBand = qRgb(128, 128, 128);

} // namespace

TQsosOverlay::TQsosOverlay()
{
    FFont = QFont(QStringLiteral("Sans Serif"));
    FFont.setStyleHint(QFont::SansSerif);
    FFont.setPixelSize(11);
}

QColor TQsosOverlay::BandColour(const QString& Band)
{
    const QString band = Band.trimmed();
    for (const TBandColour& entry : kBandColours)
        if (band.compare(QLatin1StringView(entry.Band), Qt::CaseInsensitive) == 0)
            return QColor(entry.Colour);
    return QColor(kOtherBand);
}

bool TQsosOverlay::SetQsos(std::vector<TQsoMark> Qsos)
{
    if (Qsos == FQsos)
        return false;
    FQsos = std::move(Qsos);
    // Label sizes are kept by callsign across changes of the log: measuring text is the dear
    // part of taking ten thousand QSOs anew.
    if (FLabelSizeCache.size() > 4 * qsizetype(FQsos.size()) + kLabelCacheLimit)
        FLabelSizeCache.clear();
    const QFontMetrics metrics(FFont);
    FLabelSizes.clear();
    FLabelSizes.reserve(FQsos.size());
    FColours.clear();
    FColours.reserve(FQsos.size());
    QHash<QString, QRgb> colours; // a log names a dozen bands ten thousand times
    for (const TQsoMark& mark : FQsos) {
        auto colour = colours.find(mark.Band);
        if (colour == colours.end())
            colour = colours.insert(mark.Band, BandColour(mark.Band).rgb());
        FColours.push_back(*colour);
        auto it = FLabelSizeCache.find(mark.Callsign);
        if (it == FLabelSizeCache.end())
            it = FLabelSizeCache.insert(
                mark.Callsign,
                QSize(metrics.horizontalAdvance(mark.Callsign) + 6, metrics.height()));
        FLabelSizes.push_back(*it);
    }
    FLayoutZoom = -1;
    return true;
}

QRect TQsosOverlay::LabelRect(std::size_t Index, const QPoint& At) const
{
    const QSize size = FLabelSizes[Index];
    return QRect(At.x() + kRadius + kLabelGap, At.y() - size.height() / 2, size.width(),
                 size.height());
}

void TQsosOverlay::Layout(int Zoom)
{
    if (FLayoutZoom == Zoom)
        return;
    const std::size_t n = FQsos.size();
    FPositions.assign(n, QPoint());
    FOnMap.assign(n, false);
    FLabelShown.assign(n, false);
    TLabelPlacer placer;
    for (std::size_t i = 0; i < n; ++i) {
        if (!Plottable(FQsos[i].Point))
            continue;
        FOnMap[i] = true;
        FPositions[i] = GeoToMapF(Zoom, FQsos[i].Point).toPoint();
        FLabelShown[i] = placer.TryPlace(LabelRect(i, FPositions[i]));
    }
    FLayoutZoom = Zoom;
}

bool TQsosOverlay::LabelShown(int Zoom, std::size_t Index)
{
    Layout(Zoom);
    return Index < FLabelShown.size() && FLabelShown[Index];
}

int TQsosOverlay::QsoAt(const osm::TMapControl& Map, const QPoint& MapPt) const
{
    if (!Shown())
        return -1;
    const int zoom = Map.Zoom();
    for (const TQsoMark& mark : FQsos) {
        if (!Plottable(mark.Point))
            continue;
        const QPointF at = GeoToMapF(zoom, mark.Point);
        const double dx = at.x() - MapPt.x(), dy = at.y() - MapPt.y();
        if (dx * dx + dy * dy <= double(kHitRadius * kHitRadius))
            return mark.Row;
    }
    return -1;
}

const QImage& TQsosOverlay::MarkImage(const QColor& Colour, bool AtEntity)
{
    QHash<QRgb, QImage>& images = AtEntity ? FEntityMarkImages : FMarkImages;
    auto it = images.find(Colour.rgb());
    if (it != images.end())
        return *it;
    const int side = 2 * kRadius + 4;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (AtEntity) {
        p.setPen(QPen(Colour.darker(130), 2.0));
        p.setBrush(QColor(255, 255, 255, 200));
    } else {
        p.setPen(QPen(Colour.darker(170), 1.2));
        p.setBrush(Colour);
    }
    const double c = side / 2.0;
    const QPointF diamond[] = {
        {c, c - kRadius}, {c + kRadius, c}, {c, c + kRadius}, {c - kRadius, c}};
    p.drawPolygon(diamond, 4);
    p.end();
    return *images.insert(Colour.rgb(), image);
}

const QImage& TQsosOverlay::LabelImage(const QString& Callsign)
{
    auto it = FLabelImages.find(Callsign);
    if (it != FLabelImages.end())
        return *it;
    if (FLabelImages.size() >= kLabelCacheLimit)
        FLabelImages.clear();
    const QFontMetrics metrics(FFont);
    const QSize size(metrics.horizontalAdvance(Callsign) + 6, metrics.height());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 180));
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 3, 3);
    p.setFont(FFont);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, Callsign);
    p.end();
    return *FLabelImages.insert(Callsign, image);
}

void TQsosOverlay::DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                             const QRect& Area)
{
    if (FQsos.empty())
        return;
    Layout(Map.Zoom());
    // A mark beside the area may still reach into it with its label.
    const QRect reach = Area.adjusted(-200, -20, kRadius + 2, 20);
    Canvas.translate(-Origin);
    // Backwards, so that the log's first rows lie on top, as their labels come first.
    for (std::size_t i = FQsos.size(); i-- > 0;) {
        if (!FOnMap[i] || !reach.contains(FPositions[i]))
            continue;
        const QPoint at = FPositions[i];
        const QImage& mark = MarkImage(QColor(FColours[i]), FQsos[i].AtEntity);
        Canvas.drawImage(at - QPoint(mark.width() / 2, mark.height() / 2), mark);
    }
    for (std::size_t i = 0; i < FQsos.size(); ++i)
        if (FOnMap[i] && FLabelShown[i] && reach.contains(FPositions[i]))
            Canvas.drawImage(LabelRect(i, FPositions[i]).topLeft(), LabelImage(FQsos[i].Callsign));
}

} // namespace quendra::stationmap
