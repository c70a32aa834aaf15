#pragma once
// The Maidenhead grid over the map, at the level the zoom calls for, each cell named where its
// name fits.

#include "stationmap/LayerOverlay.h"

#include <QStaticText>

#include <cstdint>
#include <unordered_map>

namespace quendra::stationmap {

class TLocatorGridOverlay final : public TLayerOverlay
{
protected:
    void DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                   const QRect& Area) override;

private:
    // Laid-out cell names, kept across redraws: the same cells are named again after every
    // change of another overlay, and laying out a text costs many times drawing it.
    std::unordered_map<std::int64_t, QStaticText> FNames;
};

} // namespace quendra::stationmap
