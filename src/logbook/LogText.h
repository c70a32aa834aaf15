#pragma once
// Text rules the log applies wherever a value enters it or leaves it for another program:
// control characters are never kept, and ADIF's plain String fields get an ASCII form.

#include <QString>

namespace quendra::logbook {

// Whether c is a control character the log never keeps: C0 controls other than tab, CR and LF,
// DEL, and the C1 controls U+0080..U+009F.
inline bool IsForbiddenControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || (u >= 0x7F && u <= 0x9F);
}

// The text without forbidden controls, a tab as a blank; line breaks stay only where keep is
// true (multi-line fields), else each becomes a blank. Returns how many characters were changed
// through removed (may be null).
QString CleanText(const QString& text, bool keepLineBreaks = false, int* removed = nullptr);
// Whether CleanText would change text.
bool NeedsCleaning(const QString& text, bool keepLineBreaks = false);

// An ASCII form for ADIF's String fields: German umlauts as "ae", "oe", "ue", "ss", letters
// with accents without them ("Jiří" -> "Jiri", "Łukasz" -> "Lukasz"), other characters outside
// printable ASCII as "?"; line breaks stay only where keepLineBreaks is true.
QString AsciiTransliteration(const QString& text, bool keepLineBreaks = false);
// Whether text is printable ASCII (with CR and LF where keepLineBreaks).
bool IsPrintableAscii(const QString& text, bool keepLineBreaks = false);

// Whether every character of text has a Windows-1252 byte.
bool FitsWindows1252(QStringView text);

} // namespace quendra::logbook
