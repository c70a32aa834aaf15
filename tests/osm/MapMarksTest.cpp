/*
 * These tests pin down how a map keeps, finds, reports and draws its marks. Most place marks by
 * view pixel, then read the list order, call a find method, or render the viewport and compare
 * single pixels with the flat tile colour expected there. The drawing and notification hooks are
 * set per test to record or replace what the control does. Pixel checks rely on the zoom and
 * scroll position chosen in setup, because each view pixel is turned into a geographic point at
 * the moment a mark is added.
 */
#include "MapFixture.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quendra::osm;
using quendra::osm::test::MapFixture;

namespace {

// The glyph fill expected by default. Its blue of 240 can't be mistaken for a tile, since the
// fixture gives each tile a blue of 200.
const QColor LightBlue(166, 202, 240);

class MapMarksTest : public MapFixture
{
protected:
    // The base setup has to run first: it gives the viewport its size and installs the flat tiles.
    // At zoom 10 the map is 256 << 10 = 262144 pixels wide, so the view covers only a small part
    // of it, and 2560 = 10 * 256 is a tile boundary.
    void SetUp() override
    {
        MapFixture::SetUp();
        map.SetZoom(10);
        map.ScrollMapTo(2560, 2560);
    }

    // A mark exactly at the top-left corner of a view pixel.
    TMapMark& AddAt(const QPoint& ViewPt, std::uint8_t Layer, const QString& Caption = {})
    {
        // The pixel is converted with the zoom and scroll in force now. The mark keeps the
        // geographic point, so a later zoom change moves it in the view but not on the map.
        return map.MapMarks().Add(GeoAt(ViewPt), Caption, Layer);
    }

    // Captions in list order, which the tests expect to be the drawing order too: the last one
    // lies on top.
    std::vector<QString> Order() const
    {
        std::vector<QString> captions;
        for (const TMapMark& mark : map.MapMarks())
            captions.push_back(mark.Caption);
        return captions;
    }

