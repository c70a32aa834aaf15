/*
 * Keeps running totals of logged QSOs and derives from them whether a further QSO would bring a
 * new country, band or mode. Add and Remove share Count, which applies a step of +1 or -1 to all
 * totals, so a row must be removed with the values it was added with. Band and mode texts become
 * small numbers that are combined with the entity into one map key. Status reads the same maps,
 * from country to band to mode, and stops at the first one without a QSO.
 */
#include "dxcc/WorkedIndex.h"

#include <algorithm>
#include <charconv>

namespace quendra::dxcc {

namespace {

// Entities of a country file without ADIF numbers (a cty.dat with a prefix the number table
// does not know) are counted under a key of their own above every ADIF number.
constexpr int kUnnumberedEntity = 100000;

// The limit in bytes of a folded text. Longer texts are cut, so two that agree up to there count
// as the same.
constexpr int kMaxText = 32;

// Band and mode texts compared without blanks and case: "20 M", "20m" and "20M" are one band.
int FoldedText(QStringView text, char* out)
{
    int length = 0;
    for (const QChar qc : text) {
        if (qc.isSpace())
            continue;
        char16_t c = qc.unicode();
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        // ASCII takes one byte, other characters two, the first with its high bit set: "Ü" (0xDC)
        // becomes 0x80 0xDC. A pair that no longer fits is left out whole. Only ASCII letters are
        // folded, so "ü" and "Ü" stay different.
        if (c < 0x80) {
            if (length == kMaxText)
                break;
            out[length++] = static_cast<char>(c);
        } else {
            if (length + 2 > kMaxText)
                break;
            out[length++] = static_cast<char>(0x80 | (c >> 8));
            out[length++] = static_cast<char>(c & 0xff);
        }
    }
    return length;
}

// The entity fills the upper 32 bits, the text's number the lower: entity 5 and text 2 give
// 0x0000000500000002. The casts to 32 bits keep a negative value from spilling into the other
// half.
std::uint64_t Pair(int entity, int text)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(entity)) << 32) |
           static_cast<std::uint32_t>(text);
}

