#include "cluster/SpotWork.h"

namespace quendra::cluster {

namespace {

QString LogFrequency(double Khz)
{
    // Kilohertz with one decimal as the node gives them: MHz with four decimals, the last one
    // dropped when it is a zero.
    QString text = QString::number(Khz / 1000.0, 'f', 4);
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

QString RigMode(double Khz, const TModeGuess& Mode)
{
    switch (Mode.Kind) {
    case TSpotMode::smCW:
        return QStringLiteral("CW");
    case TSpotMode::smSSB:
        if (Mode.Name == QStringLiteral("FM") || Mode.Name == QStringLiteral("AM"))
            return Mode.Name;
        // Lower sideband below 10 MHz, but on 60 m, where the channels are upper sideband.
        return Khz < 10000 && !(Khz >= 5250 && Khz <= 5450) ? QStringLiteral("LSB")
                                                            : QStringLiteral("USB");
    case TSpotMode::smDigital:
        break;
    }
    return Mode.Name == QStringLiteral("RTTY") ? QStringLiteral("RTTY") : QStringLiteral("PKTUSB");
}

} // namespace

TSpotWork WorkOf(const TSpotRow& Row)
{
    TSpotWork work;
    work.Call = Row.Spot.Call;
    work.FrequencyHz = Row.Spot.Frequency * 1000.0;
    work.LogFrequency = LogFrequency(Row.Spot.Frequency);
    work.Band = Row.Band;
    work.LogMode = Row.Mode.Name;
    work.RigMode = RigMode(Row.Spot.Frequency, Row.Mode);
    work.Place = Row.Place;
    return work;
}

} // namespace quendra::cluster