    // Counts the paints the viewport receives while events are processed.
    int PaintsDuring(const std::function<void()>& Change)
    {
        // Returning false from the filter lets each paint go on to the viewport, so counting
        // doesn't change what is shown.
        struct Counter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* Event) override
            {
                paints += Event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        // Paints still pending from earlier steps are flushed before the filter goes in, so they
        // aren't counted. The second round of event processing delivers the repaints that the
        // change has only scheduled.
        QApplication::processEvents();
        map.viewport()->installEventFilter(&counter);
        Change();
        QApplication::processEvents();
        map.viewport()->removeEventFilter(&counter);
        return counter.paints;
    }
};

TEST_F(MapMarksTest, NewMarksTakeTheControlsDefaults)
{
    // Layer 7 and the caption are passed in; the other values checked below must come from the
    // control. CaptionFont is expected to be unset, which a later test relies on for its fallback
    // to the default font.
    const TMapMark& mark = AddAt(QPoint(100, 100), 7, QStringLiteral("DL1ABC"));
    EXPECT_TRUE(mark.Visible);
    EXPECT_EQ(mark.Layer, 7);
    EXPECT_EQ(mark.Data, nullptr);
    EXPECT_FALSE(mark.CaptionFont);
    EXPECT_EQ(mark.GlyphStyle.Shape, TMapMarkGlyphShape::gshCircle);
    EXPECT_EQ(mark.GlyphStyle.Size, 20u);
    EXPECT_EQ(mark.GlyphStyle.BgColor, LightBlue);
    EXPECT_EQ(mark.GlyphStyle.Opacity, 255);
    EXPECT_TRUE(mark.CaptionStyle.Visible);
    EXPECT_TRUE(mark.CaptionStyle.Transparent);
    EXPECT_EQ(mark.CaptionStyle.DX, 3);
    EXPECT_EQ(mark.CaptionStyle.DY, 0);
    EXPECT_TRUE(map.VisibleLayers().all());
}

TEST_F(MapMarksTest, LowerLayersComeFirstAndNewerMarksGoBeneathTheirLayer)
{
    const QPoint at(300, 200);
    // The references to A and C are used after further marks were added and sorted in, so a mark
    // has to stay at its address while the list changes around it.
    TMapMark& a = AddAt(at, 2, QStringLiteral("A"));
    AddAt(at, 1, QStringLiteral("B"));
    TMapMark& c = AddAt(at, 2, QStringLiteral("C"));
    // B leads because layer 1 is below layer 2. C was added after A in the same layer and so goes
    // in before it, which leaves A last and on top.
    EXPECT_EQ(Order(), (std::vector<QString>{"B", "C", "A"}));
    EXPECT_EQ(map.MapMarkAtPos(map.ViewToMap(at)), &a) << "the one drawn on top";

    std::vector<QString> drawn;
    // Handled is left untouched, so the hook only records the order and the normal drawing
    // follows.
    map.OnDrawMapMark = [&](TMapControl&, QPainter&, const QPoint&, TMapMark& Mark, bool&) {
        drawn.push_back(Mark.Caption);
    };
    Shot();
    EXPECT_EQ(drawn, (std::vector<QString>{"B", "C", "A"}));

    // Deleting one of two marks of a layer removes that one.
    map.MapMarks().Delete(c);
    EXPECT_EQ(Order(), (std::vector<QString>{"B", "A"}));
    map.MapMarks().Delete(0);
    EXPECT_EQ(Order(), (std::vector<QString>{"A"}));
    // One mark is left, so index 0 is the only valid one: 1 is just past the end and -1 just
    // before the start.
    EXPECT_THROW(map.MapMarks().Delete(1), EArgumentOutOfRange);
    EXPECT_THROW(map.MapMarks().Get(-1), EArgumentOutOfRange);
    EXPECT_EQ(map.MapMarks().Count(), 1);
}

TEST_F(MapMarksTest, DeletingAMarkThatIsNotInTheListChangesNothing)
{
    AddAt(QPoint(10, 10), 3, QStringLiteral("A"));
    // The stranger shares layer 3 with A, so a delete that matched by layer alone would remove the
    // wrong mark. It has to be recognised by identity.
    auto stranger = map.MapMarks().NewItem();
    stranger->Layer = 3;
    int notified = 0;
    map.MapMarks().OnItemNotify = [&](TMapMarkList&, TMapMark&, TListNotification) { ++notified; };
    map.MapMarks().Delete(*stranger);
    EXPECT_EQ(Order(), (std::vector<QString>{"A"}));
    EXPECT_EQ(notified, 0);
    map.MapMarks().OnItemNotify = nullptr; // the map outlives this counter
}

TEST_F(MapMarksTest, ChangesAreReportedAndADeletedMarkIsStillWholeWhenReported)
{
    int dataA = 0;
    int dataB = 0;
    std::vector<std::pair<QString, TListNotification>> events;
    map.MapMarks().OnItemNotify = [&](TMapMarkList& Sender, TMapMark& Item,
                                      TListNotification Action) {
        events.emplace_back(Item.Caption, Action);
        // Data is checked only on deletion: the marks get it after Add has returned, so it is
        // still null when lnAdded is reported.
        if (Action == TListNotification::lnDeleted) {
            EXPECT_NE(Item.Data, nullptr) << "not freed yet";
            EXPECT_EQ(Sender.Find(Item.Data), -1) << "already out of the list";
        }
    };
    AddAt(QPoint(10, 10), 0, QStringLiteral("A")).Data = &dataA;
    AddAt(QPoint(20, 10), 1, QStringLiteral("B")).Data = &dataB;
    // B has the higher layer and so sits at index 1. Clear then has only A left to report, which
    // gives the order of the last two events.
    map.MapMarks().Delete(1);
    map.MapMarks().Clear();
    EXPECT_EQ(events, (std::vector<std::pair<QString, TListNotification>>{
                          {"A", TListNotification::lnAdded},
                          {"B", TListNotification::lnAdded},
                          {"B", TListNotification::lnDeleted},
                          {"A", TListNotification::lnDeleted}}));
    EXPECT_EQ(map.MapMarks().Count(), 0);
}

TEST_F(MapMarksTest, FindsByPositionAreaAndData)
{
    TMapMarkList& marks = map.MapMarks();
    int data = 0;
    int other = 0;
    AddAt(QPoint(100, 100), 0, QStringLiteral("A"));
    AddAt(QPoint(100, 100), 1, QStringLiteral("B")).Data = &data;
    AddAt(QPoint(400, 300), 2, QStringLiteral("C"));
    // The checks below compare bare indexes, so the test stops here if the order differs.
    ASSERT_EQ(Order(), (std::vector<QString>{"A", "B", "C"}));

    // Exact position, continued from the last result.
    const TGeoPoint a = GeoAt(QPoint(100, 100));
    EXPECT_EQ(marks.Find(a), 0);
    // The last argument is the index of the previous hit, and the search starts behind it: after 0
    // it finds B at 1, after 1 only C is left and doesn't match. Starting from the last index
    // leaves nothing to search and gives -1.
    EXPECT_EQ(marks.Find(a, {}, 0), 1);
    EXPECT_EQ(marks.Find(a, {}, 1), -1);
    EXPECT_EQ(marks.Find(GeoAt(QPoint(101, 100))), -1);
    EXPECT_EQ(marks.Find(a, {}, marks.Count() - 1), -1);

    // Area, edges included.
    EXPECT_EQ(marks.Find(TGeoRect{GeoAt(QPoint(101, 0)), GeoAt(QPoint(400, 300))}), 2);
    EXPECT_EQ(marks.Find(TGeoRect{GeoAt(QPoint(0, 0)), GeoAt(QPoint(100, 100))}, {}, 0), 1);
    EXPECT_EQ(marks.Find(TGeoRect{GeoAt(QPoint(0, 0)), GeoAt(QPoint(99, 99))}), -1);

    // Map point: exactly, or within half the glyph.
    const QPoint c = map.ViewToMap(QPoint(400, 300));
    const TMapMarkFindOptions glyph = TMapMarkFindOption::mfoConsiderGlyphSize;
    EXPECT_EQ(marks.Find(c), 2);
    EXPECT_EQ(marks.Find(c + QPoint(-1, 0)), -1);
    // The default glyph is 20 pixels wide, so 10 pixels away still hits and 11 misses. The hit
    // area is a square even for a circle: the offset (10, 10) is about 14 pixels from the centre
    // and still counts.
    EXPECT_EQ(marks.Find(c + QPoint(-10, 0), glyph), 2);
    EXPECT_EQ(marks.Find(c + QPoint(-11, 0), glyph), -1);
    EXPECT_EQ(marks.Find(c + QPoint(10, 10), glyph), 2);
    EXPECT_EQ(marks.Find(c + QPoint(0, 11), glyph), -1);
    // A mark's own glyph size counts when it has its own style.
    TMapMark& big = marks.Get(2);
    big.CustomProps = TMapMarkCustomProp::propGlyphStyle;
    big.GlyphStyle.Size = 40;
    EXPECT_EQ(marks.Find(c + QPoint(-20, 20), glyph), 2);
    EXPECT_EQ(marks.Find(c + QPoint(-21, 0), glyph), -1);

    EXPECT_EQ(marks.Find(&data), 1);
    EXPECT_EQ(marks.Find(&other), -1);

    // The glyph size option makes sense only for a map point. Searching by geographic position or
    // by area with it must throw, and a call that returns is recorded as a failure.
    for (const auto& find :
         std::vector<std::function<int()>>{[&] { return marks.Find(a, glyph); },
                                           [&] {
                                               return marks.Find(TGeoRect{a, a}, glyph);
                                           }}) {
        try {
            find();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "TMapMarkList.Find: option is not allowed in this mode");
        }
    }
}

