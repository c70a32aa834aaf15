#include "fakes/HamlibDaemon.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quendra::fakes {

namespace {

// A blocking TCP connection to 127.0.0.1, closed with the object.
class TClient
{
public:
    explicit TClient(int Port) : FSocket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(Port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FConnected = FSocket >= 0 &&
                     ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TClient()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    bool Connected() const { return FConnected; }

    // Writes Line and reads until the answer ends: a line "RPRT n" or, for the queries, no
    // more bytes for a moment after the first. Nothing when the daemon closed the connection or
    // stayed silent until Deadline.
    std::optional<QStringList> Ask(const QByteArray& Line, const QDeadlineTimer& Deadline)
    {
        if (!FConnected || ::send(FSocket, Line.constData(), size_t(Line.size()), MSG_NOSIGNAL) < 0)
            return std::nullopt;
        QByteArray answer;
        while (!answer.isEmpty() || !Deadline.hasExpired()) {
            pollfd wait{FSocket, POLLIN, 0};
            if (::poll(&wait, 1, answer.isEmpty() ? 100 : 150) <= 0) {
                if (!answer.isEmpty())
                    break; // a query's answer has no end marker: quiet means done
                continue;
            }
            char buffer[512];
            const ssize_t got = ::recv(FSocket, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, got);
            if (answer.contains("RPRT "))
                break;
        }
        if (answer.isEmpty())
            return std::nullopt;
        QStringList lines = QString::fromUtf8(answer).split(u'\n', Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.trimmed();
        return lines;
    }

private:
    int FSocket;
    bool FConnected = false;
};

} // namespace

HamlibDaemon::HamlibDaemon(TKind Kind, QStringList Extra, int Port)
    : FKind(Kind), FExtra(std::move(Extra)), FPort(Port > 0 ? Port : FreePort()),
      FFixedPort(Port > 0)
{
}

HamlibDaemon::~HamlibDaemon()
{
    if (Running()) {
        Thaw();
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

int HamlibDaemon::FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s >= 0)
            ::close(s);
        throw std::runtime_error("kein freier Port");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

QString HamlibDaemon::Address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(FPort);
}

void HamlibDaemon::Start()
{
    const QString program =
        FKind == TKind::Rig ? QStringLiteral("rigctld") : QStringLiteral("rotctld");
    // A free port is only free when it is looked at: another test's daemon or server may take
    // it before this one binds it. Then this daemon ends at once, or something else answers on
    // the port: either way another port is tried, so that no two tests share a daemon.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0 || TClient(FPort).Connected()) {
            if (FFixedPort)
                break;
            FPort = FreePort();
            if (TClient(FPort).Connected())
                continue;
        }
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("1"),
                              QStringLiteral("-T"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-t"), QString::number(FPort)};
        arguments += FExtra;
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.start(program, arguments);
        if (!FProcess.waitForStarted(5000))
            throw std::runtime_error((program + QStringLiteral(" startet nicht")).toStdString());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && Running()) {
            if (TClient(FPort).Connected()) {
                // A daemon that could not bind the port ends within moments.
                QThread::msleep(100);
                if (Running()) {
                    FFixedPort = true; // started again later, it keeps its address
                    return;
                }
                break;
            }
            QThread::msleep(20);
        }
        if (Running())
            break;
        FProcess.waitForFinished(1000);
    }
    throw std::runtime_error(
        (program + QStringLiteral(" nimmt keine Verbindung an")).toStdString());
}

void HamlibDaemon::Kill()
{
    if (!Running())
        return;
    Thaw();
    ::kill(pid_t(FProcess.processId()), SIGKILL);
    FProcess.waitForFinished(5000);
}

void HamlibDaemon::Freeze()
{
    if (Running())
        ::kill(pid_t(FProcess.processId()), SIGSTOP);
}

void HamlibDaemon::Thaw()
{
    if (Running())
        ::kill(pid_t(FProcess.processId()), SIGCONT);
}

QStringList HamlibDaemon::Ask(const QString& Command) const
{
    // On a loaded machine the daemon may take seconds to answer, and now and then it closes a
    // new connection before it has read the line (the command is then not carried out): the
    // line is sent again on a fresh connection until an answer comes.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (std::optional<QStringList> answer =
                TClient(FPort).Ask((Command + u'\n').toUtf8(), deadline))
            return *answer;
        QThread::msleep(10);
    }
    return {};
}

double HamlibDaemon::Azimuth() const
{
    const QStringList answer = Ask(QStringLiteral("p"));
    bool ok = false;
    const double azimuth = answer.isEmpty() ? 0 : answer.front().toDouble(&ok);
    return ok ? azimuth : std::nan("");
}

} // namespace quendra::fakes
