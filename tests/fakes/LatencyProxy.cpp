#include "fakes/LatencyProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>

namespace quendra::fakes {

namespace {

constexpr int kPollMs = 50;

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

// Walks the TLS records a client sends and notes the first encrypted one (application data,
// type 23): in TLS 1.3 its Finished, sent once the server's whole handshake is in.
struct TlsRecords
{
    bool encrypted = false;
    std::size_t left = 0; // of the current record's body
    std::string header;

    void Feed(const char* data, std::size_t size)
    {
        while (size > 0 && !encrypted) {
            if (left > 0) {
                const std::size_t skip = std::min(left, size);
                left -= skip;
                data += skip;
                size -= skip;
                continue;
            }
            header.push_back(*data++);
            --size;
            if (header.size() == 5) {
                encrypted = header[0] == 23;
                left = std::size_t(std::uint8_t(header[3])) << 8 | std::uint8_t(header[4]);
                header.clear();
            }
        }
    }
};

void NoDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

LatencyProxy::LatencyProxy(int targetPort, std::chrono::milliseconds delay, Delayed what)
    : targetPort_(targetPort), delay_(delay), what_(what)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("latency proxy: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LatencyProxy::~LatencyProxy()
{
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    const std::lock_guard lock(mutex_);
    for (std::thread& relay : relays_)
        relay.join();
}

std::vector<std::chrono::steady_clock::time_point> LatencyProxy::ConnectionTimes() const
{
    const std::lock_guard lock(mutex_);
    return accepted_;
}

void LatencyProxy::ResetCounts()
{
    const std::lock_guard lock(mutex_);
    connections_ = 0;
    accepted_.clear();
}

void LatencyProxy::AcceptLoop()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        const std::lock_guard lock(mutex_);
        ++connections_;
        accepted_.push_back(std::chrono::steady_clock::now());
        relays_.emplace_back([this, client] { Relay(client); });
    }
}

void LatencyProxy::Relay(int client)
{
    using Clock = std::chrono::steady_clock;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = Loopback(targetPort_);
    if (server >= 0 &&
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        NoDelay(client);
        NoDelay(server);
        // The server's bytes on their way, each piece with the time it arrives and whether it
        // is held.
        struct Piece
        {
            Clock::time_point due;
            std::string bytes;
            bool held;
        };
        std::deque<Piece> line;
        bool serverClosed = false, answered = false;
        TlsRecords fromClient;
        char buffer[64 * 1024];
        while (!stopping_) {
            const auto now = Clock::now();
            bool sent = true;
            while (sent && !line.empty() && line.front().due <= now &&
                   (!line.front().held || released_)) {
                sent = SendAll(client, line.front().bytes.data(), line.front().bytes.size());
                line.pop_front();
            }
            if (!sent || (serverClosed && line.empty()))
                break;
            int wait = kPollMs;
            if (!line.empty() && (!line.front().held || released_))
                wait = int(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(line.front().due - now)
                            .count() +
                        1,
                    0, kPollMs));
            pollfd ends[2] = {{client, POLLIN, 0}, {server, short(serverClosed ? 0 : POLLIN), 0}};
            if (::poll(ends, 2, wait) <= 0)
                continue;
            if (ends[0].revents) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got > 0)
                    fromClient.Feed(buffer, std::size_t(got));
                if (got <= 0 || !SendAll(server, buffer, std::size_t(got)))
                    break;
            }
            if (ends[1].revents) {
                const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
                if (got <= 0)
                    serverClosed = true;
                else {
                    // Later pieces never overtake a waiting one: the line keeps their order.
                    const bool delayed = what_ == Delayed::EveryByte || !answered;
                    answered = true;
                    line.push_back(Piece{Clock::now() + (delayed ? delay_ : Clock::duration(0)),
                                         std::string(buffer, std::size_t(got)),
                                         holding_ && fromClient.encrypted});
                }
            }
        }
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}

} // namespace quendra::fakes
