#pragma once
// The stations of the list that have coordinates, as marks with their callsigns. The selected
// station stands out and its label always shows; other labels give way where they would
// overlap one already placed, so a crowded map at a small zoom stays readable. The placement
// depends on the zoom only, never on the part being drawn, so a refreshed tile shows the same
// labels as the rest of the cache image.

#include "stationmap/LayerOverlay.h"

#include "osm/SlippyMapUtils.h"

#include <QImage>
#include <QPoint>
#include <QStaticText>
#include <QString>

#include <optional>
#include <vector>

namespace quendra::stationmap {

struct TStationMark
{
    osm::TGeoPoint Point;
    QString Callsign;
    int Row = -1;          // the station's row in the list
    bool AtEntity = false; // no coordinates: at its country's point, drawn hollow

    friend bool operator==(const TStationMark& A, const TStationMark& B)
    {
        return A.Point.Long == B.Point.Long && A.Point.Lat == B.Point.Lat &&
               A.Callsign == B.Callsign && A.Row == B.Row && A.AtEntity == B.AtEntity;
    }
};

class TStationsOverlay final : public TLayerOverlay
{
public:
    TStationsOverlay();

    // Takes the marks and the row of the selected station (-1: none); returns whether that
    // changed anything, i.e. whether the map must be redrawn.
    bool SetStations(std::vector<TStationMark> Stations, int SelectedRow);
    // The home station's house, which labels keep clear of as they keep clear of each other;
    // returns whether it moved.
    bool SetHome(const std::optional<osm::TGeoPoint>& Home);
    const std::vector<TStationMark>& Stations() const { return FStations; }
    int SelectedRow() const { return FSelectedRow; }

    // The row of the station whose mark covers the map point at the map's zoom, -1 for none;
    // where marks overlap, the one drawn on top (the selected one, then the later row).
    int StationAt(const osm::TMapControl& Map, const QPoint& MapPt) const;
    // Whether the label of the station at Index (in Stations()) shows at Zoom, and where (map
    // pixels; empty when hidden).
    bool LabelShown(int Zoom, std::size_t Index);
    QRect LabelPlace(int Zoom, std::size_t Index);

protected:
    void DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                   const QRect& Area) override;

private:
    // Map positions and label placement of every station at Zoom, kept until either changes.
    void Layout(int Zoom);
    std::size_t SelectedIndex() const;
    // A mark or a label is drawn once into a small image and then only copied: a thousand
    // antialiased circles and texts drawn afresh would take far longer than their copies.
    const QImage& LabelImage(std::size_t Index, bool Selected);

    std::vector<TStationMark> FStations;
    int FSelectedRow = -1;
    QFont FFont;
    QFont FSelectedFont;
    std::vector<QStaticText> FLabels;
    std::vector<QStaticText> FSelectedLabels; // built on demand, in the bold font
    int FLayoutZoom = -1;
    std::vector<QPoint> FPositions;
    std::vector<bool> FOnMap;
    std::vector<bool> FLabelShown;
    std::vector<QRect> FLabelRects;
    std::optional<osm::TGeoPoint> FHome;
    QImage FMarkImage;
    QImage FEntityMarkImage;
    QImage FSelectedMarkImage;
    QImage FSelectedEntityMarkImage;
    std::vector<QImage> FLabelImages; // by station, made when first shown
    QImage FSelectedLabelImage;       // of the selected station, made anew when it changes
};

} // namespace quendra::stationmap
