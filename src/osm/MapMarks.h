#pragma once
// Map marks: points of interest drawn over the map, each with a glyph, an optional caption, a
// layer 0..255 and a reference to the owner's data. The map control owns one TMapMarkList and
// draws the visible marks over its tiles. Main thread only, like the control.

#include "osm/SlippyMapUtils.h"

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QPoint>
#include <QString>

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quendra::osm {

class TMapControl;

enum class TMapMarkGlyphShape : std::uint8_t { gshCircle, gshSquare, gshTriangle };

struct TMapMarkGlyphStyle
{
    TMapMarkGlyphShape Shape = TMapMarkGlyphShape::gshCircle;
    std::uint32_t Size = 0; // edge of the glyph's square in pixels
    QColor BorderColor;
    QColor BgColor;
    std::uint8_t Opacity = 0; // 255 opaque; below it the glyph is blended, pure white vanishes
};

struct TMapMarkCaptionStyle
{
    bool Visible = false;
    QColor Color;
    QColor BgColor;      // behind the text unless Transparent
    std::int32_t DX = 0; // from the glyph's right edge
    std::int32_t DY = 0; // from the glyph's top edge
    bool Transparent = false;
};

// A flag means the mark's own value of that property replaces the control's default.
enum class TMapMarkCustomProp : std::uint8_t {
    propGlyphStyle = 0x1,
    propCaptionStyle = 0x2,
    propFont = 0x4,
};
Q_DECLARE_FLAGS(TMapMarkCustomProps, TMapMarkCustomProp)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMapMarkCustomProps)

enum class TMapMarkFindOption : std::uint8_t {
    mfoConsiderGlyphSize = 0x1,
    mfoOnlyVisible = 0x2,
};
Q_DECLARE_FLAGS(TMapMarkFindOptions, TMapMarkFindOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMapMarkFindOptions)

// The layers whose marks are shown.
using TMapLayers = std::bitset<256>;

class TMapMark
{
public:
    TGeoPoint Coord;
    QString Caption; // empty: no caption
    bool Visible = false;
    void* Data = nullptr; // the owner's; never touched by the map
    std::uint8_t Layer = 0;
    TMapMarkCustomProps CustomProps;
    TMapMarkGlyphStyle GlyphStyle;
    TMapMarkCaptionStyle CaptionStyle;
    std::unique_ptr<QFont> CaptionFont; // used with propFont; the default font when absent
};

// The list itself reports lnAdded and lnDeleted; it has no operation that extracts a mark.
enum class TListNotification : std::uint8_t { lnAdded, lnExtracted, lnDeleted };

class TMapMarkList;
// A deleted mark is reported after it left the list and before it is freed.
using TOnItemNotify =
    std::function<void(TMapMarkList& Sender, TMapMark& Item, TListNotification Action)>;

// Get and Delete with an index outside 0..Count-1.
class EArgumentOutOfRange : public std::runtime_error
{
public:
    EArgumentOutOfRange() : std::runtime_error("Argument out of range") {}
};

// The marks of one map control, in ascending order of Layer; within a layer the most recently
// added mark comes first. Marks are drawn in this order, so higher layers lie on top. The list
// owns its marks.
class TMapMarkList
{
public:
    explicit TMapMarkList(TMapControl& Map);
    // Frees every mark, reporting each as deleted; repaints nothing.
    ~TMapMarkList();
    TMapMarkList(const TMapMarkList&) = delete;
    TMapMarkList& operator=(const TMapMarkList&) = delete;

    // Changes repaint the map only while no update is open. EndUpdate repaints once, also when
    // no update was open.
    void BeginUpdate();
    void EndUpdate();

    // In list order.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TMapMark;
        using difference_type = std::ptrdiff_t;
        using pointer = TMapMark*;
        using reference = TMapMark&;
        const_iterator() = default;
        explicit const_iterator(std::vector<std::unique_ptr<TMapMark>>::const_iterator It) : FIt(It)
        {
        }
        TMapMark& operator*() const { return **FIt; }
        TMapMark* operator->() const { return FIt->get(); }
        const_iterator& operator++()
        {
            ++FIt;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(FIt++); }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        std::vector<std::unique_ptr<TMapMark>>::const_iterator FIt;
    };
    const_iterator begin() const { return const_iterator(FList.begin()); }
    const_iterator end() const { return const_iterator(FList.end()); }

    // Raises EArgumentOutOfRange outside 0..Count-1.
    TMapMark& Get(int Index) const;
    int Count() const { return int(FList.size()); }

    // The Find family looks at the marks after StartIndex in list order and returns the index
    // of the first match or -1; passing the last result continues the search. mfoOnlyVisible
    // skips marks the control does not show.
    // A mark at exactly this position. mfoConsiderGlyphSize raises std::runtime_error.
    int Find(const TGeoPoint& GeoCoords, TMapMarkFindOptions Options = {},
             int StartIndex = -1) const;
    // A mark inside the rectangle, edges included. mfoConsiderGlyphSize raises.
    int Find(const TGeoRect& GeoRect, TMapMarkFindOptions Options = {}, int StartIndex = -1) const;
    // A mark at a map point of the current zoom; with mfoConsiderGlyphSize, a mark whose glyph
    // covers the point (within half the glyph's size in both directions). Without it a point
    // off the map raises EAssertionFailed.
    int Find(const QPoint& MapPt, TMapMarkFindOptions Options = {}, int StartIndex = -1) const;
    // The first mark carrying this reference.
    int Find(const void* Data) const;

    // A mark with the control's default styles, visible, not yet in the list.
    std::unique_ptr<TMapMark> NewItem() const;
    TMapMark& Add(const TGeoPoint& GeoCoords, const QString& Caption, std::uint8_t Layer);
    // The list takes the mark (never null); it goes before the marks of its layer already
    // there.
    TMapMark& Add(std::unique_ptr<TMapMark> MapMark);
    // Removes and frees. The index form raises EArgumentOutOfRange; the mark form ignores a
    // mark that is not in the list.
    void Delete(int Ind);
    void Delete(const TMapMark& MapMark);
    void Clear();

    TOnItemNotify OnItemNotify;

private:
    void Changed();
    template <typename Match>
    int FindFrom(TMapMarkFindOptions Options, int StartIndex, Match&& Matches) const;
    void Remove(std::vector<std::unique_ptr<TMapMark>>::iterator It);
    void RemoveAll();

    TMapControl& FMap;
    std::vector<std::unique_ptr<TMapMark>> FList;
    int FUpdateCount = 0;
};

} // namespace quendra::osm
