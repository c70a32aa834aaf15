/*
 * Turns one line from a cluster node into a TClusterLine. ParseClusterLine trims the line, picks
 * the kind by its opening words or a leading digit, and hands it to the reader for spots, listings
 * or reports. The readers cut tokens off either end of a string_view without copying, so the
 * caller's bytes must stay valid during the call; the results are QStrings of their own. A line
 * that fits no reader is not an error: it comes back as text with an empty spot.
 */
#include "cluster/ClusterLine.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>

namespace quendra::cluster {

namespace {

using sv = std::string_view;

bool IsBlank(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // blanks and split words with UTF-8 letters.
    return c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

sv TrimLeft(sv s)
{
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return s.substr(i);
}
sv TrimRight(sv s)
{
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1]))
        --n;
    return s.substr(0, n);
}
sv Trim(sv s)
{
    return TrimRight(TrimLeft(s));
}

// The first token of s (s trimmed on the left); rest gets what follows it.
sv NextToken(sv s, sv& rest)
{
    s = TrimLeft(s);
    std::size_t i = 0;
    while (i < s.size() && !IsBlank(s[i]))
        ++i;
    // s is a copy of the view, so a caller may pass the same variable for both, as in
    // NextToken(rest, rest), to walk along a line.
    rest = s.substr(i);
    return s.substr(0, i);
}

// The last token of s (s trimmed on the right); before gets what stands before it.
sv LastToken(sv s, sv& before)
{
    s = TrimRight(s);
    std::size_t i = s.size();
    while (i > 0 && !IsBlank(s[i - 1]))
        --i;
    before = s.substr(0, i);
    return s.substr(i);
}

bool StartsWithNoCase(sv s, sv prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Upper(s[i]) != Upper(prefix[i]))
            return false;
    return true;
}

// kHz, a point as the decimal separator; up to 300 GHz.
bool ReadFrequency(sv token, double& khz)
{
    if (token.empty() || token.size() > 14 || !IsDigit(token[0]))
        return false;
    // Keeps out forms from_chars would accept, such as the exponent in "1e5".
    for (char c : token)
        if (!IsDigit(c) && c != '.')
            return false;
    // The whole token must be used up: for "14025.0.1" the conversion stops at the second point
    // and the token is refused. khz may have been written by then, so it counts only when the
    // result is true.
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), khz);
    return ec == std::errc() && end == token.data() + token.size() && khz > 0 && khz < 3e8;
}

// A callsign or a spotter's name: letters, digits, "/" and, for spotters, "-" and "#".
bool ValidCall(sv token, bool spotter)
{
    // "DL1ABC-2" passes as a spotter but not as a call; "/" alone fails for want of a letter or
    // digit.
    if (token.empty() || token.size() > 20)
        return false;
    bool digitOrLetter = false;
    for (char c : token) {
        if (IsLetter(c) || IsDigit(c))
            digitOrLetter = true;
        else if (c != '/' && !(spotter && (c == '-' || c == '#')))
            return false;
    }
    return digitOrLetter;
}

