#pragma once
// The map control: a scrolling window over the slippy map of one zoom level. It never fetches
// tiles itself; it asks its owner for each tile through the tile events and keeps what it got
// in a cache image, so a scroll costs one copy of that image. Main thread only.
//
// Coordinate spaces: map coordinates are pixels of the whole map at the current zoom (origin
// north-west); view coordinates are pixels of the viewport; the view rectangle is the viewport
// placed at the scroll position, i.e. the part of the map on screen.

#include "osm/MapMarks.h"
#include "osm/MapOverlay.h"
#include "osm/SlippyMapUtils.h"
#include "osm/TilesProvider.h"

#include <QAbstractScrollArea>
#include <QFlags>
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTimer;

namespace quendra::osm {

enum class TMapOption : std::uint8_t {
    moDontDrawCopyright = 0x1,
    moDontDrawScale = 0x2,
};
Q_DECLARE_FLAGS(TMapOptions, TMapOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMapOptions)

enum class TMapMouseMode : std::uint8_t { mmNone, mmDragging, mmSelecting };

// The modifier keys and mouse buttons held during a mouse event; a press carries its own button.
enum class TShiftStateFlag : std::uint8_t {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

TShiftState ShiftStateOf(Qt::KeyboardModifiers Keys, Qt::MouseButtons Buttons,
                         bool DoubleClick = false);
// True when A and B hold the same keys (Shift, Alt, Ctrl) and the same buttons (left, right,
// middle); the double-click flag does not count.
bool ShiftStateMatches(TShiftState A, TShiftState B);

class TMapControl;

// Returns the tile's bitmap, which stays the owner's, or nullptr when the owner has none.
using TOnGetTile = std::function<const QImage*(TMapControl& Sender, std::uint32_t TileHorzNum,
                                               std::uint32_t TileVertNum)>;
// Draws the tile with its top-left pixel at TopLeft and sets Handled (it enters false).
using TOnDrawTile =
    std::function<void(TMapControl& Sender, std::uint32_t TileHorzNum, std::uint32_t TileVertNum,
                       const QPoint& TopLeft, QPainter& Canvas, bool& Handled)>;
// The tiles (column, row at the current zoom) a paint is about to draw together, asked before
// their OnGetTile / OnDrawTile: the owner may bring them into memory at once, on several cores.
using TOnPrepareTiles = std::function<void(
    TMapControl& Sender, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Tiles)>;
// The tiles still to be drawn, named while the window is idle: Near those within one tile of the
// view (also beyond the cache image), Rest the others of the cache image. A tile is named in Near
// each time the view comes near it, in Rest once until it is drawn.
using TOnPrefetchTiles = std::function<void(
    TMapControl& Sender, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Near,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Rest)>;
using TMapNotifyEvent = std::function<void(TMapControl& Sender)>;
// The selection box as a geographic rectangle: Finished false while the mouse moves, true once
// on release.
using TOnSelectionBox =
    std::function<void(TMapControl& Sender, const TGeoRect& GeoRect, bool Finished)>;
using TOnMapMarkMouseButtonEvent = std::function<void(TMapControl& Sender, TMapMark& MapMark,
                                                      Qt::MouseButton Button, TShiftState Shift)>;
// X, Y are viewport pixels.
using TMapMouseButtonEvent = std::function<void(TMapControl& Sender, Qt::MouseButton Button,
                                                TShiftState Shift, int X, int Y)>;
using TMapMouseMoveEvent =
    std::function<void(TMapControl& Sender, TShiftState Shift, int X, int Y)>;
// Draws a mark (or its glyph) whose point is at Point on Canvas and sets Handled (it enters
// false); left false, the control draws its own.
using TOnDrawMapMark = std::function<void(TMapControl& Sender, QPainter& Canvas,
                                          const QPoint& Point, TMapMark& MapMark, bool& Handled)>;

class TMapControl : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Starts at zoom 0 with the view at the map's top-left corner and a dummy provider.
    explicit TMapControl(QWidget* AOwner = nullptr);
    ~TMapControl() override;

