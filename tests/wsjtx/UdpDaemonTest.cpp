// The fake WSJT-X checked against WSJT-X's own reader: Debian's udp_daemon (package wsjtx) is
// WSJT-X's reference server, built from its MessageServer; it prints what it read of every
// datagram. So the fake, and with it every test that uses it, cannot drift from the format.
#include "fakes/FakeWsjtx.h"
#include "wsjtx/WsjtxMessages.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace quendra::fakes;

namespace {

QString UdpDaemonPath()
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("wsjtx")});
    if (!dpkg.waitForFinished(10000) || dpkg.exitCode() != 0)
        return {};
    for (const QByteArray& line : dpkg.readAllStandardOutput().split('\n'))
        if (line.endsWith("/bin/udp_daemon"))
            return QString::fromLocal8Bit(line);
    return {};
}

quint16 FreeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

class UdpDaemon
{
public:
    explicit UdpDaemon(const QString& Path) : FPort(FreeUdpPort())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(Path, {QStringLiteral("--port"), QString::number(FPort)});
        FProcess.waitForStarted(10000);
    }
    ~UdpDaemon()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    quint16 Port() const { return FPort; }
    // Everything it printed so far (stdout and its qDebug lines).
    QString Output()
    {
        FOutput += QString::fromLocal8Bit(FProcess.readAll());
        return FOutput;
    }
    bool WaitForOutput(const QString& Text)
    {
        return WaitUntil([&] { return Output().contains(Text); });
    }

private:
    quint16 FPort;
    QProcess FProcess;
    QString FOutput;
};

} // namespace

