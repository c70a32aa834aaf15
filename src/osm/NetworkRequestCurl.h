#pragma once
// Tile request engine over libcurl. Each worker's client holds one curl easy handle and the multi
// handle it runs in, reused for all its requests so that connections to the tile server stay
// open; they are dropped after a failure. HTTP/2 is offered in the TLS handshake (ALPN); a
// connection that speaks it carries all the worker's requests at once as streams. The multi
// handle's wait is what a cancel wakes, so a running request ends at once when its queue shuts
// down. Requests identify themselves by the agent name only.

#include "osm/NetworkRequest.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace quendra::osm {

// htcProxy, htcDirect, htcSystemProxy, htcHeaders, htcTimeout, htcTLS.
inline constexpr THttpRequestCapabilities CurlEngineCapabilities = 455;
inline constexpr const char* CurlAgentName = "ZEZAdu.WinInet.Agent";
// Connecting, and the no-progress rule: a transfer that moves nothing for this long fails.
inline constexpr long CurlTimeoutMs = 5000;
// A whole request, however it trickles: a server sending a byte now and then must not hold a
// worker for ever. A tile of 100 KB still arrives over a 56 kbit/s line.
inline constexpr long CurlTransferLimitMs = 15000;
// The largest 256 x 256 PNG there is (16-bit RGBA stored uncompressed) is about 0.5 MB; a server
// sending more is refused rather than allowed to fill memory.
inline constexpr std::size_t CurlMaxBodyBytes = 1024 * 1024;

// Open connections kept between the workers of a queue. Workers end whenever the queue runs dry;
// a successor takes over a client handle a finished worker left behind, together with its open
// connection to the tile server, instead of paying for a new handshake. A handle serves one worker
// at a time: libcurl does not support one connection cache used by concurrent threads. Put its
// address into the queue's RequestProps().Additional; it must outlive the queue (its destruction
// closes the connections it keeps).
class TCurlConnectionPool
{
public:
    TCurlConnectionPool() = default;
    ~TCurlConnectionPool();
    TCurlConnectionPool(const TCurlConnectionPool&) = delete;
    TCurlConnectionPool& operator=(const TCurlConnectionPool&) = delete;

    // Idle handles kept at most; a queue runs a few workers.
    static constexpr std::size_t MaxIdle = 8;
    std::size_t IdleCount() const;

private:
    friend class TCurlClient;
    struct THandles
    {
        void* Easy = nullptr;  // CURL*
        void* Multi = nullptr; // CURLM*, holds the open connections
    };
    THandles Take();             // idle handles, or nulls
    void Give(THandles Handles); // kept for the next client, or closed when enough are kept
    static void Close(THandles Handles);

    mutable std::mutex FMutex;
    std::vector<THandles> FIdle;
};

class TCurlClient : public TNetworkClient
{
public:
    // Checks the capabilities, then configures a handle from the properties: proxy mode,
    // time-outs, agent name, redirects. RequestProps.Additional is null or a
    // TCurlConnectionPool*, from which an idle handle is taken over. Raises on failure.
    explicit TCurlClient(const THttpRequestProps& RequestProps);
    // Hands the handle back to the pool, unless a request of this client failed.
    ~TCurlClient() override;
    TCurlClient(const TCurlClient&) = delete;
    TCurlClient& operator=(const TCurlClient&) = delete;

    void* Handle() const { return FHandles.Easy; }
    void* Multi() const { return FHandles.Multi; }
    // Set by a failed request: its connection is not trusted to anyone else.
    void SetFailed() { FFailed = true; }
    // Set after each request: whether its connection spoke HTTP/2.
    void SetMultiplexing(bool Value) { FMultiplexing = Value; }

    bool Multiplexing() const override { return FMultiplexing; }
    // Every request of Source as a stream of its own on the one HTTP/2 connection, at most
    // MaxStreams at a time; libcurl keeps them on that connection and queues what the server's
    // stream limit does not admit yet. Before the client knows that its connection multiplexes,
    // the requests wait for the first connection's handshake; it tells Source what was chosen
    // there as the first request goes out. A server answering one at a time gets up to
    // Source.MaxConnections() connections.
    void RunMany(TRequestSource& Source, TRequestCancel& Cancel) override;
    static constexpr std::size_t MaxStreams = 100;

private:
    TCurlConnectionPool::THandles FHandles;
    TCurlConnectionPool* FPool = nullptr;
    bool FFailed = false;
    bool FMultiplexing = false;
};

// The engine: a TBlockingNetworkRequestProc. Appends the body to ResponseStm whatever the HTTP
// status and reports the status and caching headers in Response; raises std::runtime_error
// "<message> [<code>]" on failure, also when RequestProps.Cancel is cancelled.
void CurlRequest(const THttpRequestProps& RequestProps, QByteArray& ResponseStm,
                 THttpResponse& Response, std::unique_ptr<TNetworkClient>& Client);

// libcurl's message without trailing blanks, line breaks and full stops.
QString CurlErrorText(const char* Message);

} // namespace quendra::osm
