#pragma once
// A TCP proxy on 127.0.0.1 that plays a slow link: it accepts at once, but holds the server's
// first bytes on each connection back for a while, as a long round trip does with a TLS
// handshake's answer.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace quendra::fakes {

class SlowLinkProxy
{
public:
    // Forwards every connection to targetPort on 127.0.0.1; the first bytes the target sends on
    // a connection reach the client firstAnswerDelay later. Listens once constructed.
    SlowLinkProxy(int targetPort, std::chrono::milliseconds firstAnswerDelay);
    ~SlowLinkProxy();
    SlowLinkProxy(const SlowLinkProxy&) = delete;
    SlowLinkProxy& operator=(const SlowLinkProxy&) = delete;

    int Port() const { return port_; }

private:
    void AcceptLoop();
    void Relay(int client);

    int targetPort_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

} // namespace quendra::fakes
