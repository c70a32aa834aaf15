#pragma once
// A tile server on 127.0.0.1 for tests and benchmarks. Paths:
//   /{z}/{x}/{y}.png          a real 256x256 palette PNG (as the public servers send)
//   /rgb/{z}/{x}/{y}.png      a real 256x256 RGB PNG
//   /missing/...              404 with an HTML body
//   /slow/...                 answers only after SlowMs
//   /drop/...                 announces a body, sends half of it and drops the connection
//   /big                      a body of BigBytes with its length announced
//   /bigchunked               the same without a length (chunked)
//   /redirect/{z}/{x}/{y}.png 302 to /{z}/{x}/{y}.png
//   http://<any host>/{z}/{x}/{y}.png   a tile, when the server is used as an HTTP proxy
// Every answer is delayed by the latency set. Counts requests and client connections.

#include <QByteArray>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace quendra::fakes {

class FakeTileServer
{
public:
    FakeTileServer();
    ~FakeTileServer();
    FakeTileServer(const FakeTileServer&) = delete;
    FakeTileServer& operator=(const FakeTileServer&) = delete;

    int Port() const { return FPort; }
    std::string BaseUrl() const; // http://127.0.0.1:<port>

    void SetLatencyMs(int ms) { FLatencyMs = ms; }
    // Read by the server's threads while a test may set them.
    std::atomic<int> SlowMs{8000};
    std::atomic<std::size_t> BigBytes{9 * 1024 * 1024};

    // The exact bytes served for a tile.
    static QByteArray TilePng(unsigned z, unsigned x, unsigned y, bool palette = true);

    int RequestCount() const { return FRequests; }
    // Distinct client connections seen (by client port).
    std::size_t ConnectionCount() const;
    std::vector<std::string> Paths() const;
    // Header of the last request, empty if it had none.
    std::string LastHeader(const std::string& name) const;
    bool LastHadHeader(const std::string& name) const;
    void ResetCounts();

private:
    void Record(const httplib::Request& request);
    bool Wait(int ms) const; // false when the server is stopping

    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    std::atomic<int> FLatencyMs{0};
    std::atomic<int> FRequests{0};
    std::atomic<bool> FStopping{false};
    mutable std::mutex FMutex;
    std::set<int> FClientPorts;
    std::vector<std::string> FPaths;
    std::map<std::string, std::string> FLastHeaders; // lower-case names
};

} // namespace quendra::fakes
