#include "fakes/LatencyProxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

namespace quendra::fakes {

namespace {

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
    : delay_(delay), what_(what),
      listener_(
          targetPort,
          [this](int client, int server, const std::atomic<bool>& stopping) {
              Relay(client, server, stopping);
          },
          "latency proxy")
{
}

LatencyProxy::~LatencyProxy() = default;

void LatencyProxy::Relay(int client, int server, const std::atomic<bool>& stopping)
{
    using Clock = std::chrono::steady_clock;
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
    while (!stopping) {
        const auto now = Clock::now();
        bool sent = true;
        while (sent && !line.empty() && line.front().due <= now &&
               (!line.front().held || released_)) {
            sent = SendAll(client, line.front().bytes.data(), line.front().bytes.size());
            line.pop_front();
        }
        if (!sent || (serverClosed && line.empty()))
            break;
        int wait = kProxyPollMs;
        if (!line.empty() && (!line.front().held || released_))
            wait = int(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(line.front().due - now)
                        .count() +
                    1,
                0, kProxyPollMs));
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

} // namespace quendra::fakes
