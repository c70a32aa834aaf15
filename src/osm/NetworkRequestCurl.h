#pragma once
// Tile request engine over libcurl. Each worker's client holds one curl easy handle, reused for
// all its requests so that connections to the tile server stay open; it is dropped after a
// failure. Requests identify themselves by the agent name only.

#include "NetworkRequest.h"

#include <cstddef>
#include <memory>

namespace quendra::osm {

// htcProxy, htcDirect, htcSystemProxy, htcHeaders, htcTimeout, htcTLS.
inline constexpr THttpRequestCapabilities CurlEngineCapabilities = 455;
inline constexpr const char* CurlAgentName = "ZEZAdu.WinInet.Agent";
inline constexpr long CurlTimeoutMs = 5000;
// No tile comes near this; a server sending more is refused rather than allowed to fill memory.
inline constexpr std::size_t CurlMaxBodyBytes = 8 * 1024 * 1024;

struct PoolLocks;

// Open connections and resolved names shared by the clients of all workers of a queue. Workers
// end whenever the queue runs dry; with a pool their successors find the connection to the tile
// server still open instead of paying for a new handshake. Put its address into the queue's
// RequestProps().Additional; it must outlive the queue (its destruction closes the connections).
class TCurlConnectionPool
{
public:
    TCurlConnectionPool();
    ~TCurlConnectionPool();
    TCurlConnectionPool(const TCurlConnectionPool&) = delete;
    TCurlConnectionPool& operator=(const TCurlConnectionPool&) = delete;

    void* Handle() const { return FHandle; } // CURLSH*, null when libcurl gave none

private:
    std::unique_ptr<PoolLocks> FLocks;
    void* FHandle = nullptr;
};

class TCurlClient : public TNetworkClient
{
public:
    // Checks the capabilities, then opens a handle configured from the properties: proxy mode,
    // time-outs, agent name, redirects. RequestProps.Additional is null or a
    // TCurlConnectionPool*. Raises on failure.
    explicit TCurlClient(const THttpRequestProps& RequestProps);
    ~TCurlClient() override;
    TCurlClient(const TCurlClient&) = delete;
    TCurlClient& operator=(const TCurlClient&) = delete;

    void* Handle() const { return FHandle; }

private:
    void* FHandle = nullptr; // CURL*
};

// The engine: a TBlockingNetworkRequestProc. Appends the body to ResponseStm whatever the HTTP
// status; raises std::runtime_error "<message> [<code>]" on failure.
void CurlRequest(const THttpRequestProps& RequestProps, QByteArray& ResponseStm,
                 std::unique_ptr<TNetworkClient>& Client);

// libcurl's message without trailing blanks, line breaks and full stops.
QString CurlErrorText(const char* Message);

} // namespace quendra::osm
