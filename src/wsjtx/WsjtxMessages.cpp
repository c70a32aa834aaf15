/*
 * Translates between WSJT-X's UDP datagrams and the message structs, in the big-endian layout of
 * QDataStream. ReadMessage checks magic number, schema, type and id, then hands one TReader to the
 * function for that type, which takes the fields strictly in wire order. A failed read sticks in
 * the reader, so a datagram cut off within a field yields no message, while one that ends between
 * optional fields keeps the defaults for the rest. The Write functions build commands with a
 * TWriter, whose constructor writes the same header, and take its bytes at the end.
 */
#include "wsjtx/WsjtxMessages.h"

#include <bit>
#include <cstring>

namespace quendra::wsjtx {

namespace {

// Reads fields one by one; a field that would reach beyond the datagram fails the reader, and
// every later read fails too, so a message is checked once at its end.
class TReader
{
public:
    // Keeps a pointer into Bytes and no copy, so the array must outlive the reader and stay
    // unchanged.
    explicit TReader(const QByteArray& Bytes)
        : FData(reinterpret_cast<const unsigned char*>(Bytes.constData())),
          FSize(std::size_t(Bytes.size()))
    {
    }

    bool Ok() const { return FOk; }
    // A failed read leaves FPos where it was, so this can stay false after a failure; callers must
    // ask Ok() as well.
    bool AtEnd() const { return FPos >= FSize; }

    // Builds the value from the most significant byte down, whatever the machine's own byte order:
    // 00 00 08 BD gives 0x8BD, 2237. A failed read returns 0 and moves nothing.
    template <typename T> T Unsigned()
    {
        if (!Need(sizeof(T)))
            return T(0);
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = T((value << 8) | FData[FPos + i]);
        FPos += sizeof(T);
        return value;
    }
    std::uint8_t U8() { return Unsigned<std::uint8_t>(); }
    std::uint32_t U32() { return Unsigned<std::uint32_t>(); }
    std::uint64_t U64() { return Unsigned<std::uint64_t>(); }
    std::int32_t I32() { return std::int32_t(U32()); }
    std::int64_t I64() { return std::int64_t(U64()); }
    bool Bool() { return U8() != 0; }
    double Double() { return std::bit_cast<double>(U64()); }

    // A byte array: its length, then that many bytes; 0xffffffff is the null array.
    QByteArray Bytes()
    {
        const std::uint32_t length = U32();
        if (!FOk || length == 0xffffffffu)
            return {};
        // The length comes from the datagram, so it is checked against the bytes left before
        // anything is allocated; a claimed length of 4 GB fails here at no cost.
        if (!Need(length))
            return {};
        QByteArray bytes(reinterpret_cast<const char*>(FData + FPos), qsizetype(length));
        FPos += length;
        return bytes;
    }
    QString Utf8()
    {
        // The length counts UTF-8 bytes, not characters.
        const std::uint32_t length = U32();
        if (!FOk || length == 0xffffffffu)
            return {};
        if (!Need(length))
            return {};
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(FData + FPos),
                                         qsizetype(length));
        FPos += length;
        return text;
    }

    // QDateTime of Qt_5_2 and later: Julian day, ms of the day, the kind of time (and an offset).
    // WSJT-X sends UTC; a named time zone is refused rather than guessed.
    QDateTime DateTime()
    {
        const std::int64_t julianDay = I64();
        const std::uint32_t ms = U32();
        const std::uint8_t kind = U8(); // 0 local, 1 UTC, 2 offset, 3 a named zone
        std::int32_t offset = 0;
        // The offset is on the wire for kind 2 alone; reading it for another kind would shift
        // every field after it.
        if (kind == 2)
            offset = I32();
        else if (kind > 2)
            FOk = false;
        if (!FOk)
            return {};
        const QDate date = QDate::fromJulianDay(julianDay);
        const QTime time = ms < 86400000u ? QTime::fromMSecsSinceStartOfDay(int(ms)) : QTime();
        // A date that is not valid gives a null QDateTime but does not fail the reader: its bytes
        // were consumed in full, so the remaining fields still line up and the message is kept.
        if (!date.isValid())
            return {};
        switch (kind) {
        case 1:
            return QDateTime(date, time, Qt::UTC);
        case 2:
            return QDateTime(date, time, Qt::OffsetFromUTC, offset);
        default:
            return QDateTime(date, time);
        }
    }

private:
    // Compares with the bytes left instead of adding Count to FPos, a sum that could wrap. FPos
    // never passes FSize, so the subtraction cannot wrap either: with 10 bytes, position 6 and a
    // Count of 8, 4 >= 8 is false and the reader fails for good.
    bool Need(std::size_t Count)
    {
        if (FOk && FSize - FPos >= Count)
            return true;
        FOk = false;
        return false;
    }

