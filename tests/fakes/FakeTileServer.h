#pragma once
// A tile server on 127.0.0.1 for tests and benchmarks. Paths:
//   /{z}/{x}/{y}.png          a real 256x256 palette PNG (as the public servers send)
//   /rgb/{z}/{x}/{y}.png      a real 256x256 RGB PNG
//   /osm/{z}/{x}/{y}.png      a 256x256 palette PNG that looks and packs like a map tile
//   /missing/...              404 with an HTML body
//   /slow/...                 answers only after SlowMs
//   /drop/...                 announces a body, sends half of it and drops the connection
//   /big                      a body of BigBytes with its length announced
//   /bigchunked               the same without a length (chunked)
//   /redirect/{z}/{x}/{y}.png 302 to /{z}/{x}/{y}.png
//   /drip/...                 announces a tile and sends it one byte every DripMs
//   /stall/...                announces a tile, sends half of it and then nothing until stopped
//   /errorpng/{z}/{x}/{y}.png 503 with a real tile as its body (an "error tile")
//   /wrongsize/...            200 with a valid 512x100 PNG
//   /bomb/...                 200 with a 4096x4096 1-bit palette PNG of about 2 KB
//   /cache/{z}/{x}/{y}.png    a tile with the caching headers set below; 304 when the request's
//                             If-None-Match or If-Modified-Since matches
//   http://<any host>/{z}/{x}/{y}.png   a tile, when the server is used as an HTTP proxy
// ResetUrl() is a second port that resets every connection (TCP RST) once a request arrived.
// Every answer is delayed by the latency set. Counts requests and client connections.

#include <QByteArray>

#include <atomic>
#include <chrono>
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
    std::atomic<int> DripMs{1000};
    // Caching headers of /cache/: an ETag "<z>-<x>-<y>-v<CacheVersion>", a fixed Last-Modified,
    // and Cache-Control max-age unless CacheMaxAge is negative.
    std::atomic<bool> SendETag{true};
    std::atomic<bool> SendLastModified{true};
    std::atomic<long long> CacheMaxAge{-1};
    std::atomic<int> CacheVersion{1};
    static constexpr const char* LastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
    int NotModifiedCount() const { return FNotModified; }

    // A base URL whose connections are reset as soon as a request arrives.
    std::string ResetUrl() const;     // http://127.0.0.1:<reset port>
    static QByteArray WrongSizePng(); // valid, 512 x 100
    static QByteArray BombPng();      // valid, 4096 x 4096 pixels of 1 bit

    // The exact bytes served for a tile.
    static QByteArray TilePng(unsigned z, unsigned x, unsigned y, bool palette = true);
    // The bytes served under /osm/: 64 colours, roads, areas and label-like specks, 5-8 KB as
    // rendered map tiles are; one of 64 variants chosen by the tile, so memory stays small
    // however many tiles a benchmark asks for.
    static QByteArray OsmLikePng(unsigned z, unsigned x, unsigned y);

    int RequestCount() const { return FRequests; }
    // Distinct client connections seen (by client port).
    std::size_t ConnectionCount() const;
    std::vector<std::string> Paths() const;
    // When each of Paths() arrived (the answer leaves its latency later).
    std::vector<std::chrono::steady_clock::time_point> ArrivalTimes() const;
    // Header of the last request, empty if it had none.
    std::string LastHeader(const std::string& name) const;
    bool LastHadHeader(const std::string& name) const;
    void ResetCounts();
    // Waits until no client connection to the server is left open, waiting in the accept queue
    // or waiting for the server to close it: what a killed client sent has then been counted.
    // False when that did not happen within the time given.
    bool WaitUntilNoClientIsConnected(std::chrono::milliseconds Timeout) const;

private:
    void Record(const httplib::Request& request);
    bool Wait(int ms) const; // false when the server is stopping

    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    std::atomic<int> FLatencyMs{0};
    std::atomic<int> FRequests{0};
    std::atomic<int> FNotModified{0};
    int FResetListener = -1;
    int FResetPort = 0;
    std::thread FResetThread;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FMutex;
    std::set<int> FClientPorts;
    std::vector<std::string> FPaths;
    std::vector<std::chrono::steady_clock::time_point> FArrivals;
    std::map<std::string, std::string> FLastHeaders; // lower-case names
};

} // namespace quendra::fakes
