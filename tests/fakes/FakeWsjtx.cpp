/*
 * Plays a WSJT-X peer over a loopback UDP socket. The Make functions only build datagrams: each
 * takes the common header and appends its body in wire order, and Send() passes the bytes to the
 * address given to SetTarget(). Incoming datagrams are drained from the socket, decoded by Read()
 * and queued in FReceived, from which WaitFor() takes them while the event loop runs. The schema
 * held by the object sets the stream version for everything it writes, whereas Read() goes by the
 * schema inside the datagram.
 */
#include "fakes/FakeWsjtx.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTimer>

#include <stdexcept>

namespace quendra::fakes {

namespace {

constexpr quint32 kMagic = 0xadbccbda;

// The version is not carried in the stream, so every QDataStream here has to set it again, and a
// reader must choose the same one from the schema.
QDataStream::Version StreamVersion(quint32 Schema)
{
    return Schema >= 3 ? QDataStream::Qt_5_4 : QDataStream::Qt_5_2;
}

// Every text goes out as WSJT-X sends it: UTF-8 in a QByteArray (null stays null).
QByteArray U(const QString& Text)
{
    // QDataStream keeps the two apart: a null array is written as length 0xffffffff, an empty one
    // as length 0.
    return Text.isNull() ? QByteArray() : Text.toUtf8();
}

void AdifField(QByteArray& Out, const char* Name, const QString& Value)
{
    // An empty value leaves no trace in the record, so callers can pass optional fields unchecked.
    if (Value.isEmpty())
        return;
    // The length counts UTF-8 bytes, not characters: "Jörg" has 4 characters but gives <name:5>.
    const QByteArray bytes = Value.toUtf8();
    Out += " <" + QByteArray(Name) + ':' + QByteArray::number(bytes.size()) + '>' + bytes;
}

} // namespace

FakeWsjtx::FakeWsjtx(QString Id, quint32 Schema) : FId(std::move(Id)), FSchema(Schema)
{
    // Port 0 lets the system pick a free port, which Port() then reports, so several fakes can run
    // side by side.
    if (!FSocket.bind(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FakeWsjtx: kein UDP-Port");
    QObject::connect(&FSocket, &QUdpSocket::readyRead, [this] { ReadPending(); });
}

// Call this before Send(); until then the target is a default address with port 0.
void FakeWsjtx::SetTarget(const QHostAddress& Address, quint16 Port)
{
    FTarget = Address;
    FTargetPort = Port;
}

QByteArray FakeWsjtx::Header(quint32 Type) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion(FSchema));
    out << kMagic << FSchema << Type << U(FId);
    return bytes;
}

QByteArray FakeWsjtx::MakeHeartbeat(quint32 MaxSchema, const QString& Version,
                                    const QString& Revision) const
{
    // Append continues behind the header; plain WriteOnly would start at the first byte and
    // overwrite it.
    QByteArray bytes = Header(Heartbeat);
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(StreamVersion(FSchema));
    out << MaxSchema << U(Version);
    // A null Revision drops the field altogether, while an empty one is still sent with length 0.
    // Read() expects the field and returns nullopt for a Heartbeat without it.
    if (!Revision.isNull())
        out << U(Revision);
    return bytes;
}

QByteArray FakeWsjtx::MakeStatus(const FakeStatus& S, bool Jtdx) const
{
    QByteArray bytes = Header(Status);
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(StreamVersion(FSchema));
    // The stream holds no field names or types, so the order and the exact integer widths are the
    // format; changing a member's type shifts everything behind it.
    out << S.DialFrequency << U(S.Mode) << U(S.DxCall) << U(S.Report) << U(S.TxMode)
        << S.TxEnabled << S.Transmitting << S.Decoding;
    // Signed and unsigned take the same four bytes, so 1500 looks identical in both forms.
    if (Jtdx)
        out << qint32(S.RxDf) << qint32(S.TxDf);
    else
        out << S.RxDf << S.TxDf;
    out << U(S.DeCall) << U(S.DeGrid) << U(S.DxGrid) << S.TxWatchdog << U(S.SubMode)
        << S.FastMode;
    if (Jtdx)
        out << bool(S.SpecialOperation); // JTDX's "Tx first"
    else
        out << S.SpecialOperation << S.FrequencyTolerance << S.TRPeriod
            << U(S.ConfigurationName);
    return bytes;
}

QByteArray FakeWsjtx::MakeDecode(const FakeDecode& D) const
{
    QByteArray bytes = Header(Decode);
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(StreamVersion(FSchema));
    out << D.New << D.Time << D.Snr << D.DeltaTime << D.DeltaFrequency << U(D.Mode)
        << U(D.Message) << D.LowConfidence << D.OffAir;
    return bytes;
}

QByteArray FakeWsjtx::MakeClear() const
{
    return Header(Clear);
}

QByteArray FakeWsjtx::MakeQsoLogged(const FakeQso& Q, bool Jtdx) const
{
    QByteArray bytes = Header(QSOLogged);
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(StreamVersion(FSchema));
    // TimeOff leads and TimeOn follows only after Name.
    out << Q.TimeOff << U(Q.DxCall) << U(Q.DxGrid) << Q.TxFrequency << U(Q.Mode)
        << U(Q.ReportSent) << U(Q.ReportReceived) << U(Q.TxPower) << U(Q.Comments) << U(Q.Name)
        << Q.TimeOn << U(Q.OperatorCall) << U(Q.MyCall) << U(Q.MyGrid);
    if (!Jtdx)
        out << U(Q.ExchangeSent) << U(Q.ExchangeReceived) << U(Q.PropagationMode);
    return bytes;
}

QByteArray FakeWsjtx::MakeLoggedAdif(const QByteArray& Adif) const
{
    QByteArray bytes = Header(LoggedADIF);
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(StreamVersion(FSchema));
    // The text is already bytes and goes out unchanged behind its length, without U().
    out << Adif;
    return bytes;
}

QByteArray FakeWsjtx::MakeClose() const
{
    return Header(Close);
}

QByteArray FakeWsjtx::MakeWsprDecode(const QString& Callsign, const QString& Grid,
                                     qint32 PowerDbm, quint64 FrequencyHz) const
{
    QByteArray bytes = Header(WSPRDecode);
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(StreamVersion(FSchema));
    out << true << QTime(15, 30) << qint32(-21) << 0.5f << FrequencyHz << qint32(-1)
        << U(Callsign) << U(Grid) << PowerDbm << false;
    return bytes;
}

QByteArray FakeWsjtx::AdifOf(const FakeQso& Q, const QString& Band)
{
    // WSJT-X files FT4 (and its other MFSK modes) under MFSK with the submode.
    const bool mfsk = Q.Mode == QLatin1StringView("FT4") || Q.Mode == QLatin1StringView("FST4") ||
                      Q.Mode == QLatin1StringView("Q65");
    QByteArray record;
    AdifField(record, "call", Q.DxCall);
    AdifField(record, "gridsquare", Q.DxGrid);
    AdifField(record, "mode", mfsk ? QStringLiteral("MFSK") : Q.Mode);
    if (mfsk)
        AdifField(record, "submode", Q.Mode);
    // An empty report is written with its length 0, as WSJT-X does.
    record += Q.ReportSent.isEmpty() ? QByteArray(" <rst_sent:0>") : QByteArray();
    AdifField(record, "rst_sent", Q.ReportSent);
    AdifField(record, "rst_rcvd", Q.ReportReceived);
    // Dates and times are written as they stand, without conversion, so a QSO should hold UTC. An
    // invalid one formats to an empty string and its field is left out.
    AdifField(record, "qso_date", Q.TimeOn.date().toString(u"yyyyMMdd"));
    AdifField(record, "time_on", Q.TimeOn.time().toString(u"HHmmss"));
    AdifField(record, "qso_date_off", Q.TimeOff.date().toString(u"yyyyMMdd"));
    AdifField(record, "time_off", Q.TimeOff.time().toString(u"HHmmss"));
    AdifField(record, "band", Band);
    // Hz become MHz with six decimals, which keeps every single Hz: 14075500 gives
    // <freq:9>14.075500.
    AdifField(record, "freq", QString::number(double(Q.TxFrequency) / 1e6, 'f', 6));
    AdifField(record, "station_callsign", Q.MyCall);
    AdifField(record, "my_gridsquare", Q.MyGrid);
    AdifField(record, "tx_pwr", Q.TxPower);
    AdifField(record, "comment", Q.Comments);
    AdifField(record, "name", Q.Name);
    AdifField(record, "operator", Q.OperatorCall);
    AdifField(record, "prop_mode", Q.PropagationMode);
    // Each field starts with a space; mid(1) drops the one before the first field.
    return "\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n" + record.mid(1) + " <EOR>";
}

void FakeWsjtx::Send(const QByteArray& Datagram)
{
    FSocket.writeDatagram(Datagram, FTarget, FTargetPort);
}

std::optional<FakeCommand> FakeWsjtx::Read(const QByteArray& Datagram)
{
    QDataStream in(Datagram);
    quint32 magic = 0;
    FakeCommand c;
    in >> magic >> c.Schema;
    // A datagram too short for these fields leaves zeros behind and fails here as well. Both are
    // plain quint32, which read the same in every stream version, so the version can wait until
    // the schema is known.
    if (magic != kMagic || c.Schema < 2 || c.Schema > 3)
        return std::nullopt;
    in.setVersion(StreamVersion(c.Schema));
    QByteArray id;
    in >> c.Type >> id;
    c.Id = QString::fromUtf8(id);
    QByteArray a, b;
    switch (c.Type) {
    case Heartbeat:
        in >> c.MaxSchema >> a >> b;
        c.Version = QString::fromUtf8(a);
        c.Revision = QString::fromUtf8(b);
        break;
    case Reply: {
        // 0.1 therefore comes back as the nearest float, not as the double 0.1; 0.25 is exact.
        float dt = 0;
        in >> c.Time >> c.Snr >> dt >> c.DeltaFrequency >> a >> b >> c.LowConfidence >>
            c.Modifiers;
        // Read back the way WSJT-X reads it: a float.
        c.DeltaTime = dt;
        c.Mode = QString::fromUtf8(a);
        c.Message = QString::fromUtf8(b);
        break;
    }
    case HighlightCallsign:
        in >> a >> c.Background >> c.Foreground >> c.HighlightLast;
        c.Callsign = QString::fromUtf8(a);
        break;
    // Types without a body, such as Replay, pass with the header alone. Those whose body is not
    // read here, such as Status, leave bytes over and are refused below.
    default:
        break;
    }
    // Every field there, and nothing beyond: what WSJT-X would read is all that was sent.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return c;
}

void FakeWsjtx::ReadPending()
{
    // All waiting datagrams must be taken, since readyRead is not emitted again while one is left
    // unread.
    while (FSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = FSocket.receiveDatagram();
        std::optional<FakeCommand> c = Read(datagram.data());
        if (!c) {
            ++FUnreadable;
            continue;
        }
        // Read() sees only the bytes, so the sender is filled in here.
        c->From = datagram.senderAddress();
        c->FromPort = quint16(datagram.senderPort());
        FReceived.push_back(std::move(*c));
    }
}

std::optional<FakeCommand> FakeWsjtx::WaitFor(quint32 Type, int TimeoutMs)
{
    std::optional<FakeCommand> found;
    WaitUntil(
        [&] {
            // Reading directly also finds datagrams whose readyRead has not been delivered yet,
            // even with a timeout of 0.
            ReadPending();
            for (std::size_t i = 0; i < FReceived.size(); ++i)
                if (FReceived[i].Type == Type) {
                    // Taking the oldest match removes it, so each message is returned once. With
                    // Heartbeat, Reply, Heartbeat queued, asking for Reply leaves both Heartbeats.
                    found = FReceived[i];
                    // What came before it of other types stays to be asked for.
                    FReceived.erase(FReceived.begin() + std::ptrdiff_t(i));
                    return true;
                }
            return false;
        },
        TimeoutMs);
    return found;
}

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    const QDeadlineTimer deadline(TimeoutMs);
    // Done() is tested before the deadline, so it runs at least once and gets a last chance after
    // the final events.
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        // The timer only makes sure the wait ends at the deadline.
        QTimer wake;
        wake.setSingleShot(true);
        // At least 1 ms, because the remaining time may have reached 0 since the check above.
        wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace quendra::fakes
