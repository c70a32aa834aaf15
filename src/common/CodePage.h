#pragma once
// Conversion between the program's text and the Windows-1252 bytes of the files that German
// Windows systems wrote (omdata.dat). The code page is fixed, whatever the user's locale is.

#include <QByteArray>
#include <QString>

namespace quendra {

// Characters that Windows-1252 lacks become "?", as the Windows conversion does.
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const char* bytes, qsizetype length);
inline QString FromAnsi(const QByteArray& bytes) { return FromAnsi(bytes.constData(), bytes.size()); }

} // namespace quendra
