#pragma once
// The regulator's callsign register as its ASP.NET form page behaves: a GET opens a session
// (cookie) and hands out fresh hidden form fields; a POST is answered only when the session
// cookie and those fields come back, with a table of the entries whose callsign begins with the
// one searched, one row per line.

#include "fakes/FakeServer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quendra::fakes {

class FakeRegister
{
public:
    enum class CharsetIn { Header, MetaTag };
    using Row = std::array<QString, 5>; // the five cells' HTML

    // The pages are sent in charset, declared in the Content-Type header or in a meta tag.
    explicit FakeRegister(QByteArray charset = "windows-1252", CharsetIn where = CharsetIn::Header,
                          const TlsFiles* tls = nullptr);

    // The address of the form page.
    QString Url() const;

    // Rows of the result table, in order; the defaults hold a complete entry (DL1ABC), one
    // whose holder objected to publication (DO7OBJ), and DL5QRMA, found when DL5QRM is searched.
    void SetRows(std::vector<Row> rows);

    struct Seen
    {
        int Pages = 0;           // GETs answered
        int FormsAccepted = 0;   // POSTs with valid session and fields
        int FormsRefused = 0;    // POSTs answered with the server error
        QByteArray LastFormBody; // raw body of the last POST
        std::string LastUserAgent;
        std::string LastFormContentType;
    };
    Seen Requests() const;

    // The hidden values handed out with the last page.
    std::map<QString, QString> LastHiddenFields() const;

private:
    struct Session
    {
        std::map<QString, QString> Hidden;
    };

    QByteArray Encode(const QString& html) const;
    QString FormPage(const std::map<QString, QString>& hidden, const QString& table) const;

    QByteArray charset_;
    CharsetIn where_;
    mutable std::mutex mutex_;
    std::vector<Row> rows_;
    std::map<std::string, Session> sessions_;
    std::map<QString, QString> lastHidden_;
    Seen seen_;
    FakeServer server_;
};

} // namespace quendra::fakes
