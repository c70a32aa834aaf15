#pragma once
// The great-circle path from home to the selected station. Its points are geographic and
// computed once per change of its ends; each zoom projects them anew. Where the path crosses
// the 180th meridian it leaves the map at one edge and comes back at the other.

#include "stationmap/LayerOverlay.h"

#include "osm/SlippyMapUtils.h"

#include <QColor>
#include <QLineF>

#include <optional>
#include <vector>

namespace quendra::stationmap {

class TPathOverlay final : public TLayerOverlay
{
public:
    // Nothing is drawn while either end is missing. Returns whether the path changed.
    bool SetEnds(const std::optional<osm::TGeoPoint>& From,
                 const std::optional<osm::TGeoPoint>& To);
    const std::vector<osm::TGeoPoint>& Path() const { return FPath; }

    // The path as straight pieces in map pixels at Zoom, split at the 180th meridian; latitudes
    // beyond the map are held at its edge.
    static std::vector<QLineF> Segments(const std::vector<osm::TGeoPoint>& Path, int Zoom);
    // Draws the pieces (map pixels) that lie in Area as a line of Colour, Width pixels wide, on
    // a light halo, onto Canvas whose (0, 0) shows the map point Origin.
    static void DrawSegments(QPainter& Canvas, const std::vector<QLineF>& Segments,
                             const QPoint& Origin, const QRect& Area, const QColor& Colour,
                             double Width = 2.5);

protected:
    void DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                   const QRect& Area) override;

private:
    std::optional<osm::TGeoPoint> FFrom;
    std::optional<osm::TGeoPoint> FTo;
    std::vector<osm::TGeoPoint> FPath;
    int FSegmentsZoom = -1;
    std::vector<QLineF> FSegments;
};

} // namespace quendra::stationmap
