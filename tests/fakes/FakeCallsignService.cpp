#include "fakes/FakeCallsignService.h"

#include <QByteArray>
#include <QList>
#include <QStringEncoder>

namespace quendra::fakes {

namespace {

constexpr const char* kPath = "/xml/current/";

QString Envelope(const QString& inner)
{
    return u"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
           "<QRZDatabase version=\"1.34\" xmlns=\"http://xmldata.qrz.com\">\n"_qs +
           inner +
           u"<Session><Key>2331uf894c4bd29f3923f3bacf02c532d7bd9</Key></Session>\n"
           "</QRZDatabase>\n"_qs;
}

QString ErrorAnswer(const QString& text)
{
    return u"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
           "<QRZDatabase version=\"1.34\" xmlns=\"http://xmldata.qrz.com\">\n"
           "<Session><Error>"_qs +
           text + u"</Error></Session>\n</QRZDatabase>\n"_qs;
}

QString Entry(const QString& call, const QString& first, const QString& last,
              const QString& country)
{
    QString xml = u"<Callsign>\n<call>"_qs + call + u"</call>\n"_qs;
    if (!first.isNull())
        xml += u"<fname>"_qs + first + u"</fname>\n"_qs;
    return xml + u"<name>"_qs + last + u"</name>\n<addr2>Somewhere</addr2>\n<country>"_qs +
           country + u"</country>\n</Callsign>\n"_qs;
}

QString Answer(const QString& callsign)
{
    const QString call = callsign.toUpper();
    if (call == u"DL1ABC"_qs)
        return Envelope(Entry(call, u"Jürgen"_qs, u"Müller"_qs, u"Germany"_qs));
    if (call == u"G4NFN"_qs)
        return Envelope(Entry(call, QString(), u"Smith"_qs, u"England"_qs));
    if (call == u"K1ERR"_qs)
        return Envelope(Entry(call, u"John"_qs, u"Errorsmith"_qs, u"United States"_qs));
    if (call == u"NODATA"_qs)
        return Envelope(QString());
    if (call == u"BROKEN"_qs)
        return u"<?xml version=\"1.0\"?>\n<QRZDatabase><Callsign><call>BROKEN</call>"
               "</QRZDatabase>\n"_qs;
    if (call == u"XXE"_qs)
        return u"<?xml version=\"1.0\"?>\n<!DOCTYPE QRZDatabase [\n"
               "<!ENTITY secret SYSTEM \"file:///etc/passwd\">\n]>\n"
               "<QRZDatabase><Callsign><call>&secret;</call><fname>X</fname>"
               "<name>Y</name><country>Z</country></Callsign></QRZDatabase>\n"_qs;
    return ErrorAnswer(u"Not found: "_qs + call);
}

} // namespace

FakeCallsignService::FakeCallsignService(QString userName, QString password, const TlsFiles* tls)
    : userName_(std::move(userName)), password_(std::move(password)), server_(tls)
{
    server_.Routes().Get(kPath, [this](const httplib::Request& request,
                                       httplib::Response& response) {
        // The service separates parameters with ";", which generic query parsers do not know.
        const QByteArray target = QByteArray::fromStdString(request.target);
        const qsizetype mark = target.indexOf('?');
        std::vector<std::pair<QString, QString>> parameters;
        if (mark >= 0)
            for (const QByteArray& pair : target.mid(mark + 1).split(';')) {
                const qsizetype eq = pair.indexOf('=');
                parameters.emplace_back(
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                    eq < 0 ? QString()
                           : QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
            }
        const auto value = [&parameters](const QString& name) {
            for (const auto& [key, v] : parameters)
                if (key == name)
                    return v;
            return QString();
        };
        QString answer;
        if (value(u"username"_qs) != userName_ || value(u"password"_qs) != password_)
            answer = ErrorAnswer(u"Username/password incorrect "_qs);
        else if (value(u"agent"_qs).isEmpty())
            answer = ErrorAnswer(u"Agent missing"_qs);
        else
            answer = Answer(value(u"callsign"_qs));
        {
            std::lock_guard lock(mutex_);
            ++seen_.Requests;
            seen_.LastTarget = request.target;
            seen_.LastParameters = std::move(parameters);
            seen_.LastUserAgent = request.get_header_value("User-Agent");
        }
        QStringEncoder latin1(QStringEncoder::Latin1);
        response.set_content(QByteArray(latin1(answer)).toStdString(), "text/xml");
    });
    server_.Start();
}

QString FakeCallsignService::Url() const
{
    return server_.BaseUrl() + QString::fromLatin1(kPath);
}

FakeCallsignService::Seen FakeCallsignService::Requests() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

} // namespace quendra::fakes
