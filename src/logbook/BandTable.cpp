#include "logbook/BandTable.h"

#include <charconv>
#include <cmath>

namespace quendra::logbook {

double ParseFrequency(const QString& text, double Default)
{
    QByteArray bytes = text.trimmed().toLatin1();
    // from_chars takes no plus sign; a number may carry one.
    if (bytes.startsWith('+') && !bytes.startsWith("+-"))
        bytes.remove(0, 1);
    double value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [ptr, ec] =
        std::from_chars(bytes.constData(), end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return Default;
    return value;
}

QString BandFromFrequency(double freq)
{
    for (const TBand& band : BandTable) {
        if (band.Lowest <= freq && freq <= band.Highest)
            return QString::fromLatin1(band.Name);
    }
    return QString::fromLatin1(kNoBand);
}

} // namespace quendra::logbook