    const unsigned char* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
    bool FOk = true;
};

// Fills S in wire order, so the lines must not be reordered. On false S may be half filled, and
// the caller has to discard it.
bool ReadStatus(TReader& In, TStatus& S)
{
    S.DialFrequency = In.U64();
    S.Mode = In.Utf8();
    S.DxCall = In.Utf8();
    S.Report = In.Utf8();
    S.TxMode = In.Utf8();
    S.TxEnabled = In.Bool();
    S.Transmitting = In.Bool();
    // A datagram may end right here and is complete; from this point on, being at the end is no
    // error.
    if (!In.Ok())
        return false;
    // Each later field came with a later version; whatever of them is there is read.
    if (!In.AtEnd())
        S.Decoding = In.Bool();
    if (!In.AtEnd())
        S.RxDf = In.U32();
    if (!In.AtEnd())
        S.TxDf = In.U32();
    if (!In.AtEnd())
        S.DeCall = In.Utf8();
    if (!In.AtEnd())
        S.DeGrid = In.Utf8();
    if (!In.AtEnd())
        S.DxGrid = In.Utf8();
    if (!In.AtEnd())
        S.TxWatchdog = In.Bool();
    if (!In.AtEnd())
        S.SubMode = In.Utf8();
    if (!In.AtEnd())
        S.FastMode = In.Bool();
    if (!In.AtEnd())
        S.SpecialOperation = In.U8();
    if (!In.AtEnd())
        S.FrequencyTolerance = In.U32();
    if (!In.AtEnd())
        S.TRPeriod = In.U32();
    if (!In.AtEnd())
        S.ConfigurationName = In.Utf8();
    if (!In.AtEnd())
        S.TxMessage = In.Utf8();
    // Bytes after the last field known here are ignored, so a sender that appends new fields is
    // still understood.
    return In.Ok();
}

// D.Key takes the values WriteReply later sends back to name this decode, so they are stored as
// received, without rounding or tidying.
bool ReadDecode(TReader& In, TDecode& D)
{
    D.New = In.Bool();
    D.Key.Time = In.U32();
    D.Key.Snr = In.I32();
    D.Key.DeltaTime = In.Double();
    D.Key.DeltaFrequency = In.U32();
    D.Key.Mode = In.Utf8();
    D.Key.Message = In.Utf8();
    if (!In.Ok())
        return false;
    if (!In.AtEnd())
        D.Key.LowConfidence = In.Bool();
    if (!In.AtEnd())
        D.OffAir = In.Bool();
    return In.Ok();
}

// The end time comes first and is required; the start time is among the optional fields, so TimeOn
// keeps its default when a datagram stops before it.
bool ReadQsoLogged(TReader& In, TQsoLogged& Q)
{
    Q.TimeOff = In.DateTime();
    Q.DxCall = In.Utf8();
    Q.DxGrid = In.Utf8();
    Q.TxFrequency = In.U64();
    Q.Mode = In.Utf8();
    Q.ReportSent = In.Utf8();
    Q.ReportReceived = In.Utf8();
    if (!In.Ok())
        return false;
    if (!In.AtEnd())
        Q.TxPower = In.Utf8();
    if (!In.AtEnd())
        Q.Comments = In.Utf8();
    if (!In.AtEnd())
        Q.Name = In.Utf8();
    if (!In.AtEnd())
        Q.TimeOn = In.DateTime();
    if (!In.AtEnd())
        Q.OperatorCall = In.Utf8();
    if (!In.AtEnd())
        Q.MyCall = In.Utf8();
    if (!In.AtEnd())
        Q.MyGrid = In.Utf8();
    if (!In.AtEnd())
        Q.ExchangeSent = In.Utf8();
    if (!In.AtEnd())
        Q.ExchangeReceived = In.Utf8();
    if (!In.AtEnd())
        Q.PropagationMode = In.Utf8();
    return In.Ok();
}

// Frequency is 64 bits wide here, unlike the 32-bit DeltaFrequency of ReadDecode; reading the
// wrong width would misplace drift, callsign and all that follows.
bool ReadWsprDecode(TReader& In, TWsprDecode& W)
{
    W.New = In.Bool();
    W.Time = In.U32();
    W.Snr = In.I32();
    W.DeltaTime = In.Double();
    W.Frequency = In.U64();
    W.Drift = In.I32();
    W.Callsign = In.Utf8();
    W.Grid = In.Utf8();
    W.Power = In.I32();
    if (!In.Ok())
        return false;
    if (!In.AtEnd())
        W.OffAir = In.Bool();
    return In.Ok();
}

// Writes big-endian fields as QDataStream does.
class TWriter
{
public:
    // Writes the header in the order ReadMessage expects it, so the fields of a message can follow
    // directly.
    TWriter(std::uint32_t Schema, TMessageType Type, const QString& Id)
    {
        U32(kMagic);
        U32(Schema);
        U32(std::uint32_t(Type));
        Utf8(Id);
    }