TEST_F(MapMarksTest, HiddenMarksAndLayersAreNeitherFoundNorDrawn)
{
    const QPoint at(300, 200);
    // Both marks share one pixel but are hidden in different ways: this one by its own flag, the
    // other by its layer.
    TMapMark& hidden = AddAt(at, 1, QStringLiteral("hidden"));
    hidden.Visible = false;
    AddAt(at, 5, QStringLiteral("layer 5"));
    TMapLayers layers;
    layers.set();
    layers.reset(5);
    map.SetVisibleLayers(layers);

    const QPoint mapPt = map.ViewToMap(at);
    EXPECT_EQ(map.MapMarkAtPos(mapPt), nullptr);
    // Visibility counts only when asked for: with mfoOnlyVisible neither mark matches, without it
    // the hidden mark at index 0 is found.
    EXPECT_EQ(map.MapMarks().Find(mapPt, TMapMarkFindOption::mfoOnlyVisible), -1);
    EXPECT_EQ(map.MapMarks().Find(mapPt), 0);
    EXPECT_EQ(Shot().pixelColor(at), TileAt(at));

    layers.set(5);
    map.SetVisibleLayers(layers);
    EXPECT_EQ(map.MapMarkAtPos(mapPt), &map.MapMarks().Get(1));
    EXPECT_EQ(Shot().pixelColor(at), LightBlue);
    // Off the map there is nothing to find.
    EXPECT_EQ(map.MapMarkAtPos(QPoint(-1, 5)), nullptr);
    // 256 << 10 is 262144, the first row below the map at zoom 10; the last valid one is 262143.
    EXPECT_EQ(map.MapMarkAtPos(QPoint(5, 256 << 10)), nullptr);
}

