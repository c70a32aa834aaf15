#pragma once
// An HTTP/2 tile server on 127.0.0.1 over TLS (HTTP/2 chosen by ALPN) that ends every connection
// after a number of requests the way real servers do at their request limit or a graceful
// restart: it answers that many streams, sends GOAWAY naming the last one it took, never
// processes the streams that came after it, and closes the connection once its answers are out.
// Built on libnghttp2's own server session and OpenSSL; answers FakeTileServer::TilePng tiles
// at /{z}/{x}/{y}.png.

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quendra::fakes {

class GoawayTileServer
{
public:
    // Raises std::runtime_error when it cannot listen. With 0 it takes no request at all.
    explicit GoawayTileServer(int RequestsPerConnection = 4);
    ~GoawayTileServer();
    GoawayTileServer(const GoawayTileServer&) = delete;
    GoawayTileServer& operator=(const GoawayTileServer&) = delete;

    std::string BaseUrl() const; // https://127.0.0.1:<port>
    QString CaFile() const { return FCaFile; } // the authority to trust (PEM)
    int TilesSent() const { return FTilesSent; }
    int Connections() const { return FConnections; }

private:
    struct TConnection;
    void AcceptLoop();
    void Serve(int Fd);

    const int FRequestsPerConnection;
    QTemporaryDir FKeys;
    QString FCaFile;
    void* FContext = nullptr; // SSL_CTX*
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FTilesSent{0};
    std::atomic<int> FConnections{0};
    std::mutex FMutex;
    std::set<int> FOpen; // connection sockets, shut down at the end
    std::vector<std::thread> FServing;
    std::thread FAcceptor;
};

} // namespace quendra::fakes
