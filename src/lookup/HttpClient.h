#pragma once
// A small blocking HTTP(S) client for the station look-ups (register, geocoding, callsign
// service). One object serves one look-up: the requests made through it share a connection and
// its cookies, so a form can be sent back with the cookies of the page that carried it.

#include "lookup/HttpClientOptions.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quendra {

// Raised for every failed request: no connection, time-out, TLS failure, an HTTP error status,
// an answer that is too large. The message is readable and never holds the requested URL (the
// callsign service carries the account's password in it).
class EHttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Name and value of one field of an HTML form, in the order they are sent.
using FormField = std::pair<QString, QString>;

// The browser identity the look-up services are asked with.
inline constexpr const char* kLookupUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/93.0.4577.63 Safari/537.36 Edg/93.0.961.47";

// Answers larger than this are refused; no look-up answer comes near it.
inline constexpr qsizetype kMaxAnswerBytes = 4 * 1024 * 1024;

// Used by one thread at a time; not copyable. A host that does not take the TCP connection fails
// after about 3 s; name look-up, TCP and the TLS handshake together may take up to 15 s. TLS 1.2
// or newer with the server's certificate and host name verified, redirects followed, cookies kept
// until destruction.
class HttpClient
{
public:
    explicit HttpClient(const HttpClientOptions& options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET url; returns the body decoded with the character set the answer declares.
    QString Get(const QString& url);
    // POST the fields to url as "application/x-www-form-urlencoded"; returns the decoded body.
    QString PostForm(const QString& url, const std::vector<FormField>& fields);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The body of an HTML form: name=value pairs joined by "&", UTF-8, letters, digits and "*-._"
// kept, blank as "+", every other byte as "%XX".
QByteArray EncodeFormFields(const std::vector<FormField>& fields);

// A value for a URL query: UTF-8, letters, digits and "-._~" kept, every other byte as "%XX".
QByteArray EncodeQueryValue(const QString& value);

// Decodes an answer body: the charset of the Content-Type header if there is one, else the one
// the document declares (HTML meta tag, XML declaration), else UTF-8.
QString DecodeAnswer(const QByteArray& body, const QByteArray& contentType);

} // namespace quendra
