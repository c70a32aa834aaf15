#pragma once
// The UDP messages WSJT-X and JTDX exchange with a listener: each datagram a QDataStream of
// version Qt_5_4 (big-endian): magic, schema, message type, the sender's id, then the type's
// fields. Reading takes the messages those programs send (schema 2 and 3, and the fields newer
// versions add at the end); writing makes the ones this program sends back.
//
// A datagram is read only when it is sound: the magic, a schema of 2 or 3, a known type, every
// length inside the datagram, and the fields a type cannot do without. Fields a type added over
// the years (JTDX's shorter Status, WSJT-X's exchange fields) may be missing at the end; bytes
// after the last known field are left unread (a newer version's additions). Anything else is
// no message: ReadMessage returns nullopt and nothing else happens.

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

namespace quendra::wsjtx {

inline constexpr std::uint32_t kMagic = 0xadbccbda;
// The schema this program speaks (Qt_5_4); schema 2 (Qt_5_2) is read and answered as well.
inline constexpr std::uint32_t kSchema = 3;
inline constexpr std::uint32_t kNotApplicable = std::numeric_limits<std::uint32_t>::max();
// A QTime that holds no time.
inline constexpr std::uint32_t kNullTime = std::numeric_limits<std::uint32_t>::max();

enum class TMessageType : std::uint32_t {
    Heartbeat = 0,
    Status = 1,
    Decode = 2,
    Clear = 3,
    Reply = 4,
    QSOLogged = 5,
    Close = 6,
    Replay = 7,
    HaltTx = 8,
    FreeText = 9,
    WSPRDecode = 10,
    Location = 11,
    LoggedADIF = 12,
    HighlightCallsign = 13,
    SwitchConfiguration = 14,
    Configure = 15,
};

struct THeartbeat
{
    std::uint32_t MaxSchema = 2; // a heartbeat without the field speaks schema 2 at most
    QString Version;
    QString Revision;
};

struct TStatus
{
    std::uint64_t DialFrequency = 0; // Hz
    QString Mode;
    QString DxCall;
    QString Report;
    QString TxMode;
    bool TxEnabled = false;
    bool Transmitting = false;
    bool Decoding = false;
    std::uint32_t RxDf = kNotApplicable; // JTDX sends these signed; the bits are the same
    std::uint32_t TxDf = kNotApplicable;
    QString DeCall;
    QString DeGrid;
    QString DxGrid;
    bool TxWatchdog = false;
    QString SubMode;
    bool FastMode = false;
    std::uint8_t SpecialOperation = 0; // JTDX: its "Tx first" flag
    std::uint32_t FrequencyTolerance = kNotApplicable;
    std::uint32_t TRPeriod = kNotApplicable; // seconds
    QString ConfigurationName;
    QString TxMessage; // newer versions

    bool operator==(const TStatus&) const = default;
};

// The fields a Reply must repeat exactly for WSJT-X to act on it.
struct TDecodeKey
{
    std::uint32_t Time = kNullTime; // ms since midnight UTC
    std::int32_t Snr = 0;
    double DeltaTime = 0; // s, as sent (a float widened to double)
    std::uint32_t DeltaFrequency = 0; // Hz
    QString Mode;    // WSJT-X's one-character code ("~" FT8, "+" FT4)
    QString Message;
    bool LowConfidence = false;

    bool operator==(const TDecodeKey&) const = default;
};

struct TDecode
{
    bool New = true; // false: sent again on a Replay
    TDecodeKey Key;
    bool OffAir = false; // from a recording

    bool operator==(const TDecode&) const = default;
};

struct TClear
{
    std::uint8_t Window = 0;
};

struct TQsoLogged
{
    QDateTime TimeOff;
    QString DxCall;
    QString DxGrid;
    std::uint64_t TxFrequency = 0; // Hz: the dial plus the audio offset
    QString Mode;
    QString ReportSent;
    QString ReportReceived;
    QString TxPower;
    QString Comments;
    QString Name;
    QDateTime TimeOn;
    QString OperatorCall;
    QString MyCall;
    QString MyGrid;
    QString ExchangeSent;
    QString ExchangeReceived;
    QString PropagationMode; // newer versions

    bool operator==(const TQsoLogged&) const = default;
};

struct TClose
{
};

struct TWsprDecode
{
    bool New = true;
    std::uint32_t Time = kNullTime;
    std::int32_t Snr = 0;
    double DeltaTime = 0;
    std::uint64_t Frequency = 0; // Hz
    std::int32_t Drift = 0;
    QString Callsign;
    QString Grid;
    std::int32_t Power = 0; // dBm
    bool OffAir = false;

    bool operator==(const TWsprDecode&) const = default;
};

struct TLoggedAdif
{
    QByteArray Adif; // a whole ADIF file of one record, UTF-8
};

using TInbound =
    std::variant<THeartbeat, TStatus, TDecode, TClear, TQsoLogged, TClose, TWsprDecode, TLoggedAdif>;

struct TMessage
{
    std::uint32_t Schema = kSchema;
    QString Id; // the sender's unique key ("WSJT-X", "JTDX", "WSJT-X - IC7300")
    TInbound Payload;
};

// The message a datagram holds, or nullopt for anything that is not a sound message of the
// types WSJT-X and JTDX send.
std::optional<TMessage> ReadMessage(const QByteArray& Datagram);

// --- What this program sends, in the schema agreed with the receiver.
QByteArray WriteHeartbeat(std::uint32_t Schema, const QString& Id, const QString& Version,
                          const QString& Revision);
// Asks WSJT-X to act as on a double-click of that decode; Modifiers as keyboard modifiers
// (0x02 Shift, 0x04 Ctrl, 0x08 Alt).
QByteArray WriteReply(std::uint32_t Schema, const QString& Id, const TDecodeKey& Decode,
                      std::uint8_t Modifiers = 0);
// Asks for the decodes WSJT-X still shows (sent again with New false), then a Status.
QByteArray WriteReplay(std::uint32_t Schema, const QString& Id);
// Colours a callsign in WSJT-X's band activity; invalid colours clear it.
QByteArray WriteHighlightCallsign(std::uint32_t Schema, const QString& Id, const QString& Callsign,
                                  const QColor& Background, const QColor& Foreground,
                                  bool HighlightLast);

} // namespace quendra::wsjtx
