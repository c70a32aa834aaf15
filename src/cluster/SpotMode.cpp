/*
 * Derives a spot's band, mode and locator from its frequency in kHz and its free comment.
 * GuessMode() trusts a mode named in the comment first, then the FT8 and FT4 calling frequencies,
 * then the band plan. The comment is read through ForEachWord(), which both GuessMode() and
 * LocatorInComment() use. Everything rests on constant tables, and the only state is the list of
 * band names, built on first use.
 */
#include "cluster/SpotMode.h"

#include <array>
#include <cmath>
#include <vector>

namespace quendra::cluster {

namespace {

// The order of the table is the order in which BandNames() lists the bands.
struct TBandRange
{
    const char* Name;
    double Lowest;  // kHz, inclusive
    double Highest; // kHz, inclusive
};

// The amateur bands as the countries of the world allow them, widest reach.
constexpr std::array<TBandRange, 21> kBands = {{
    {"160 M", 1800, 2000},        {"80 M", 3500, 4000},
    {"60 M", 5060, 5450},         {"40 M", 7000, 7300},
    {"30 M", 10100, 10150},       {"20 M", 14000, 14350},
    {"17 M", 18068, 18168},       {"15 M", 21000, 21450},
    {"12 M", 24890, 24990},       {"10 M", 28000, 29700},
    {"6 M", 50000, 54000},        {"4 M", 70000, 71000},
    {"2 M", 144000, 148000},      {"70 cm", 420000, 450000},
    {"23 cm", 1240000, 1300000},  {"13 cm", 2300000, 2450000},
    {"9 cm", 3300000, 3500000},   {"6 cm", 5650000, 5925000},
    {"3 cm", 10000000, 10500000}, {"1.25 cm", 24000000, 24250000},
    {"6 mm", 47000000, 47200000},
}};

// Where CW ends and where the narrow digital part ends, per band (kHz); above lies phone.
struct TSegments
{
    // CwEnd and DigitalEnd are exclusive, Lowest and Highest inclusive. Where both ends are equal,
    // as in 5354 and 5354, the band has no digital part.
    double Lowest, CwEnd, DigitalEnd, Highest;
};
constexpr TSegments kPlan[] = {
    {1800, 1838, 1843, 2000},
    {3500, 3570, 3600, 4000},
    {5250, 5354, 5354, 5450},
    {7000, 7040, 7060, 7300},
    {10100, 10130, 10150, 10150},
    {14000, 14070, 14100, 14350},
    {18068, 18095, 18111, 18168},
    {21000, 21070, 21150, 21450},
    {24890, 24915, 24931, 24990},
    {28000, 28070, 28190, 29700},
    {50000, 50100, 50100, 54000},
    {70000, 70100, 70100, 71000},
    {144000, 144100, 144100, 148000},
    {430000, 432100, 432100, 450000},
    {1240000, 1296150, 1296150, 1300000},
    // The narrow-band transponder of QO-100, as heard at 10.489 GHz.
    {10489500, 10489540, 10489580, 10489800},
};

// Calling frequencies of FT8 and FT4 (kHz, dial); their signals lie up to 3 kHz above, often in
// a phone segment.
struct TCalling
{
    double Dial;
    const char* Mode;
};
// The first match wins, so order matters where windows overlap: 3575.8 lies in both 3573 to 3576
// and 3575.5 to 3578.5 and is taken as FT8.
constexpr TCalling kCalling[] = {
    {1840, "FT8"},   {3573, "FT8"},   {3575.5, "FT4"}, {5357, "FT8"},   {7074, "FT8"},
    {7047.5, "FT4"}, {10136, "FT8"},  {10140, "FT4"},  {14074, "FT8"},  {14080, "FT4"},
    {18100, "FT8"},  {18104, "FT4"},  {21074, "FT8"},  {21140, "FT4"},  {24915, "FT8"},
    {24919, "FT4"},  {28074, "FT8"},  {28180, "FT4"},  {50313, "FT8"},  {50318, "FT4"},
    {70154, "FT8"},  {144174, "FT8"}, {144170, "FT4"}, {432174, "FT8"},
};

struct TNamedMode
{
    // Must be upper case: SameWord() raises only the comment's letters.
    const char* Word;
    TSpotMode Kind;
    const char* Name; // logged as
};
// An empty name means digital without saying which mode. Words are compared whole, so "PSK" does
// not catch "PSK63" and each variant needs its own entry.
constexpr TNamedMode kNamed[] = {
    {"CW", TSpotMode::smCW, "CW"},
    {"WPM", TSpotMode::smCW, "CW"},
    {"SSB", TSpotMode::smSSB, "SSB"},
    {"USB", TSpotMode::smSSB, "SSB"},
    {"LSB", TSpotMode::smSSB, "SSB"},
    {"FM", TSpotMode::smSSB, "FM"},
    {"AM", TSpotMode::smSSB, "AM"},
    {"FT8", TSpotMode::smDigital, "FT8"},
    {"FT4", TSpotMode::smDigital, "FT4"},
    {"RTTY", TSpotMode::smDigital, "RTTY"},
    {"PSK", TSpotMode::smDigital, "PSK31"},
    {"PSK31", TSpotMode::smDigital, "PSK31"},
    {"PSK63", TSpotMode::smDigital, "PSK63"},
    {"BPSK", TSpotMode::smDigital, "PSK31"},
    {"JT65", TSpotMode::smDigital, "JT65"},
    {"JT9", TSpotMode::smDigital, "JT9"},
    {"Q65", TSpotMode::smDigital, "Q65"},
    {"MSK144", TSpotMode::smDigital, "MSK144"},
    {"FST4", TSpotMode::smDigital, "FST4"},
    {"JS8", TSpotMode::smDigital, "JS8"},
    {"OLIVIA", TSpotMode::smDigital, "OLIVIA"},
    {"SSTV", TSpotMode::smDigital, "SSTV"},
    {"MFSK", TSpotMode::smDigital, "MFSK"},
    {"WSPR", TSpotMode::smDigital, "WSPR"},
    {"DIGI", TSpotMode::smDigital, ""},
    {"FSK441", TSpotMode::smDigital, "FSK441"},
    {"PACKET", TSpotMode::smDigital, "PKT"},
    {"VARA", TSpotMode::smDigital, ""},
};

// ASCII only, so an accented letter ends a word just as a blank does.
bool IsAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool SameWord(QStringView word, const char* ascii)
{
    qsizetype i = 0;
    for (; ascii[i]; ++i)
        if (i >= word.size() || word[i].toUpper() != QLatin1Char(ascii[i]))
            return false;
    // Rejects a longer word that merely begins with the mode, such as "FT8X" for "FT8".
    return i == word.size();
}

// Calls F for each run of letters and digits in Text, with where it starts; F returns true to
// stop.
template <class F> void ForEachWord(QStringView Text, F f)
{
    // "FN31<FT8>JO62" gives FN31 at 0, FT8 at 5 and JO62 at 9. The start lets a caller look at the
    // character before the word.
    qsizetype i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && !IsAlnum(Text[i]))
            ++i;
        const qsizetype start = i;
        while (i < Text.size() && IsAlnum(Text[i]))
            ++i;
        // Separators at the end of the text leave an empty run, which is not passed on.
        if (i > start && f(Text.mid(start, i - start), start))
            return;
    }
}

