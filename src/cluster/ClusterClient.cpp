#include "cluster/ClusterClient.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace quendra::cluster {

namespace {

// A connection that is not made within this many seconds is given up and tried again later.
constexpr int kConnectWait = 15;
// Qt reads at most this much per turn of the event loop; a node that floods is held back by
// TCP itself instead of filling memory.
constexpr qint64 kReadBuffer = 64 * 1024;
// A telnet subnegotiation longer than this is garbage: what follows is read as text again.
constexpr int kLongestSubnegotiation = 512;

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    while (!out.empty() && (out.back() == ' ' || static_cast<unsigned char>(out.back()) < 0x20))
        out.pop_back();
    return out;
}

bool EndsWithPromptMark(const std::string& text)
{
    return !text.empty() && (text.back() == ':' || text.back() == '>');
}

// "DL1ABC de DB0XYZ  2-Jan-2027 1500Z dxspider >"
bool IsNodePrompt(const std::string& lower)
{
    return lower.size() < 200 && !lower.empty() && lower.back() == '>' &&
           lower.find(" de ") != std::string::npos;
}

QString SocketProblem(QAbstractSocket::SocketError Error)
{
    switch (Error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Verbindung abgelehnt");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Rechner nicht gefunden");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Zeitüberschreitung");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Netzwerk nicht erreichbar");
    default:
        return QStringLiteral("Netzwerkfehler");
    }
}

// What may go to the node on one line: no control characters (a CR or LF would start a
// command of its own), at most Longest characters.
QString OneLine(const QString& Text, qsizetype Longest)
{
    QString line;
    line.reserve(std::min(Text.size(), Longest));
    for (QChar c : Text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f && c.category() != QChar::Other_Control)
            line += c;
    return line.trimmed().left(Longest);
}

bool ValidSpotCall(const QString& Call)
{
    if (Call.size() < 3 || Call.size() > 20)
        return false;
    bool digit = false;
    for (QChar c : Call) {
        const char16_t u = c.unicode();
        digit |= u >= '0' && u <= '9';
        if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/'))
            return false;
    }
    return digit;
}

} // namespace

TClusterClient::TClusterClient(QObject* Parent)
    : QObject(Parent), FRetry(new QTimer(this)), FPromptTimer(new QTimer(this)),
      FClock([] { return std::chrono::steady_clock::now(); })
{
    FRetry->setSingleShot(true);
    connect(FRetry, &QTimer::timeout, this, [this] {
        if (FScheduled)
            Connect();
        else if (FSocket && FSocket->state() != QAbstractSocket::ConnectedState)
            ScheduleAttempt(
                QStringLiteral("Keine Verbindung zu %1 (Zeitüberschreitung)").arg(Address()));
    });
    FPromptTimer->setSingleShot(true);
    connect(FPromptTimer, &QTimer::timeout, this, [this] {
        if (Connected() && !FCallSent)
            SendLogin();
    });
}

TClusterClient::~TClusterClient()
{
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
    }
}

QString TClusterClient::Address() const
{
    return QStringLiteral("%1:%2").arg(FSettings.Host.trimmed()).arg(FSettings.Port);
}

bool TClusterClient::Connected() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState;
}

void TClusterClient::SetStatus(const QString& Status)
{
    if (Status == FStatus)
        return;
    FStatus = Status;
    emit StatusChanged(FStatus);
}

void TClusterClient::SetLoggedIn(bool LoggedIn)
{
    if (LoggedIn == FLoggedIn)
        return;
    FLoggedIn = LoggedIn;
    if (LoggedIn)
        FLoggedInAt = FClock();
    emit LoggedInChanged(LoggedIn);
}

void TClusterClient::Start(const TClusterSettings& Settings)
{
    Stop();
    FSettings = Settings;
    FPause = kFirstPause;
    FAttempts = 0;
    if (!FSettings.Complete()) {
        SetStatus(QStringLiteral("Kein DX-Cluster eingestellt"));
        return;
    }
    FRunning = true;
    Connect();
}

void TClusterClient::Stop()
{
    const bool wasActive = FRunning || FSocket;
    FRunning = false;
    FScheduled = false;
    FRetry->stop();
    FPromptTimer->stop();
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket.release()->deleteLater();
    }
    SetLoggedIn(false);
    if (wasActive)
        SetStatus(QStringLiteral("Getrennt"));
}