    // Appends the highest byte first: for 16 bits the shifts are 8 and 0, so 0x08BD goes out as 08
    // BD. T must be unsigned, which is why I32 and Double convert first; -12 becomes FF FF FF F4.
    template <typename T> void Unsigned(T Value)
    {
        for (int shift = int(sizeof(T) * 8) - 8; shift >= 0; shift -= 8)
            FBytes.append(char((Value >> shift) & 0xff));
    }
    void U8(std::uint8_t Value) { Unsigned(Value); }
    void U16(std::uint16_t Value) { Unsigned(Value); }
    void U32(std::uint32_t Value) { Unsigned(Value); }
    void I32(std::int32_t Value) { Unsigned(std::uint32_t(Value)); }
    void Bool(bool Value) { U8(Value ? 1 : 0); }
    void Double(double Value) { Unsigned(std::bit_cast<std::uint64_t>(Value)); }
    void Utf8(const QString& Text)
    {
        // A null text and an empty one differ on the wire: the null one is the marker 0xffffffff,
        // the empty one a length of 0.
        if (Text.isNull()) {
            U32(0xffffffffu);
            return;
        }
        const QByteArray bytes = Text.toUtf8();
        // The size is taken after encoding, since a character outside ASCII needs more than one
        // byte.
        U32(std::uint32_t(bytes.size()));
        FBytes.append(bytes);
    }
    // QColor as Qt writes it: its colour model, then alpha, red, green, blue and a pad in 16 bits.
    void Color(const QColor& Colour)
    {
        // An invalid colour still takes the full 11 bytes, one for the model and five 16-bit
        // values, so the fields after it stay in place.
        if (!Colour.isValid()) {
            U8(0);
            U16(0xffff);
            for (int i = 0; i < 4; ++i)
                U16(0);
            return;
        }
        // The model byte written next says RGB, so a colour held in another model, such as HSV, is
        // converted first.
        const QColor rgb = Colour.toRgb();
        U8(1);
        // Multiplying by 0x101 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and
        // 128 becomes 0x8080.
        U16(std::uint16_t(rgb.alpha() * 0x101));
        U16(std::uint16_t(rgb.red() * 0x101));
        U16(std::uint16_t(rgb.green() * 0x101));
        U16(std::uint16_t(rgb.blue() * 0x101));
        U16(0);
    }

    // Moves the buffer out, so it is the last call on a writer.
    QByteArray Take() { return std::move(FBytes); }

private:
    QByteArray FBytes;
};

} // namespace