// One byte becomes one character, which suits its callers: they pass only tokens already checked
// to be ASCII letters, digits and a few signs.
QString UpperLatin1(sv s)
{
    QString out(qsizetype(s.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (char c : s)
        *d++ = QLatin1Char(Upper(c));
    return out;
}

// "HHMMZ" as minutes after midnight, else -1.
int ReadTime(sv token)
{
    if (token.size() != 5 || (token[4] != 'Z' && token[4] != 'z'))
        return -1;
    for (int i = 0; i < 4; ++i)
        if (!IsDigit(token[i]))
            return -1;
    // "1234Z" gives 12 * 60 + 34 = 754; "2400Z" and "1260Z" give -1.
    const int hh = (token[0] - '0') * 10 + (token[1] - '0');
    const int mm = (token[2] - '0') * 10 + (token[3] - '0');
    return hh < 24 && mm < 60 ? hh * 60 + mm : -1;
}

// Four characters exactly: "JO62" passes, the longer "JO62QM" does not.
bool IsSquare(sv token)
{
    return token.size() == 4 && Upper(token[0]) >= 'A' && Upper(token[0]) <= 'R' &&
           Upper(token[1]) >= 'A' && Upper(token[1]) <= 'R' && IsDigit(token[2]) &&
           IsDigit(token[3]);
}

// The zone from 1 to 40, else 0: "5" and "05" give 5, "41" gives 0.
int ReadCqZone(sv token)
{
    if (token.empty() || token.size() > 2 || !IsDigit(token[0]) ||
        (token.size() == 2 && !IsDigit(token[1])))
        return 0;
    const int zone = token.size() == 1 ? token[0] - '0' : (token[0] - '0') * 10 + token[1] - '0';
    return zone >= 1 && zone <= 40 ? zone : 0;
}

// "2-Jan-2027", "02-Jan-2027" or "2-Jan".
QDate ReadDate(sv token)
{
    static constexpr sv months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::size_t dash = token.find('-');
    // One or two digits before the dash and at least three characters after it. In "2-Jan-2027"
    // the dash is at 1, so the full form must be 1 + 9 = 10 long.
    if (dash == sv::npos || dash == 0 || dash > 2 || token.size() < dash + 4)
        return {};
    int day = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (!IsDigit(token[i]))
            return {};
        day = day * 10 + token[i] - '0';
    }
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (StartsWithNoCase(token.substr(dash + 1, 3), months[m]))
            month = m + 1;
    if (month == 0)
        return {};
    // Without a year in the token, this computer's current one is taken.
    int year = QDate::currentDate().year();
    if (token.size() > dash + 4) {
        if (token[dash + 4] != '-' || token.size() != dash + 9)
            return {};
        year = 0;
        for (std::size_t i = dash + 5; i < token.size(); ++i) {
            if (!IsDigit(token[i]))
                return {};
            year = year * 10 + token[i] - '0';
        }
    }
    // A day the month does not have gives an invalid QDate, which the caller tests for.
    return QDate(year, month, day);
}

// After the call: comment, time and (optionally) the spotter's locator or CQ zone. False when
// no time stands at the end; the comment is then all of it.
bool SplitTail(sv tail, TSpot& spot, sv& comment)
{
    sv before;
    const sv last = LastToken(tail, before);
    // Read from the end, as the comment may hold any words. " CQ up 1234Z JO62" has no time as its
    // last token, so the one before is tried: 754 minutes, locator JO62, and "CQ up" is left as
    // the comment.
    if (const int time = ReadTime(last); time >= 0) {
        spot.Time = time;
        comment = before;
        return true;
    }
    sv beforeTime;
    const sv time = LastToken(before, beforeTime);
    const int minutes = ReadTime(time);
    if (minutes < 0) {
        comment = tail;
        return false;
    }
    if (IsSquare(last)) {
        spot.SpotterLocator = UpperLatin1(last);
    } else if (const int zone = ReadCqZone(last); zone > 0) {
        spot.CqZone = zone;
    } else {
        // A time followed by some other word belongs to the comment, so nothing is cut off.
        comment = tail;
        return false;
    }
    spot.Time = minutes;
    comment = beforeTime;
    return true;
}

// "DX de SPOTTER: FREQ CALL comment HHMMZ [LOC|zone]", either layout.
bool ReadSpot(sv line, TSpot& spot)
{
    // Relies on the caller having matched these six characters; substr would throw on a shorter
    // line.
    sv rest = line.substr(6); // "DX de "
    const std::size_t colon = rest.find(':');
    if (colon == sv::npos)
        return false;
    const sv spotter = Trim(rest.substr(0, colon));
    if (!ValidCall(spotter, true))
        return false;
    rest = rest.substr(colon + 1);
    const sv freq = NextToken(rest, rest);
    if (!ReadFrequency(freq, spot.Frequency))
        return false;
    const sv call = NextToken(rest, rest);
    if (!ValidCall(call, false))
        return false;
    sv comment;
    // The result is ignored on purpose: a spot without a time is still a spot, and its Time keeps
    // its initial value.
    SplitTail(rest, spot, comment);
    spot.Spotter = UpperLatin1(spotter);
    spot.Call = UpperLatin1(call);
    spot.Comment = LineText(Trim(comment));
    return true;
}

// "FREQ CALL [date] HHMMZ comment <SPOTTER>", the sh/dx listings.
bool ReadListing(sv line, TSpot& spot)
{
    sv rest;
    const sv freq = NextToken(line, rest);
    // The point is required here, unlike in a spot, so that a line starting with a plain count,
    // such as "5 users", is not taken for a listing.
    if (freq.find('.') == sv::npos || !ReadFrequency(freq, spot.Frequency))
        return false;
    const sv call = NextToken(rest, rest);
    if (!ValidCall(call, false))
        return false;
    sv before;
    // The spotter in angle brackets closes the line; taking it off first leaves date, time and
    // comment.
    const sv last = LastToken(rest, before);
    if (last.size() < 3 || last.front() != '<' || last.back() != '>')
        return false;
    const sv spotter = last.substr(1, last.size() - 2);
    if (!ValidCall(spotter, true))
        return false;
    sv afterDate;
    sv token = NextToken(before, afterDate);
    // The date is optional: if the first token is none, the same token is read as the time below.
    if (const QDate date = ReadDate(token); date.isValid()) {
        spot.Date = date;
        token = NextToken(afterDate, afterDate);
    }
    spot.Time = ReadTime(token);
    // Here the time is required, while ReadSpot does without.
    if (spot.Time < 0)
        return false;
    spot.Spotter = UpperLatin1(spotter);
    spot.Call = UpperLatin1(call);
    spot.Comment = LineText(Trim(afterDate));
    return true;
}

// "WWV de W0MU <18>:   SFI=67, A=6, K=1" and "To ALL de DL1ABC: text": the sender, then the
// text after the first colon.
void ReadReport(sv rest, TClusterLine& out)
{
    rest = TrimLeft(rest);
    std::size_t i = 0;
    // The sender ends at a blank, a colon or 20 characters. In "W0MU <18>:   SFI=67" that gives
    // W0MU; "<18>" stands before the colon and is dropped, leaving "SFI=67". Without a colon all
    // that follows the sender is the text.
    while (i < rest.size() && i < 20 && !IsBlank(rest[i]) && rest[i] != ':')
        ++i;
    out.From = LineText(rest.substr(0, i));
    rest = rest.substr(i);
    const std::size_t colon = rest.find(':');
    out.Text = LineText(Trim(colon == sv::npos ? rest : rest.substr(colon + 1)));
}

} // namespace