TEST(UdpDaemon, ReadsTheFakesDatagramsAsWsjtxDoes)
{
    const QString path = UdpDaemonPath();
    if (path.isEmpty())
        GTEST_SKIP() << "udp_daemon fehlt: das Debian-Paket wsjtx ist nicht installiert "
                        "(tools/setup.sh installiert es); die Prüfung des WSJT-X-Fakes entfällt.";
    UdpDaemon daemon(path);
    // WSJT-X speaks schema 2 until its peer answers in schema 3.
    FakeWsjtx fake(QStringLiteral("FAKE-WSJTX"), 2);
    fake.SetTarget(QHostAddress::LocalHost, daemon.Port());

    // The daemon answers a new client's heartbeat with the agreed schema, then asks for a
    // replay. UDP has no connection: the heartbeat goes again until the daemon is up.
    std::optional<FakeCommand> answer;
    for (int i = 0; i < 50 && !answer; ++i) {
        fake.Send(fake.MakeHeartbeat(3, "2.6.1", "0c6a5b"));
        answer = fake.WaitFor(FakeWsjtx::Heartbeat, 200);
    }
    ASSERT_TRUE(answer) << daemon.Output().toStdString();
    EXPECT_EQ(answer->Schema, 3u);
    EXPECT_EQ(answer->MaxSchema, 3u);
    EXPECT_EQ(answer->Id, QStringLiteral("FAKE-WSJTX"));
    EXPECT_TRUE(fake.WaitFor(FakeWsjtx::Replay));
    ASSERT_TRUE(daemon.WaitForOutput("Discovered WSJT-X instance: FAKE-WSJTX"));
    EXPECT_TRUE(daemon.Output().contains("v2.6.1 (0c6a5b)")) << daemon.Output().toStdString();

    fake.SetSchema(3);
    FakeStatus status;
    status.DialFrequency = 14074000;
    status.Mode = "FT8";
    fake.Send(fake.MakeStatus(status));
    FakeDecode decode;
    decode.Message = "CQ DX JA1XYZ PM95";
    decode.Time = QTime(15, 30, 45);
    decode.Snr = -12;
    decode.DeltaTime = 0.25f;
    decode.DeltaFrequency = 1234;
    fake.Send(fake.MakeDecode(decode));
    fake.Send(fake.MakeWsprDecode("K1ABC", "FN42", 37, 14097050));
    FakeQso qso;
    qso.Mode = "FT4";
    qso.ExchangeSent = "599 001";
    qso.ExchangeReceived = "599 123";
    qso.PropagationMode = "ES";
    fake.Send(fake.MakeQsoLogged(qso));
    fake.Send(fake.MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
    // JTDX's shorter Status is read by WSJT-X's reader too.
    FakeWsjtx jtdx(QStringLiteral("FAKE-JTDX"), 2);
    jtdx.SetTarget(QHostAddress::LocalHost, daemon.Port());
    status.DialFrequency = 7074000;
    jtdx.Send(jtdx.MakeHeartbeat(2, "2.2.159", QString()));
    jtdx.Send(jtdx.MakeStatus(status, true));
    jtdx.Send(jtdx.MakeQsoLogged(qso, true));
    fake.Send(fake.MakeClose());

    ASSERT_TRUE(daemon.WaitForOutput("Removed WSJT-X instance: FAKE-WSJTX"))
        << daemon.Output().toStdString();
    ASSERT_TRUE(daemon.WaitForOutput("FAKE-JTDX")) << daemon.Output().toStdString();
    ASSERT_TRUE(daemon.WaitForOutput("Dial frequency changed to 7074000"))
        << daemon.Output().toStdString();
    const QString out = daemon.Output();
    const char* expected[] = {
        "Dial frequency changed to 14074000",
        "Mode changed to FT8",
        "Decoded CQ DX JA1XYZ PM95",
        "t: QTime(\"15:30:45.000\") snr: -12 Dt: 0.25 Df: 1234 mode: \"~\" Confidence: high "
        "On air: true",
        "WSPR decode K1ABC grid FN42 power: 37",
        "Logged JA1XYZ grid: PM95 power: 100 sent: -10 recd: -12 freq: 14075500 time_off: "
        "2027-01-02 15:31:00.0 op:  my_call: DL1ABC my_grid: JO62",
        "mode: \"FT4\"",
        "name: \"Taro\"",
        "comments: \"FT8 tnx\"",
        "exchange_sent: 599 001 exchange_rcvd: 599 123 comments: FT8 tnx prop_mode: ES",
        "<call:6>JA1XYZ <gridsquare:4>PM95 <mode:4>MFSK <submode:3>FT4",
        "Discovered WSJT-X instance: FAKE-JTDX",
    };
    for (const char* text : expected)
        EXPECT_TRUE(out.contains(QLatin1StringView(text))) << text << "\n" << out.toStdString();
    // Every datagram was read whole: the daemon reports no broken message.
    EXPECT_FALSE(out.contains("invalid UDP message")) << out.toStdString();
    EXPECT_FALSE(out.contains("serialization error")) << out.toStdString();
}

TEST(UdpDaemon, ReadsOurHeartbeat)
{
    const QString path = UdpDaemonPath();
    if (path.isEmpty())
        GTEST_SKIP() << "udp_daemon fehlt: das Debian-Paket wsjtx ist nicht installiert.";
    UdpDaemon daemon(path);
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    // The listener's own heartbeat, as it greets an instance: the daemon takes it as a peer's.
    bool answered = false;
    for (int i = 0; i < 50 && !answered; ++i) {
        socket.writeDatagram(quendra::wsjtx::WriteHeartbeat(3, "Quendra", "0.1", "r1"),
                             QHostAddress::LocalHost, daemon.Port());
        answered = WaitUntil([&] { return socket.hasPendingDatagrams(); }, 200);
    }
    ASSERT_TRUE(answered);
    const std::optional<FakeCommand> answer = FakeWsjtx::Read(socket.receiveDatagram().data());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Schema, 3u);
    EXPECT_TRUE(daemon.WaitForOutput("Discovered WSJT-X instance: Quendra"));
    EXPECT_TRUE(daemon.Output().contains("v0.1 (r1)")) << daemon.Output().toStdString();
}