TEST_F(MapMarksTest, DefaultMarkIsACircleWithItsCaptionToTheRight)
{
    const QPoint at(300, 200);
    TMapMark& mark = AddAt(at, 0, QStringLiteral("WWWWW"));
    // Going from pixel to geographic point and back can round, so the checks use the point where
    // the mark really lands, and the assertion limits the drift to 2 pixels.
    const QPoint p = map.MapToView(map.GeoCoordsToMap(mark.Coord));
    ASSERT_LE((p - at).manhattanLength(), 2);
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixelColor(p), LightBlue);
    EXPECT_EQ(shot.pixelColor(p + QPoint(-10, 0)), map.MapMarkGlyphStyle.BorderColor);
    // The offset (-9, -9) is inside the 20 pixel square but about 12.7 pixels from the centre,
    // beyond the radius of 10.
    EXPECT_EQ(shot.pixelColor(p + QPoint(-9, -9)), TileAt(p)) << "outside the circle";
    EXPECT_EQ(shot.pixelColor(p + QPoint(-11, 0)), TileAt(p));

    // The caption starts 3 pixels right of the glyph, level with its top, without background.
    const QRect glyph(p.x() - 10, p.y() - 10, 20, 20);
    const int captionHeight = QFontMetrics(map.MapMarkCaptionFont).height();
    int textPixels = 0;
    // The scan reaches 5 rows above and below the caption and begins right at the glyph's edge, so
    // misplaced text is seen as well. With a transparent caption, whatever differs from the tile
    // counts as text.
    for (int y = glyph.top() - 5; y < glyph.top() + captionHeight + 5; ++y)
        for (int x = glyph.right() + 1; x < glyph.right() + 120; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c == TileAt(QPoint(x, y)))
                continue;
            ++textPixels;
            EXPECT_GE(x, glyph.right() + 1 + 3) << "left of the caption at " << y;
            EXPECT_GE(y, glyph.top()) << "above the caption";
            EXPECT_LT(y, glyph.top() + captionHeight) << "below the caption";
        }
    // Without this, a caption that was never drawn would pass, because the checks in the loop
    // would not run.
    EXPECT_GT(textPixels, 20);
}

