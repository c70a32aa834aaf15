#include "lookup/HttpClient.h"

#include "common/CurlLibrary.h"

#include <QFile>
#include <QStringDecoder>

#include <curl/curl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

namespace quendra {

namespace {

void InitCurlOnce()
{
    // libcurl is loaded with the first look-up; without it every look-up says so.
    if (TLoadedLibrary& curl = CurlLibrary(); !curl.Load())
        throw EHttpError(curl.Error().toStdString());
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw EHttpError(std::string("The network library could not be started: ") +
                         curl_easy_strerror(result));
}

// UTF-8 bytes; letters, digits and the bytes in keep as they are, a blank as "+" if asked,
// every other byte as "%" and two upper-case hexadecimal digits.
QByteArray PercentEncode(const QString& value, QByteArrayView keep, bool blankAsPlus)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : value.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        const bool alphanumeric =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || keep.contains(ch)) {
            out.append(ch);
        } else if (blankAsPlus && c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0x0F]);
        }
    }
    return out;
}

// The value of a "charset=" parameter inside text, or empty.
QByteArray CharsetParameter(const QByteArray& text)
{
    const QByteArray lower = text.toLower();
    const qsizetype at = lower.indexOf("charset=");
    if (at < 0)
        return {};
    qsizetype begin = at + 8;
    while (begin < text.size() && (text[begin] == '"' || text[begin] == '\'' || text[begin] == ' '))
        ++begin;
    qsizetype end = begin;
    while (end < text.size() && !QByteArrayView(" \t\"';>/").contains(text[end]))
        ++end;
    return text.mid(begin, end - begin).trimmed();
}

// The charset a document declares itself: an XML declaration's encoding or an HTML meta tag.
QByteArray DeclaredCharset(const QByteArray& body)
{
    // A declaration stands near the start; do not scan a large answer to its end.
    const QByteArray head = body.left(64 * 1024);
    const QByteArray lower = head.toLower();
    if (lower.startsWith("<?xml") || lower.startsWith("\xEF\xBB\xBF<?xml")) {
        const qsizetype close = lower.indexOf("?>");
        const QByteArray decl = head.left(close < 0 ? head.size() : close);
        const qsizetype at = decl.toLower().indexOf("encoding=");
        if (at >= 0 && at + 9 < decl.size()) {
            const char quote = decl[at + 9];
            const qsizetype end = decl.indexOf(quote, at + 10);
            if ((quote == '"' || quote == '\'') && end > at + 10)
                return decl.mid(at + 10, end - at - 10);
        }
    }
    for (qsizetype meta = lower.indexOf("<meta"); meta >= 0;
         meta = lower.indexOf("<meta", meta + 5)) {
        const qsizetype close = lower.indexOf('>', meta);
        const QByteArray tag = head.mid(meta, close < 0 ? -1 : close - meta + 1);
        const QByteArray charset = CharsetParameter(tag);
        if (!charset.isEmpty())
            return charset;
    }
    return {};
}

// The whole connect phase: name look-up, TCP and the TLS handshake. A slow link (mobile,
// satellite, portable operation) needs several round trips of half a second or more for it.
constexpr long kConnectPhaseMs = 15000;
// SYN retransmissions before the system gives up a TCP connect: one gives up after about 3 s
// (SYN at 0 s, again at 1 s, then 2 s waiting), so a host that never answers still fails quickly
// while a first SYN lost on a slow link is forgiven.
constexpr int kSynRetries = 1;

void BoundTcpConnect(curl_socket_t socket)
{
    // Without the option the connect is only bounded by the whole connect phase; go on anyway.
    ::setsockopt(socket, IPPROTO_TCP, TCP_SYNCNT, &kSynRetries, sizeof kSynRetries);
}

// How often the wait looks at the connection's silence.
constexpr int kStallCheckMs = 250;

QByteArray DecoderName(QByteArray charset)
{
    charset = charset.trimmed().toLower();
    // As browsers do: servers that say Latin-1 send Windows-1252 in practice.
    static constexpr std::array<const char*, 7> kLatin1Names = {
        "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii", "ascii"};
    for (const char* name : kLatin1Names)
        if (charset == name)
            return "windows-1252";
    return charset;
}

// tcpConnected: the server took the TCP connection; requestSent: the TLS handshake was done too
// and the request went out.
THttpFailure FailureOf(CURLcode code, bool tcpConnected, bool requestSent)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        // A redirect to a scheme we do not follow is the server's doing, not the address's.
        return requestSent ? THttpFailure::hfBadAnswer : THttpFailure::hfAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return THttpFailure::hfNoHost;
    case CURLE_COULDNT_CONNECT:
        return THttpFailure::hfConnect;
    case CURLE_OPERATION_TIMEDOUT:
        // The connect phase's limit. A server that took the connection and then says nothing,
        // not even its part of the TLS handshake, does not answer; one that never took it
        // cannot be reached.
        return tcpConnected ? THttpFailure::hfStalled : THttpFailure::hfConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return THttpFailure::hfTls;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
        return THttpFailure::hfBroken;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_RANGE_ERROR:
        return THttpFailure::hfBadAnswer;
    case CURLE_FILESIZE_EXCEEDED:
        return THttpFailure::hfTooLarge;
    default:
        return THttpFailure::hfOther;
    }
}

} // namespace

