#include "fakes/FakeServer.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace quendra::fakes {

FakeServer::FakeServer(const TlsFiles* tls) : tls_(tls != nullptr)
{
    if (tls) {
        auto ssl =
            std::make_unique<httplib::SSLServer>(QFile::encodeName(tls->CertFile).constData(),
                                                 QFile::encodeName(tls->KeyFile).constData());
        if (!ssl->is_valid())
            throw std::runtime_error("fake HTTPS server: certificate or key not usable");
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Without it, answers on a reused connection come about 40 ms late.
    server_->set_tcp_nodelay(true);
}

FakeServer::~FakeServer()
{
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void FakeServer::Start()
{
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("fake server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QString FakeServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a socket");
    }
    // Bound but never listening: a connection attempt is refused. Closing frees the port.
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace quendra::fakes