TEST_F(MapMarksTest, DrawingHooksReplaceTheMarkOrOnlyItsGlyph)
{
    const QPoint at(300, 200);
    TMapMark& mark = AddAt(at, 0, QStringLiteral("WWWWW"));
    mark.CustomProps = TMapMarkCustomProp::propCaptionStyle;
    // An opaque background gives the caption a known colour near its corner, whatever the letters
    // look like.
    mark.CaptionStyle.Transparent = false;
    mark.CaptionStyle.BgColor = Qt::yellow;
    const QPoint p = map.MapToView(map.GeoCoordsToMap(mark.Coord));
    // One pixel inside the caption's top left corner: half the glyph is 10, the gap DX is 3, and
    // the caption's top is level with the glyph's at -10.
    const QPoint inCaption = p + QPoint(10 + 3 + 1, -10 + 1);

    QPoint handedPoint;
    // The hook captures this by reference, so changing it later switches the same hook from
    // replacing the mark to merely drawing before it.
    bool handleMark = true;
    map.OnDrawMapMark = [&](TMapControl&, QPainter& Canvas, const QPoint& Point, TMapMark&,
                            bool& Handled) {
        handedPoint = Point;
        Canvas.fillRect(QRect(Point, QSize(2, 2)), Qt::red);
        Handled = handleMark;
    };
    QImage shot = Shot();
    EXPECT_EQ(handedPoint, p);
    EXPECT_EQ(shot.pixelColor(p), QColor(Qt::red));
    // This point lies within the circle, about 7 pixels from the centre, but outside the 2 x 2 red
    // square, so it shows whether the glyph was drawn.
    EXPECT_EQ(shot.pixelColor(p + QPoint(-5, -5)), TileAt(p)) << "no glyph";
    EXPECT_EQ(shot.pixelColor(inCaption), TileAt(p)) << "no caption";

    // The glyph hook alone: the caption is still drawn.
    handleMark = false;
    map.OnDrawMapMarkGlyph = [&](TMapControl&, QPainter&, const QPoint&, TMapMark&, bool& Handled) {
        Handled = true;
    };
    shot = Shot();
    EXPECT_EQ(shot.pixelColor(p + QPoint(-5, -5)), TileAt(p)) << "no glyph";
    EXPECT_EQ(shot.pixelColor(inCaption), QColor(Qt::yellow));

    // A mark hidden by the hook is not drawn further.
    map.OnDrawMapMarkGlyph = nullptr;
    // Handled stays false, so only the changed Visible flag can stop the drawing. It has to be
    // looked at again after the hook returns.
    map.OnDrawMapMark = [&](TMapControl&, QPainter&, const QPoint&, TMapMark& Mark, bool&) {
        Mark.Visible = false;
    };
    shot = Shot();
    EXPECT_EQ(shot.pixelColor(p), TileAt(p));
    EXPECT_EQ(shot.pixelColor(inCaption), TileAt(p));
}

TEST_F(MapMarksTest, OwnStylesShapesAndOpacity)
{
    const QPoint at(300, 200);
    TMapMark& mark = AddAt(at, 0);
    mark.CustomProps = TMapMarkCustomProp::propGlyphStyle | TMapMarkCustomProp::propFont;
    mark.GlyphStyle =
        TMapMarkGlyphStyle{TMapMarkGlyphShape::gshSquare, 30, Qt::black, QColor(0, 0, 255), 255};
    const QPoint p = map.MapToView(map.GeoCoordsToMap(mark.Coord));
    QImage shot = Shot();
    // At size 30 the glyph runs from -15 to +14 around the point. The outermost row and column are
    // the black border, so the fill starts at -14.
    EXPECT_EQ(shot.pixelColor(p + QPoint(-14, -14)), QColor(0, 0, 255)) << "square corner";
    EXPECT_EQ(shot.pixelColor(p + QPoint(-15, -15)), QColor(Qt::black));

    // Triangle: apex up, base on the last row.
    mark.GlyphStyle.Shape = TMapMarkGlyphShape::gshTriangle;
    shot = Shot();
    EXPECT_EQ(shot.pixelColor(p + QPoint(-14, -14)), TileAt(p));
    EXPECT_EQ(shot.pixelColor(p + QPoint(0, 10)), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(p + QPoint(0, 14)), QColor(Qt::black));

    // Half opaque: blended halfway; pure white vanishes.
    mark.GlyphStyle.Shape = TMapMarkGlyphShape::gshSquare;
    mark.GlyphStyle.Opacity = 128;
    shot = Shot();
    const QColor tile = TileAt(p);
    const QColor blended = shot.pixelColor(p);
    // The fill has no red or green, so blending halves those of the tile; blue ends midway between
    // the tile's 200 and 255, at about 227.
    EXPECT_NEAR(blended.red(), tile.red() / 2, 2);
    EXPECT_NEAR(blended.green(), tile.green() / 2, 2);
    EXPECT_NEAR(blended.blue(), (tile.blue() + 255) / 2, 2);
    mark.GlyphStyle.BgColor = Qt::white;
    // Ordinary blending would lighten the tile, with blue again near 227. The unchanged tile
    // colour shows that white is left out altogether.
    EXPECT_EQ(Shot().pixelColor(p), tile);

    // A caption whose own font is missing falls back to the default font.
    mark.Caption = QStringLiteral("WWWWW");
    EXPECT_NO_THROW(Shot());
}

