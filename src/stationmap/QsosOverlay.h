#pragma once
// The logged QSOs that have a locator, as small marks at the locator's centre, coloured by
// band, with the callsign beside them; a QSO without one may stand at its country's point,
// drawn hollow so that nobody takes it for the station's place. Labels follow the station marks'
// rules: placed in turn (the log's first rows first), each one that would cover a label already
// placed stays hidden, and the placement depends on the zoom only, so a refreshed tile shows the
// same labels as the rest of the cache image.

#include "stationmap/LayerOverlay.h"

#include "osm/SlippyMapUtils.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QString>

#include <vector>

namespace quendra::stationmap {

struct TQsoMark
{
    osm::TGeoPoint Point;
    QString Callsign;
    QString Band;          // the log's band name ("20 M"), which gives the colour
    int Row = -1;          // the QSO's row in the log
    bool AtEntity = false; // no locator: at its country's point

    friend bool operator==(const TQsoMark& A, const TQsoMark& B)
    {
        return A.Point.Long == B.Point.Long && A.Point.Lat == B.Point.Lat &&
               A.Callsign == B.Callsign && A.Band == B.Band && A.Row == B.Row &&
               A.AtEntity == B.AtEntity;
    }
};

class TQsosOverlay final : public TLayerOverlay
{
public:
    TQsosOverlay();

    // Takes the marks; returns whether that changed anything, i.e. whether the map must be
    // redrawn.
    bool SetQsos(std::vector<TQsoMark> Qsos);
    const std::vector<TQsoMark>& Qsos() const { return FQsos; }

    // The row of the QSO whose mark covers the map point at the map's zoom, -1 for none (and
    // while the layer is hidden); where marks overlap, the one drawn on top (the earlier row).
    int QsoAt(const osm::TMapControl& Map, const QPoint& MapPt) const;
    // Whether the label of the QSO at Index (in Qsos()) shows at Zoom.
    bool LabelShown(int Zoom, std::size_t Index);

    // The colour of a band's marks; one grey for every band without a colour of its own.
    static QColor BandColour(const QString& Band);

protected:
    void DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                   const QRect& Area) override;

private:
    void Layout(int Zoom);
    QRect LabelRect(std::size_t Index, const QPoint& At) const;
    // Marks and labels are drawn once into small images and then only copied.
    const QImage& MarkImage(const QColor& Colour, bool AtEntity);
    const QImage& LabelImage(const QString& Callsign);

    std::vector<TQsoMark> FQsos;
    QFont FFont;
    std::vector<QSize> FLabelSizes;
    QHash<QString, QSize> FLabelSizeCache;
    std::vector<QRgb> FColours;
    int FLayoutZoom = -1;
    std::vector<QPoint> FPositions;
    std::vector<bool> FOnMap;
    std::vector<bool> FLabelShown;
    QHash<QRgb, QImage> FMarkImages;
    QHash<QRgb, QImage> FEntityMarkImages;
    QHash<QString, QImage> FLabelImages; // by callsign: one station worked often shares one
};

} // namespace quendra::stationmap