    // --- Tile events, called synchronously while painting, zooming, resizing, changing the
    // provider and refreshing a tile; they must answer from memory at once.
    TOnGetTile OnGetTile;           // asked first
    TOnDrawTile OnDrawTile;         // asked when OnGetTile is empty or gave nothing
    TOnDrawTile OnDrawTileLoading;  // asked when neither drew the tile; else the placeholder
    TOnPrepareTiles OnPrepareTiles; // asked before a paint draws two tiles or more
    // Asked while the window is idle after the view moved (both lists may be empty): the owner
    // may bring the Near tiles into memory, undrawn, so that a move shows them at once, and fetch
    // missing ones of both. The slots out of sight have given back their pixels by then:
    // whatever the owner kept only for them may go as well.
    TOnPrefetchTiles OnPrefetchTiles;
    TMapNotifyEvent OnZoomChanged;  // after every change of the zoom

    // --- Provider. The control owns it. nullptr installs a TDummyTilesProvider; handing over a
    // TDummyTilesProvider itself raises std::runtime_error and keeps the old provider.
    const TTilesProvider& TilesProvider() const { return *FTilesProvider; }
    void SetTilesProvider(std::unique_ptr<TTilesProvider> Value);

    // --- Zoom and scrolling.
    int Zoom() const { return FZoom; }
    // Out-of-range levels are ignored (not clamped). The geographic point under map point
    // MapBindPt stays under the same viewport pixel; a bind point off the map (the centre of a
    // view wider than the map) is held at the map's edge. The one-argument form binds map
    // (0, 0), which keeps the scroll offset in pixels. Every call ends a drag or selection.
    void SetZoom(int Value, const QPoint& MapBindPt);
    void SetZoom(int Value) { SetZoom(Value, QPoint(0, 0)); }
    TMapZoomLevel MinZoom() const { return FMinZoom; }
    TMapZoomLevel MaxZoom() const { return FMaxZoom; }
    // Both limits stay within the provider's range and MinZoom <= MaxZoom; a zoom outside the
    // new limits is moved to the nearer one.
    void SetMinZoom(TMapZoomLevel Value);
    void SetMaxZoom(TMapZoomLevel Value);

    // The scroll bars clamp to the map; every scroll repaints the whole viewport.
    void ScrollMapBy(std::int32_t DeltaHorz, std::int32_t DeltaVert);
    void ScrollMapTo(std::int32_t Horz, std::int32_t Vert);

    // Lowest level, not below the current one, at which the area is wider or taller than the
    // viewport; its north-west corner goes to the view's top-left. Never zooms out.
    void ZoomToArea(const TGeoRect& GeoRect);
    void ZoomToFit();

    // The geographic points at the centre and at the top-left corner of the view. Reading
    // raises EAssertionFailed when that point lies beyond the map.
    TGeoPoint CenterPoint() const;
    void SetCenterPoint(const TGeoPoint& Value);
    TGeoPoint NWPoint() const;
    void SetNWPoint(const TGeoPoint& Value);

    TRect ViewRect() const;
    TRect MapRect() const { return FMapRect; } // (0, 0, MapSize(Zoom), MapSize(Zoom))

    // --- Conversions at the current zoom and scroll position. None clamps: a map point off
    // the map or a geographic point out of range raises EAssertionFailed.
    QPoint ViewToMap(const QPoint& ViewPt) const;
    TRect ViewToMap(const TRect& ViewRc) const;
    QPoint MapToView(const QPoint& MapPt) const;
    TRect MapToView(const TRect& MapRc) const;
    QPoint MapToInner(const QPoint& MapPt) const { return MapToView(MapPt); }
    QPoint InnerToMap(const QPoint& Pt) const { return ViewToMap(Pt); }
    TGeoPoint MapToGeoCoords(const QPoint& MapPt) const;
    TGeoRect MapToGeoCoords(const TRect& MapRc) const;
    QPoint GeoCoordsToMap(const TGeoPoint& GeoCoords) const;
    TRect GeoCoordsToMap(const TGeoRect& GeoRect) const;