void THttpCancel::Cancel()
{
    FCancelled = true;
    const std::lock_guard lock(FLock);
    if (FWaiting)
        curl_multi_wakeup(static_cast<CURLM*>(FWaiting));
}

void THttpCancel::Attach(void* multi)
{
    const std::lock_guard lock(FLock);
    FWaiting = multi;
}

void THttpCancel::Detach()
{
    const std::lock_guard lock(FLock);
    FWaiting = nullptr;
}

QByteArray EncodeFormFields(const std::vector<FormField>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(PercentEncode(name, "*-._", true));
        body.append('=');
        body.append(PercentEncode(value, "*-._", true));
    }
    return body;
}

QByteArray EncodeQueryValue(const QString& value)
{
    return PercentEncode(value, "-._~", false);
}

QString DecodeAnswer(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray charset = CharsetParameter(contentType);
    if (charset.isEmpty())
        charset = DeclaredCharset(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(DecoderName(charset).constData());
        if (decoder.isValid())
            return decoder(body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8(body);
}

struct HttpClient::Impl
{
    CURL* curl = nullptr;
    // Each request runs through a multi handle of this client's own, so that a cancel from
    // another thread can wake its wait at once. Its connection cache keeps the connection from
    // one request to the next.
    CURLM* multi = nullptr;
    std::shared_ptr<THttpCancel> cancel;
    int stallSeconds = kStallSeconds;

    QByteArray body;
    QByteArray statusLine;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The TCP connections libcurl holds open for this client, and whether one ever stood.
    std::vector<curl_socket_t> sockets;
    bool tcpConnected = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The order libcurl asks for: the easy handle is out of the multi handle already.
    ~Impl()
    {
        if (multi)
            curl_multi_cleanup(multi);
        if (curl)
            curl_easy_cleanup(curl);
    }

    static size_t Write(char* data, size_t size, size_t count, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        const size_t bytes = size * count;
        if (impl->body.size() + static_cast<qsizetype>(bytes) > kMaxAnswerBytes) {
            impl->tooLarge = true;
            return 0; // makes libcurl abort the transfer
        }
        impl->body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }

    static int SocketOpened(void* self, curl_socket_t socket, curlsocktype purpose)
    {
        if (purpose == CURLSOCKTYPE_IPCXN) {
            BoundTcpConnect(socket);
            static_cast<Impl*>(self)->sockets.push_back(socket);
        }
        return CURL_SOCKOPT_OK;
    }

    static int SocketClosing(void* self, curl_socket_t socket)
    {
        auto& open = static_cast<Impl*>(self)->sockets;
        open.erase(std::remove(open.begin(), open.end(), socket), open.end());
        return ::close(socket);
    }

    // Milliseconds in which nothing arrived on the connections this transfer may be waiting on,
    // counted from the transfer's start at most; -1 while no connection stands (the connect phase
    // has its own limit). Every byte counts, headers and TLS records as much as the body, so an
    // answer that drips is never taken for one that stopped.
    qint64 SilenceMs(std::chrono::steady_clock::time_point start)
    {
        const qint64 sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
        qint64 silence = -1;
        for (const curl_socket_t socket : sockets) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
                info.tcpi_state != TCP_ESTABLISHED)
                continue;
            tcpConnected = true;
            const qint64 quiet = std::min<qint64>(info.tcpi_last_data_recv, sinceStart);
            silence = silence < 0 ? quiet : std::min(silence, quiet);
        }
        return silence;
    }

    static size_t Header(char* data, size_t size, size_t count, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        const size_t bytes = size * count;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
        // Each response of a redirect chain starts with its status line; keep the last one.
        if (line.startsWith("HTTP/"))
            impl->statusLine = line;
        return bytes;
    }

    [[noreturn]] void Fail(CURLcode code, const QByteArray& url) const
    {
        // Set once the TCP connection stood, and once the request was sent (TLS done too).
        curl_off_t connected = 0;
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        THttpFailure failure = FailureOf(code, tcpConnected || connected > 0, pretransfer > 0);
        if (tooLarge)
            failure = THttpFailure::hfTooLarge;
        QByteArray message;
        if (failure == THttpFailure::hfTooLarge) {
            message = "The answer is larger than " +
                      QByteArray::number(kMaxAnswerBytes / (1024 * 1024)) + " MiB and was refused";
        } else {
            message = curl_easy_strerror(code);
            const QByteArray detail = QByteArray(errorBuffer).trimmed();
            if (!detail.isEmpty() && detail != message)
                message += " (" + detail + ")";
        }
        // The address may carry credentials in its query: never let it into a message. An
        // empty address has nothing to hide; replacing "" would splice into every gap.
        if (!url.isEmpty())
            message.replace(url, "<address>");
        const qsizetype query = url.indexOf('?');
        if (query >= 0 && query + 1 < url.size())
            message.replace(url.mid(query + 1), "<query>");
        // libcurl times out only the connect phase; the transfer's wait bounds the rest.
        throw EHttpError(message.toStdString(), failure,
                         failure == THttpFailure::hfStalled ? int(kConnectPhaseMs / 1000) : 0);
    }

    [[noreturn]] static void FailCancelled()
    {
        throw EHttpError("The request was cancelled", THttpFailure::hfCancelled);
    }

    // Runs the transfer set up on the easy handle; returns its result.
    CURLcode Transfer()
    {
        if (cancel && cancel->Cancelled())
            FailCancelled();
        CURLMcode added = curl_multi_add_handle(multi, curl);
        if (added != CURLM_OK)
            throw EHttpError(curl_multi_strerror(added));
        if (cancel)
            cancel->Attach(multi);
        struct TDone
        {
            Impl& Self;
            ~TDone()
            {
                if (Self.cancel)
                    Self.cancel->Detach();
                curl_multi_remove_handle(Self.multi, Self.curl);
            }
        } done{*this};

        const auto start = std::chrono::steady_clock::now();
        tcpConnected = false;
        for (;;) {
            int running = 0;
            CURLMcode state = curl_multi_perform(multi, &running);
            if (state != CURLM_OK)
                throw EHttpError(curl_multi_strerror(state));
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE)
                    return message->data.result;
            if (cancel && cancel->Cancelled())
                FailCancelled();
            if (SilenceMs(start) >= qint64(stallSeconds) * 1000)
                throw EHttpError("Nothing received for " + std::to_string(stallSeconds) +
                                     " seconds",
                                 THttpFailure::hfStalled, stallSeconds);
            // Returns on network activity, at libcurl's next timer, when woken by a cancel, or
            // in time for the next look at the silence.
            state = curl_multi_poll(multi, nullptr, 0, kStallCheckMs, nullptr);
            if (state != CURLM_OK)
                throw EHttpError(curl_multi_strerror(state));
            if (cancel && cancel->Cancelled())
                FailCancelled();
        }
    }

    QString Perform(const QByteArray& url)
    {
        body.clear();
        statusLine.clear();
        tooLarge = false;
        errorBuffer[0] = '\0';
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // A redirect must not downgrade an encrypted look-up to plain HTTP.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                         url.toLower().startsWith("https:") ? "https" : "http,https");
        const CURLcode code = Transfer();
        if (code != CURLE_OK)
            Fail(code, url);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            QByteArray message = statusLine;
            if (message.isEmpty())
                message = "HTTP error " + QByteArray::number(status);
            throw EHttpError(message.toStdString(), THttpFailure::hfStatus);
        }
        char* contentType = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
        return DecodeAnswer(body, QByteArray(contentType ? contentType : ""));
    }
};