void TClusterClient::Connect()
{
    FScheduled = false;
    FLine.clear();
    FDiscarding = false;
    FTelnet = TTelnet::tnData;
    FRefusedDo.reset();
    FRefusedWill.reset();
    FCallSent = FPasswordSent = FWasConnected = false;
    ++FAttempts;
    FSocket = std::make_unique<QTcpSocket>();
    FSocket->setReadBufferSize(kReadBuffer);
    QTcpSocket* socket = FSocket.get();
    connect(socket, &QTcpSocket::connected, this, &TClusterClient::OnConnected);
    connect(socket, &QTcpSocket::readyRead, this, &TClusterClient::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &TClusterClient::OnDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &TClusterClient::OnError);
    SetStatus(QStringLiteral("Verbinde mit %1 ...").arg(Address()));
    // The same timer waits for the connection; it fires into a new attempt.
    FRetry->start(kConnectWait * FSecond);
    socket->connectToHost(FSettings.Host.trimmed(), quint16(FSettings.Port));
}

void TClusterClient::OnConnected()
{
    FRetry->stop();
    FWasConnected = true;
    SetStatus(QStringLiteral("Verbunden mit %1").arg(Address()));
    FPromptTimer->start(kPromptWait * FSecond);
}

void TClusterClient::OnReadyRead()
{
    if (!FSocket)
        return;
    // What Qt holds now, at most one buffer: the next part waits for the next turn of the loop.
    const QByteArray data = FSocket->read(kReadBuffer);
    std::vector<TClusterLine> lines;
    Feed(data.constData(), data.size(), lines);
    // The login prompt comes without a line end.
    if (!FLoggedIn && !FDiscarding && !FLine.empty()) {
        if (LookForPrompt(FLine))
            FLine.clear(); // answered: what the node sends next is a line of its own
        else if (FCallSent && IsNodePrompt(Lower(FLine)))
            SetLoggedIn(true);
    }
    if (!lines.empty())
        emit LinesReceived(lines);
}

void TClusterClient::Feed(const char* Data, qsizetype Size, std::vector<TClusterLine>& Lines)
{
    for (qsizetype i = 0; i < Size; ++i) {
        const auto b = static_cast<unsigned char>(Data[i]);
        switch (FTelnet) {
        case TTelnet::tnData:
            if (b == kIac) {
                FTelnet = TTelnet::tnIac;
                continue;
            }
            break;
        case TTelnet::tnIac:
            if (b == kIac) {
                FTelnet = TTelnet::tnData;
                break; // an escaped 255 is a byte of text
            }
            if (b >= kWill && b <= kDont) {
                FVerb = b;
                FTelnet = TTelnet::tnVerb;
            } else if (b == kSb) {
                FSubBytes = 0;
                FTelnet = TTelnet::tnSub;
            } else {
                FTelnet = TTelnet::tnData; // a command of one byte (GA, NOP, ...)
            }
            continue;
        case TTelnet::tnVerb:
            Negotiate(FVerb, b);
            FTelnet = TTelnet::tnData;
            continue;
        case TTelnet::tnSub:
        case TTelnet::tnSubIac:
            if (FTelnet == TTelnet::tnSubIac)
                FTelnet = b == kSe ? TTelnet::tnData : TTelnet::tnSub;
            else if (b == kIac)
                FTelnet = TTelnet::tnSubIac;
            if (++FSubBytes > kLongestSubnegotiation)
                FTelnet = TTelnet::tnData;
            continue;
        }
        if (b == '\n' || b == '\r') {
            EndLine(Lines);
        } else if (!FDiscarding) {
            if (FLine.size() >= std::size_t(kMaxLineBytes)) {
                FDiscarding = true;
                FLine.clear();
                FLine.shrink_to_fit();
                ++FDroppedLines;
            } else {
                FLine.push_back(char(b));
            }
        }
    }
}

void TClusterClient::EndLine(std::vector<TClusterLine>& Lines)
{
    if (FDiscarding) {
        FDiscarding = false;
        FLine.clear();
        return;
    }
    if (FLine.empty())
        return;
    if (!FLoggedIn)
        LookForPrompt(FLine);
    TClusterLine line = ParseClusterLine(FLine);
    if (FCallSent && !FLoggedIn) {
        // The node's own prompt ("DL1ABC de DB0XYZ  2-Jan-2027 1500Z dxspider >") or a first
        // spot: the login went through.
        if (line.Kind == TLineKind::lkSpot || line.Kind == TLineKind::lkListing ||
            IsNodePrompt(Lower(FLine)))
            SetLoggedIn(true);
    }
    FLine.clear();
    Lines.push_back(std::move(line));
}

