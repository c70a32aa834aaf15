#pragma once
// Station records as the tests need them.

#include "stations/StationList.h"

#include <QString>

namespace quendra::test {

// A station known only by its callsign and, when given, its address.
inline TOM Station(const char* callsign, const QString& address = QString())
{
    TOM om;
    om.Callsign.setText(QString::fromLatin1(callsign));
    om.Betriebsstaette.setText(address);
    return om;
}

} // namespace quendra::test