bool Between(QChar c, char a, char b)
{
    const char16_t u = c.toUpper().unicode();
    return u >= char16_t(a) && u <= char16_t(b);
}

// Accepts a Maidenhead locator of four or six characters in either case: two letters A to R, two
// digits, then optionally two letters A to X.
bool IsLocator(QStringView w)
{
    if (w.size() != 4 && w.size() != 6)
        return false;
    // isDigit() also accepts digits of other scripts; the comparison with '9' leaves only the
    // ASCII ones.
    if (!Between(w[0], 'A', 'R') || !Between(w[1], 'A', 'R') || !w[2].isDigit() ||
        !w[3].isDigit() || w[2].unicode() > '9' || w[3].unicode() > '9')
        return false;
    return w.size() == 4 || (Between(w[4], 'A', 'X') && Between(w[5], 'A', 'X'));
}

} // namespace

TModeGuess GuessMode(double FrequencyKHz, QStringView Comment)
{
    TModeGuess guess;
    bool named = false;
    ForEachWord(Comment, [&](QStringView word, qsizetype) {
        // The first word of the comment that names a mode decides, not the first entry of the
        // table.
        for (const TNamedMode& mode : kNamed)
            if (SameWord(word, mode.Word)) {
                guess.Kind = mode.Kind;
                guess.Name = QString::fromLatin1(mode.Name);
                named = true;
                return true;
            }
        return false;
    });
    if (named)
        return guess;
    // Has to come before the band plan: 7074 lies above that band's digital end of 7060 and would
    // otherwise be taken for SSB. Here it becomes FT8, up to and including 7077.
    for (const TCalling& calling : kCalling)
        if (FrequencyKHz >= calling.Dial && FrequencyKHz <= calling.Dial + 3) {
            guess.Kind = TSpotMode::smDigital;
            guess.Name = QString::fromLatin1(calling.Mode);
            return guess;
        }
    // Also the answer for a frequency that no segment of the plan covers.
    guess.Kind = TSpotMode::smSSB;
    for (const TSegments& band : kPlan)
        if (FrequencyKHz >= band.Lowest && FrequencyKHz <= band.Highest) {
            // On 20 M, 14050 is CW, 14090 is digital and 14200 keeps SSB.
            if (FrequencyKHz < band.CwEnd)
                guess.Kind = TSpotMode::smCW;
            else if (FrequencyKHz < band.DigitalEnd)
                guess.Kind = TSpotMode::smDigital;
            break;
        }
    // The plan can tell that a signal is digital but not which mode it is, so that name stays
    // empty.
    guess.Name = guess.Kind == TSpotMode::smCW    ? QStringLiteral("CW")
                 : guess.Kind == TSpotMode::smSSB ? QStringLiteral("SSB")
                                                  : QString();
    return guess;
}