    // --- Painting.
    // Read at the next paint.
    TMapOptions MapOptions() const { return FMapOptions; }
    void SetMapOptions(TMapOptions Value) { FMapOptions = Value; }
    // Pixels between the labels (copyright, scale line) and the edges of the view.
    std::uint32_t LabelMargin() const { return FLabelMargin; }
    void SetLabelMargin(std::uint32_t Value);
    // Background of the map and of the tile placeholders.
    QColor Color() const;
    void SetColor(const QColor& Value);

    // Redraws one tile of the current zoom in the view at once and repaints it (the repaints of
    // many refreshed tiles come together in the next paint); one elsewhere in the cache image is
    // drawn afresh when a paint or CacheImage() needs it; a tile outside the cache image or off
    // the map is left alone.
    void RefreshTile(std::uint32_t TileHorzNum, std::uint32_t TileVertNum);
    // Draws the view's tiles into the cache image now instead of at the next paint: they are
    // asked for, and missing ones fetched, while a new window is still on its way to the screen.
    void DrawViewNow();
    // Cache image size in tiles and its margin; the cache is resized and redrawn when its size
    // changes. A margin below 1 counts as 1, so the view always fits into the cache.
    void SetCacheImageProperties(std::uint32_t TilesHorz, std::uint32_t TilesVert,
                                 std::uint32_t MarginSize);

    // The cache image and the part of the map it holds, for diagnostics and tests. Tiles are
    // drawn into it lazily (those in the view at the next paint, the rest when a paint needs
    // them; slots out of sight give their pixels back at each paint);
    // reading it draws whatever is still due first. The image is put together from the slots
    // for the reader and kept until the next read: the map itself never needs it.
    const QImage& CacheImage() const;
    TRect CacheImageRect() const { return FCacheImageRect; }

    // --- Export. Renders SaveRect (map coordinates of the current zoom) into a new opaque
    // 32-bit image of its size, as the screen shows it: the tiles drawn afresh through
    // OnGetTile and OnDrawTile, then the marks (when DrawMapMarks) and the labels DrawOptions
    // leaves in; the control's MapOptions do not count. A part beyond the map shows the
    // background colour. The first tile neither event draws ends the export with
    // std::runtime_error "Tile image unavailable: <zoom> * [<x> : <y>]", x and y being the
    // tile's pixel offset in the tile grid of the export. An empty SaveRect gives a null
    // image; one too large to allocate raises std::runtime_error before any tile is asked for.
    QImage SaveToBitmap(const TRect& SaveRect, TMapOptions DrawOptions, bool DrawMapMarks);
    // The whole map; every tile of the zoom is needed, so only the lowest levels are practical.
    QImage SaveToBitmap(TMapOptions DrawOptions, bool DrawMapMarks)
    {
        return SaveToBitmap(FMapRect, DrawOptions, DrawMapMarks);
    }

    // --- Overlays, drawn in the order added over the tiles, into the cache image and into
    // exports; beneath the marks and labels. The control does not own them; an overlay must be
    // removed before it is destroyed. Changing what an overlay shows needs OverlaysChanged.
    void AddOverlay(TMapOverlay& Overlay);
    // Adds Overlay (or moves it) just beneath Above; at the top when Above is not added.
    void AddOverlayBelow(TMapOverlay& Overlay, const TMapOverlay& Above);
    void RemoveOverlay(TMapOverlay& Overlay);
    // The overlays in the order they are drawn, the lowest first.
    const std::vector<TMapOverlay*>& Overlays() const { return FOverlays; }
    // Redraws the cache image with the overlays' current content and repaints.
    void OverlaysChanged();

