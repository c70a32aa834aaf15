#include "fakes/FakeRegister.h"

#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringEncoder>

#include <regex>

namespace quendra::fakes {

namespace {

constexpr const char* kPath = "/amateurfunk/Rufzeichen.aspx";

QString RandomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    // Base64 with "+", "/" and "=", as ASP.NET's state fields look.
    return QString::fromLatin1(raw.toBase64());
}

std::map<QString, QString> ParseForm(const QByteArray& body)
{
    std::map<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray part) {
            part.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
        };
        fields[decode(pair.left(eq))] = eq < 0 ? QString() : decode(pair.mid(eq + 1));
    }
    return fields;
}

std::string SessionCookie(const httplib::Request& request)
{
    static const std::regex pattern("ASP\\.NET_SessionId=([A-Za-z0-9]+)");
    std::smatch match;
    const std::string cookie = request.get_header_value("Cookie");
    return std::regex_search(cookie, match, pattern) ? match[1].str() : std::string();
}

} // namespace

FakeRegister::FakeRegister(QByteArray charset, CharsetIn where, const TlsFiles* tls)
    : charset_(std::move(charset)), where_(where), server_(tls)
{
    rows_ = {
        {u"DL1ABC"_qs, u"A"_qs, u"Rufzeichenzuteilung"_qs,
         u"Jürgen Müller; Hauptstraße 5; 80331 München"_qs, u"Hauptstraße 5; 80331 München"_qs},
        {u"DO7OBJ"_qs, u"E"_qs, u"Rufzeichenzuteilung"_qs, QString(), QString()},
        {u"DL5QRMA"_qs, u"A"_qs, u"Rufzeichenzuteilung"_qs,
         u"Erika Weiß; Am Ölberg 2; 50667 Köln"_qs, u"Am Ölberg 2; 50667 Köln"_qs},
    };

    server_.Routes().Get(
        kPath, [this](const httplib::Request& request, httplib::Response& response) {
            std::map<QString, QString> hidden = {
                {u"__EVENTTARGET"_qs, QString()},
                {u"__VIEWSTATE"_qs, RandomToken(48)},
                {u"__VIEWSTATEGENERATOR"_qs, u"8D0E13E6"_qs},
                {u"__EVENTVALIDATION"_qs, RandomToken(24)},
            };
            const std::string id =
                RandomToken(12).remove(QRegularExpression(u"[^A-Za-z0-9]"_qs)).toStdString();
            std::lock_guard lock(mutex_);
            sessions_[id] = Session{hidden};
            lastHidden_ = hidden;
            ++seen_.Pages;
            seen_.LastUserAgent = request.get_header_value("User-Agent");
            response.set_header("Set-Cookie", "ASP.NET_SessionId=" + id + "; path=/; HttpOnly");
            response.set_content(Encode(FormPage(hidden, QString())).toStdString(),
                                 where_ == CharsetIn::Header
                                     ? "text/html; charset=" + charset_.toStdString()
                                     : std::string("text/html"));
        });

    server_.Routes().Post(
        kPath, [this](const httplib::Request& request, httplib::Response& response) {
            const QByteArray body = QByteArray::fromStdString(request.body);
            const std::map<QString, QString> form = ParseForm(body);
            std::lock_guard lock(mutex_);
            seen_.LastFormBody = body;
            seen_.LastUserAgent = request.get_header_value("User-Agent");
            seen_.LastFormContentType = request.get_header_value("Content-Type");
            const auto session = sessions_.find(SessionCookie(request));
            bool valid = session != sessions_.end() && form.count(u"Bt_Suche"_qs) &&
                         form.at(u"Bt_Suche"_qs) == u"Suche starten"_qs;
            if (valid)
                for (const auto& [name, value] : session->second.Hidden)
                    valid = valid && form.count(name) && form.at(name) == value;
            if (!valid) {
                ++seen_.FormsRefused;
                response.status = 500;
                response.set_content("Validation of viewstate MAC failed.", "text/html");
                return;
            }
            ++seen_.FormsAccepted;
            const QString searched = form.count(u"Text1"_qs) ? form.at(u"Text1"_qs) : QString();
            QString table = u"<table id=\"GridView1\">\r\n<tr><th>Rufzeichen</th><th>Klasse</th>"
                            "<th>Art</th><th>Inhaber</th><th>Standort</th></tr>\r\n"_qs;
            for (const Row& row : rows_) {
                if (searched.isEmpty() || !row[0].startsWith(searched))
                    continue;
                table += u"<tr>"_qs;
                for (const QString& cell : row)
                    table += u"<td>"_qs + cell + u"</td>"_qs;
                table += u"</tr>\r\n"_qs;
            }
            table += u"</table>\r\n"_qs;
            response.set_content(Encode(FormPage(session->second.Hidden, table)).toStdString(),
                                 where_ == CharsetIn::Header
                                     ? "text/html; charset=" + charset_.toStdString()
                                     : std::string("text/html"));
        });
    server_.Start();
}

QString FakeRegister::Url() const
{
    return server_.BaseUrl() + QString::fromLatin1(kPath);
}

void FakeRegister::SetRows(std::vector<Row> rows)
{
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
}

FakeRegister::Seen FakeRegister::Requests() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

std::map<QString, QString> FakeRegister::LastHiddenFields() const
{
    std::lock_guard lock(mutex_);
    return lastHidden_;
}

QByteArray FakeRegister::Encode(const QString& html) const
{
    QStringEncoder encoder(charset_.constData());
    return encoder(html);
}

QString FakeRegister::FormPage(const std::map<QString, QString>& hidden, const QString& table) const
{
    QString page = u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n"_qs;
    if (where_ == CharsetIn::MetaTag)
        page += u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset="_qs +
                QString::fromLatin1(charset_) + u"\" />\r\n"_qs;
    page += u"<title>Rufzeichenliste Amateurfunk</title>\r\n</head>\r\n<body>\r\n"
            "<form method=\"post\" action=\"./Rufzeichen.aspx\" id=\"form1\">\r\n"_qs;
    // ASP.NET's order, with the argument field the register does not need.
    const auto field = [&hidden](const QString& name) {
        return u"<input type=\"hidden\" name=\""_qs + name + u"\" id=\""_qs + name +
               u"\" value=\""_qs + hidden.at(name) + u"\" />\r\n"_qs;
    };
    page += field(u"__EVENTTARGET"_qs);
    page +=
        u"<input type=\"hidden\" name=\"__EVENTARGUMENT\" id=\"__EVENTARGUMENT\" value=\"\" />\r\n"_qs;
    page += field(u"__VIEWSTATE"_qs);
    page += field(u"__VIEWSTATEGENERATOR"_qs);
    page += field(u"__EVENTVALIDATION"_qs);
    page +=
        u"<input name=\"Text1\" type=\"text\" id=\"Text1\" />\r\n"
        "<input type=\"submit\" name=\"Bt_Suche\" value=\"Suche starten\" id=\"Bt_Suche\" />\r\n"_qs;
    page += table;
    page += u"</form>\r\n</body>\r\n</html>\r\n"_qs;
    return page;
}

} // namespace quendra::fakes