template <typename Map, typename Key> int CountOf(const Map& map, const Key& key)
{
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

template <typename Map, typename Key> void Step(Map& map, const Key& key, int step)
{
    auto it = map.try_emplace(key, 0).first;
    it->second += step;
    // Totals that reach zero are erased, so a missing key and a total of zero mean the same, and
    // removing an uncounted row leaves no negative total behind.
    if (it->second <= 0)
        map.erase(it);
}

// The DXCC column's number (0 is ADIF's "no entity"); -1 when it holds none.
int DxccNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    // At most four digits, so the value can't overflow and stays below kUnnumberedEntity.
    if (trimmed.isEmpty() || trimmed.size() > 4)
        return -1;
    int value = 0;
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

QString StatusText(const TWorkedStatus& status)
{
    QString text;
    switch (status.Kind) {
    case TWorkedKind::NoEntity:
        break;
    case TWorkedKind::NewCountry:
        text = QStringLiteral("Neues Land");
        break;
    case TWorkedKind::NewBand:
        text = QStringLiteral("Neues Band");
        break;
    case TWorkedKind::NewMode:
        text = QStringLiteral("Neue Betriebsart");
        break;
    case TWorkedKind::Worked:
        text = QStringLiteral("schon gearbeitet");
        break;
    }
    if (status.CallQsos > 0) {
        if (status.Kind != TWorkedKind::Worked)
            text += text.isEmpty() ? QStringLiteral("schon gearbeitet") : QStringLiteral(", ");
        else
            text += QStringLiteral(": ");
        text += status.CallQsos == 1 ? QStringLiteral("1 QSO")
                                     : QStringLiteral("%1 QSOs").arg(status.CallQsos);
        if (status.CallLastDate.isValid())
            text += QStringLiteral(", zuletzt ") +
                    status.CallLastDate.toString(QStringLiteral("dd.MM.yyyy"));
    }
    return text;
}

// A null pointer is replaced by an empty country file, so the methods can use FCountries without a
// test.
TWorkedIndex::TWorkedIndex(std::shared_ptr<const TCountryFile> countries)
    : FCountries(countries ? std::move(countries) : std::make_shared<const TCountryFile>())
{
}

TWorkedIndex::TWorkedIndex(std::shared_ptr<const TCountryFile> countries,
                           const std::vector<TWorkedQso>& qsos)
    : TWorkedIndex(std::move(countries))
{
    FStations.reserve(qsos.size() / 2);
    for (const TWorkedQso& qso : qsos)
        Add(qso);
}

int TWorkedIndex::KeyOf(const TResolution& resolution) const
{
    if (!resolution.Dxcc)
        return 0;
    if (resolution.Dxcc->Adif > 0)
        return resolution.Dxcc->Adif;
    // The key is the entity's position in the list, so the third entity gives 100002. The
    // resolution must come from this index's own country file, or the pointer difference is
    // meaningless.
    return kUnnumberedEntity + static_cast<int>(resolution.Dxcc - FCountries->Entities().data());
}

int TWorkedIndex::EntityKey(const TWorkedQso& qso) const
{
    // The row's own number wins over the country file: it is what the log exports and what the
    // user or the other logger decided, e.g. for a QSO before an entity changed.
    const int number = DxccNumber(qso.Dxcc);
    // Zero counts as a number too: a row that says "no entity" stays without one even if its call
    // would resolve.
    if (number >= 0)
        return number;
    return KeyOf(FCountries->Resolve(qso.Callsign));
}

int TWorkedIndex::TextId(const TTextMap& map, QStringView text) const
{
    char folded[kMaxText];
    const int length = FoldedText(text, folded);
    if (length == 0)
        return -1;
    const auto it = map.find(std::string_view(folded, static_cast<std::size_t>(length)));
    // Numbers start at 1, so 0 means a text never counted. No pair is stored under 0, so Status
    // finds no QSO for it and reports it as new.
    return it == map.end() ? 0 : it->second;
}

int TWorkedIndex::AddText(TTextMap& map, QStringView text)
{
    char folded[kMaxText];
    const int length = FoldedText(text, folded);
    if (length == 0)
        return -1;
    // Texts are never erased from the map, so its size plus one is always an unused number.
    // try_emplace ignores it when the text is already there.
    const int next = static_cast<int>(map.size()) + 1;
    return map.try_emplace(std::string(folded, static_cast<std::size_t>(length)), next)
        .first->second;
}

void TWorkedIndex::Count(const TWorkedQso& qso, int step)
{
    FQsos += step;
    const int entity = EntityKey(qso);
    if (entity > 0) {
        Step(FEntities, entity, step);
        const int band = AddText(FBands, qso.Band);
        if (band > 0)
            Step(FEntityBands, Pair(entity, band), step);
        const int mode = AddText(FModes, qso.Mode);
        if (mode > 0)
            Step(FEntityModes, Pair(entity, mode), step);
    }

    char call[TCountryFile::kMaxCallLength];
    const int length = HomeCall(qso.Callsign, call);
    if (length == 0)
        return;
    const std::string_view key(call, static_cast<std::size_t>(length));
    auto it = FStations.find(key);
    if (it == FStations.end()) {
        // Removing a row of an unknown station must not create the station.
        if (step < 0)
            return;
        it = FStations.try_emplace(std::string(key)).first;
    }
    TStation& station = it->second;
    station.Qsos += step;
    if (qso.Date.isValid()) {
        const int day = static_cast<int>(qso.Date.toJulianDay());
        if (step > 0) {
            // Keeps the days ascending, with one element per QSO even on the same day, so that
            // removing one of two leaves the other.
            station.Days.insert(std::upper_bound(station.Days.begin(), station.Days.end(), day),
                                day);
        } else {
            const auto found = std::lower_bound(station.Days.begin(), station.Days.end(), day);
            if (found != station.Days.end() && *found == day)
                station.Days.erase(found);
        }
    }
    // Must come last, because station refers into the element that is erased.
    if (station.Qsos <= 0)
        FStations.erase(it);
}

void TWorkedIndex::Add(const TWorkedQso& qso)
{
    Count(qso, +1);
}

void TWorkedIndex::Remove(const TWorkedQso& qso)
{
    Count(qso, -1);
}

TWorkedStatus TWorkedIndex::Status(QStringView callsign, QStringView band, QStringView mode) const
{
    return Status(FCountries->Resolve(callsign), callsign, band, mode);
}

TWorkedStatus TWorkedIndex::Status(const TResolution& resolution, QStringView callsign,
                                   QStringView band, QStringView mode) const
{
    TWorkedStatus status;
    char call[TCountryFile::kMaxCallLength];
    const int length = HomeCall(callsign, call);
    // The station's own totals are filled in before the entity is examined, so the early returns
    // below carry them too.
    if (length > 0) {
        const auto it = FStations.find(std::string_view(call, static_cast<std::size_t>(length)));
        if (it != FStations.end()) {
            status.CallQsos = it->second.Qsos;
            if (!it->second.Days.empty())
                status.CallLastDate = QDate::fromJulianDay(it->second.Days.back());
        }
    }

    const int entity = KeyOf(resolution);
    if (entity == 0)
        return status;
    status.EntityQsos = CountOf(FEntities, entity);
    if (status.EntityQsos == 0) {
        status.Kind = TWorkedKind::NewCountry;
        return status;
    }
    const int bandId = TextId(FBands, band);
    // An empty band gives -1 and skips the test. Band comes before mode, so a QSO new in both is
    // reported as NewBand.
    if (bandId >= 0 && CountOf(FEntityBands, Pair(entity, bandId)) == 0) {
        status.Kind = TWorkedKind::NewBand;
        return status;
    }
    const int modeId = TextId(FModes, mode);
    if (modeId >= 0 && CountOf(FEntityModes, Pair(entity, modeId)) == 0) {
        status.Kind = TWorkedKind::NewMode;
        return status;
    }
    status.Kind = TWorkedKind::Worked;
    return status;
}

} // namespace quendra::dxcc
