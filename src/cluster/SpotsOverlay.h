#pragma once
// The layer "DX-Spots": each spot at the spotted station's place, coloured by its status for
// the log and labelled with its call as the station marks are (labels that would cover one
// already placed stay hidden, the newest spots are labelled first). The spot under the mouse or
// selected in the list shows the great-circle path from home.

#include "cluster/SpotList.h"

#include "stationmap/LayerOverlay.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QLineF>

#include <optional>
#include <vector>

namespace quendra::cluster {

struct TSpotMark
{
    osm::TGeoPoint Point;
    QString Call;
    TSpotStatus Status = TSpotStatus::ssUnknown;
    std::uint64_t Id = 0; // the row's id in the spot list

    friend bool operator==(const TSpotMark& A, const TSpotMark& B)
    {
        return A.Point.Long == B.Point.Long && A.Point.Lat == B.Point.Lat && A.Call == B.Call &&
               A.Status == B.Status && A.Id == B.Id;
    }
};

// The marks of the rows the list shows that have a place, newest first.
std::vector<TSpotMark> SpotMarks(const TSpotListModel& Model);

class TSpotsOverlay final : public stationmap::TLayerOverlay
{
public:
    TSpotsOverlay();

    // Each returns whether the map must be redrawn.
    bool SetSpots(std::vector<TSpotMark> Spots);
    bool SetHome(const std::optional<osm::TGeoPoint>& Home);
    // The spot whose path is drawn (0: none): the one under the mouse, else the selected one.
    bool SetHovered(std::uint64_t Id);
    bool SetSelected(std::uint64_t Id);
    std::uint64_t PathSpot() const { return FHovered ? FHovered : FSelected; }
    const std::vector<TSpotMark>& Spots() const { return FSpots; }

    // The spot whose mark covers the map point at the map's zoom, 0 for none (and while the
    // layer is hidden); where marks overlap, the newest.
    std::uint64_t SpotAt(const osm::TMapControl& Map, const QPoint& MapPt) const;
    bool LabelShown(int Zoom, std::size_t Index);

protected:
    void DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                   const QRect& Area) override;

private:
    void Layout(int Zoom);
    const QImage& MarkImage(TSpotStatus Status);
    const QImage& LabelImage(const QString& Call);
    QRect LabelRect(std::size_t Index, const QPoint& At) const;
    const TSpotMark* Find(std::uint64_t Id) const;

    std::vector<TSpotMark> FSpots;
    std::optional<osm::TGeoPoint> FHome;
    std::uint64_t FHovered = 0;
    std::uint64_t FSelected = 0;
    QFont FFont;
    int FLayoutZoom = -1;
    std::vector<QPoint> FPositions;
    std::vector<bool> FOnMap;
    std::vector<bool> FLabelShown;
    std::vector<QSize> FLabelSizes;
    QHash<int, QImage> FMarkImages;
    QHash<QString, QImage> FLabelImages;
    // The path of PathSpot(), geographic and per zoom.
    std::uint64_t FPathFor = 0;
    std::vector<osm::TGeoPoint> FPath;
    int FPathZoom = -1;
    std::vector<QLineF> FSegments;
};

} // namespace quendra::cluster