bool TClusterClient::LookForPrompt(std::string_view Text)
{
    const std::string lower = Lower(Text);
    if (!EndsWithPromptMark(lower) || lower.size() > 200)
        return false;
    if (!FCallSent) {
        if (lower.find("login") == std::string::npos && lower.find("call") == std::string::npos)
            return false;
        SendLogin();
        return true;
    }
    if (lower.find("password") == std::string::npos)
        return false;
    if (FPasswordSent) {
        SetStatus(
            QStringLiteral("Anmeldung bei %1 abgelehnt: das Passwort stimmt nicht").arg(Address()));
        return true;
    }
    FPasswordSent = true;
    const QString password = OneLine(FSettings.Password, 100);
    if (password.isEmpty()) {
        SetStatus(
            QStringLiteral("%1 verlangt ein Passwort; es ist keines eingestellt").arg(Address()));
        return true;
    }
    Write(password.toUtf8() + "\r\n");
    return true;
}

void TClusterClient::SendLogin()
{
    QString call;
    for (QChar c : FSettings.Callsign.trimmed().toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('/') ||
            c == QLatin1Char('-'))
            call += c;
    FCallSent = true;
    FPromptTimer->stop();
    if (call.isEmpty()) {
        SetStatus(QStringLiteral("Kein eigenes Rufzeichen eingestellt: keine Anmeldung bei %1")
                      .arg(Address()));
        return;
    }
    Write(call.left(20).toLatin1() + "\r\n");
    emit LineSent(call.left(20));
}

void TClusterClient::Negotiate(unsigned char Verb, unsigned char Option)
{
    // This client offers no telnet option and wants none: each is refused once.
    if (Verb == kDo && !FRefusedDo[Option]) {
        FRefusedDo.set(Option);
        const char refusal[] = {char(kIac), char(kWont), char(Option)};
        Write(QByteArray(refusal, 3));
    } else if (Verb == kWill && !FRefusedWill[Option]) {
        FRefusedWill.set(Option);
        const char refusal[] = {char(kIac), char(kDont), char(Option)};
        Write(QByteArray(refusal, 3));
    }
}

void TClusterClient::Write(const QByteArray& Bytes)
{
    if (Connected())
        FSocket->write(Bytes);
}

bool TClusterClient::SendLine(const QString& Line)
{
    const QString line = OneLine(Line, 250);
    if (!Connected() || line.isEmpty())
        return false;
    Write(line.toUtf8() + "\r\n");
    emit LineSent(line);
    return true;
}

bool TClusterClient::SendSpot(double FrequencyKHz, const QString& Call, const QString& Comment)
{
    const QString call = Call.trimmed().toUpper();
    if (!(FrequencyKHz > 0 && FrequencyKHz < 3e8) || !ValidSpotCall(call))
        return false;
    const QString comment = OneLine(Comment, 30);
    QString line = QStringLiteral("DX %1 %2").arg(QString::number(FrequencyKHz, 'f', 1), call);
    if (!comment.isEmpty())
        line += QLatin1Char(' ') + comment;
    return SendLine(line);
}

void TClusterClient::OnDisconnected()
{
    ScheduleAttempt(QStringLiteral("Verbindung verloren"));
}

void TClusterClient::OnError(QAbstractSocket::SocketError Error)
{
    if (FWasConnected)
        ScheduleAttempt(QStringLiteral("Verbindung verloren"));
    else
        ScheduleAttempt(
            QStringLiteral("Keine Verbindung zu %1 (%2)").arg(Address(), SocketProblem(Error)));
}

void TClusterClient::ScheduleAttempt(const QString& Why)
{
    if (!FRunning || FScheduled)
        return;
    FScheduled = true;
    FPromptTimer->stop();
    if (FLoggedIn && FClock() - FLoggedInAt >= kSteadyConnection * FSecond)
        FPause = kFirstPause;
    SetLoggedIn(false);
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket.release()->deleteLater();
    }
    // A line the drop cut off is no line: the next connection starts afresh.
    FLine.clear();
    FDiscarding = false;
    const int pause = FPause;
    FPause = std::min(FPause * 2, kLongestPause);
    SetStatus(QStringLiteral("%1, neuer Versuch in %2 s").arg(Why).arg(pause));
    FRetry->start(pause * FSecond);
}

} // namespace quendra::cluster