QString ModeKindName(TSpotMode Mode)
{
    switch (Mode) {
    case TSpotMode::smCW:
        return QStringLiteral("CW");
    case TSpotMode::smSSB:
        return QStringLiteral("SSB");
    case TSpotMode::smDigital:
        break;
    }
    return QStringLiteral("Digital");
}

// Both edges belong to the band: 14350 is "20 M", 14350.5 gives an empty name.
QString BandOfFrequency(double FrequencyKHz)
{
    for (const TBandRange& band : kBands)
        if (FrequencyKHz >= band.Lowest && FrequencyKHz <= band.Highest)
            return QString::fromLatin1(band.Name);
    return {};
}

const std::vector<QString>& BandNames()
{
    // Built once on the first call; the returned reference stays valid until the program ends.
    static const std::vector<QString> names = [] {
        std::vector<QString> list;
        for (const TBandRange& band : kBands)
            list.push_back(QString::fromLatin1(band.Name));
        return list;
    }();
    return names;
}

// Prefers a locator directly after '>' to the first one found, since in "FN31<FT8>JO62" the second
// belongs to the spotted station. Here FN31 is only remembered, and JO62 ends the search and is
// returned.
std::optional<QString> LocatorInComment(QStringView Comment)
{
    std::optional<QString> first;
    std::optional<QString> afterMode;
    ForEachWord(Comment, [&](QStringView word, qsizetype at) {
        if (!IsLocator(word))
            return false;
        // Brings the spelling to one form: "jo62QM" becomes "JO62qm".
        QString locator = word.left(4).toString().toUpper();
        if (word.size() == 6)
            locator += word.mid(4).toString().toLower();
        if (at > 0 && Comment[at - 1] == QLatin1Char('>')) {
            afterMode = locator;
            return true;
        }
        if (!first)
            first = locator;
        return false;
    });
    return afterMode ? afterMode : first;
}

} // namespace quendra::cluster
