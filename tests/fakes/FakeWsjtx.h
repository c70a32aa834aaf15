#pragma once
// A WSJT-X instance as the listener sees it, on 127.0.0.1 at a free port: it sends the
// messages WSJT-X 2.6 (or JTDX) sends, each written field by field with Qt's own QDataStream
// as WSJT-X's NetworkMessage does, and reads what comes back (Heartbeat, Replay, Reply,
// HighlightCallsign) the same way. Debian's udp_daemon checks these datagrams against
// WSJT-X's own reader (tests/wsjtx/UdpDaemonTest.cpp).

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QTime>
#include <QUdpSocket>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quendra::fakes {

struct FakeStatus
{
    quint64 DialFrequency = 14074000;
    QString Mode = QStringLiteral("FT8");
    QString DxCall;
    QString Report = QStringLiteral("-10");
    QString TxMode = QStringLiteral("FT8");
    bool TxEnabled = false;
    bool Transmitting = false;
    bool Decoding = false;
    quint32 RxDf = 1500;
    quint32 TxDf = 1500;
    QString DeCall = QStringLiteral("DL1ABC");
    QString DeGrid = QStringLiteral("JO62");
    QString DxGrid;
    bool TxWatchdog = false;
    QString SubMode;
    bool FastMode = false;
    quint8 SpecialOperation = 0;
    quint32 FrequencyTolerance = 0xffffffffu;
    quint32 TRPeriod = 15;
    QString ConfigurationName = QStringLiteral("Default");
};

struct FakeDecode
{
    bool New = true;
    QTime Time = QTime(15, 30, 45);
    qint32 Snr = -12;
    float DeltaTime = 0.25f; // WSJT-X keeps a float and QDataStream writes it as a double
    quint32 DeltaFrequency = 1234;
    QString Mode = QStringLiteral("~");
    QString Message;
    bool LowConfidence = false;
    bool OffAir = false;
};

struct FakeQso
{
    QDateTime TimeOff = QDateTime(QDate(2027, 1, 2), QTime(15, 31, 0), Qt::UTC);
    QString DxCall = QStringLiteral("JA1XYZ");
    QString DxGrid = QStringLiteral("PM95");
    quint64 TxFrequency = 14075500;
    QString Mode = QStringLiteral("FT8");
    QString ReportSent = QStringLiteral("-10");
    QString ReportReceived = QStringLiteral("-12");
    QString TxPower = QStringLiteral("100");
    QString Comments = QStringLiteral("FT8 tnx");
    QString Name = QStringLiteral("Taro");
    QDateTime TimeOn = QDateTime(QDate(2027, 1, 2), QTime(15, 30, 0), Qt::UTC);
    QString OperatorCall;
    QString MyCall = QStringLiteral("DL1ABC");
    QString MyGrid = QStringLiteral("JO62");
    QString ExchangeSent;
    QString ExchangeReceived;
    QString PropagationMode; // ADIF's PROP_MODE, sent since WSJT-X 2.6
};

// A message the fake received, with the fields of its type read.
struct FakeCommand
{
    quint32 Schema = 0;
    quint32 Type = 0;
    QString Id;
    // Heartbeat
    quint32 MaxSchema = 0;
    QString Version, Revision;
    // Reply
    QTime Time;
    qint32 Snr = 0;
    double DeltaTime = 0;
    quint32 DeltaFrequency = 0;
    QString Mode, Message;
    bool LowConfidence = false;
    quint8 Modifiers = 0;
    // HighlightCallsign
    QString Callsign;
    QColor Background, Foreground;
    bool HighlightLast = false;
    QHostAddress From;
    quint16 FromPort = 0;
};

class FakeWsjtx
{
public:
    enum Type : quint32 {
        Heartbeat = 0, Status = 1, Decode = 2, Clear = 3, Reply = 4, QSOLogged = 5, Close = 6,
        Replay = 7, WSPRDecode = 10, LoggedADIF = 12, HighlightCallsign = 13,
    };

    // Schema 2 is what WSJT-X speaks until a peer tells it schema 3.
    explicit FakeWsjtx(QString Id = QStringLiteral("WSJT-X"), quint32 Schema = 3);

    quint16 Port() const { return FSocket.localPort(); }
    const QString& Id() const { return FId; }
    void SetSchema(quint32 Schema) { FSchema = Schema; }
    void SetTarget(const QHostAddress& Address, quint16 Port);

    // The datagrams, as WSJT-X writes them. Jtdx: JTDX's shorter forms (Status ends with its
    // "Tx first" flag, QSOLogged without the exchange and propagation fields).
    QByteArray MakeHeartbeat(quint32 MaxSchema = 3, const QString& Version = QStringLiteral("2.6.1"),
                             const QString& Revision = QStringLiteral("0c6a5b")) const;
    QByteArray MakeStatus(const FakeStatus& Status, bool Jtdx = false) const;
    QByteArray MakeDecode(const FakeDecode& Decode) const;
    QByteArray MakeClear() const;
    QByteArray MakeQsoLogged(const FakeQso& Qso, bool Jtdx = false) const;
    QByteArray MakeLoggedAdif(const QByteArray& Adif) const;
    QByteArray MakeClose() const;
    QByteArray MakeWsprDecode(const QString& Callsign, const QString& Grid, qint32 PowerDbm,
                              quint64 FrequencyHz) const;
    // WSJT-X's LoggedADIF text for the QSO: header and one record, as its logger writes it.
    static QByteArray AdifOf(const FakeQso& Qso, const QString& Band = QStringLiteral("20m"));

    void Send(const QByteArray& Datagram);
    // A datagram read as WSJT-X reads what a server sends; nullopt when it could not be read
    // whole (a field short, or bytes left over).
    static std::optional<FakeCommand> Read(const QByteArray& Datagram);

    // Datagrams received that WSJT-X could not have read whole.
    int Unreadable() const { return FUnreadable; }
    // Waits, handling events, until a message of Type has come (the first not yet taken);
    // nullopt when none comes within TimeoutMs.
    std::optional<FakeCommand> WaitFor(quint32 Type, int TimeoutMs = 10000);

private:
    QByteArray Header(quint32 Type) const;
    void ReadPending();

    QString FId;
    quint32 FSchema;
    QUdpSocket FSocket;
    QHostAddress FTarget;
    quint16 FTargetPort = 0;
    std::vector<FakeCommand> FReceived;
    int FUnreadable = 0;
};

// Handles events until Done() holds or TimeoutMs passed; returns Done(). It sleeps between
// events, it does not poll.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000);

} // namespace quendra::fakes