TEST_F(MapMarksTest, PaintAsksOnlyForMarksInTheViewOrAllWhenTheMapIsInView)
{
    int drawn = 0;
    map.OnDrawMapMark = [&](TMapControl&, QPainter&, const QPoint&, TMapMark&, bool& Handled) {
        ++drawn;
        Handled = true;
    };
    // These two sit on the first and the last pixel of the 634 x 521 view, so both edges must
    // count as inside. The third mark is far away at zoom 10.
    AddAt(QPoint(0, 0), 0);
    AddAt(QPoint(633, 520), 0);
    map.MapMarks().Add(TGeoPoint{170, -80}, QString(), 0);
    Shot();
    EXPECT_EQ(drawn, 2);

    // At zoom 0 the whole map is in view: every visible mark is drawn.
    map.SetZoom(0);
    drawn = 0;
    Shot();
    EXPECT_EQ(drawn, 3);
}

// The Mercator map ends at about 85.0511° while a point may lie up to 85.1°: such a mark has
// no place on the map and must not break a paint or an export that shows the whole map.
TEST_F(MapMarksTest, AMarkNorthOfTheMapIsLeftOutWhenTheWholeMapIsShown)
{
    std::vector<QString> drawn;
    map.OnDrawMapMark = [&](TMapControl&, QPainter&, const QPoint&, TMapMark& Mark, bool&) {
        drawn.push_back(Mark.Caption);
    };
    map.MapMarks().Add(TGeoPoint{10, 85.08}, QStringLiteral("north"), 0);
    map.MapMarks().Add(TGeoPoint{10, 50}, QStringLiteral("on the map"), 0);
    // Zoom 0 brings the whole map into view, where marks are no longer picked by the visible area,
    // so the northern one has to be dropped by its own position.
    map.SetZoom(0);
    ASSERT_NO_THROW(Shot());
    EXPECT_EQ(drawn, (std::vector<QString>{"on the map"}));
    drawn.clear();
    ASSERT_NO_THROW(map.SaveToBitmap({}, true));
    EXPECT_EQ(drawn, (std::vector<QString>{"on the map"}));
}

TEST_F(MapMarksTest, UpdatesRepaintOnceAtTheEnd)
{
    TMapMarkList& marks = map.MapMarks();
    EXPECT_GT(PaintsDuring([&] { AddAt(QPoint(5, 5), 0); }), 0);
    // While the update is open, adding, deleting by index and deleting by reference must all stay
    // silent. The list ends up empty, and EndUpdate must still repaint to remove the old mark from
    // the screen.
    marks.BeginUpdate();
    EXPECT_EQ(PaintsDuring([&] {
                  AddAt(QPoint(6, 5), 0);
                  marks.Delete(0);
                  marks.Delete(marks.Get(0));
              }),
              0);
    EXPECT_GT(PaintsDuring([&] { marks.EndUpdate(); }), 0);
    // An unmatched EndUpdate repaints and leaves no update open.
    EXPECT_GT(PaintsDuring([&] { marks.EndUpdate(); }), 0);
    // If the extra EndUpdate had upset the count of open updates, this add or the delete after it
    // might not repaint.
    EXPECT_GT(PaintsDuring([&] { AddAt(QPoint(7, 5), 0); }), 0);
    EXPECT_GT(PaintsDuring([&] { marks.Delete(marks.Get(0)); }), 0);
}

} // namespace
