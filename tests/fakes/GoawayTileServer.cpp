/*
 * Runs a small TLS server that answers HTTP/2 tile requests and ends each connection with a GOAWAY
 * after a set number of them. The constructor prepares the TLS context and the listening socket,
 * then starts AcceptLoop on its own thread, which gives each accepted socket a thread running
 * Serve. Serve drives a libnghttp2 session over blocking OpenSSL calls, and the session calls back
 * into a TConnection that holds the state of its streams. The threads share the open sockets under
 * FMutex and the atomic counters and stop flag; the destructor wakes and joins them before it
 * frees the context.
 */
#include "fakes/GoawayTileServer.h"

#include "fakes/FakeTileServer.h"
#include "fakes/ProxyListener.h"
#include "fakes/TestCertificates.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace quendra::fakes {

namespace {

int SelectH2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
             unsigned int inlen, void*)
{
    // Only HTTP/2 is spoken here; a client that does not offer it gets no protocol.
    for (unsigned int i = 0; i < inlen;) {
        // The client's list is a run of names, each led by its length byte. For 8 "http/1.1" 2
        // "h2" (12 bytes), i goes from 0 to 9, where length is 2 and 9 + 1 + 2 <= 12 holds. That
        // bound check comes before the name is read, so a cut-off last entry is not read past its
        // end.
        const unsigned int length = in[i];
        if (i + 1 + length <= inlen && length == 2 && in[i + 1] == 'h' && in[i + 2] == '2') {
            *out = in + i + 1;
            *outlen = 2;
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + length;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

// Name and value must outlive the submission of the headers.
nghttp2_nv Header(const char* name, const char* value)
{
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value)), std::strlen(name),
                      std::strlen(value), NGHTTP2_NV_FLAG_NONE};
}

} // namespace

// The state of one connection, passed to libnghttp2 as the user pointer of its callbacks. It lives
// on the stack of Serve and is touched by that thread alone, so Streams and Taken need no lock.
struct GoawayTileServer::TConnection
{
    GoawayTileServer* Server = nullptr;
    SSL* Ssl = nullptr;
    nghttp2_session* Session = nullptr;
    struct TStream
    {
        std::string Path;
        QByteArray Body;
        // Bytes of Body already handed to libnghttp2; Read continues from here.
        qsizetype Sent = 0;
        std::string Status;
        std::string Length;
    };
    std::map<int32_t, TStream> Streams;
    int Taken = 0;

    static ssize_t Send(nghttp2_session*, const uint8_t* data, size_t length, int, void* user)
    {
        auto* c = static_cast<TConnection*>(user);
        // The socket blocks, so the call waits until the data is written. An error makes
        // nghttp2_session_send fail, which ends the loop in Serve.
        const int written = SSL_write(c->Ssl, data, int(length));
        return written > 0 ? written : NGHTTP2_ERR_CALLBACK_FAILURE;
    }

    static int BeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user)
    {
        auto* c = static_cast<TConnection*>(user);
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
            c->Streams[frame->hd.stream_id];
        return 0;
    }

    static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                        size_t namelen, const uint8_t* value, size_t valuelen, uint8_t, void* user)
    {
        auto* c = static_cast<TConnection*>(user);
        if (frame->hd.type == NGHTTP2_HEADERS &&
            std::string(reinterpret_cast<const char*>(name), namelen) == ":path")
            c->Streams[frame->hd.stream_id].Path =
                std::string(reinterpret_cast<const char*>(value), valuelen);
        return 0;
    }

    static ssize_t Read(nghttp2_session*, int32_t stream_id, uint8_t* buf, size_t length,
                        uint32_t* flags, nghttp2_data_source*, void* user)
    {
        auto* c = static_cast<TConnection*>(user);
        TStream& stream = c->Streams[stream_id];
        // A body larger than one frame takes several calls: with 40000 bytes and a length of
        // 16384, the counts are 16384, 16384 and 7232, and the third sets EOF. An empty body gives
        // 0 and EOF at once.
        const auto count = std::min<qsizetype>(qsizetype(length), stream.Body.size() - stream.Sent);
        std::memcpy(buf, stream.Body.constData() + stream.Sent, std::size_t(count));
        stream.Sent += count;
        if (stream.Sent == stream.Body.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return count;
    }

    static int FrameReceived(nghttp2_session* session, const nghttp2_frame* frame, void* user)
    {
        auto* c = static_cast<TConnection*>(user);
        // Answers a request once its whole header block is in, so Path is complete. One without
        // END_STREAM, meaning a body follows, gets no answer and does not count towards Taken.
        if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST ||
            !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            return 0;
        const int32_t id = frame->hd.stream_id;
        TStream& stream = c->Streams[id];
        // The path must match as a whole: "/6/1/2.png" gives 6, 1 and 2, while "/6/1/2.png?x=1"
        // gets a 404 with an empty body.
        static const QRegularExpression tile(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$"));
        const QRegularExpressionMatch m = tile.match(QString::fromStdString(stream.Path));
        stream.Status = m.hasMatch() ? "200" : "404";
        if (m.hasMatch())
            stream.Body = FakeTileServer::TilePng(m.captured(1).toUInt(), m.captured(2).toUInt(),
                                                  m.captured(3).toUInt());
        stream.Length = std::to_string(stream.Body.size());
        const nghttp2_nv headers[] = {Header(":status", stream.Status.c_str()),
                                      Header("content-type", "image/png"),
                                      Header("content-length", stream.Length.c_str())};
        // Only queues the answer. The body is pulled through Read when Serve next calls
        // nghttp2_session_send, so it has to stay in Streams until StreamClosed.
        nghttp2_data_provider body{};
        body.read_callback = &Read;
        nghttp2_submit_response(session, id, headers, 3, &body);
        if (m.hasMatch())
            ++c->Server->FTilesSent;
        // libnghttp2 drops the streams after the one named in the GOAWAY from then on.
        if (++c->Taken == c->Server->FRequestsPerConnection)
            nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR, nullptr, 0);
        return 0;
    }

    static int StreamClosed(nghttp2_session*, int32_t stream_id, uint32_t, void* user)
    {
        static_cast<TConnection*>(user)->Streams.erase(stream_id);
        return 0;
    }
};

