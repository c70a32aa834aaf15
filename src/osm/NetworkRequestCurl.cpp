#include "osm/NetworkRequestCurl.h"

#include "common/CurlLibrary.h"

#include <curl/curl.h>

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quendra::osm {

namespace {

[[noreturn]] void Fail(const char* message, int code)
{
    throw std::runtime_error(CurlErrorText(message).toStdString() + " [" + std::to_string(code) +
                             "]");
}

void Set(CURL* handle, CURLoption option, auto value)
{
    const CURLcode rc = curl_easy_setopt(handle, option, value);
    if (rc != CURLE_OK)
        Fail(curl_easy_strerror(rc), rc);
}

struct BodySink
{
    QByteArray* out;
    bool tooLarge = false;
};

// Status and caching headers of the answer; a redirect's own headers are forgotten when the
// next answer starts.
size_t ReadHeader(char* data, size_t size, size_t count, void* user)
{
    auto* freshness = static_cast<TTileFreshness*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        *freshness = TTileFreshness();
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return bytes;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "etag")
        freshness->ETag = value;
    else if (name == "last-modified")
        freshness->LastModified = value;
    else if (name == "cache-control")
        freshness->MaxAge = ParseMaxAge(value);
    return bytes;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    if (std::size_t(sink->out->size()) + bytes > CurlMaxBodyBytes) {
        sink->tooLarge = true;
        return 0; // makes libcurl abort the transfer
    }
    sink->out->append(data, qsizetype(bytes));
    return bytes;
}

struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void GlobalInit()
{
    // libcurl is loaded with the first client; without it every download says so.
    if (TLoadedLibrary& curl = CurlLibrary(); !curl.Load())
        throw std::runtime_error(curl.Error().toStdString());
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What every request of a client shares: agent, time-outs, HTTP version, redirects, proxy.
void Configure(CURL* handle, const THttpRequestProps& RequestProps)
{
    Set(handle, CURLOPT_NOSIGNAL, 1L); // several workers at once
    Set(handle, CURLOPT_USERAGENT, CurlAgentName);
    Set(handle, CURLOPT_CONNECTTIMEOUT_MS, CurlTimeoutMs);
    // Receiving and sending: a transfer that makes no progress for the time-out fails.
    Set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Set(handle, CURLOPT_LOW_SPEED_TIME, (CurlTimeoutMs + 999) / 1000);
    Set(handle, CURLOPT_TIMEOUT_MS, CurlTransferLimitMs);
    // HTTP/2 where the server offers it in the TLS handshake (ALPN): many tiles at once over
    // one connection. Plain HTTP stays HTTP/1.1 (this libcurl cannot reuse a connection it
    // opened with HTTP/2 prior knowledge).
    Set(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // An authority of the settings is trusted alone: libcurl's built-in folder of the system's
    // authorities is switched off with it, or any of them could vouch for a tile server.
    if (!RequestProps.CaFile.isEmpty()) {
        Set(handle, CURLOPT_CAINFO, QFile::encodeName(RequestProps.CaFile).constData());
        Set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    Set(handle, CURLOPT_FOLLOWLOCATION, 1L);
    Set(handle, CURLOPT_MAXREDIRS, 10L);
    // Tile templates come from the settings: nothing but web requests, also after a
    // redirect.
    Set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(CurlMaxBodyBytes));
    Set(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
    Set(handle, CURLOPT_HEADERFUNCTION, &ReadHeader);
    // Proxy: empty means direct whatever the environment says; the system setting is the
    // usual proxy variables, which libcurl reads itself when no proxy is set here.
    if (RequestProps.Proxy.isEmpty())
        Set(handle, CURLOPT_PROXY, "");
    else if (RequestProps.Proxy != QLatin1String(SystemProxy))
        Set(handle, CURLOPT_PROXY, RequestProps.Proxy.toUtf8().constData());
}

} // namespace

QString CurlErrorText(const char* Message)
{
    QString text = QString::fromUtf8(Message ? Message : "");
    while (!text.isEmpty() && (text.back().unicode() < 33 || text.back() == u'.'))
        text.chop(1);
    return text;
}

TCurlConnectionPool::~TCurlConnectionPool()
{
    for (const THandles& handles : FIdle)
        Close(handles);
}

void TCurlConnectionPool::Close(THandles Handles)
{
    if (Handles.Easy)
        curl_easy_cleanup(static_cast<CURL*>(Handles.Easy));
    if (Handles.Multi)
        curl_multi_cleanup(static_cast<CURLM*>(Handles.Multi));
}

std::size_t TCurlConnectionPool::IdleCount() const
{
    std::lock_guard lock(FMutex);
    return FIdle.size();
}

TCurlConnectionPool::THandles TCurlConnectionPool::Take()
{
    std::lock_guard lock(FMutex);
    if (FIdle.empty())
        return {};
    const THandles handles = FIdle.back();
    FIdle.pop_back();
    return handles;
}

void TCurlConnectionPool::Give(THandles Handles)
{
    {
        std::lock_guard lock(FMutex);
        if (FIdle.size() < MaxIdle) {
            FIdle.push_back(Handles);
            return;
        }
    }
    Close(Handles);
}

TCurlClient::TCurlClient(const THttpRequestProps& RequestProps)
{
    CheckEngineCapabilities(RequestProps, CurlEngineCapabilities);
    GlobalInit();
    FPool = static_cast<TCurlConnectionPool*>(RequestProps.Additional);
    // Handles left by an earlier worker keep their open connections (in the multi handle)
    // through the reset; every option is set anew from these properties.
    if (FPool)
        FHandles = FPool->Take();
    if (FHandles.Easy)
        curl_easy_reset(static_cast<CURL*>(FHandles.Easy));
    else
        FHandles.Easy = curl_easy_init();
    if (!FHandles.Multi)
        FHandles.Multi = curl_multi_init();
    if (!FHandles.Easy || !FHandles.Multi) {
        TCurlConnectionPool::Close(FHandles);
        FHandles = {};
        Fail(curl_easy_strerror(CURLE_FAILED_INIT), CURLE_FAILED_INIT);
    }
    CURL* handle = static_cast<CURL*>(FHandles.Easy);
    try {
        Configure(handle, RequestProps);
    } catch (...) {
        TCurlConnectionPool::Close(FHandles);
        FHandles = {};
        throw;
    }
}

TCurlClient::~TCurlClient()
{
    if (!FHandles.Easy)
        return;
    if (FPool && !FFailed)
        FPool->Give(FHandles);
    else
        TCurlConnectionPool::Close(FHandles);
}

namespace {

// Registers the multi handle's wake-up with the request's cancel for the time of one transfer.
class TCancelWaker
{
public:
    TCancelWaker(TRequestCancel* Cancel, CURLM* Multi) : FCancel(Cancel)
    {
        if (FCancel)
            FCancel->SetWaker([Multi] { curl_multi_wakeup(Multi); });
    }
    ~TCancelWaker()
    {
        if (FCancel)
            FCancel->SetWaker({});
    }
    TCancelWaker(const TCancelWaker&) = delete;
    TCancelWaker& operator=(const TCancelWaker&) = delete;

private:
    TRequestCancel* FCancel;
};

// Runs the transfer in the client's multi handle, so that a cancel can end the wait at once.
CURLcode Transfer(CURL* handle, CURLM* multi, TRequestCancel* cancel)
{
    if (curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    const TCancelWaker waker(cancel, multi);
    CURLcode result = CURLE_OK;
    for (;;) {
        if (cancel && cancel->Cancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                    result = message->data.result;
            break;
        }
        // libcurl's own timers (time-outs, the no-progress rule) cut the wait short as needed.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    curl_multi_remove_handle(multi, handle);
    return result;
}

// One request's options and what comes back; the handle must not outlive it.
struct TTransfer
{
    QByteArray* Body = nullptr;
    BodySink Sink{nullptr};
    THttpResponse* Response = nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> Headers;
    QByteArray Url;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

void Prepare(CURL* handle, const THttpRequestProps& RequestProps, TTransfer& T)
{
    // The program names itself by its agent; a browser User-Agent line is never sent, the public
    // tile servers block faked browser agents. The other lines go out as given.
    if (RequestProps.HeaderLines)
        for (const QString& line : *RequestProps.HeaderLines) {
            if (line.trimmed().startsWith(u"User-Agent", Qt::CaseInsensitive) ||
                line.trimmed().isEmpty())
                continue;
            curl_slist* grown = curl_slist_append(T.Headers.get(), line.toUtf8().constData());
            if (!grown)
                Fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY), CURLE_OUT_OF_MEMORY);
            T.Headers.release();
            T.Headers.reset(grown);
        }
    T.Url = RequestProps.URL.toUtf8();
    T.Sink = BodySink{T.Body};
    *T.Response = THttpResponse();
    Set(handle, CURLOPT_URL, T.Url.constData());
    Set(handle, CURLOPT_HTTPHEADER, T.Headers.get());
    Set(handle, CURLOPT_WRITEDATA, &T.Sink);
    Set(handle, CURLOPT_HEADERDATA, &T.Response->Freshness);
    Set(handle, CURLOPT_ERRORBUFFER, T.ErrorBuffer);
}

// Whether a failed transfer was one the server never took. No answer began, and the connection
// went away under it: a stream refused or beyond the last one a GOAWAY names (libcurl sends those
// again itself a few times and then gives up with CURLE_SEND_ERROR), or one the server left open
// when it closed the connection after its GOAWAY.
bool NotTaken(CURLcode rc, long status)
{
    if (status != 0)
        return false;
    switch (rc) {
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2_STREAM:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        return false;
    }
}

// Takes the status; raises the failure of rc.
void Finish(CURL* handle, CURLcode rc, TTransfer& T)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    T.Response->StatusCode = int(status);
    // The handle outlives this call: leave no pointers to the locals behind.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (T.Sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        Fail(("Response body larger than " + std::to_string(CurlMaxBodyBytes) + " bytes").c_str(),
             rc);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        Fail("Request cancelled", rc);
    if (rc != CURLE_OK) {
        T.Response->NotTaken = NotTaken(rc, status);
        Fail(T.ErrorBuffer[0] ? T.ErrorBuffer : curl_easy_strerror(rc), rc);
    }
}

// What a connection speaks shows in the request line libcurl sends on it, once its handshake
// chose the protocol and long before the answer. Requests to a proxy (CONNECT) tell nothing.
struct TRequestLineWatch
{
    enum : std::uint8_t { Unknown, OneAtATime, Multiplexing } Seen = Unknown;
};

int WatchRequestLine(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* watch = static_cast<TRequestLineWatch*>(user);
    if (type != CURLINFO_HEADER_OUT || watch->Seen != TRequestLineWatch::Unknown)
        return 0;
    QByteArray line(data, qsizetype(size));
    line.truncate(line.indexOf('\n') < 0 ? line.size() : line.indexOf('\n'));
    line = line.trimmed();
    if (line.startsWith("CONNECT "))
        return 0;
    if (line.endsWith(" HTTP/2") || line.endsWith(" HTTP/3"))
        watch->Seen = TRequestLineWatch::Multiplexing;
    else if (line.contains(" HTTP/1."))
        watch->Seen = TRequestLineWatch::OneAtATime;
    return 0;
}

bool SpokeHttp2(CURL* handle)
{
    long version = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
    return version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
}

void Perform(CURL* handle, CURLM* multi, const THttpRequestProps& RequestProps,
             QByteArray& ResponseStm, THttpResponse& Response)
{
    TTransfer transfer;
    transfer.Body = &ResponseStm;
    transfer.Response = &Response;
    Prepare(handle, RequestProps, transfer);
    const CURLcode rc = Transfer(handle, multi, RequestProps.Cancel);
    Finish(handle, rc, transfer);
}

} // namespace

void CurlRequest(const THttpRequestProps& RequestProps, QByteArray& ResponseStm,
                 THttpResponse& Response, std::unique_ptr<TNetworkClient>& Client)
{
    if (!Client)
        Client = std::make_unique<TCurlClient>(RequestProps);
    if (RequestProps.ClientOnly)
        return;
    auto* client = dynamic_cast<TCurlClient*>(Client.get());
    if (!client)
        throw std::runtime_error("Connection object of another network engine");
    try {
        Perform(static_cast<CURL*>(client->Handle()), static_cast<CURLM*>(client->Multi()),
                RequestProps, ResponseStm, Response);
    } catch (...) {
        client->SetFailed();
        throw;
    }
    client->SetMultiplexing(SpokeHttp2(static_cast<CURL*>(client->Handle())));
}

void TCurlClient::RunMany(TRequestSource& Source, TRequestCancel& Cancel)
{
    CURLM* multi = static_cast<CURLM*>(FHandles.Multi);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    // Every request waits for the first connection's handshake (PIPEWAIT) instead of opening one
    // of its own: a server that chooses HTTP/2 there gets them all on that connection, and
    // libcurl queues what its stream limit does not admit yet. A server that answers one at a
    // time gets as many connections as the source allows.
    const auto connections = [multi](std::size_t count) {
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(count));
    };
    connections(FMultiplexing ? 1 : std::max<std::size_t>(Source.MaxConnections(), 1));
    TRequestLineWatch watch;
    bool told = false; // whether Source knows what the connection speaks
    const auto tell = [&](bool multiplexing) {
        told = true;
        FMultiplexing = multiplexing;
        if (multiplexing)
            connections(1);
        Source.Spoke(multiplexing);
    };
    struct TStream
    {
        std::uint64_t Id = 0;
        CURL* Easy = nullptr;
        std::unique_ptr<QByteArray> Body = std::make_unique<QByteArray>();
        THttpResponse Response;
        TTransfer Transfer;
    };
    std::vector<std::unique_ptr<TStream>> running;
    const auto end = [&](std::size_t index, CURLcode rc) {
        TStream& stream = *running[index];
        QString error;
        try {
            Finish(stream.Easy, rc, stream.Transfer);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            FFailed = true;
        }
        // An answer tells at the latest.
        if (!told && error.isEmpty())
            tell(SpokeHttp2(stream.Easy));
        curl_multi_remove_handle(multi, stream.Easy);
        curl_easy_cleanup(stream.Easy);
        const std::uint64_t id = stream.Id;
        std::unique_ptr<QByteArray> body = error.isEmpty() ? std::move(stream.Body) : nullptr;
        const THttpResponse response = stream.Response;
        running.erase(running.begin() + std::ptrdiff_t(index));
        Source.Done(id, std::move(body), response, error);
    };
    const TCancelWaker waker(&Cancel, multi);
    for (;;) {
        // Whatever the source lets go out now goes out, beside what is running.
        while (running.size() < MaxStreams && !Cancel.Cancelled()) {
            std::uint64_t id = 0;
            const THttpRequestProps* props = Source.Next(id);
            if (!props)
                break;
            auto stream = std::make_unique<TStream>();
            stream->Id = id;
            stream->Transfer.Body = stream->Body.get();
            stream->Transfer.Response = &stream->Response;
            stream->Easy = curl_easy_init();
            CURLcode rc = stream->Easy ? CURLE_OK : CURLE_OUT_OF_MEMORY;
            if (rc == CURLE_OK) {
                try {
                    Configure(stream->Easy, *props);
                    Prepare(stream->Easy, *props, stream->Transfer);
                    curl_easy_setopt(stream->Easy, CURLOPT_PIPEWAIT, 1L);
                    if (!told) {
                        curl_easy_setopt(stream->Easy, CURLOPT_DEBUGFUNCTION, &WatchRequestLine);
                        curl_easy_setopt(stream->Easy, CURLOPT_DEBUGDATA, &watch);
                        curl_easy_setopt(stream->Easy, CURLOPT_VERBOSE, 1L);
                    }
                    if (curl_multi_add_handle(multi, stream->Easy) != CURLM_OK)
                        rc = CURLE_FAILED_INIT;
                } catch (const std::exception&) {
                    rc = CURLE_FAILED_INIT;
                }
            }
            if (rc != CURLE_OK) {
                if (stream->Easy)
                    curl_easy_cleanup(stream->Easy);
                FFailed = true;
                Source.Done(id, nullptr, {},
                            QStringLiteral("%1 [%2]")
                                .arg(CurlErrorText(curl_easy_strerror(rc)))
                                .arg(int(rc)));
                continue;
            }
            running.push_back(std::move(stream));
        }
        if (running.empty())
            break;
        if (Cancel.Cancelled()) {
            while (!running.empty())
                end(running.size() - 1, CURLE_ABORTED_BY_CALLBACK);
            break;
        }
        int active = 0;
        if (curl_multi_perform(multi, &active) != CURLM_OK) {
            while (!running.empty())
                end(running.size() - 1, CURLE_RECV_ERROR);
            break;
        }
        // Whether the source may let more go out now.
        bool changed = false;
        if (!told && watch.Seen != TRequestLineWatch::Unknown) {
            tell(watch.Seen == TRequestLineWatch::Multiplexing);
            changed = true;
        }
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            for (std::size_t i = 0; i < running.size(); ++i)
                if (running[i]->Easy == message->easy_handle) {
                    end(i, message->data.result);
                    changed = true;
                    break;
                }
        }
        if (changed || running.empty())
            continue; // asks the source again before waiting or leaving
        // libcurl's timers cut the wait short; a new task or a cancel wakes it.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            while (!running.empty())
                end(running.size() - 1, CURLE_RECV_ERROR);
            break;
        }
    }
}

} // namespace quendra::osm