HttpClient::HttpClient(const HttpClientOptions& options) : d(std::make_unique<Impl>())
{
    InitCurlOnce();
    d->curl = curl_easy_init();
    d->multi = curl_multi_init();
    if (!d->curl || !d->multi)
        throw EHttpError("The network library could not create a connection handle");
    d->cancel = options.Cancel;
    d->stallSeconds = std::max(1, options.StallSeconds);
    CURL* c = d->curl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Impl::Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kLookupUserAgent);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // in-memory cookies for this client's life
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectPhaseMs);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &Impl::SocketOpened);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, d.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Impl::SocketClosing);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, d.get());
    // No overall time-out: a slow but flowing answer is waited for. One that stops (nothing
    // received for the stall limit) is given up by the transfer's own wait.
    // A cancel during a slow name look-up must not wait for the resolver thread.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, QFile::encodeName(options.CaFile).constData());
}

HttpClient::~HttpClient() = default;

QString HttpClient::Get(const QString& url)
{
    curl_easy_setopt(d->curl, CURLOPT_HTTPGET, 1L);
    return d->Perform(url.toUtf8());
}

QString HttpClient::PostForm(const QString& url, const std::vector<FormField>& fields)
{
    // With a body of its own, libcurl sends the form content type.
    const QByteArray body = EncodeFormFields(fields);
    curl_easy_setopt(d->curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(d->curl, CURLOPT_COPYPOSTFIELDS, body.constData());
    return d->Perform(url.toUtf8());
}

} // namespace quendra
