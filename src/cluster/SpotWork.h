#pragma once
// What working a spot sets: the logbook's callsign, frequency and mode (the band follows from
// the frequency), the radio's frequency and Hamlib mode, and where the antenna turns.

#include "cluster/SpotList.h"

#include <QString>

#include <optional>

namespace quendra::cluster {

struct TSpotWork
{
    QString Call;
    double FrequencyHz = 0;
    QString LogFrequency; // MHz with a point, three decimals at least ("14.025", "7.0035")
    QString Band;         // the band's name; empty outside every band
    QString LogMode;      // "CW", "SSB", "FT8", ...; empty where no one named the mode
    QString RigMode;      // Hamlib's name: "CW", "LSB" below 10 MHz (but 60 m), "USB", "FM",
                          // "AM", "RTTY", "PKTUSB" for the other digital modes
    std::optional<osm::TGeoPoint> Place; // the station's place, for the antenna
};

TSpotWork WorkOf(const TSpotRow& Row);

} // namespace quendra::cluster