// Returns a message when its header and payload were read whole, and nothing otherwise; the caller
// is not told which check failed.
std::optional<TMessage> ReadMessage(const QByteArray& Datagram)
{
    TReader in(Datagram);
    if (in.U32() != kMagic || !in.Ok())
        return std::nullopt;
    TMessage message;
    message.Schema = in.U32();
    // Schema 1 (Qt_5_0) is broken and never sent; a later one would be a stream version this
    // reader does not know.
    if (message.Schema != 2 && message.Schema != 3)
        return std::nullopt;
    const std::uint32_t type = in.U32();
    message.Id = in.Utf8();
    if (!in.Ok())
        return std::nullopt;
    bool ok = false;
    switch (TMessageType(type)) {
    case TMessageType::Heartbeat: {
        THeartbeat beat;
        // Each heartbeat field is optional, so one that ends after the id is accepted with the
        // defaults.
        if (!in.AtEnd())
            beat.MaxSchema = in.U32();
        if (!in.AtEnd())
            beat.Version = in.Utf8();
        if (!in.AtEnd())
            beat.Revision = in.Utf8();
        ok = in.Ok();
        message.Payload = std::move(beat);
        break;
    }
    case TMessageType::Status: {
        TStatus status;
        ok = ReadStatus(in, status);
        message.Payload = std::move(status);
        break;
    }
    case TMessageType::Decode: {
        TDecode decode;
        ok = ReadDecode(in, decode);
        message.Payload = std::move(decode);
        break;
    }
    case TMessageType::Clear: {
        TClear clear;
        if (!in.AtEnd())
            clear.Window = in.U8();
        ok = in.Ok();
        message.Payload = clear;
        break;
    }
    case TMessageType::QSOLogged: {
        TQsoLogged qso;
        ok = ReadQsoLogged(in, qso);
        message.Payload = std::move(qso);
        break;
    }
    case TMessageType::Close:
        ok = true;
        message.Payload = TClose{};
        break;
    case TMessageType::WSPRDecode: {
        TWsprDecode wspr;
        ok = ReadWsprDecode(in, wspr);
        message.Payload = std::move(wspr);
        break;
    }
    case TMessageType::LoggedADIF: {
        TLoggedAdif adif;
        // Kept as raw bytes; no character set is assumed at this point.
        adif.Adif = in.Bytes();
        ok = in.Ok();
        message.Payload = std::move(adif);
        break;
    }
    default:
        // The commands a server sends, and JTDX's own additions, are nothing a listener reads.
        return std::nullopt;
    }
    // The payload may be half filled after a failure; it goes away with the local message.
    if (!ok)
        return std::nullopt;
    return message;
}

QByteArray WriteHeartbeat(std::uint32_t Schema, const QString& Id, const QString& Version,
                          const QString& Revision)
{
    TWriter out(Schema, TMessageType::Heartbeat, Id);
    // The header's Schema is the one this datagram is written in; kSchema here is the value a
    // reader takes as MaxSchema.
    out.U32(kSchema);
    out.Utf8(Version);
    out.Utf8(Revision);
    return out.Take();
}

// Sends the decode's key back in the order ReadDecode took it, without the New flag before it and
// with Modifiers in place of OffAir.
QByteArray WriteReply(std::uint32_t Schema, const QString& Id, const TDecodeKey& Decode,
                      std::uint8_t Modifiers)
{
    TWriter out(Schema, TMessageType::Reply, Id);
    out.U32(Decode.Time);
    out.I32(Decode.Snr);
    out.Double(Decode.DeltaTime);
    out.U32(Decode.DeltaFrequency);
    out.Utf8(Decode.Mode);
    out.Utf8(Decode.Message);
    out.Bool(Decode.LowConfidence);
    out.U8(Modifiers);
    return out.Take();
}

QByteArray WriteReplay(std::uint32_t Schema, const QString& Id)
{
    // This command has no fields, so the header is the whole datagram.
    return TWriter(Schema, TMessageType::Replay, Id).Take();
}

// Either colour may be invalid; it is then written in the invalid form and not left out.
QByteArray WriteHighlightCallsign(std::uint32_t Schema, const QString& Id, const QString& Callsign,
                                  const QColor& Background, const QColor& Foreground,
                                  bool HighlightLast)
{
    TWriter out(Schema, TMessageType::HighlightCallsign, Id);
    out.Utf8(Callsign);
    out.Color(Background);
    out.Color(Foreground);
    out.Bool(HighlightLast);
    return out.Take();
}

} // namespace quendra::wsjtx
