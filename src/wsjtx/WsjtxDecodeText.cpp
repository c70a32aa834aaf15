/*
 * Finds out from the words of a decode who sent it: ReadDecodeText upper-cases and splits the
 * message, settles at which position the sender must stand, and lets the checks on a word's form
 * decide whether a callsign and then a locator are taken.
 */
#include "wsjtx/WsjtxDecodeText.h"

#include <QStringList>

namespace quendra::wsjtx {

namespace {

QString Unbracketed(const QString& Word)
{
    // The size test leaves "<>" as it is. "<JA1XYZ>" becomes JA1XYZ, while "<...>" becomes "...",
    // which then fails the callsign check.
    if (Word.size() > 2 && Word.startsWith(u'<') && Word.endsWith(u'>'))
        return Word.mid(1, Word.size() - 2);
    return Word;
}

bool LooksLikeLocator(const QString& Word)
{
    // RR73 has the form of a locator (in the Arctic) but is the end of a QSO.
    if (Word.size() != 4 || Word == QLatin1StringView("RR73"))
        return false;
    return Word[0] >= u'A' && Word[0] <= u'R' && Word[1] >= u'A' && Word[1] <= u'R' &&
           Word[2].isDigit() && Word[3].isDigit();
}

} // namespace

bool LooksLikeCallsign(const QString& Word)
{
    if (Word.size() < 3 || Word.size() > 13)
        return false;
    bool letter = false, digit = false;
    for (const QChar c : Word) {
        if (c >= u'A' && c <= u'Z')
            letter = true;
        else if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'/')
            return false;
    }
    return letter && digit && !Word.startsWith(u'/') && !Word.endsWith(u'/');
}

TDecodeText ReadDecodeText(const QString& Message)
{
    TDecodeText text;
    const QStringList words = Message.toUpper().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return text;
    // Without CQ or QRZ the first word is the station addressed, so the second is the sender.
    qsizetype caller = 1;
    if (words[0] == QLatin1StringView("CQ") || words[0] == QLatin1StringView("QRZ")) {
        text.Cq = true;
        // "CQ DX ...", "CQ POTA ...", "CQ 290 ...": a word before the caller that is none.
        if (words.size() > 2 && !LooksLikeCallsign(Unbracketed(words[1])))
            caller = 2;
    }
    const QString call = Unbracketed(words[caller]);
    if (!LooksLikeCallsign(call))
        return text;
    text.Caller = call;
    // In "CQ 290 JA1XYZ PM95" the word "290" has no letter, so caller is 2 and the locator is
    // looked for in word 3.
    if (caller + 1 < words.size() && LooksLikeLocator(words[caller + 1]))
        text.Locator = words[caller + 1];
    return text;
}

} // namespace quendra::wsjtx
