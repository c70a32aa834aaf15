#pragma once
// Conversion between the program's text and the Windows-1252 bytes of the files that German
// Windows systems wrote (omdata.dat, logbuch.csv). The code page is fixed, whatever the user's
// locale is.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quendra {

// Characters that Windows-1252 lacks become "?", as the Windows conversion does; one byte per
// character, a character beyond 16 bits included.
QByteArray ToAnsi(const QString& text);
QString FromAnsi(QByteArrayView bytes);

} // namespace quendra
