#include "fakes/Http2TileServer.h"

#include "fakes/ProxyListener.h"
#include "fakes/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quendra::fakes {

namespace {

QString Nghttpd()
{
    return QStandardPaths::findExecutable(QStringLiteral("nghttpd"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                           QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

// A port nobody listens on just now.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

bool Http2TileServer::Available()
{
    return !Nghttpd().isEmpty();
}

Http2TileServer::Http2TileServer(std::chrono::milliseconds delay, bool logFrames)
{
    const QString program = Nghttpd();
    if (program.isEmpty())
        throw std::runtime_error("nghttpd is not installed (nghttp2-server)");
    const TestPki pki = MakeTestPki(FKeys.path(), QStringLiteral("h2"));
    FCaFile = pki.CaFile;
    // Another process may take the port between the look and nghttpd's bind: a few tries.
    for (int attempt = 0; attempt < 5 && !FProxy; ++attempt) {
        const int port = FreePort();
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-d"), FRoot.path()};
        if (logFrames) {
            FFrameLog = FKeys.filePath(QStringLiteral("frames.log"));
            FServer.setProcessChannelMode(QProcess::MergedChannels);
            FServer.setStandardOutputFile(FFrameLog);
            arguments << QStringLiteral("-v");
        } else {
            FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            FServer.setStandardOutputFile(QProcess::nullDevice());
        }
        FServer.start(program, arguments + QStringList{QString::number(port), pki.Server.KeyFile,
                                                       pki.Server.CertFile});
        if (!FServer.waitForStarted())
            throw std::runtime_error("nghttpd does not start");
        for (int i = 0; i < 250 && FServer.state() == QProcess::Running; ++i) {
            if (Listening(port)) {
                FProxy = std::make_unique<LatencyProxy>(port, delay);
                break;
            }
            QThread::msleep(20);
        }
        if (!FProxy) {
            FServer.kill();
            FServer.waitForFinished();
        }
    }
    if (!FProxy)
        throw std::runtime_error("nghttpd does not listen");
}

Http2TileServer::~Http2TileServer()
{
    FProxy.reset();
    FServer.terminate();
    if (!FServer.waitForFinished(5000)) {
        FServer.kill();
        FServer.waitForFinished();
    }
}

void Http2TileServer::Put(const std::string& path, const QByteArray& bytes) const
{
    const QString file = FRoot.path() + QString::fromStdString(path);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + file.toStdString());
}

int Http2TileServer::RequestsReceived() const
{
    QFile log(FFrameLog);
    if (FFrameLog.isEmpty() || !log.open(QIODevice::ReadOnly))
        return 0;
    return int(log.readAll().count("recv HEADERS frame"));
}

std::string Http2TileServer::BaseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(FProxy->Port());
}

} // namespace quendra::fakes
