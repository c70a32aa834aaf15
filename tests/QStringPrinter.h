#pragma once
// Lets failed assertions show Qt strings as text instead of UTF-16 code units.
// Included into every test source by the build.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