GoawayTileServer::GoawayTileServer(int RequestsPerConnection)
    : FRequestsPerConnection(RequestsPerConnection)
{
    const TestPki pki = MakeTestPki(FKeys.path(), QStringLiteral("goaway"));
    FCaFile = pki.CaFile;
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context ||
        SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(pki.Server.CertFile).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(pki.Server.KeyFile).constData(),
                                    SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run when a constructor throws, so each failure path releases
        // what it has acquired. SSL_CTX_free accepts null.
        SSL_CTX_free(context);
        throw std::runtime_error("GoawayTileServer: no TLS context");
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_alpn_select_cb(context, &SelectH2, nullptr);
    FContext = context;

    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListener, 64) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (FListener >= 0)
            ::close(FListener);
        SSL_CTX_free(context);
        throw std::runtime_error("GoawayTileServer: cannot listen");
    }
    // Binding to port 0 lets the kernel choose; getsockname has written its choice into address.
    FPort = ntohs(address.sin_port);
    // Started last, because the thread uses FListener and FContext right away.
    FAcceptor = std::thread([this] { AcceptLoop(); });
}

GoawayTileServer::~GoawayTileServer()
{
    // Set before the listener is shut down, so that AcceptLoop takes the failing accept4 as the
    // end and does not retry.
    FStopping = true;
    ::shutdown(FListener, SHUT_RDWR);
    // With the acceptor gone, nothing adds to FServing or FOpen any more, so the loops below see
    // every connection.
    FAcceptor.join();
    {
        // Shutting the sockets down wakes threads blocked in a read. The lock must be released
        // before the joins, since Serve takes it to remove its socket.
        std::lock_guard lock(FMutex);
        for (const int fd : FOpen)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : FServing)
        thread.join();
    ::close(FListener);
    SSL_CTX_free(static_cast<SSL_CTX*>(FContext));
}

std::string GoawayTileServer::BaseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(FPort);
}

void GoawayTileServer::AcceptLoop()
{
    while (!FStopping) {
        const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (FStopping)
                return;
            continue;
        }
        std::lock_guard lock(FMutex);
        // Looks again, as stopping may have begun after accept4 returned; no new thread is started
        // then.
        if (FStopping) {
            ::close(fd);
            return;
        }
        // Entered before its thread starts, so that Serve always finds the socket there to erase.
        FOpen.insert(fd);
        ++FConnections;
        FServing.emplace_back([this, fd] { Serve(fd); });
    }
}

void GoawayTileServer::Serve(int Fd)
{
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(FContext));
    SSL_set_fd(ssl, Fd);
    TConnection connection;
    connection.Server = this;
    connection.Ssl = ssl;
    char buffer[16384];
    if (SSL_accept(ssl) == 1) {
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_send_callback(callbacks, &TConnection::Send);
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks,
                                                                &TConnection::BeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &TConnection::OnHeader);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks,
                                                             &TConnection::FrameReceived);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks,
                                                               &TConnection::StreamClosed);
        nghttp2_session_server_new(&connection.Session, callbacks, &connection);
        // The session keeps its own copy of the callbacks.
        nghttp2_session_callbacks_del(callbacks);
        const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
        // Queued first, because a server's first HTTP/2 frame has to be SETTINGS.
        nghttp2_submit_settings(connection.Session, NGHTTP2_FLAG_NONE, settings, 1);
        if (FRequestsPerConnection == 0) // takes nothing at all
            nghttp2_submit_goaway(connection.Session, NGHTTP2_FLAG_NONE, 0, NGHTTP2_NO_ERROR,
                                  nullptr, 0);
        while (!FStopping) {
            // Sending comes before the blocking read: it flushes SETTINGS in the first round and
            // later the answers queued by the previous nghttp2_session_mem_recv. Otherwise the
            // client and this thread could wait for each other.
            if (nghttp2_session_send(connection.Session) != 0)
                break;
            if (!nghttp2_session_want_read(connection.Session) &&
                !nghttp2_session_want_write(connection.Session))
                break; // GOAWAY sent and every stream it took answered
            const int read = SSL_read(ssl, buffer, sizeof buffer);
            if (read <= 0)
                break;
            if (nghttp2_session_mem_recv(connection.Session, reinterpret_cast<uint8_t*>(buffer),
                                         std::size_t(read)) < 0)
                break;
        }
        nghttp2_session_del(connection.Session);
        SSL_shutdown(ssl);
        // A lingering close, as servers do: what the client still sends is read and dropped
        // until it closes, so that no reset throws away answers it has not read yet.
        ::shutdown(Fd, SHUT_WR);
        // Limits each recv to two seconds, so a client that stays silent without closing does not
        // hold the thread.
        timeval wait{2, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        while (!FStopping && ::recv(Fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    SSL_free(ssl);
    // Erasing and closing happen under one lock. Otherwise the destructor could shut down a
    // descriptor number that is already closed and perhaps in use again. SSL_free leaves the
    // socket open, as SSL_set_fd does not pass on its ownership.
    std::lock_guard lock(FMutex);
    FOpen.erase(Fd);
    ::close(Fd);
}

} // namespace quendra::fakes