    // --- Marks, drawn over the tiles at every paint; the cache image holds none.
    TMapMarkList& MapMarks() const { return *FMapMarkList; }
    // Its Visible flag is set and its layer is shown.
    bool MapMarkVisible(const TMapMark& MapMark) const;
    // The visible mark drawn on top whose glyph covers the map point; nullptr off the map.
    TMapMark* MapMarkAtPos(const QPoint& MapPt) const;
    const TMapLayers& VisibleLayers() const { return FVisibleLayers; }
    void SetVisibleLayers(const TMapLayers& Value);
    TOnDrawMapMark OnDrawMapMark;      // the whole mark
    TOnDrawMapMark OnDrawMapMarkGlyph; // the glyph only; the caption follows anyway
    // Defaults for marks without their own styles and font: a light blue circle of 20 pixels
    // with the caption 3 pixels to its right, in the control's own font.
    TMapMarkGlyphStyle MapMarkGlyphStyle;
    TMapMarkCaptionStyle MapMarkCaptionStyle;
    QFont MapMarkCaptionFont;

    // --- Mouse. A press whose keys and buttons match SelectionShiftState starts a selection
    // box; else one matching DragShiftState starts dragging: the map follows the mouse once it
    // has moved by the drag distance with a button held, until a button is released. Both
    // states are empty at first, so no press starts a mode until the owner sets them.
    TMapMouseMode MouseMode() const { return FMouseMode; }
    // Leaving dragging ends the drag; leaving selecting hides the box without a final report.
    // A move with no button held while dragging or selecting means the release went to a menu
    // or another window: the mode returns to none.
    void SetMouseMode(TMapMouseMode Value);
    TShiftState SelectionShiftState;
    TShiftState DragShiftState;
    TOnSelectionBox OnSelectionBox;
    // A press on the visible mark drawn on top at the press position.
    TOnMapMarkMouseButtonEvent OnMapMarkMouseDown;
    // A release in mode none, for the mark under the press position.
    TOnMapMarkMouseButtonEvent OnMapMarkMouseUp;
    // The viewport's own mouse events, each raised after the control's handling, in every mode
    // (OnMouseDown sees the mode the press has set). Moves are reported without a button too.
    TMapMouseButtonEvent OnMouseDown;
    TMapMouseMoveEvent OnMouseMove;
    TMapMouseButtonEvent OnMouseUp;
    // The selection box, a child of the viewport, shown only while a selection that began on
    // the map is in progress; for diagnostics and tests.
    const QWidget& SelectionBox() const { return *FSelectionBox; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;

private:
    void UpdateScrollBars();
    TMapZoomLevel ZoomLevel() const { return TMapZoomLevel(FZoom < 0 ? 0 : FZoom); }

    // Cache image (MapControlPaint.cpp).
    bool UpdateCacheImageSize();
    bool ViewInCacheImage() const;
    // Puts the cache image at the view's top-left tile; the slots both places hold keep what
    // they show.
    void MoveCacheImage();
    // Marks the whole cache image as due: nothing is drawn or asked for until a paint needs
    // the view, so a view replaced before the next paint costs nothing.
    void RedrawCacheImage();
    // Draws the due slots that touch MapArea (map coordinates), overlays over exactly those.
    void DrawDueTiles(const QRect& MapArea);
    // Names the due tiles near the view to OnPrefetchTiles while the window is idle.
    void PrefetchWhileIdle();
    // The slots out of sight give their pixels back and are due again: the map holds the view's
    // pixels only, the tiles near it wait with the owner.
    void ReleaseSlotsOutOfView();
    // Whether the tile whose top-left corner is at X, Y (map coordinates) shows in View.
    static bool TileInView(std::int64_t X, std::int64_t Y, const TRect& View);
    std::size_t SlotIndex(std::int64_t Col, std::int64_t Row) const;
    // The tile, or its placeholder where nobody draws it.
    void DrawTile(std::uint32_t TileHorzNum, std::uint32_t TileVertNum, QPainter& Canvas,
                  const QPoint& TopLeft);
    bool DrawTileImage(std::uint32_t TileHorzNum, std::uint32_t TileVertNum, QPainter& Canvas,
                       const QPoint& TopLeft, bool AskGetTile = true);
    void DrawTileLoading(std::uint32_t TileHorzNum, std::uint32_t TileVertNum, QPainter& Canvas,
                         const QPoint& TopLeft);
    void DrawLabels(QPainter& Canvas, const QRect& R, TMapOptions Options);
    // The overlays' part in Area (map coordinates), Origin being the map point at (0, 0).
    void DrawOverlays(QPainter& Canvas, const QPoint& Origin, const QRect& Area);
    void DrawOverlaysOverView(QPainter& Canvas, const QRect& View);
    static void DrawCopyright(const QString& Text, QImage& Bitmap);
    static void DrawScaleLine(TMapZoomLevel Zoom, std::uint32_t LabelMargin, QImage& Bitmap);

    // Marks (MapControlMarks.cpp). R is in map coordinates; Origin is the map point shown at
    // the canvas's (0, 0).
    void DrawMapMarks(QPainter& Canvas, const TRect& R, const QPoint& Origin);
    void DrawMapMark(QPainter& Canvas, TMapMark& Mark, const QPoint& Origin);
    static void DrawGlyph(QPainter& Canvas, const QRect& Rect, const TMapMarkGlyphStyle& Style);

    // Mouse (MapControlMouse.cpp).
    void CreateSelectionBox();
    void MousePress(QMouseEvent* Event, bool DoubleClick);
    // The selection box as a map rectangle.
    TRect SelectionMapRect() const;

    TRect FMapRect{0, 0, std::int32_t(TileSize), std::int32_t(TileSize)};
    // The cache image in tile slots, column by column (TPieceCanvas): a slot holds the tile's
    // own bitmap where nothing is drawn over it, pixels of its own only where something is; a
    // null slot was never drawn.
    std::vector<QImage> FPieces;
    QImage FCacheImage; // the slots put together, only for CacheImage()
    // One flag per tile slot of the cache image, column by column: still to be drawn.
    std::vector<bool> FDue;
    std::size_t FDueCount = 0;
    // Per slot, how OnPrefetchTiles was last told of its tile since it was drawn (or that its
    // tile arrived while out of sight: as near).
    enum class TNamed : std::uint8_t { nNone, nRest, nNear };
    std::vector<TNamed> FNamed;
    // Tiles near the view beyond the cache image, named while they stay near.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FNamedBeyond;
    // Slots gave back their pixels since OnPrefetchTiles was last asked.
    bool FReleased = false;
    QTimer* FIdlePrefetch = nullptr; // a child of the control
    std::optional<QImage> FCopyright;
    std::optional<QImage> FScaleLine;
    bool FLayingOutScrollBars = false; // UpdateScrollBars is laying the scroll bars out
    int FZoom = -1;                    // -1 only until the constructor's first SetZoom
    TRect FCacheImageRect;
    TMapOptions FMapOptions;
    TMapZoomLevel FMaxZoom = osm::MaxZoom;
    TMapZoomLevel FMinZoom = 0;
    TMapMouseMode FMouseMode = TMapMouseMode::mmNone;
    QPoint FMouseDownPos{0, 0}; // (-1, -1) whenever the mode returns to none
    QPoint FDragPos{0, 0};
    // Dragging waits for the drag distance before the map follows the mouse.
    enum class TDragState : std::uint8_t { dsNone, dsPending, dsActive };
    TDragState FDragState = TDragState::dsNone;
    QPoint FDragStartPos{0, 0};
    QWidget* FSelectionBox = nullptr; // a child of the viewport
    QPoint FSelectionBoxBindPoint{0, 0};
    std::unique_ptr<TMapMarkList> FMapMarkList;
    std::vector<TMapOverlay*> FOverlays;
    TMapLayers FVisibleLayers;
    std::unique_ptr<TTilesProvider> FTilesProvider;
    std::uint32_t FCacheImageTilesH = 8;
    std::uint32_t FCacheImageTilesV = 8;
    std::uint32_t FCacheMarginSize = 2;
    std::uint32_t FLabelMargin = 2;
};

} // namespace quendra::osm
