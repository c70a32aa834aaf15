#include "logbook/LogRow.h"

namespace quendra::logbook {

QString LogFieldName(TLogField field)
{
    static const std::array<const char*, kLogFieldCount> names = {
        "CallSign", "QSODate", "TimeOn",      "TimeOff", "Band",    "Freq",
        "Mode",     "RSTSent", "RSTRcvd",     "Name",    "QTH",     "CQZ",
        "ITUZ",     "DXCC",    "GridLocator", "Comment", "QSLSent", "QSLRcvd"};
    return QString::fromLatin1(names.at(static_cast<std::size_t>(field)));
}

} // namespace quendra::logbook
