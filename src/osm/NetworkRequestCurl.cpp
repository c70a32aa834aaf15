#include "osm/NetworkRequestCurl.h"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>
#include <string>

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
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
        Set(handle, CURLOPT_NOSIGNAL, 1L); // several workers at once
        Set(handle, CURLOPT_USERAGENT, CurlAgentName);
        Set(handle, CURLOPT_CONNECTTIMEOUT_MS, CurlTimeoutMs);
        // Receiving and sending: a transfer that makes no progress for the time-out fails.
        Set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Set(handle, CURLOPT_LOW_SPEED_TIME, (CurlTimeoutMs + 999) / 1000);
        Set(handle, CURLOPT_TIMEOUT_MS, CurlTransferLimitMs);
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

void Perform(CURL* handle, CURLM* multi, const THttpRequestProps& RequestProps,
             QByteArray& ResponseStm, THttpResponse& Response)
{
    // The program names itself by its agent; a browser User-Agent line is never sent, the public
    // tile servers block faked browser agents. The other lines go out as given.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (RequestProps.HeaderLines)
        for (const QString& line : *RequestProps.HeaderLines) {
            if (line.trimmed().startsWith(u"User-Agent", Qt::CaseInsensitive) ||
                line.trimmed().isEmpty())
                continue;
            curl_slist* grown = curl_slist_append(headers.get(), line.toUtf8().constData());
            if (!grown)
                Fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY), CURLE_OUT_OF_MEMORY);
            headers.release();
            headers.reset(grown);
        }

    const QByteArray url = RequestProps.URL.toUtf8();
    BodySink sink{&ResponseStm};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Response = THttpResponse();
    Set(handle, CURLOPT_URL, url.constData());
    Set(handle, CURLOPT_HTTPHEADER, headers.get());
    Set(handle, CURLOPT_WRITEDATA, &sink);
    Set(handle, CURLOPT_HEADERDATA, &Response.Freshness);
    Set(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = Transfer(handle, multi, RequestProps.Cancel);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    Response.StatusCode = int(status);
    // The handle outlives this call: leave no pointers to the locals behind.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        Fail(("Response body larger than " + std::to_string(CurlMaxBodyBytes) + " bytes").c_str(),
             rc);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        Fail("Request cancelled", rc);
    if (rc != CURLE_OK)
        Fail(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc), rc);
}

} // namespace

void CurlRequest(const THttpRequestProps& RequestProps, QByteArray& ResponseStm,
                 THttpResponse& Response, std::unique_ptr<TNetworkClient>& Client)
{
    if (!Client)
        Client = std::make_unique<TCurlClient>(RequestProps);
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
}

} // namespace quendra::osm
