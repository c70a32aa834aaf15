// Resolving a callsign: all work happens on a copy of the call in a buffer on the stack and in the
// two hash tables built at load time, so that a look-up never touches the heap.

#include "dxcc/CountryFile.h"
#include "dxcc/CallText.h"

#include <cmath>
#include <cstring>

namespace quendra::dxcc {

namespace {

bool IsPart(const TCallText& call, int part, const char* text)
{
    const int length = static_cast<int>(std::strlen(text));
    return call.PartLength(part) == length &&
           std::memcmp(call.Part(part), text, static_cast<std::size_t>(length)) == 0;
}

// A suffix that says how the station works, not where: left off before the prefix is looked up.
bool IsOperatingSuffix(const TCallText& call, int part)
{
    return IsPart(call, part, "P") || IsPart(call, part, "M") || IsPart(call, part, "QRP") ||
           IsPart(call, part, "A");
}

bool IsLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// KG4 with two letters is Guantanamo Bay; KG4 with one or three letters is a call of the
// mainland USA that happens to start the same way.
bool IsMainlandKG4(const char* call, int length)
{
    if (length != 4 && length != 6)
        return false;
    if (std::memcmp(call, "KG4", 3) != 0)
        return false;
    for (int i = 3; i < length; ++i)
        if (!IsLetter(call[i]))
            return false;
    return true;
}

} // namespace

const TCountryFile::TEntry* TCountryFile::Find(const TTable& table, const char* key, int length,
                                               std::uint32_t hash) const
{
    if (table.Slots.empty())
        return nullptr;
    const std::uint32_t mask = static_cast<std::uint32_t>(table.Slots.size() - 1);
    for (std::uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t index = table.Slots[slot];
        if (index == 0)
            return nullptr;
        const TEntry& entry = table.Entries[index - 1];
        if (entry.KeyLength == length &&
            std::memcmp(FKeys.data() + entry.KeyOffset, key, static_cast<std::size_t>(length)) == 0)
            return &entry;
    }
}

const TCountryFile::TEntry* TCountryFile::Exact(const char* call, int length) const
{
    if (length > FExact.MaxKeyLength)
        return nullptr;
    return Find(FExact, call, length, CallHash(call, length));
}

const TCountryFile::TEntry* TCountryFile::LongestPrefix(const char* call, int length,
                                                        int maxLength) const
{
    const int longest = std::min({length, maxLength, FPrefixes.MaxKeyLength});
    std::uint32_t hashes[kMaxCallLength + 1];
    std::uint32_t hash = kCallHashSeed;
    for (int i = 0; i < longest; ++i)
        hashes[i + 1] = hash = CallHashStep(hash, call[i]);
    for (int i = longest; i > 0; --i)
        if (const TEntry* entry = Find(FPrefixes, call, i, hashes[i]))
            return entry;
    return nullptr;
}

TResolution TCountryFile::Result(const TEntry& entry) const
{
    const TEntity& entity = FEntities[entry.Entity];
    TResolution r;
    r.Entity = &entity;
    r.Dxcc = &FEntities[static_cast<std::size_t>(FDxccOfEntity[entry.Entity])];
    r.Why = TNoEntity::None;
    r.Cqz = entry.Cqz ? entry.Cqz : entity.Cqz;
    r.Ituz = entry.Ituz ? entry.Ituz : entity.Ituz;
    const char* continent = entry.Continent[0] ? entry.Continent : entity.Continent;
    r.Continent[0] = continent[0];
    r.Continent[1] = continent[1];
    r.Latitude = std::isnan(entry.Latitude) ? entity.Latitude : entry.Latitude;
    r.Longitude = std::isnan(entry.Longitude) ? entity.Longitude : entry.Longitude;
    r.UtcOffset = std::isnan(entry.UtcOffset) ? entity.UtcOffset : entry.UtcOffset;
    return r;
}

TResolution TCountryFile::Resolve(QStringView callsign) const
{
    TCallText call;
    if (!call.Read(callsign))
        return {};
    if (call.Length() == static_cast<int>(FStamp.size()) &&
        std::memcmp(call.Text(), FStamp.data(), FStamp.size()) == 0)
        return {};

    // A maritime or aeronautical mobile counts for no entity, whatever the file lists for the
    // call: DXCC credits neither, so the log gets no entity number and no "new one" is
    // announced. The file's own /MM and /AM lines only carry contest zones. Checked before
    // the exact calls for that reason.
    for (int part = 1; part < call.Parts(); ++part) {
        if (IsPart(call, part, "MM")) {
            TResolution r;
            r.Why = TNoEntity::MaritimeMobile;
            return r;
        }
        if (IsPart(call, part, "AM")) {
            TResolution r;
            r.Why = TNoEntity::AeronauticalMobile;
            return r;
        }
    }

    if (const TEntry* entry = Exact(call.Text(), call.Length()))
        return Result(*entry);

    int parts = call.Parts();
    while (parts > 1 && IsOperatingSuffix(call, parts - 1))
        --parts;
    if (parts < call.Parts()) {
        const int length = call.Part(parts - 1) + call.PartLength(parts - 1) - call.Text();
        if (const TEntry* entry = Exact(call.Text(), length))
            return Result(*entry);
    }

    const TEntry* entry = nullptr;
    if (parts == 1) {
        const char* text = call.Part(0);
        const int length = call.PartLength(0);
        entry = LongestPrefix(text, length, IsMainlandKG4(text, length) ? 2 : length);
    } else if (parts == 2 && call.PartLength(1) == 1 && IsDigit(*call.Part(1))) {
        // W1ABC/4: the home call with its call area's digit changed.
        char moved[kMaxCallLength + 1];
        const int length = call.PartLength(0);
        std::memcpy(moved, call.Part(0), static_cast<std::size_t>(length));
        int digit = -1;
        for (int i = 0; i < length; ++i)
            if (IsDigit(moved[i]))
                digit = i;
        if (digit >= 0)
            moved[digit] = *call.Part(1);
        entry = LongestPrefix(moved, length, IsMainlandKG4(moved, length) ? 2 : length);
    } else {
        // DL/OK1ABC, OK1ABC/DL, KH6XX/W0: the shorter part says where the station is; with two
        // of the same length the one in front, as a prefix is usually written.
        int where = 0;
        for (int part = 1; part < parts; ++part)
            if (call.PartLength(part) < call.PartLength(where))
                where = part;
        entry = LongestPrefix(call.Part(where), call.PartLength(where), call.PartLength(where));
    }
    return entry ? Result(*entry) : TResolution{};
}

const TEntity* TCountryFile::EntityOfAdif(int adif) const
{
    if (adif <= 0)
        return nullptr;
    for (const TEntity& entity : FEntities)
        if (entity.Adif == adif && !entity.WaeOnly)
            return &entity;
    return nullptr;
}

int HomeCall(QStringView callsign, char* out)
{
    TCallText call;
    if (!call.Read(callsign))
        return 0;
    int best = -1;
    for (int part = 0; part < call.Parts(); ++part) {
        if (part > 0 &&
            (IsOperatingSuffix(call, part) || IsPart(call, part, "MM") || IsPart(call, part, "AM")))
            continue;
        if (best < 0 || call.PartLength(part) > call.PartLength(best))
            best = part;
    }
    const int length = call.PartLength(best);
    std::memcpy(out, call.Part(best), static_cast<std::size_t>(length));
    return length;
}

} // namespace quendra::dxcc
