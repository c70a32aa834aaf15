#pragma once
// What every TCP proxy of the tests shares: it listens on 127.0.0.1, connects each client it
// accepts to the target port and runs a relay between the two on a thread of its own, counts and
// dates the connections, and at the end stops and joins every relay before its owner goes.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quendra::fakes {

// How often a relay looks whether the proxy is stopping.
inline constexpr int kProxyPollMs = 50;

// The address of port on 127.0.0.1 (0: any free port when bound).
sockaddr_in Loopback(int port);

// Sends all Size bytes; false when the peer is gone.
bool SendAll(int fd, const char* data, std::size_t size);

class ProxyListener
{
public:
    // Passes bytes between client and server until either side ends or Stopping turns true; the
    // listener closes both sockets afterwards.
    using Relay = std::function<void(int client, int server, const std::atomic<bool>& stopping)>;

    // Listens once constructed; name goes into the error when it cannot.
    ProxyListener(int targetPort, Relay relay, const char* name);
    ~ProxyListener();
    ProxyListener(const ProxyListener&) = delete;
    ProxyListener& operator=(const ProxyListener&) = delete;

    int Port() const { return port_; }
    int Connections() const { return connections_; }
    // When each connection was accepted.
    std::vector<std::chrono::steady_clock::time_point> ConnectionTimes() const;
    void ResetCounts();

private:
    void AcceptLoop();
    void Serve(int client);

    int targetPort_;
    Relay relay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> accepted_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

} // namespace quendra::fakes
