#pragma once
// How a typed callsign is spelled before it is looked up or stored.

#include <QString>

namespace quendra {

// Upper-cases the letters a to z only; umlauts and every other character stay as typed.
inline QString UpperCaseCallsign(QString text)
{
    for (QChar& c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return text;
}

} // namespace quendra
