#include "fakes/SlowLinkProxy.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

namespace quendra::fakes {

SlowLinkProxy::SlowLinkProxy(int targetPort, std::chrono::milliseconds firstAnswerDelay)
    : SlowLinkProxy(targetPort, TLinkShape{firstAnswerDelay})
{
}

SlowLinkProxy::SlowLinkProxy(int targetPort, const TLinkShape& shape)
    : shape_(shape),
      listener_(
          targetPort,
          [this](int client, int server, const std::atomic<bool>& stopping) {
              Relay(client, server, stopping);
          },
          "slow link proxy")
{
}

SlowLinkProxy::~SlowLinkProxy() = default;

void SlowLinkProxy::SetShape(const TLinkShape& shape)
{
    const std::lock_guard lock(mutex_);
    shape_ = shape;
}

void SlowLinkProxy::Relay(int client, int server, const std::atomic<bool>& stopping)
{
    TLinkShape shape;
    {
        const std::lock_guard lock(mutex_);
        shape = shape_;
    }
    bool answered = false;
    long passed = 0; // answer bytes passed on to the client
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16 * 1024];
    while (!stopping) {
        if (::poll(ends, 2, kProxyPollMs) <= 0)
            continue;
        if (ends[0].revents) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0 || !SendAll(server, buffer, std::size_t(got)))
                break;
        }
        if (ends[1].revents) {
            // While dripping, take one byte at a time so the rest waits in the socket.
            const bool dripping = shape.DripBytesPerSecond > 0 &&
                                  (shape.DripBytes < 0 || passed < shape.DripBytes);
            const ssize_t got = ::recv(server, buffer, dripping ? 1 : sizeof buffer, 0);
            if (got <= 0)
                break;
            if (!answered)
                std::this_thread::sleep_for(shape.FirstAnswerDelay);
            answered = true;
            ssize_t pass = got;
            if (shape.StallAfterBytes >= 0)
                pass = std::min<ssize_t>(pass, std::max<long>(0, shape.StallAfterBytes - passed));
            if (dripping)
                std::this_thread::sleep_for(std::chrono::milliseconds(1000) /
                                            shape.DripBytesPerSecond);
            if (pass > 0 && !SendAll(client, buffer, std::size_t(pass)))
                break;
            passed += pass;
            if (pass < got) {
                // Stalled for good: hold the connection open, pass nothing more.
                while (!stopping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kProxyPollMs));
                break;
            }
        }
    }
}

} // namespace quendra::fakes
