#include "lookup/HttpClient.h"

#include <QFile>
#include <QStringDecoder>

#include <curl/curl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>

namespace quendra {

namespace {

void InitCurlOnce()
{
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

int BoundTcpConnect(void*, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        ::setsockopt(socket, IPPROTO_TCP, TCP_SYNCNT, &kSynRetries, sizeof kSynRetries);
    // Without the option the connect is only bounded by the whole connect phase; go on anyway.
    return CURL_SOCKOPT_OK;
}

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

} // namespace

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
    QByteArray body;
    QByteArray statusLine;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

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
        QByteArray message;
        if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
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
        throw EHttpError(message.toStdString());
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
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK)
            Fail(code, url);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            QByteArray message = statusLine;
            if (message.isEmpty())
                message = "HTTP error " + QByteArray::number(status);
            throw EHttpError(message.toStdString());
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
    if (!d->curl)
        throw EHttpError("The network library could not create a connection handle");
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
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &BoundTcpConnect);
    // No overall time-out, but a server that stops sending for a minute must not freeze the
    // window for good.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, QFile::encodeName(options.CaFile).constData());
}

HttpClient::~HttpClient()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
}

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
