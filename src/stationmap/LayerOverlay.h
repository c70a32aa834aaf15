#pragma once
// An overlay that the user can show or hide; hidden, it draws nothing. The owner calls the
// map's OverlaysChanged after changing what it shows.

#include "osm/MapOverlay.h"

namespace quendra::stationmap {

class TLayerOverlay : public osm::TMapOverlay
{
public:
    bool Shown() const { return FShown; }
    void SetShown(bool Value) { FShown = Value; }

    void Draw(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
              const QRect& Area) final
    {
        if (FShown)
            DrawLayer(Canvas, Map, Origin, Area);
    }

protected:
    virtual void DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                           const QRect& Area) = 0;

private:
    bool FShown = true;
};

} // namespace quendra::stationmap
