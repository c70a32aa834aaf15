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
    for (void* handle : FIdle)
        curl_easy_cleanup(static_cast<CURL*>(handle));
}

std::size_t TCurlConnectionPool::IdleCount() const
{
    std::lock_guard lock(FMutex);
    return FIdle.size();
}

void* TCurlConnectionPool::Take()
{
    std::lock_guard lock(FMutex);
    if (FIdle.empty())
        return nullptr;
    void* handle = FIdle.back();
    FIdle.pop_back();
    return handle;
}

void TCurlConnectionPool::Give(void* Handle)
{
    {
        std::lock_guard lock(FMutex);
        if (FIdle.size() < MaxIdle) {
            FIdle.push_back(Handle);
            return;
        }
    }
    curl_easy_cleanup(static_cast<CURL*>(Handle));
}

TCurlClient::TCurlClient(const THttpRequestProps& RequestProps)
{
    CheckEngineCapabilities(RequestProps, CurlEngineCapabilities);
    GlobalInit();
    FPool = static_cast<TCurlConnectionPool*>(RequestProps.Additional);
    // A handle left by an earlier worker keeps its open connections through the reset; every
    // option is set anew from these properties.
    CURL* handle = FPool ? static_cast<CURL*>(FPool->Take()) : nullptr;
    if (handle)
        curl_easy_reset(handle);
    else
        handle = curl_easy_init();
    if (!handle)
        Fail(curl_easy_strerror(CURLE_FAILED_INIT), CURLE_FAILED_INIT);
    FHandle = handle;
    try {
        Set(handle, CURLOPT_NOSIGNAL, 1L); // several workers at once
        Set(handle, CURLOPT_USERAGENT, CurlAgentName);
        Set(handle, CURLOPT_CONNECTTIMEOUT_MS, CurlTimeoutMs);
        // Receiving and sending: a transfer that makes no progress for the time-out fails.
        Set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Set(handle, CURLOPT_LOW_SPEED_TIME, (CurlTimeoutMs + 999) / 1000);
        Set(handle, CURLOPT_FOLLOWLOCATION, 1L);
        Set(handle, CURLOPT_MAXREDIRS, 10L);
        // Tile templates come from the settings: nothing but web requests, also after a
        // redirect.
        Set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        Set(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(CurlMaxBodyBytes));
        Set(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
        // Proxy: empty means direct whatever the environment says; the system setting is the
        // usual proxy variables, which libcurl reads itself when no proxy is set here.
        if (RequestProps.Proxy.isEmpty())
            Set(handle, CURLOPT_PROXY, "");
        else if (RequestProps.Proxy != QLatin1String(SystemProxy))
            Set(handle, CURLOPT_PROXY, RequestProps.Proxy.toUtf8().constData());
    } catch (...) {
        curl_easy_cleanup(handle);
        FHandle = nullptr;
        throw;
    }
}

TCurlClient::~TCurlClient()
{
    if (!FHandle)
        return;
    if (FPool && !FFailed)
        FPool->Give(FHandle);
    else
        curl_easy_cleanup(static_cast<CURL*>(FHandle));
}

namespace {

void Perform(CURL* handle, const THttpRequestProps& RequestProps, QByteArray& ResponseStm)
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
    Set(handle, CURLOPT_URL, url.constData());
    Set(handle, CURLOPT_HTTPHEADER, headers.get());
    Set(handle, CURLOPT_WRITEDATA, &sink);
    Set(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = curl_easy_perform(handle);
    // The handle outlives this call: leave no pointers to the locals behind.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        Fail(("Response body larger than " + std::to_string(CurlMaxBodyBytes) + " bytes").c_str(),
             rc);
    if (rc != CURLE_OK)
        Fail(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc), rc);
}

} // namespace

void CurlRequest(const THttpRequestProps& RequestProps, QByteArray& ResponseStm,
                 std::unique_ptr<TNetworkClient>& Client)
{
    if (!Client)
        Client = std::make_unique<TCurlClient>(RequestProps);
    auto* client = dynamic_cast<TCurlClient*>(Client.get());
    if (!client)
        throw std::runtime_error("Connection object of another network engine");
    try {
        Perform(static_cast<CURL*>(client->Handle()), RequestProps, ResponseStm);
    } catch (...) {
        client->SetFailed();
        throw;
    }
}

} // namespace quendra::osm
