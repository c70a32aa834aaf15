// Something the owner draws over the tiles that changes seldom (a grid, points of its own, a
// path): drawn into the cache image together with the tiles, so scrolling inside the cache
// image stays one copy however much an overlay holds.
#pragma once

#include <QPoint>
#include <QRect>

class QPainter;

namespace quendra::osm {

class TMapControl;

class TMapOverlay
{
public:
    virtual ~TMapOverlay() = default;
    // Draws the part of the overlay that lies in Area (map coordinates of the control's current
    // zoom) onto Canvas, whose (0, 0) shows the map point Origin. The canvas is clipped to the
    // part being drawn and to the world; drawing beyond it costs little and shows nothing.
    virtual void Draw(QPainter& Canvas, const TMapControl& Map, const QPoint& Origin,
                      const QRect& Area) = 0;
    // Draws what follows the view rather than the map (a name kept inside the view) over the
    // copied cache image, at every paint: keep it to a few copies. View is the part of the map
    // shown (map coordinates); the canvas's (0, 0) shows its top-left. Exports call it with
    // the exported part as the view. Like the copyright and the scale line, it may lie beside
    // a world smaller than the view.
    virtual void DrawOverView(QPainter& Canvas, const TMapControl& Map, const QRect& View)
    {
        (void)Canvas, (void)Map, (void)View;
    }
};

} // namespace quendra::osm
