// The mark list: ordering by layer, the Find family, and the notifications of its owner.
#include "osm/MapMarks.h"
#include "osm/MapControl.h"

#include <algorithm>

namespace quendra::osm {

namespace {

// Thrown by the point and rectangle forms of Find, where no glyph size enters the test.
const char* const OptionNotAllowed = "TMapMarkList.Find: option is not allowed in this mode";

// The square of edge Size around P, its left and top at P - Size div 2.
TRect CenteredRect(const QPoint& P, std::uint32_t Size)
{
    // Worked in 64 bits because adding the unsigned Size to a 32-bit int would turn a negative
    // left or top into a huge unsigned number. For P = (100, 50) and Size 5, half is 2 and the
    // square runs from (98, 48) to (103, 53).
    const std::int64_t half = Size / 2;
    const std::int64_t left = std::int64_t(P.x()) - half;
    const std::int64_t top = std::int64_t(P.y()) - half;
    return TRect{std::int32_t(left), std::int32_t(top), std::int32_t(left + Size),
                 std::int32_t(top + Size)};
}

// Orders marks (and layer numbers) by layer.
struct LayerLess
{
    // lower_bound calls this form and equal_range needs both. They search by halving, so a mark's
    // Layer must not change while it is in the list.
    bool operator()(const std::unique_ptr<TMapMark>& M, std::uint8_t L) const
    {
        return M->Layer < L;
    }
    bool operator()(std::uint8_t L, const std::unique_ptr<TMapMark>& M) const
    {
        return L < M->Layer;
    }
};

} // namespace

TMapMarkList::TMapMarkList(TMapControl& Map) : FMap(Map) {}

TMapMarkList::~TMapMarkList()
{
    RemoveAll();
}

void TMapMarkList::Changed()
{
    // update() only schedules a paint, so several changes in a row usually end in a single one.
    if (FUpdateCount == 0)
        FMap.viewport()->update();
}

void TMapMarkList::BeginUpdate()
{
    ++FUpdateCount;
}

void TMapMarkList::EndUpdate()
{
    // Updates nest: after two BeginUpdate calls the first EndUpdate leaves the count at 1 and
    // Changed does nothing; the second brings it to 0 and repaints.
    if (FUpdateCount > 0)
        --FUpdateCount;
    Changed();
}

TMapMark& TMapMarkList::Get(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRange();
    // The mark can be altered through this reference, but that alone repaints nothing.
    return *FList[std::size_t(Index)];
}

template <typename Match>
int TMapMarkList::FindFrom(TMapMarkFindOptions Options, int StartIndex, Match&& Matches) const
{
    const bool onlyVisible = Options.testFlag(TMapMarkFindOption::mfoOnlyVisible);
    // The search begins one past StartIndex: -1 starts at 0, 3 starts at 4, and lower values are
    // raised to 0.
    for (int i = std::max(StartIndex + 1, 0); i < Count(); ++i) {
        const TMapMark& mark = *FList[std::size_t(i)];
        // Visibility is tested first, so hidden marks never cost a call of Matches.
        if ((!onlyVisible || FMap.MapMarkVisible(mark)) && Matches(mark))
            return i;
    }
    return -1;
}

int TMapMarkList::Find(const TGeoPoint& GeoCoords, TMapMarkFindOptions Options,
                       int StartIndex) const
{
    if (Options.testFlag(TMapMarkFindOption::mfoConsiderGlyphSize))
        throw std::runtime_error(OptionNotAllowed);
    return FindFrom(Options, StartIndex,
                    [&](const TMapMark& Mark) { return Mark.Coord.Same(GeoCoords, 0, 0); });
}

int TMapMarkList::Find(const TGeoRect& GeoRect, TMapMarkFindOptions Options, int StartIndex) const
{
    if (Options.testFlag(TMapMarkFindOption::mfoConsiderGlyphSize))
        throw std::runtime_error(OptionNotAllowed);
    return FindFrom(Options, StartIndex,
                    [&](const TMapMark& Mark) { return GeoRect.Contains(Mark.Coord); });
}

int TMapMarkList::Find(const QPoint& MapPt, TMapMarkFindOptions Options, int StartIndex) const
{
    // The option is known to be unset here, so the geographic form cannot throw over it.
    if (!Options.testFlag(TMapMarkFindOption::mfoConsiderGlyphSize))
        return Find(FMap.MapToGeoCoords(MapPt), Options, StartIndex);

    const std::uint32_t size = MapSize(TMapZoomLevel(FMap.Zoom()));
    const auto area = [&](std::uint32_t GlyphSize) {
        const TRect r = CenteredRect(MapPt, GlyphSize);
        // A square around a point near the border reaches beyond the map, so each edge is pulled
        // back into 0..size before the conversion.
        const auto clamp = [size](std::int32_t V) {
            return std::int32_t(std::clamp<std::int64_t>(V, 0, size));
        };
        return FMap.MapToGeoCoords(
            TRect{clamp(r.Left), clamp(r.Top), clamp(r.Right), clamp(r.Bottom)});
    };
    // Most marks use the control's glyph size: convert its square once.
    const std::uint32_t defaultSize = FMap.MapMarkGlyphStyle.Size;
    const TGeoRect defaultArea = area(defaultSize);
    // Asking whether the mark lies in a glyph-sized square around the point is the same as asking
    // whether the glyph centred on the mark covers the point.
    return FindFrom(Options, StartIndex, [&](const TMapMark& Mark) {
        const std::uint32_t glyph = Mark.CustomProps.testFlag(TMapMarkCustomProp::propGlyphStyle)
                                        ? Mark.GlyphStyle.Size
                                        : defaultSize;
        return (glyph == defaultSize ? defaultArea : area(glyph)).Contains(Mark.Coord);
    });
}

int TMapMarkList::Find(const void* Data) const
{
    // Visibility plays no part here, and a null Data finds the first mark that carries none.
    for (int i = 0; i < Count(); ++i)
        if (FList[std::size_t(i)]->Data == Data)
            return i;
    return -1;
}

std::unique_ptr<TMapMark> TMapMarkList::NewItem() const
{
    auto mark = std::make_unique<TMapMark>();
    mark->Visible = true;
    // The styles are only starting values: CustomProps stays empty, so Find goes on using the
    // control's glyph size until propGlyphStyle is set.
    mark->GlyphStyle = FMap.MapMarkGlyphStyle;
    mark->CaptionStyle = FMap.MapMarkCaptionStyle;
    return mark;
}

TMapMark& TMapMarkList::Add(const TGeoPoint& GeoCoords, const QString& Caption, std::uint8_t Layer)
{
    auto mark = NewItem();
    mark->Coord = GeoCoords;
    mark->Caption = Caption;
    mark->Layer = Layer;
    return Add(std::move(mark));
}

TMapMark& TMapMarkList::Add(std::unique_ptr<TMapMark> MapMark)
{
    const std::uint8_t layer = MapMark->Layer;
    // lower_bound gives the first place whose layer is not below the new one: a mark of layer 1
    // added to layers 0, 1, 1, 2 lands at index 1.
    const auto at = std::lower_bound(FList.begin(), FList.end(), layer, LayerLess{});
    // The reference is to the mark itself, not to its slot, so it survives later growth of the
    // vector. The handler must not delete the mark, since the reference is still returned.
    TMapMark& mark = **FList.insert(at, std::move(MapMark));
    if (OnItemNotify)
        OnItemNotify(*this, mark, TListNotification::lnAdded);
    Changed();
    return mark;
}

void TMapMarkList::Remove(std::vector<std::unique_ptr<TMapMark>>::iterator It)
{
    // The mark is taken out before its slot is erased, so the handler sees a list without it while
    // the mark still lives; it is freed on return.
    std::unique_ptr<TMapMark> mark = std::move(*It);
    FList.erase(It);
    if (OnItemNotify)
        OnItemNotify(*this, *mark, TListNotification::lnDeleted);
}

void TMapMarkList::Delete(int Ind)
{
    if (Ind < 0 || Ind >= Count())
        throw EArgumentOutOfRange();
    Remove(FList.begin() + Ind);
    Changed();
}

void TMapMarkList::Delete(const TMapMark& MapMark)
{
    // The mark can only lie among the marks of its layer.
    const auto [first, last] =
        std::equal_range(FList.begin(), FList.end(), MapMark.Layer, LayerLess{});
    // Compared by address, so a copy with equal contents is not found. After Remove the caller's
    // reference is dangling.
    const auto it = std::find_if(first, last, [&](const auto& M) { return M.get() == &MapMark; });
    if (it == last)
        return;
    Remove(it);
    // A deleted mark must not stay on the screen until something else repaints.
    Changed();
}

void TMapMarkList::RemoveAll()
{
    std::vector<std::unique_ptr<TMapMark>> marks;
    // The list is emptied before the first report: a handler sees Count() at 0, and a mark it adds
    // goes into the new list rather than into the one being walked.
    marks.swap(FList);
    for (std::unique_ptr<TMapMark>& mark : marks) {
        if (OnItemNotify)
            OnItemNotify(*this, *mark, TListNotification::lnDeleted);
        mark.reset();
    }
}

void TMapMarkList::Clear()
{
    RemoveAll();
    Changed();
}

} // namespace quendra::osm
