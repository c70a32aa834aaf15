#pragma once
// The Maidenhead grid over the map, at the level the zoom calls for, each cell named where its
// name fits.

#include "stationmap/LayerOverlay.h"

namespace quendra::stationmap {

class TLocatorGridOverlay final : public TLayerOverlay
{
protected:
    void DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                   const QRect& Area) override;
};

} // namespace quendra::stationmap
