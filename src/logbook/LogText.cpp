/*
 * Turns log text into forms that can be stored or handed to other programs. CleanText drops
 * control characters and flattens tabs and line breaks, AsciiTransliteration spells text in
 * printable ASCII, and FitsWindows1252 tests whether a text can be written in that code page. Both
 * conversions first ask their test function, NeedsCleaning or IsPrintableAscii, and hand the text
 * back unchanged when there is nothing to do.
 */
#include "logbook/LogText.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace quendra::logbook {

namespace {

bool IsLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// Letters Unicode does not decompose into a base letter and an accent.
const QHash<char32_t, const char*>& Specials()
{
    // Built on the first call and kept; the keys are whole code points, so the values from
    // toUcs4() can be looked up directly.
    static const QHash<char32_t, const char*> specials = {
        {U'ä', "ae"}, {U'ö', "oe"}, {U'ü', "ue"}, {U'Ä', "Ae"}, {U'Ö', "Oe"}, {U'Ü', "Ue"},
        {U'ß', "ss"}, {U'ẞ', "SS"}, {U'Ł', "L"},  {U'ł', "l"},  {U'Ø', "O"},  {U'ø', "o"},
        {U'Đ', "D"},  {U'đ', "d"},  {U'Æ', "AE"}, {U'æ', "ae"}, {U'Œ', "OE"}, {U'œ', "oe"},
        {U'Þ', "Th"}, {U'þ', "th"}, {U'ı', "i"},  {U'Ħ', "H"},  {U'ħ', "h"},  {U'€', "EUR"},
        {U'„', "\""}, {U'“', "\""}, {U'”', "\""}, {U'‚', "'"},  {U'‘', "'"},  {U'’', "'"},
        {U'–', "-"},  {U'—', "-"},  {U'…', "..."}, {U'°', "deg"}, {U'\u00A0', " "},
    };
    return specials;
}

} // namespace

bool NeedsCleaning(const QString& text, bool keepLineBreaks)
{
    for (const QChar c : text)
        if (IsForbiddenControl(c) || c == u'\t' || (!keepLineBreaks && IsLineBreak(c)))
            return true;
    return false;
}

// removed is added to, not set, so one counter can run over several fields, and the caller must
// initialise it. It counts dropped controls, not tabs or breaks turned into blanks.
QString CleanText(const QString& text, bool keepLineBreaks, int* removed)
{
    if (!NeedsCleaning(text, keepLineBreaks))
        return text;
    QString clean;
    clean.reserve(text.size());
    int changed = 0;
    QChar previous;
    for (const QChar c : text) {
        if (IsForbiddenControl(c)) {
            ++changed;
        } else if (c == u'\t' || (!keepLineBreaks && IsLineBreak(c))) {
            // CR LF is one break: one blank.
            if (!(c == u'\n' && previous == u'\r'))
                clean.append(u' ');
        } else {
            clean.append(c);
        }
        // Dropped characters count as previous too: CR, U+0001, LF gives two blanks, while CR LF
        // gives one.
        previous = c;
    }
    if (removed)
        *removed += changed;
    return clean;
}

bool IsPrintableAscii(const QString& text, bool keepLineBreaks)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 || u > 0x7E) && !(keepLineBreaks && IsLineBreak(c)))
            return false;
    }
    return true;
}

QString AsciiTransliteration(const QString& text, bool keepLineBreaks)
{
    if (IsPrintableAscii(text, keepLineBreaks))
        return text;
    QString ascii;
    ascii.reserve(text.size() + 8);
    // Whole code points, so that an emoji, two QChars long, becomes one "?" and not two.
    const QList<uint> points = text.toUcs4();
    for (const uint point : points) {
        if (point >= 0x20 && point <= 0x7E) {
            ascii.append(QChar(char16_t(point)));
            continue;
        }
        if (point == '\r' || point == '\n') {
            ascii.append(keepLineBreaks ? QChar(char16_t(point)) : QChar(u' '));
            continue;
        }
        // Asked before the decomposition, which would turn "ä" into a plain "a" instead of "ae".
        if (const auto special = Specials().constFind(char32_t(point));
            special != Specials().cend()) {
            ascii.append(QLatin1StringView(*special));
            continue;
        }
        // The base letter of a decomposed character, its accents dropped.
        const QString decomposed =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1)
                .normalized(QString::NormalizationForm_KD);
        // For "ř" the decomposition is "r" and a combining caron; the caron lies outside the range
        // and is dropped, leaving "r".
        QString base;
        for (const QChar c : decomposed)
            if (c.unicode() >= 0x20 && c.unicode() <= 0x7E)
                base.append(c);
        // A tab has no decomposition and would otherwise end up as "?".
        if (point == '\t')
            base = QStringLiteral(" ");
        ascii.append(base.isEmpty() ? QStringLiteral("?") : base);
    }
    return ascii;
}

bool FitsWindows1252(QStringView text)
{
    // The characters Windows-1252 puts at 0x80..0x9F; 0xA0..0xFF are Latin-1's own.
    static constexpr char16_t kHigh[] = {u'€', u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰',
                                         u'Š', u'‹', u'Œ', u'Ž', u'‘', u'’', u'“', u'”', u'•',
                                         u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', u'ž', u'Ÿ'};
    // U+0080 to U+009F fail, being in neither the ranges nor the table, and so do surrogates.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            continue;
        if (std::find(std::begin(kHigh), std::end(kHigh), u) == std::end(kHigh))
            return false;
    }
    return true;
}

} // namespace quendra::logbook