QString LineText(std::string_view Line)
{
    bool ascii = true;
    bool controls = false;
    for (char c : Line) {
        const auto u = static_cast<unsigned char>(c);
        ascii &= u < 0x80;
        controls |= u < 0x20 || u == 0x7f;
    }
    QString text;
    if (ascii) {
        text = QString::fromLatin1(Line.data(), qsizetype(Line.size()));
    } else {
        // Text beyond ASCII is tried as UTF-8 first. One bad sequence makes the whole line
        // Latin-1, where every byte has a character: a lone 0xFC fails as UTF-8 and becomes "ü".
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(QByteArrayView(Line.data(), qsizetype(Line.size())));
        if (utf8.hasError())
            text = QString::fromLatin1(Line.data(), qsizetype(Line.size()));
    }
    // Each control character becomes one space, so a bell or tab inside the line does not reach
    // the display and the length stays the same.
    if (controls)
        for (QChar& c : text)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char(' ');
    return text;
}

TClusterLine ParseClusterLine(std::string_view Line)
{
    TClusterLine out;
    // Some nodes ring the bell before a spot or end the line with it.
    const sv line = Trim(Line);
    // A line that starts this way but cannot be read as a spot is not tried as another kind; it
    // drops to the end and is kept as text.
    if (StartsWithNoCase(line, "DX de ")) {
        if (ReadSpot(line, out.Spot)) {
            out.Kind = TLineKind::lkSpot;
            return out;
        }
    } else if (StartsWithNoCase(line, "WWV de ")) {
        out.Kind = TLineKind::lkWwv;
        ReadReport(line.substr(7), out);
        return out;
    } else if (StartsWithNoCase(line, "WCY de ")) {
        out.Kind = TLineKind::lkWcy;
        ReadReport(line.substr(7), out);
        return out;
    } else if (StartsWithNoCase(line, "To ")) {
        sv rest;
        // Skips the addressee: "To ALL de DL1ABC: text" leaves "de DL1ABC: text". Without "de "
        // next, the line is ordinary text.
        NextToken(line.substr(3), rest);
        rest = TrimLeft(rest);
        if (StartsWithNoCase(rest, "de ")) {
            out.Kind = TLineKind::lkAnnouncement;
            ReadReport(rest.substr(3), out);
            return out;
        }
    } else if (!line.empty() && IsDigit(line[0]) && ReadListing(line, out.Spot)) {
        out.Kind = TLineKind::lkListing;
        // A listing carries both the spot and the whole line, as the console prints it from Text.
        out.Text = LineText(line);
        return out;
    }
    // A reader that gave up may have filled part of the spot, for example the frequency before an
    // invalid call, so it is emptied again.
    out.Spot = TSpot();
    out.Text = LineText(line);
    return out;
}

} // namespace quendra::cluster
