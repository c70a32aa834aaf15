#pragma once
// What a spot says beyond its fields: the band of its frequency, the kind of mode (from the
// comment where it names one, else from the band plan), and a locator in the comment.

#include "osm/SlippyMapUtils.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace quendra::cluster {

enum class TSpotMode : std::uint8_t { smCW, smSSB, smDigital };

struct TModeGuess
{
    TSpotMode Kind = TSpotMode::smSSB;
    // The mode to log: the one the comment names ("FT8", "RTTY"), the one used on the calling
    // frequency the spot lies on, "CW" or "SSB"; empty for a digital mode no one named.
    QString Name;
};

// IARU Region 1's band plan for the frequency (kHz) unless the comment names a mode. Outside
// the plan's segments (VHF and up beyond their CW parts) phone is assumed.
TModeGuess GuessMode(double FrequencyKHz, QStringView Comment);

// "CW", "SSB", "Digital".
QString ModeKindName(TSpotMode Mode);

// The amateur band of the frequency (kHz) in the log's names ("20 M", "70 cm"); empty outside
// every band.
QString BandOfFrequency(double FrequencyKHz);
// Every band name BandOfFrequency gives, from the longest wave on.
const std::vector<QString>& BandNames();

// A four- or six-character locator that the comment carries ("JO62", "JN58td"), in the usual
// case (JO62qm). Propagation notes "JO62<ES>JN58" name the spotter's square first and the
// spotted station's after the mode; the second is taken.
std::optional<QString> LocatorInComment(QStringView Comment);

} // namespace quendra::cluster
