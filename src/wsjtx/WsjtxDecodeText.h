#pragma once
// What a decoded FT8/FT4 message says about its sender: "CQ DX JA1XYZ PM95" is a CQ call of
// JA1XYZ from PM95; "DL1ABC JA1XYZ PM95" is JA1XYZ answering from PM95; "DL1ABC JA1XYZ -12"
// is JA1XYZ without a locator. Free texts and hashed callsigns ("<...>") name nobody.

#include <QString>

namespace quendra::wsjtx {

struct TDecodeText
{
    bool Cq = false;  // a CQ or QRZ call: one WSJT-X answers on a Reply
    QString Caller;   // the sender's callsign, upper case; empty when none is named
    QString Locator;  // the sender's 4-character locator, upper case; empty when none
};

TDecodeText ReadDecodeText(const QString& Message);

// Whether a word can be a callsign ("DL1ABC", "DL1ABC/P", "3DA0XYZ"): letters, digits and
// slashes with at least one letter and one digit.
bool LooksLikeCallsign(const QString& Word);

} // namespace quendra::wsjtx
