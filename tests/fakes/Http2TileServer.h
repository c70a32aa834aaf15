#pragma once
// An HTTP/2 tile server on 127.0.0.1: Debian's nghttpd (package nghttp2-server) serving the files
// put into a folder of its own over TLS with a throwaway authority (HTTP/2 chosen by ALPN, as the
// public tile servers do), behind a LatencyProxy that delays every answer. Counts client
// connections at the proxy.

#include "fakes/LatencyProxy.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>

namespace quendra::fakes {

class Http2TileServer
{
public:
    // Whether nghttpd is installed.
    static bool Available();
    // Starts nghttpd and the proxy; raises std::runtime_error when nghttpd does not come up.
    // With logFrames nghttpd notes every frame, for RequestsReceived.
    explicit Http2TileServer(std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                             bool logFrames = false);
    ~Http2TileServer();
    Http2TileServer(const Http2TileServer&) = delete;
    Http2TileServer& operator=(const Http2TileServer&) = delete;

    // Serves bytes under a path such as "/6/1/2.png".
    void Put(const std::string& path, const QByteArray& bytes) const;
    std::string BaseUrl() const; // https://127.0.0.1:<proxy port>
    // The authority to trust (PEM).
    QString CaFile() const { return FCaFile; }
    // Requests (HEADERS frames from clients) nghttpd has read so far; needs logFrames.
    int RequestsReceived() const;
    const LatencyProxy& Proxy() const { return *FProxy; }
    LatencyProxy& Proxy() { return *FProxy; }

private:
    QTemporaryDir FRoot;
    QTemporaryDir FKeys;
    QString FCaFile;
    QString FFrameLog;
    QProcess FServer;
    std::unique_ptr<LatencyProxy> FProxy;
};

} // namespace quendra::fakes
