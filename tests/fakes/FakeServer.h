#pragma once
// An HTTP or HTTPS server on 127.0.0.1 at a free port, run on its own thread for one test.

#include <httplib.h>

#include <QString>

#include <memory>
#include <thread>

namespace quendra::fakes {

struct TlsFiles
{
    QString CertFile; // server certificate (PEM)
    QString KeyFile;  // its private key (PEM)
};

class FakeServer
{
public:
    // Without tls the server speaks plain HTTP.
    explicit FakeServer(const TlsFiles* tls = nullptr);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Register the handlers here before Start().
    httplib::Server& Routes() { return *server_; }
    // Binds and waits until the server accepts connections.
    void Start();
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QString BaseUrl() const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

} // namespace quendra::fakes
