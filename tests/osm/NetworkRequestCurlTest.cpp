#include "osm/NetworkRequestCurl.h"
#include "osm/TilesProviderOSM.h"

#include "fakes/FakeServer.h"
#include "fakes/FakeTileServer.h"
#include "fakes/GoawayTileServer.h"
#include "fakes/Http2TileServer.h"
#include "fakes/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace quendra::osm;
using quendra::fakes::FakeTileServer;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for the life of the object.
struct ScopedEnv
{
    // A copy, because the destructor needs the name after the constructor's argument may be gone.
    std::string name;
    // The 1 makes setenv replace a value already set, so a second object for the same name takes
    // effect at once; ProxyModes relies on that.
    ScopedEnv(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
    // Leaves the variable unset, whatever it held before the object was made.
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

// Members go in reverse order of declaration, so client closes its connection while server is
// still running. A test that talks to a server of its own has to reset client before that server
// ends.
struct CurlEngine : ::testing::Test
{
    FakeTileServer server;
    // Get changes nothing here but the URL; a proxy, header line or cancel set by one step stays
    // for the next until the test clears it.
    THttpRequestProps props;
    THttpResponse response;
    // Null until the first request fills it. Resetting it makes the next request start with a new
    // client.
    std::unique_ptr<TNetworkClient> client;

    QString Url(const std::string& path) const
    {
        return QString::fromStdString(server.BaseUrl() + path);
    }
    QByteArray Get(const std::string& pathOrUrl)
    {
        props.URL = pathOrUrl.find("://") != std::string::npos ? QString::fromStdString(pathOrUrl)
                                                               : Url(pathOrUrl);
        QByteArray body;
        CurlRequest(props, body, response, client);
        return body;
    }
    // The error text of a request that must fail.
    std::string Failure(const std::string& pathOrUrl)
    {
        // Catches runtime_error alone; an exception of another type leaves this method and is not
        // mistaken for a failed request.
        try {
            Get(pathOrUrl);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        // Has no code in brackets, so a request that succeeds against expectation fails in
        // ExpectErrorForm, which prints this text.
        return "(no failure)";
    }
};

// "<message> [<code>]" with a message that does not end in a blank, line break or full stop.
void ExpectErrorForm(const std::string& error, int code)
{
    // For code 28 the tail is " [28]", five characters long.
    const std::string tail = " [" + std::to_string(code) + "]";
    // The size must exceed the tail's, so at least one character of message stands before it and
    // the index below is valid. ASSERT_TRUE leaves just this function; the calling test goes on.
    ASSERT_TRUE(error.size() > tail.size() && error.ends_with(tail)) << error;
    // "Timeout was reached [28]" has 24 characters and a tail of 5, so this is index 18, the "d"
    // of "reached".
    const char last = error[error.size() - tail.size() - 1];
    EXPECT_TRUE(last > ' ' && last != '.') << error;
}

} // namespace

// Stripping works from the end and stops at the first other character, so the order of blanks,
// breaks and stops does not matter and the point inside "v1.2" stays. A text of nothing else
// becomes empty.
TEST(CurlErrorText, DropsTrailingBlanksBreaksAndStops)
{
    EXPECT_EQ(CurlErrorText("Timeout was reached"), QStringLiteral("Timeout was reached"));
    EXPECT_EQ(CurlErrorText("Could not resolve host: x. \r\n"),
              QStringLiteral("Could not resolve host: x"));
    EXPECT_EQ(CurlErrorText("v1.2 failed..."), QStringLiteral("v1.2 failed"));
    EXPECT_EQ(CurlErrorText(". \n"), QString());
}

TEST_F(CurlEngine, FetchesATileAsTheProgramItself)
{
    // HeaderLines is an optional that starts unset, so it needs an empty list before the loop can
    // append through it.
    props.HeaderLines = QStringList();
    for (const char* line : TileRequestHeaders)
        props.HeaderLines->append(QString::fromUtf8(line));
    EXPECT_EQ(Get("/5/17/10.png"), FakeTileServer::TilePng(5, 17, 10));
    // The headers are read back from the server, which shows what went over the wire and not just
    // what props held.
    EXPECT_EQ(server.LastHeader("User-Agent"), "ZEZAdu.WinInet.Agent");
    EXPECT_EQ(server.LastHeader("Accept-Language"), "en-US;q=0.7,en;q=0.3");
    EXPECT_EQ(server.LastHeader("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
}

TEST_F(CurlEngine, ErrorPagesAndRedirects)
{
    // An error page is a body like any other; its status goes with it (the queue judges it).
    EXPECT_EQ(Get("/missing/1/2/3.png"),
              QByteArray("<html><body><h1>404 Not Found</h1></body></html>"));
    // The response object is shared by the calls, so a status has to be checked before the next
    // Get overwrites it.
    EXPECT_EQ(response.StatusCode, 404);
    EXPECT_EQ(Get("/errorpng/1/2/3.png"), FakeTileServer::TilePng(1, 2, 3));
    EXPECT_EQ(response.StatusCode, 503);
    EXPECT_EQ(Get("/redirect/3/2/1.png"), FakeTileServer::TilePng(3, 2, 1));
    EXPECT_EQ(response.StatusCode, 200); // of the answer after the redirect
    server.BigBytes = 20000;             // several pieces, all of them arrive
    EXPECT_EQ(Get("/big"), QByteArray(20000, 'x'));
}

TEST_F(CurlEngine, CachingHeadersAndConditionalRequests)
{
    // The server announces this age, and it must come back as Freshness.MaxAge below.
    server.CacheMaxAge = 3600;
    EXPECT_EQ(Get("/cache/1/2/3.png"), FakeTileServer::TilePng(1, 2, 3));
    EXPECT_EQ(response.StatusCode, 200);
    // The quotes belong to the ETag's value and are kept, so it can be sent back unchanged in
    // If-None-Match.
    EXPECT_EQ(response.Freshness.ETag, QByteArray("\"1-2-3-v1\""));
    EXPECT_EQ(response.Freshness.LastModified, QByteArray(FakeTileServer::LastModified));
    EXPECT_EQ(response.Freshness.MaxAge, 3600);

    // Names the tag just received, so the server can answer 304 without a body. That is a normal
    // result here, not a failure.
    props.HeaderLines = QStringList{"If-None-Match: \"1-2-3-v1\""};
    EXPECT_EQ(Get("/cache/1/2/3.png"), QByteArray());
    EXPECT_EQ(response.StatusCode, 304);
    EXPECT_EQ(server.NotModifiedCount(), 1);

    // A redirect's headers are not taken for the tile's.
    server.CacheMaxAge = -1;
    // With neither an age nor a tag on the tile's own answer, caching data found afterwards could
    // only come from the redirect or from an earlier response.
    server.SendETag = false;
    // Makes the request unconditional again; the tag from the step before would otherwise still go
    // out.
    props.HeaderLines.reset();
    Get("/redirect/1/2/3.png");
    // Comparing with a default object also shows that nothing of the earlier answers is left in
    // the reused response.
    EXPECT_EQ(response.Freshness, TTileFreshness());
}

TEST(HttpCaching, MaxAgeOfCacheControl)
{
    // Zero and nullopt differ: zero means the answer is stale at once, nullopt that the header
    // gives no usable age. So no-store wins over max-age=100 and yields 0, while "-5" and "soon"
    // yield nullopt. Case, blanks around "=" and quotes are tolerated, and s-maxage must not be
    // taken for max-age.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"max-age=604800", 604800},
        {"public, max-age=86400, stale-while-revalidate=604800", 86400},
        {"Max-Age = \"60\"", 60},
        {"no-cache", 0},
        {"public, no-store, max-age=100", 0},
        {"public", std::nullopt},
        {"max-age=-5", std::nullopt},
        {"max-age=soon", std::nullopt},
        {"s-maxage=100", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ParseMaxAge(value), expected) << value;
}

TEST_F(CurlEngine, OneConnectionForAllRequestsOfAClient)
{
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(Get("/4/" + std::to_string(i) + "/1.png"), FakeTileServer::TilePng(4, i, 1));
    // Both counts are needed: six requests arrived, so the single connection below was reused and
    // the tiles did not come from somewhere else.
    EXPECT_EQ(server.RequestCount(), 6);
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST_F(CurlEngine, PoolPassesConnectionsOnButNeverSharesOne)
{
    // Must outlive the clients made with it, since a client that ends hands its connection back
    // here.
    TCurlConnectionPool pool;
    // The pool travels as a plain pointer in Additional, so props does not own it.
    props.Additional = &pool;
    Get("/1/0/0.png");
    // A client at work at the same time (another worker) gets a connection of its own.
    std::unique_ptr<TNetworkClient> other;
    QByteArray body;
    // The fixture's client still holds the first connection, so the pool has nothing to give and
    // the second client has to open its own.
    props.URL = Url("/1/0/1.png");
    CurlRequest(props, body, response, other);
    EXPECT_EQ(server.ConnectionCount(), 2u);
    // Workers that end leave their connections to their successors.
    client.reset();
    // Both clients are gone now, and their two connections lie idle in the pool.
    other.reset();
    EXPECT_EQ(pool.IdleCount(), 2u);
    // The new client takes one of the two idle connections: the server still counts 2, the pool is
    // down to 1.
    EXPECT_EQ(Get("/1/1/0.png"), FakeTileServer::TilePng(1, 1, 0));
    EXPECT_EQ(server.ConnectionCount(), 2u);
    EXPECT_EQ(pool.IdleCount(), 1u);
    // A client whose request failed is not passed on.
    ExpectErrorForm(Failure("/drop/1.png"), 18);
    client.reset();
    // Had the failed client's connection gone back, the count would be 2 again.
    EXPECT_EQ(pool.IdleCount(), 1u);
}

TEST_F(CurlEngine, FailuresCarryMessageAndCode)
{
    ExpectErrorForm(Failure("/drop/1.png"), 18); // connection dropped mid-body
    // A reset after each failure lets the next case start with a new client, unaffected by the
    // broken connection.
    client.reset();
    ExpectErrorForm(Failure(server.ResetUrl() + "/1/1/1.png"), 56); // connection reset
    client.reset();
    // One byte over the limit. The value stays set for the chunked request further down.
    server.BigBytes = CurlMaxBodyBytes + 1;
    const std::string tooBig = Failure("/big");
    // The announced length is enough to refuse this body, hence libcurl's code for an exceeded
    // file size and not the write error that ends the chunked one.
    ExpectErrorForm(tooBig, 63);
    EXPECT_NE(tooBig.find("larger than"), std::string::npos);
    client.reset();
    ExpectErrorForm(Failure("/bigchunked"), 23); // no length announced: cut off while reading
    client.reset();
    ExpectErrorForm(Failure("file:///etc/passwd"), 1); // web requests only
    client.reset();
    // A port nobody listens on: bind one, note it, close it.
    std::string closedUrl;
    {
        FakeTileServer gone;
        closedUrl = gone.BaseUrl() + "/1/1/1.png";
    }
    // The server went with its scope, so its port refuses the connection at once, which is code 7
    // and not a time-out.
    ExpectErrorForm(Failure(closedUrl), 7);
}

// Code 28 stands for every libcurl time-out, so the time taken has to show which limit ended the
// request.
TEST_F(CurlEngine, NoProgressForFiveSecondsFails)
{
    const auto start = std::chrono::steady_clock::now();
    ExpectErrorForm(Failure("/slow/1.png"), 28);
    const auto took = std::chrono::steady_clock::now() - start;
    // A second of slack below the five, as the speed check is coarse. The upper bound keeps the
    // longer transfer limit from passing for this one.
    EXPECT_GE(took, 4s);
    EXPECT_LT(took, 7s);
}

TEST_F(CurlEngine, ATrickleEndsAtTheTransferLimit)
{
    // Five bytes a second keep the no-progress rule quiet; only the overall limit ends it.
    server.DripMs = 200;
    const auto start = std::chrono::steady_clock::now();
    ExpectErrorForm(Failure("/drip/1.png"), 28);
    const auto took = std::chrono::steady_clock::now() - start;
    // A failure well before the limit would mean that the no-progress rule had fired in spite of
    // the trickle.
    EXPECT_GE(took, std::chrono::milliseconds(CurlTransferLimitMs - 500));
    EXPECT_LT(took, std::chrono::milliseconds(CurlTransferLimitMs + 5000));
}

TEST_F(CurlEngine, ACancelEndsTheRequestWhateverTheServerDoes)
{
    // Cancelled before any of its own time-outs could end it: the error is the cancel's.
    for (const char* path : {"/drip/1.png", "/stall/1.png", "/slow/1.png"}) {
        TRequestCancel cancel;
        props.Cancel = &cancel;
        // Taken before the thread starts, so the loop below waits for this round's request and not
        // for one of an earlier round.
        const int before = server.RequestCount();
        std::string error;
        // The thread uses the fixture's props, response and client through Failure, so this thread
        // leaves them alone until the join. The join also makes error readable here.
        std::thread request([&] { error = Failure(path); });
        while (server.RequestCount() == before)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(300ms); // inside the transfer's wait
        cancel.Cancel();
        request.join();
        // Code 42 is libcurl's for a transfer aborted by a callback; a time-out would have given
        // 28.
        ExpectErrorForm(error, 42);
        EXPECT_NE(error.find("cancelled"), std::string::npos) << path;
        // Drops the client before cancel goes out of scope. The pointer left in props is replaced
        // before the next request.
        client.reset();
    }
    // Cancelled before it starts: no traffic at all.
    TRequestCancel cancelled;
    cancelled.Cancel();
    props.Cancel = &cancelled;
    const int before = server.RequestCount();
    ExpectErrorForm(Failure("/1/1/1.png"), 42);
    // The counter has not moved, so the cancel was noticed before anything was sent.
    EXPECT_EQ(server.RequestCount(), before);
}

TEST_F(CurlEngine, ConnectingGivesUpAfterFiveSeconds)
{
    // A listener that never accepts, its backlog filled: further connection attempts hang.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Linux still queues one finished connection with a backlog of 0, which is why more than one
    // filler follows.
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    // Reads back the port the system chose, for the fillers and for the URL.
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connect would otherwise hang here on the very queue it is meant to
        // fill. Its result does not matter.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    // Gives the fillers' handshakes time to occupy the queue before the measured attempt starts.
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    ExpectErrorForm(Failure("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/1.png"),
                    28);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 4500ms);
    EXPECT_LT(took, 7s);
    // The fillers stay open up to here; closing them earlier could make room in the queue.
    for (int fd : fillers)
        close(fd);
    close(listener);
}

namespace {

// A folder that stands in for the system's certificate store (/etc/ssl/certs): the authority
// under the name OpenSSL looks it up by, and as the bundle file.
bool MakeSystemStore(const QString& Folder, const QString& CaFile)
{
    QFile pem(CaFile);
    if (!pem.open(QIODevice::ReadOnly) || !QDir().mkpath(Folder))
        return false;
    const QByteArray text = pem.readAll();
    BIO* bio = BIO_new_mem_buf(text.constData(), int(text.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate)
        return false;
    const unsigned long hash = X509_subject_name_hash(certificate);
    X509_free(certificate);
    for (const QString& name : {QString::asprintf("%08lx.0", hash), QStringLiteral("ca-certificates.crt")}) {
        QFile out(Folder + u'/' + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return false;
    }
    return true;
}

// Runs the probe in a mount namespace of its own where Store is /etc/ssl/certs; its exit code,
// or -1 when such a namespace cannot be made here.
int FetchWithSystemStore(const QString& Store, const QString& Url, const QString& CaFile,
                         QString* Output = nullptr)
{
    QStringList arguments{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$@\""),
                          Store, QStringLiteral(QUENDRA_TRUST_PROBE), Url};
    if (!CaFile.isEmpty())
        arguments << CaFile;
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("unshare"), arguments);
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit)
        return -1;
    if (Output)
        *Output = QString::fromUtf8(probe.readAll());
    return probe.exitCode();
}

} // namespace

// With the setting, its authority alone is trusted for tiles: a server whose certificate comes
// from an authority of the system's store is refused. Without it, the system's store is.
TEST(CurlTrust, TheTileAuthorityIsTrustedAloneTheSystemStoreOnlyWithoutIt)
{
    QTemporaryDir folder;
    const auto own = quendra::fakes::MakeTestPki(folder.path(), "own");
    const auto system = quendra::fakes::MakeTestPki(folder.path(), "system");
    const QString store = folder.filePath("store");
    ASSERT_TRUE(MakeSystemStore(store, system.CaFile));
    {
        QProcess check;
        check.start(QStringLiteral("unshare"),
                    {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --bind \"$0\" /etc/ssl/certs"), store});
        if (!check.waitForFinished(30000) || check.exitCode() != 0)
            GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
    }
    quendra::fakes::FakeServer ownServer(&own.Server);
    quendra::fakes::FakeServer systemServer(&system.Server);
    for (auto* server : {&ownServer, &systemServer}) {
        server->Routes().Get("/0/0/0.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("tile", "image/png");
        });
        server->Start();
    }
    const QString ownUrl = ownServer.BaseUrl() + "/0/0/0.png";
    const QString systemUrl = systemServer.BaseUrl() + "/0/0/0.png";
    const struct
    {
        const char* what;
        QString url;
        QString caFile;
        int exitCode;
    } cases[] = {
        {"own authority, its server", ownUrl, own.CaFile, 0},
        {"own authority, a server of the system's", systemUrl, own.CaFile, 1},
        {"no setting, a server of the system's", systemUrl, QString(), 0},
        {"no setting, a server of the other authority", ownUrl, QString(), 1},
    };
    for (const auto& c : cases) {
        QString output;
        EXPECT_EQ(FetchWithSystemStore(store, c.url, c.caFile, &output), c.exitCode)
            << c.what << ": " << output.toStdString();
    }
}

TEST_F(CurlEngine, UnsupportedCapabilitiesFailBeforeAnyTraffic)
{
    props.HttpUserName = "user";
    props.HttpPassword = "secret";
    // Compared as a whole, because the capability check words this error itself and adds no code
    // in brackets.
    EXPECT_EQ(Failure("/1/1/1.png"),
              "Required capability \"htcAuth\" is not supported by network engine");
    // Replaces all settings, so the user name and password are gone and the proxy's credentials
    // are what fails next.
    props = THttpRequestProps();
    props.Proxy = "http://user:pw@127.0.0.1:1";
    EXPECT_EQ(Failure("/1/1/1.png"),
              "Required capability \"htcProxyAuth\" is not supported by network engine");
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(CurlEngine, ProxyModes)
{
    // The environment names a proxy nobody answers at.
    ScopedEnv env("http_proxy", "http://127.0.0.1:1");
    // An empty proxy means a direct connection and does not fall back to the environment.
    props.Proxy = "";
    EXPECT_EQ(Get("/2/1/1.png"), FakeTileServer::TilePng(2, 1, 1)); // direct despite it
    client.reset();

    // An ordinary tile server can play the proxy, since a plain http request is sent to a proxy
    // with its full URL. Names under .invalid never resolve, so an answer proves that the request
    // went this way.
    FakeTileServer proxy;
    props.Proxy = QString::fromStdString(proxy.BaseUrl());
    EXPECT_EQ(Get("http://tiles.invalid/2/1/2.png"), FakeTileServer::TilePng(2, 1, 2));
    ASSERT_EQ(proxy.Paths().size(), 1u);
    client.reset();

    // Replaces the dead proxy set above under the same name.
    ScopedEnv system("http_proxy", proxy.BaseUrl());
    props.Proxy = SystemProxy;
    EXPECT_EQ(Get("http://tiles.invalid/2/1/3.png"), FakeTileServer::TilePng(2, 1, 3));
    // Two in total: the explicit proxy's request and this one, which found the proxy through the
    // environment.
    EXPECT_EQ(proxy.Paths().size(), 2u);
    client.reset(); // closes its connection before the proxy stops
}

TEST(CurlQueue, DownloadsThroughTheQueueKeepingConnectionsAcrossWorkers)
{
    FakeTileServer server;
    // Answers take a moment, so no worker runs dry while a screenful is being queued: a worker
    // starting beside one that is just leaving would open a connection of its own.
    server.SetLatencyMs(20);
    TCurlConnectionPool pool; // outlives the queue
    std::mutex m;
    std::condition_variable cv;
    std::map<std::tuple<int, unsigned, unsigned>, QByteArray> got;
    std::vector<QString> errors;
    // Up to four waiting tiles per worker and at most three workers. Declared after the mutex, the
    // containers and the pool, so the queue is destroyed first and its workers end while those
    // still exist.
    TNetworkRequestQueue queue(4, 3, &CurlRequest,
                               std::make_unique<TOSMTilesProvider>(
                                   QString::fromStdString(server.BaseUrl() + "/{z}/{x}/{y}.png")));
    queue.RequestProps().HeaderLines = QStringList{"Accept-Language: en-US;q=0.7,en;q=0.3"};
    queue.RequestProps().Additional = &pool;
    queue.SetOnGotTileBgThr([&](const TTile& t, std::unique_ptr<QByteArray> ms,
                                const QString& error, const THttpResponse&) {
        std::lock_guard lock(m);
        if (ms)
            got[{t.Zoom, t.ParameterX, t.ParameterY}] = *ms;
        else
            errors.push_back(error);
        cv.notify_all();
    });
    // Three screenfuls; the workers run dry and end after each, their successors start anew.
    for (unsigned round = 0; round < 3; ++round) {
        // Thirty new tiles a round: round 2 asks for columns 12 to 17. The queue ignores
        // duplicates of pending tiles, so repeated ones could upset the counts.
        for (unsigned x = 0; x < 6; ++x)
            for (unsigned y = 0; y < 5; ++y)
                queue.RequestTile(TTile{6, round * 6 + x, y});
        // Errors count towards the 30, 60 and 90 as well, so a failed tile shows in the checks
        // below and does not use up the whole wait.
        std::unique_lock lock(m);
        ASSERT_TRUE(
            cv.wait_for(lock, 20s, [&] { return got.size() + errors.size() >= 30 * (round + 1); }));
        lock.unlock();
        // Workers finish a little after their last callback. Waiting for none to be left, for
        // about two seconds at most, makes the next round start with new workers that depend on
        // the pool.
        for (int i = 0; i < 2000 && queue.RunningThreadCount() > 0; ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(queue.RunningThreadCount(), 0u);
    }
    // No worker is running any more, so the results can be read without the lock.
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(got.size(), 90u);
    for (const auto& [key, body] : got)
        EXPECT_EQ(body, FakeTileServer::TilePng(6, std::get<1>(key), std::get<2>(key)));
    EXPECT_EQ(server.RequestCount(), 90);
    // Three rounds may use up to nine workers, yet at most three connections were opened, because
    // the pool carried them over.
    EXPECT_LE(server.ConnectionCount(), 3u);
}

TEST(CurlQueue, FailedDownloadsReportTheirErrorText)
{
    FakeTileServer server;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<bool, QString>> results;
    TNetworkRequestQueue queue(4, 3, &CurlRequest,
                               std::make_unique<TOSMTilesProvider>(QString::fromStdString(
                                   server.BaseUrl() + "/drop/{z}/{x}/{y}.png")));
    queue.SetOnGotTileBgThr([&](const TTile&, std::unique_ptr<QByteArray> ms, const QString& error,
                                const THttpResponse&) {
        std::lock_guard lock(m);
        // A null body marks the failure; the error text alone would not show that no bytes were
        // delivered.
        results.emplace_back(ms != nullptr, error);
        cv.notify_all();
    });
    queue.RequestTile(TTile{1, 0, 0});
    queue.RequestTile(TTile{1, 1, 0});
    // Declared after the queue and so released before the queue's destructor waits for workers,
    // which may need this mutex.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return results.size() >= 2; }));
    for (const auto& [hasBody, error] : results) {
        EXPECT_FALSE(hasBody);
        ExpectErrorForm(error.toStdString(), 18);
    }
}

TEST(CurlQueue, ClosingCancelsTransfersThatWouldHangOn)
{
    FakeTileServer server;
    std::atomic<int> callbacks{0};
    // Every worker busy with a server that drips or stalls.
    for (const char* folder : {"/drip", "/stall"}) {
        // Held by pointer so that its destruction can be timed. With one waiting tile per worker,
        // six tiles are enough to bring up all three workers.
        auto queue = std::make_unique<TNetworkRequestQueue>(
            1, 3, &CurlRequest,
            std::make_unique<TOSMTilesProvider>(
                QString::fromStdString(server.BaseUrl() + folder + "/{z}/{x}/{y}.png")));
        queue->SetOnGotTileBgThr([&](const TTile&, std::unique_ptr<QByteArray>, const QString&,
                                     const THttpResponse&) { ++callbacks; });
        // The server is shared by both rounds; without the reset the first round's requests would
        // satisfy the wait below.
        server.ResetCounts();
        for (unsigned i = 0; i < 6; ++i)
            queue->RequestTile(TTile{9, i, 0});
        while (server.RequestCount() < 3)
            std::this_thread::sleep_for(5ms);
        const auto start = std::chrono::steady_clock::now();
        // The destructor has to cancel the three running transfers and wait for their workers
        // before it returns.
        queue.reset();
        // Without the cancel this waits for the transfer limit or for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << folder;
    }
    // Checked after both queues are gone: neither the cancelled tiles nor the waiting ones were
    // reported.
    EXPECT_EQ(callbacks, 0);
}

TEST(CurlQueue, DestroyDuringDownloadsWaitsAndCallsBackForNone)
{
    FakeTileServer server;
    // Long enough for the queue to be destroyed while its first three requests are still
    // unanswered.
    server.SetLatencyMs(300);
    std::atomic<int> callbacks{0};
    auto queue = std::make_unique<TNetworkRequestQueue>(
        1, 3, &CurlRequest,
        std::make_unique<TOSMTilesProvider>(
            QString::fromStdString(server.BaseUrl() + "/{z}/{x}/{y}.png")));
    queue->SetOnGotTileBgThr([&](const TTile&, std::unique_ptr<QByteArray>, const QString&,
                                 const THttpResponse&) { ++callbacks; });
    // Three of the twelve tiles occupy the workers, which leaves nine waiting when the queue goes.
    for (unsigned i = 0; i < 12; ++i)
        queue->RequestTile(TTile{9, i, 0});
    while (server.RequestCount() < 3)
        std::this_thread::sleep_for(5ms);
    queue.reset();
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(server.RequestCount(), 3); // the waiting tiles were never fetched
}

namespace {

// Hands out requests for tiles of zoom 6 and keeps what comes back; notes how many were out at
// once.
struct TileRequests : TRequestSource
{
    // The struct has no lock, so Next and Done must not run at the same time.
    std::string base;
    QString caFile;
    std::vector<std::pair<unsigned, unsigned>> tiles;
    // Requests handed out and not yet reported, by Id. Empty at the end means that each one came
    // back.
    std::map<std::uint64_t, std::pair<unsigned, unsigned>> out;
    // Next returns plain pointers into this list, so the props are kept for the life of the
    // source. Holding them by unique_ptr keeps their addresses fixed when the vector grows.
    std::vector<std::unique_ptr<THttpRequestProps>> props;
    std::map<std::pair<unsigned, unsigned>, QByteArray> bodies;
    std::vector<QString> errors;
    std::size_t next = 0, maxOut = 0;

    const THttpRequestProps* Next(std::uint64_t& Id) override
    {
        // Null tells the caller that there is nothing more to send.
        if (next == tiles.size())
            return nullptr;
        const auto [x, y] = tiles[next];
        // Ids are the tile's index plus one: the first call hands out tiles[0] as Id 1.
        Id = ++next;
        auto p = std::make_unique<THttpRequestProps>();
        p->CaFile = caFile;
        p->URL = QString::fromStdString(base + "/6/" + std::to_string(x) + "/" + std::to_string(y) +
                                        ".png");
        props.push_back(std::move(p));
        out[Id] = {x, y};
        maxOut = std::max(maxOut, out.size());
        return props.back().get();
    }
    void Done(std::uint64_t Id, std::unique_ptr<QByteArray> Body, const THttpResponse& Response,
              const QString& Error) override
    {
        // Throws for an Id that was not handed out or was already reported, so a double report
        // cannot pass unnoticed. An answer with another status than 200 lands in neither list and
        // shows as a missing body.
        const auto tile = out.at(Id);
        out.erase(Id);
        if (!Error.isEmpty())
            errors.push_back(Error);
        else if (Body && Response.StatusCode == 200)
            bodies[tile] = *Body;
    }
};

} // namespace

TEST(CurlHttp2, AServerSpeakingHttp2GetsEveryRequestAtOnceOverOneConnection)
{
    if (!quendra::fakes::Http2TileServer::Available())
        GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";
    quendra::fakes::Http2TileServer server;
    TileRequests requests;
    requests.base = server.BaseUrl();
    requests.caFile = server.CaFile();
    for (unsigned x = 0; x < 6; ++x)
        for (unsigned y = 0; y < 5; ++y) {
            // Path and bytes both carry the tile's coordinates, so an answer matched to the wrong
            // request would be noticed.
            server.Put("/6/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                       FakeTileServer::TilePng(6, x, y));
            requests.tiles.emplace_back(x, y);
        }
    // Lies outside the 6 by 5 block, so the probing request does not fetch one of the tiles
    // counted later.
    server.Put("/6/9/9.png", FakeTileServer::TilePng(6, 9, 9));

    // The first request learns what the connection speaks: HTTP/2, chosen in the handshake.
    THttpRequestProps props;
    props.CaFile = server.CaFile();
    props.URL = QString::fromStdString(server.BaseUrl() + "/6/9/9.png");
    QByteArray body;
    THttpResponse response;
    std::unique_ptr<TNetworkClient> client;
    CurlRequest(props, body, response, client);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(body, FakeTileServer::TilePng(6, 9, 9));
    // An assertion, since running many requests at once makes sense only on a client that can
    // multiplex.
    ASSERT_TRUE(client->Multiplexing());

    TRequestCancel cancel;
    client->RunMany(requests, cancel);
    // The text after << is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(requests.errors.empty()) << requests.errors.front().toStdString();
    EXPECT_EQ(requests.maxOut, requests.tiles.size()); // all out before the first answer
    ASSERT_EQ(requests.bodies.size(), requests.tiles.size());
    for (const auto& [tile, bytes] : requests.bodies)
        EXPECT_EQ(bytes, FakeTileServer::TilePng(6, tile.first, tile.second));
    // The probe and the thirty tiles, 31 requests, shared one connection.
    EXPECT_EQ(server.Proxy().ConnectionCount(), 1);
}

TEST(CurlHttp2, AnHttp11ServerKeepsOneRequestAtATime)
{
    FakeTileServer server;
    THttpRequestProps props;
    props.URL = QString::fromStdString(server.BaseUrl() + "/6/1/2.png");
    QByteArray body;
    THttpResponse response;
    std::unique_ptr<TNetworkClient> client;
    CurlRequest(props, body, response, client);
    EXPECT_EQ(body, FakeTileServer::TilePng(6, 1, 2));
    // The client knows this only after a request, so the call above has to come first.
    EXPECT_FALSE(client->Multiplexing());
}

TEST(CurlHttp2, ACancelEndsEveryRunningStream)
{
    if (!quendra::fakes::Http2TileServer::Available())
        GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";
    // Answers a minute late: only the cancel ends the streams.
    quendra::fakes::Http2TileServer server(60s);
    TileRequests requests;
    // The batch goes to the slow server, while the client is first prepared against another one,
    // each with its own CA file.
    requests.base = server.BaseUrl();
    requests.caFile = server.CaFile();
    for (unsigned x = 0; x < 5; ++x)
        requests.tiles.emplace_back(x, 0);
    std::unique_ptr<TNetworkClient> client;
    // The client learns that it speaks HTTP/2 from a server without the delay.
    quendra::fakes::Http2TileServer first;
    first.Put("/6/0/0.png", FakeTileServer::TilePng(6, 0, 0));
    THttpRequestProps props;
    props.CaFile = first.CaFile();
    props.URL = QString::fromStdString(first.BaseUrl() + "/6/0/0.png");
    QByteArray body;
    THttpResponse response;
    CurlRequest(props, body, response, client);
    ASSERT_TRUE(client->Multiplexing());

    // RunMany blocks this thread, so the cancel has to come from a second one.
    TRequestCancel cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel.Cancel();
    });
    client->RunMany(requests, cancel);
    canceller.join();
    EXPECT_TRUE(requests.out.empty()); // every stream reported
    // Five streams, five errors: the cancel is reported for each tile and not once for the
    // connection.
    ASSERT_EQ(requests.errors.size(), requests.tiles.size());
    for (const QString& error : requests.errors)
        ExpectErrorForm(error.toStdString(), 42);
}

namespace {

// A queue of zoom 6 tiles from a TLS server trusting its authority, and what came back.
struct TlsTileQueue
{
    TCurlConnectionPool pool; // outlives the queue
    std::mutex m;
    std::condition_variable cv;
    std::map<std::pair<unsigned, unsigned>, QByteArray> got;
    std::vector<QString> errors;
    // Declared last and so destroyed first: its workers end before the mutex, the results and the
    // pool they use.
    TNetworkRequestQueue queue;

    TlsTileQueue(const std::string& baseUrl, const QString& caFile)
        : queue(4, 3, &CurlRequest,
                std::make_unique<TOSMTilesProvider>(
                    QString::fromStdString(baseUrl + "/{z}/{x}/{y}.png")))
    {
        queue.RequestProps().Additional = &pool;
        queue.RequestProps().CaFile = caFile;
        // Captures this, so the object has to stay where it was built; its mutex already rules out
        // copying and moving.
        queue.SetOnGotTileBgThr([this](const TTile& t, std::unique_ptr<QByteArray> ms,
                                       const QString& error, const THttpResponse&) {
            std::lock_guard lock(m);
            if (ms)
                got[{t.ParameterX, t.ParameterY}] = *ms;
            else
                errors.push_back(error);
            cv.notify_all();
        });
    }
    // Returns false after 20 seconds. Failed tiles count too, so a true result needs ExpectTiles
    // to tell success from failure.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 20s, [&] { return got.size() + errors.size() >= n; });
    }
    // Takes the lock, so it can be asked while workers are still delivering.
    std::size_t Size()
    {
        std::lock_guard lock(m);
        return got.size() + errors.size();
    }
    void ExpectTiles(std::size_t n)
    {
        std::lock_guard lock(m);
        // Prints the first error, read only when there is one.
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
        EXPECT_EQ(got.size(), n);
        for (const auto& [tile, bytes] : got)
            EXPECT_EQ(bytes, FakeTileServer::TilePng(6, tile.first, tile.second));
    }
};

} // namespace

TEST(CurlHttp2, TheQueueFetchesOverTheMultiplexingConnection)
{
    if (!quendra::fakes::Http2TileServer::Available())
        GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";
    // The delay keeps answers out long enough for tiles to be queued while others are still under
    // way.
    quendra::fakes::Http2TileServer server(20ms);
    for (unsigned x = 0; x < 8; ++x)
        for (unsigned y = 0; y < 5; ++y)
            server.Put("/6/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                       FakeTileServer::TilePng(6, x, y));
    TlsTileQueue q(server.BaseUrl(), server.CaFile());
    for (unsigned x = 0; x < 8; ++x)
        for (unsigned y = 0; y < 5; ++y)
            q.queue.RequestTile(TTile{6, x, y});
    ASSERT_TRUE(q.WaitFor(40));
    q.ExpectTiles(40);
    // The connection chose HTTP/2 in its handshake: no other was opened beside it.
    EXPECT_EQ(server.Proxy().ConnectionCount(), 1);
}

// A server that takes four requests per connection and then sends GOAWAY, as servers at their
// request limit do: the streams it did not take are asked for again on a new connection at
// once, as long as it goes on answering, and every tile of the view arrives without a paint
// asking again. One that takes nothing at all gets a few tries and then every tile's failure.
TEST(CurlHttp2, StreamsAServerDidNotTakeBeforeItsGoawayAreAskedForAgainAtOnce)
{
    {
        quendra::fakes::GoawayTileServer server(4);
        TlsTileQueue q(server.BaseUrl(), server.CaFile());
        constexpr unsigned columns = 12, rows = 9; // the cache image of a large window
        for (unsigned x = 0; x < columns; ++x)
            for (unsigned y = 0; y < rows; ++y)
                q.queue.RequestTile(TTile{6, x, y});
        ASSERT_TRUE(q.WaitFor(columns * rows));
        {
            std::lock_guard lock(q.m);
            std::printf("[ figure   ] tiles of the view that arrived: %zu of %u (%.0f %%) over %d "
                        "connections\n",
                        q.got.size(), columns * rows,
                        100.0 * double(q.got.size()) / (columns * rows), server.Connections());
        }
        q.ExpectTiles(columns * rows);
        EXPECT_GE(server.Connections(), int(columns * rows / 4));
    }
    quendra::fakes::GoawayTileServer nothing(0);
    TlsTileQueue q(nothing.BaseUrl(), nothing.CaFile());
    for (unsigned x = 0; x < 8; ++x)
        q.queue.RequestTile(TTile{6, x, 0});
    ASSERT_TRUE(q.WaitFor(8));
    std::lock_guard lock(q.m);
    EXPECT_TRUE(q.got.empty());
    EXPECT_EQ(q.errors.size(), 8u);
    EXPECT_EQ(nothing.TilesSent(), 0);
}

TEST(CurlHttp2, AColdQueueSendsEveryTileOverOneConnectionBeforeAnyAnswerIsBack)
{
    if (!quendra::fakes::Http2TileServer::Available())
        GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";
    quendra::fakes::Http2TileServer server(0ms, true);
    constexpr unsigned tiles = 20;
    for (unsigned x = 0; x < tiles; ++x)
        server.Put("/6/" + std::to_string(x) + "/0.png", FakeTileServer::TilePng(6, x, 0));
    // Nothing the server says after the handshake reaches the client until released: requests
    // that waited for an answer never arrive.
    server.Proxy().HoldAnswers();
    // Made after the answers are held, so no answer can slip through before the count.
    TlsTileQueue q(server.BaseUrl(), server.CaFile());
    for (unsigned x = 0; x < tiles; ++x)
        q.queue.RequestTile(TTile{6, x, 0});
    // Polls for up to about ten seconds and leaves the verdict to the check below.
    for (int i = 0; i < 1000 && server.RequestsReceived() < int(tiles); ++i)
        std::this_thread::sleep_for(10ms);
    // An expectation and not an assertion, so that the held answers are still released if it
    // fails.
    EXPECT_EQ(server.RequestsReceived(), int(tiles));
    // Confirms that the hold worked: all requests are at the server and no tile has been reported.
    EXPECT_EQ(q.Size(), 0u);
    server.Proxy().ReleaseAnswers();
    ASSERT_TRUE(q.WaitFor(tiles));
    q.ExpectTiles(tiles);
    EXPECT_EQ(server.Proxy().ConnectionCount(), 1);
}

TEST(CurlHttp2, ATlsServerAnsweringOneAtATimeGetsThreeConnectionsAtMost)
{
    QTemporaryDir folder;
    const auto pki = quendra::fakes::MakeTestPki(folder.path(), "h1");
    quendra::fakes::FakeServer server(&pki.Server);
    // Keeps the server from closing a connection after a few requests, which would raise the
    // connection count without any fault of the client.
    server.Routes().set_keep_alive_max_count(1000);
    std::mutex m;
    std::condition_variable cv;
    int running = 0, mostRunning = 0;
    // Set once three requests have met; later requests then pass the wait at once.
    bool gathered = false;
    // Remote ports stand for connections, since each open connection from this host has its own.
    std::set<int> connections;
    server.Routes().Get(R"(/6/(\d+)/(\d+)\.png)", [&](const httplib::Request& request,
                                                      httplib::Response& response) {
        {
            // Handlers run side by side on server threads. The wait below releases the lock, so
            // the second and third request can enter and be counted: the first two wait, the third
            // makes running 3 and wakes them.
            std::unique_lock lock(m);
            connections.insert(request.remote_port);
            mostRunning = std::max(mostRunning, ++running);
            cv.notify_all();
            // The first answers wait until three requests are in at once (a client sending
            // fewer side by side shows here), the rest go at once.
            gathered = cv.wait_for(lock, 5s, [&] { return gathered || running >= 3; });
        }
        const unsigned x = unsigned(std::stoul(request.matches[1])),
                       y = unsigned(std::stoul(request.matches[2]));
        response.set_content(FakeTileServer::TilePng(6, x, y).toStdString(), "image/png");
        // Locked anew, because the block above gave the lock up before the answer was built.
        std::lock_guard lock(m);
        --running;
    });
    server.Start();
    constexpr unsigned tiles = 20;
    {
        // Lives in a block of its own, so its workers and connections have ended before the
        // counters are judged.
        TlsTileQueue q(server.BaseUrl().toStdString(), pki.CaFile);
        for (unsigned x = 0; x < tiles; ++x)
            q.queue.RequestTile(TTile{6, x, 1});
        ASSERT_TRUE(q.WaitFor(tiles));
        q.ExpectTiles(tiles);
    }
    std::lock_guard lock(m);
    // Exactly three: fewer would mean that requests were not sent side by side, more that the
    // limit on workers was passed.
    EXPECT_EQ(mostRunning, 3);
    EXPECT_LE(connections.size(), 3u);
}
