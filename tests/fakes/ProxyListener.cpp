#include "fakes/ProxyListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quendra::fakes {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

ProxyListener::ProxyListener(int targetPort, Relay relay, const char* name)
    : targetPort_(targetPort), relay_(std::move(relay))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error(std::string(name) + ": cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ProxyListener::~ProxyListener()
{
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    const std::lock_guard lock(mutex_);
    for (std::thread& relay : relays_)
        relay.join();
}

std::vector<std::chrono::steady_clock::time_point> ProxyListener::ConnectionTimes() const
{
    const std::lock_guard lock(mutex_);
    return accepted_;
}

void ProxyListener::ResetCounts()
{
    const std::lock_guard lock(mutex_);
    connections_ = 0;
    accepted_.clear();
}

void ProxyListener::AcceptLoop()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kProxyPollMs) <= 0)
            continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        const std::lock_guard lock(mutex_);
        ++connections_;
        accepted_.push_back(std::chrono::steady_clock::now());
        relays_.emplace_back([this, client] { Serve(client); });
    }
}

void ProxyListener::Serve(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = Loopback(targetPort_);
    if (server >= 0 &&
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        relay_(client, server, stopping_);
    if (server >= 0)
        ::close(server);
    ::close(client);
}

} // namespace quendra::fakes
