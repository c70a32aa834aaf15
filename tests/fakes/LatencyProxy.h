#pragma once
// A TCP proxy on 127.0.0.1 that plays a long line: every byte the server sends reaches the client
// a fixed time later, however many requests share the connection. One request per connection at
// a time then costs that time each, many streams of one HTTP/2 connection cost it once. Or only
// the first answer on each connection waits, as a long round trip does with a TLS handshake's
// answer. Counts the client connections.

#include "fakes/ProxyListener.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace quendra::fakes {

class LatencyProxy
{
public:
    enum class Delayed { EveryByte, FirstAnswer };
    // Forwards every connection to targetPort on 127.0.0.1. Listens once constructed.
    LatencyProxy(int targetPort, std::chrono::milliseconds delay,
                 Delayed what = Delayed::EveryByte);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    int Port() const { return listener_.Port(); }
    int ConnectionCount() const { return listener_.Connections(); }
    // When each connection was accepted.
    std::vector<std::chrono::steady_clock::time_point> ConnectionTimes() const
    {
        return listener_.ConnectionTimes();
    }
    void ResetCounts() { listener_.ResetCounts(); }
    // From now on, whatever the server sends on a connection whose client has finished its TLS
    // handshake (has sent an encrypted record) waits until ReleaseAnswers: a test sees what a
    // client sends before it can have had a single answer.
    void HoldAnswers() { holding_ = true; }
    void ReleaseAnswers() { released_ = true; }

private:
    void Relay(int client, int server, const std::atomic<bool>& stopping);

    std::chrono::milliseconds delay_;
    Delayed what_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> released_{false};
    ProxyListener listener_; // last: its relays end before the rest goes
};

} // namespace quendra::fakes
