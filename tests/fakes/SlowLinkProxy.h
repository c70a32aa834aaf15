#pragma once
// A TCP proxy on 127.0.0.1 that plays a bad link in front of a fake server: it accepts at once,
// and then holds the server's first bytes back for a while (a long round trip, as with a TLS
// handshake's answer), lets the answer drip a few bytes a second, or stops passing it on for good
// (a server that took the request and stalls).

#include "fakes/ProxyListener.h"

#include <chrono>
#include <mutex>

namespace quendra::fakes {

// How the link treats what the server sends back on each connection.
struct TLinkShape
{
    // The first bytes reach the client this much later.
    std::chrono::milliseconds FirstAnswerDelay{0};
    // The first DripBytes of the answer go at this many bytes a second (0: at full speed); -1
    // drips the whole answer.
    int DripBytesPerSecond = 0;
    long DripBytes = -1;
    // After this many bytes of the answer nothing more is passed on (0: not a single one); the
    // connection stays open. -1: everything is passed on.
    long StallAfterBytes = -1;
};

class SlowLinkProxy
{
public:
    // Forwards every connection to targetPort on 127.0.0.1; the first bytes the target sends on
    // a connection reach the client firstAnswerDelay later. Listens once constructed.
    SlowLinkProxy(int targetPort, std::chrono::milliseconds firstAnswerDelay);
    SlowLinkProxy(int targetPort, const TLinkShape& shape);
    ~SlowLinkProxy();
    SlowLinkProxy(const SlowLinkProxy&) = delete;
    SlowLinkProxy& operator=(const SlowLinkProxy&) = delete;

    int Port() const { return listener_.Port(); }
    // For the connections made from now on.
    void SetShape(const TLinkShape& shape);
    // Connections accepted so far.
    int Connections() const { return listener_.Connections(); }

private:
    void Relay(int client, int server, const std::atomic<bool>& stopping);

    std::mutex mutex_;
    TLinkShape shape_;
    ProxyListener listener_; // last: its relays end before the rest goes
};

} // namespace quendra::fakes
