#pragma once
// A typed callsign copied into a fixed buffer, upper case, blanks dropped, split at its slashes;
// and the hash the country file's tables and the worked-before index use. Inside the module only.

#include "dxcc/CountryFile.h"

#include <QStringView>

#include <cstdint>

namespace quendra::dxcc {

inline constexpr std::uint32_t kCallHashSeed = 2166136261u; // FNV-1a

inline std::uint32_t CallHashStep(std::uint32_t hash, char c)
{
    return (hash ^ static_cast<unsigned char>(c)) * 16777619u;
}

inline std::uint32_t CallHash(const char* text, int length)
{
    std::uint32_t hash = kCallHashSeed;
    for (int i = 0; i < length; ++i)
        hash = CallHashStep(hash, text[i]);
    return hash;
}

class TCallText
{
public:
    static constexpr int kMaxParts = 8;

    // False for an empty text, one longer than kMaxCallLength, one with too many parts or a
    // character no callsign holds. Empty parts ("DL1ABC/", "DL//OK1ABC") are dropped.
    bool Read(QStringView text)
    {
        FLength = 0;
        FParts = 0;
        bool partOpen = false;
        for (const QChar qc : text) {
            char16_t c = qc.unicode();
            if (qc.isSpace())
                continue;
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
            if (c == u'/') {
                partOpen = false;
                continue;
            }
            if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
                return false;
            if (!partOpen) {
                if (FParts == kMaxParts)
                    return false;
                if (FParts > 0)
                    if (!Put('/'))
                        return false;
                FStart[FParts] = FLength;
                FPartLength[FParts++] = 0;
                partOpen = true;
            }
            if (!Put(static_cast<char>(c)))
                return false;
            ++FPartLength[FParts - 1];
        }
        return FParts > 0;
    }

    const char* Text() const { return FText; }
    int Length() const { return FLength; }
    int Parts() const { return FParts; }
    const char* Part(int part) const { return FText + FStart[part]; }
    int PartLength(int part) const { return FPartLength[part]; }

private:
    bool Put(char c)
    {
        if (FLength == TCountryFile::kMaxCallLength)
            return false;
        FText[FLength++] = c;
        return true;
    }

    char FText[TCountryFile::kMaxCallLength + 1];
    int FLength = 0;
    int FParts = 0;
    int FStart[kMaxParts] = {};
    int FPartLength[kMaxParts] = {};
};

} // namespace quendra::dxcc
