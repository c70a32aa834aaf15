#pragma once
// The map layer "WSJT-X": every station heard with a locator, at the locator's centre, in the
// colour of its worked-before status, fading as its last decode grows old; the callsigns of
// the newest ones beside them. It changes with every period, so it is drawn over the view at
// each paint instead of into the cache image: a period never redraws the tiles.

#include "stationmap/LayerOverlay.h"
#include "osm/SlippyMapUtils.h"
#include "wsjtx/WsjtxWorked.h"

#include <QFont>
#include <QHash>
#include <QImage>

#include <functional>
#include <vector>

namespace quendra::wsjtx {

struct TSpot
{
    osm::TGeoPoint Point;
    QString Callsign;
    TWorkedStatus Status = TWorkedStatus::wsUnknown;
    bool Cq = false;
    qint64 HeardMs = 0; // ms since the epoch
};

class TWsjtxOverlay final : public stationmap::TLayerOverlay
{
public:
    // A spot fades over this time after its last decode and is then dropped.
    static constexpr qint64 kLifetimeMs = 15 * 60 * 1000;
    // Callsigns are written beside spots heard this recently.
    static constexpr qint64 kLabelMs = 2 * 60 * 1000;
    // Spots kept at most (one per callsign).
    static constexpr std::size_t kSpotLimit = 2000;

    TWsjtxOverlay();

    // Takes spots in the order heard; a callsign heard again moves to its new place and time.
    // Returns the places whose look changed (the new ones, and those left or dropped).
    std::vector<osm::TGeoPoint> Add(const std::vector<TSpot>& Spots);
    // The part of the map's viewport a spot at Point may cover, its label included.
    static QRect SpotRect(const osm::TMapControl& Map, const osm::TGeoPoint& Point);
    // Drops the spots older than the lifetime at NowMs; returns whether any went.
    bool Expire(qint64 NowMs);
    void Restatus(const std::function<TWorkedStatus(const TSpot&)>& Status);
    void Clear() { FSpots.clear(); }
    const std::vector<TSpot>& Spots() const { return FSpots; }

    // The time the fading is drawn for; unset (0), the clock's.
    void SetNow(qint64 NowMs) { FNowMs = NowMs; }
    // How opaque a spot of that age is drawn (1 new, falling to 0.2 at the end of its life).
    static double Opacity(qint64 AgeMs);

    void DrawOverView(QPainter& Canvas, const osm::TMapControl& Map, const QRect& View) override;

protected:
    void DrawLayer(QPainter&, const osm::TMapControl&, const QPoint&, const QRect&) override {}

private:
    const QImage& DotImage(TWorkedStatus Status, bool Cq);
    const QImage& LabelImage(const QString& Callsign);

    std::vector<TSpot> FSpots; // oldest first
    qint64 FNowMs = 0;
    QFont FFont;
    QHash<int, QImage> FDots;
    QHash<QString, QImage> FLabels;
};

} // namespace quendra::wsjtx
