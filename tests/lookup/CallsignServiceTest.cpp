#include "lookup/CallsignService.h"

#include "fakes/FakeCallsignService.h"
#include "fakes/FakeServer.h"
#include "fakes/TestCertificates.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using namespace quendra;
using quendra::fakes::FakeCallsignService;

namespace {

const QString kUser = QStringLiteral("dl9usr");
// Every character that could end a query value early or change its meaning.
const QString kPassword = QStringLiteral("p;a&s=s#w%rt ö+");

} // namespace

TEST(CallsignServiceTest, ShowsTheAnswerOrTheNotKnownMessage)
{
    FakeCallsignService service(kUser, kPassword);
    struct Case
    {
        const char* callsign;
        const char* expected;
    };
    const Case cases[] = {
        {"DL1ABC", "Rufzeichen: DL1ABC\rVorname: Jürgen\rNachname: Müller\rLand: Germany"},
        {"G4NFN", "Rufzeichen: G4NFN\rVorname: \rNachname: Smith\rLand: England"},
        // "Error" anywhere in the answer, even in a name, counts as not found.
        {"K1ERR", "Auf Rufbox ist kein Rufzeichen: K1ERR bekannt..."},
        // Only a to z are upper-cased in the message.
        {"dl0äxy", "Auf Rufbox ist kein Rufzeichen: DL0äXY bekannt..."},
        {"NODATA", "Die Antwort von Rufbox enthält keine Rufzeichendaten..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookUpAtCallsignService(kUser, kPassword, c.callsign, service.Url()),
                  QString::fromUtf8(c.expected))
            << c.callsign;
    EXPECT_EQ(service.Requests().Requests, static_cast<int>(std::size(cases)));
}

TEST(CallsignServiceTest, SendsTheAccountUnchangedInTheSemicolonQuery)
{
    FakeCallsignService service(kUser, kPassword);
    EXPECT_TRUE(QueryCallsignService(kUser, kPassword, "dl1abc", service.Url())
                    .startsWith("Rufzeichen: DL1ABC\r"));

    const auto seen = service.Requests();
    const std::vector<std::pair<QString, QString>> expected = {
        {"username", kUser}, {"password", kPassword}, {"agent", "kestra"}, {"callsign", "dl1abc"}};
    EXPECT_EQ(seen.LastParameters, expected);
    EXPECT_EQ(seen.LastTarget, "/xml/current/?username=dl9usr;password=p%3Ba%26s%3Ds%23w%25rt%20"
                               "%C3%B6%2B;agent=kestra;callsign=dl1abc");
    EXPECT_EQ(seen.LastUserAgent, kLookupUserAgent);

    // A wrong password is one of the errors the service reports.
    EXPECT_EQ(QueryCallsignService(kUser, "falsch", "DL1ABC", service.Url()),
              "Auf Rufbox ist kein Rufzeichen: DL1ABC bekannt...");
}

TEST(CallsignServiceTest, MissingInputIsRefusedWithoutRequest)
{
    FakeCallsignService service(kUser, kPassword);
    struct Case
    {
        QString user, password, callsign;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"", kPassword, "DL1ABC", kCallsignServiceNoAccount},
        {kUser, "", "DL1ABC", kCallsignServiceNoAccount},
        {kUser, kPassword, "", kCallsignServiceNoCallsign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookUpAtCallsignService(c.user, c.password, c.callsign, service.Url()),
                  QString::fromUtf16(c.expected));
    EXPECT_EQ(QString::fromUtf16(kCallsignServiceNoAccount),
              "Gültige Nutzerdaten für Rufbox eintragen...");
    EXPECT_EQ(QString::fromUtf16(kCallsignServiceNoCallsign), "Kein Rufzeichen angegeben...");
    EXPECT_EQ(service.Requests().Requests, 0);
}

TEST(CallsignServiceTest, BadXmlRaisesAndExternalEntitiesAreNeverRead)
{
    FakeCallsignService service(kUser, kPassword);
    EXPECT_THROW(QueryCallsignService(kUser, kPassword, "BROKEN", service.Url()),
                 ECallsignServiceError);

    // Whether refused or left unexpanded, the local file must not show up.
    try {
        const QString shown = QueryCallsignService(kUser, kPassword, "XXE", service.Url());
        EXPECT_FALSE(shown.contains("root:")) << shown.toStdString();
    } catch (const ECallsignServiceError& e) {
        EXPECT_EQ(std::string(e.what()).find("root:"), std::string::npos);
    }
}

// The window waits for the answer: a deeply nested or huge one is refused before the DOM, whose
// time grows with the square of the depth, sees it.
TEST(CallsignServiceTest, DeepOrHugeAnswersAreMalformed)
{
    const auto nested = [](int depth) {
        return QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth);
    };
    const QString entry = QStringLiteral("<Callsign><call>DL1ABC</call></Callsign>");
    const struct
    {
        const char* name;
        QString answer;
        const char* reason;
    } refused[] = {
        {"33 levels", nested(33), "verschachtelt"},
        {"deep below the entry",
         QStringLiteral("<QRZDatabase>") + nested(30000) + entry + QStringLiteral("</QRZDatabase>"),
         "verschachtelt"},
        {"huge",
         QStringLiteral("<QRZDatabase>") + entry + QStringLiteral("<!--") +
             QString(300 * 1024, u'x') + QStringLiteral("--></QRZDatabase>"),
         "Zeichen"},
    };
    for (const auto& c : refused) {
        try {
            CallsignServiceAnswerText(c.answer, "DL1ABC");
            ADD_FAILURE() << c.name << " was taken";
        } catch (const ECallsignServiceError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Die Antwort von Rufbox ist kein gültiges XML (Zeile ", 0), 0u)
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
    // 32 levels are still read, the entry where the service puts it.
    EXPECT_EQ(CallsignServiceAnswerText(QStringLiteral("<QRZDatabase>") + entry + nested(31) +
                                            QStringLiteral("</QRZDatabase>"),
                                        "DL1ABC")
                  .section(u'\r', 0, 0),
              "Rufzeichen: DL1ABC");
}

TEST(CallsignServiceTest, NetworkErrorsNeverRevealTheAccount)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto pki = quendra::fakes::MakeTestPki(folder.path(), "rufbox");
    const auto stranger = quendra::fakes::MakeTestPki(folder.path(), "stranger");
    FakeCallsignService secure(kUser, kPassword, &pki.Server);

    // Over HTTPS with the right authority the look-up works.
    EXPECT_TRUE(QueryCallsignService(kUser, kPassword, "DL1ABC", secure.Url(),
                                     HttpClientOptions{pki.CaFile})
                    .startsWith("Rufzeichen: DL1ABC\r"));

    const QString closed =
        QStringLiteral("http://127.0.0.1:%1/xml/current/").arg(quendra::fakes::ClosedPort());
    const std::pair<QString, QString> failing[] = {{closed, {}}, {secure.Url(), stranger.CaFile}};
    for (const auto& [url, caFile] : failing) {
        try {
            QueryCallsignService(kUser, "geheim42", "DL1ABC", url, HttpClientOptions{caFile});
            ADD_FAILURE() << "no error for " << url.toStdString();
        } catch (const EHttpError& e) {
            const std::string message = e.what();
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(message.find("geheim42"), std::string::npos) << message;
            EXPECT_EQ(message.find("username"), std::string::npos) << message;
        }
    }
    EXPECT_EQ(secure.Requests().Requests, 1);
}
