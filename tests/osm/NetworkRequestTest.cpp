#include "osm/NetworkRequest.h"
#include "osm/TilesProviderOSM.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

using namespace quendra::osm;
using namespace std::chrono_literals;

namespace {

// A request engine under the test's control: it records what it is asked, can hold every request
// until released, fails URLs that contain "fail", and answers "status/<n>" with status n.
struct FakeEngine
{
    struct Client : TNetworkClient
    {
        int id;
        FakeEngine* engine;
        Client(int i, FakeEngine* e) : id(i), engine(e) {}
        bool Multiplexing() const override { return engine->multiplex; }
        // Answers in batches: everything the source has now, each with its URL; then, when
        // told to, waits to be woken for more until cancelled. With speaks set, the first batch
        // tells the source what the connection speaks before it is answered, and what the
        // source then lets go out joins it.
        void RunMany(TRequestSource& source, TRequestCancel& cancel) override
        {
            std::mutex wakeMutex;
            std::condition_variable woken;
            bool wake = false;
            cancel.SetWaker([&] {
                std::lock_guard lock(wakeMutex);
                wake = true;
                woken.notify_all();
            });
            bool told = false;
            std::vector<std::pair<std::uint64_t, QString>> batch;
            for (;;) {
                const std::size_t before = batch.size();
                std::uint64_t id = 0;
                while (const THttpRequestProps* props = source.Next(id))
                    batch.emplace_back(id, props->URL);
                if (batch.size() > before) {
                    std::lock_guard lock(engine->m);
                    engine->batches.push_back(batch.size() - before);
                    engine->cv.notify_all();
                }
                if (!told && engine->speaks && !batch.empty()) {
                    told = true;
                    source.Spoke(*engine->speaks);
                    continue;
                }
                if (!batch.empty()) {
                    for (const auto& [done, url] : std::exchange(batch, {})) {
                        THttpResponse response;
                        response.StatusCode = 200;
                        source.Done(done, std::make_unique<QByteArray>(url.toUtf8()), response, {});
                    }
                    continue;
                }
                if (!engine->waitForMore || cancel.Cancelled())
                    break;
                {
                    std::lock_guard lock(engine->m);
                    engine->waiting = true;
                    engine->cv.notify_all();
                }
                std::unique_lock lock(wakeMutex);
                woken.wait(lock, [&] { return wake || cancel.Cancelled(); });
                wake = false;
            }
            cancel.SetWaker({});
        }
    };

    std::mutex m;
    std::condition_variable cv;
    bool gateOpen = true;
    int inside = 0;
    std::vector<QString> urls;
    std::vector<int> clientIds;
    std::vector<QString> proxies;
    std::vector<QStringList> headerLines;
    int clientsMade = 0;
    std::atomic<bool> multiplex{false};   // clients say they carry many requests at once
    std::atomic<bool> waitForMore{false}; // RunMany waits to be woken once the source is dry
    std::optional<bool> speaks;           // set before the queue starts: RunMany tells the source
    bool waiting = false;
    std::vector<std::size_t> batches; // sizes of what RunMany took at once

    TBlockingNetworkRequestProc Proc()
    {
        return [this](const THttpRequestProps& props, QByteArray& body, THttpResponse& response,
                      std::unique_ptr<TNetworkClient>& client) {
            std::unique_lock lock(m);
            if (!client)
                client = std::make_unique<Client>(++clientsMade, this);
            if (props.ClientOnly) {
                // Held like a request, so that a test can queue tasks before any goes out.
                cv.wait(lock, [this] { return gateOpen; });
                return;
            }
            urls.push_back(props.URL);
            proxies.push_back(props.Proxy);
            headerLines.push_back(props.HeaderLines.value_or(QStringList{"(unset)"}));
            if (props.URL.startsWith(u"status/"))
                response.StatusCode = props.URL.section(u'/', 1, 1).toInt();
            clientIds.push_back(static_cast<Client&>(*client).id);
            ++inside;
            cv.notify_all();
            cv.wait(lock, [this] { return gateOpen; });
            --inside;
            if (props.URL.contains(u"fail"))
                throw std::runtime_error("Cannot connect [7]");
            body = props.URL.toUtf8();
        };
    }
    void Close()
    {
        std::lock_guard lock(m);
        gateOpen = false;
    }
    void Open()
    {
        std::lock_guard lock(m);
        gateOpen = true;
        cv.notify_all();
    }
    bool WaitInside(int n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 5s, [&] { return inside >= n; });
    }
    std::vector<QString> Urls()
    {
        std::lock_guard lock(m);
        return urls;
    }
};

struct Result
{
    TTile tile;
    bool hasBody;
    QByteArray body;
    QString error;
    int status;
};

struct Results
{
    std::mutex m;
    std::condition_variable cv;
    std::vector<Result> list;

    TGotTileCallbackBgThr Callback()
    {
        return [this](const TTile& t, std::unique_ptr<QByteArray> ms, const QString& error,
                      const THttpResponse& response) {
            std::lock_guard lock(m);
            list.push_back(
                Result{t, ms != nullptr, ms ? *ms : QByteArray(), error, response.StatusCode});
            cv.notify_all();
        };
    }
    bool WaitFor(std::size_t n, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, timeout, [&] { return list.size() >= n; });
    }
    std::size_t Size()
    {
        std::lock_guard lock(m);
        return list.size();
    }
};

QString Url(const TTile& t)
{
    return QStringLiteral("t/%1/%2/%3").arg(t.Zoom).arg(t.ParameterX).arg(t.ParameterY);
}

std::unique_ptr<TNetworkRequestQueue> MakeQueue(FakeEngine& engine, Results& results,
                                                std::uint32_t perThread = 4,
                                                std::uint32_t threads = 3,
                                                const char* pattern = "t/{z}/{x}/{y}")
{
    auto queue = std::make_unique<TNetworkRequestQueue>(
        perThread, threads, engine.Proc(),
        std::make_unique<TOSMTilesProvider>(QString::fromUtf8(pattern)));
    queue->SetOnGotTileBgThr(results.Callback());
    return queue;
}

// Holds the only worker on a blocker tile so the test can arrange the queue behind it, then
// lets everything through and returns the order in which tiles were fetched.
struct Arranged
{
    FakeEngine engine;
    Results results;
    std::unique_ptr<TNetworkRequestQueue> queue = MakeQueue(engine, results, 1000, 1);
    const TTile blocker{9, 999, 999};

    Arranged()
    {
        engine.Close();
        queue->RequestTile(blocker);
        EXPECT_TRUE(engine.WaitInside(1));
    }
    std::vector<QString> Drain(std::size_t expected)
    {
        engine.Open();
        EXPECT_TRUE(results.WaitFor(expected));
        auto urls = engine.Urls();
        urls.erase(urls.begin()); // the blocker
        return urls;
    }
};

} // namespace

TEST(NetworkRequestCapabilities, RequireCapabilityNamesTheMissingOne)
{
    try {
        RequireCapability(THttpRequestCapability::htcAuth, 455);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Required capability \"htcAuth\" is not supported by network engine");
    }
    EXPECT_NO_THROW(RequireCapability(THttpRequestCapability::htcTLS, 455));
}

TEST(NetworkRequestCapabilities, CheckEngineCapabilitiesRequiresWhatThePropsUse)
{
    using enum THttpRequestCapability;
    const auto props = [](const char* url, const char* proxy, bool auth, bool headers) {
        THttpRequestProps p;
        p.URL = QString::fromUtf8(url);
        p.Proxy = QString::fromUtf8(proxy);
        if (auth) {
            p.HttpUserName = "u";
            p.HttpPassword = "p";
        }
        if (headers)
            p.HeaderLines = QStringList(); // set, even without lines
        return p;
    };
    const struct
    {
        THttpRequestProps p;
        std::vector<THttpRequestCapability> required;
    } cases[] = {
        {props("http://a/", "", false, false), {}},
        {props("https://a/", "", false, false), {htcTLS}},
        {props("http://u:p@a/", "", false, false), {htcAuthURL}},
        {props("http://a/", "", true, false), {htcAuth}},
        {props("http://a/", "http://SYSTEM", false, false), {htcProxy, htcSystemProxy}},
        {props("http://a/", "http://u:p@proxy:3128", false, false), {htcProxy, htcProxyAuth}},
        {props("http://a/", "proxy:3128", false, true), {htcProxy, htcHeaders}},
    };
    const THttpRequestCapabilities all = 0x1FF;
    for (const auto& c : cases) {
        EXPECT_NO_THROW(CheckEngineCapabilities(c.p, all));
        for (unsigned bit = 0; bit < 9; ++bit) {
            const auto cap = THttpRequestCapability(bit);
            const bool needed =
                std::find(c.required.begin(), c.required.end(), cap) != c.required.end();
            bool raised = false;
            try {
                CheckEngineCapabilities(c.p, THttpRequestCapabilities(all & ~CapabilityBit(cap)));
            } catch (const std::runtime_error&) {
                raised = true;
            }
            EXPECT_EQ(raised, needed)
                << c.p.URL.toStdString() << " " << c.p.Proxy.toStdString() << " bit " << bit;
        }
    }
    // The first missing one in the fixed order is reported.
    try {
        CheckEngineCapabilities(props("https://u:p@a/", "", true, true), 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"htcTLS\""), std::string::npos);
    }
}

TEST(NetworkRequestProps, CloneCopiesDeeply)
{
    THttpRequestProps props;
    props.URL = "u";
    props.Proxy = "p";
    props.HttpUserName = "n";
    props.HttpPassword = "w";
    int slot = 0;
    props.Additional = &slot;
    auto noLines = props.Clone();
    EXPECT_FALSE(noLines->HeaderLines.has_value());
    props.HeaderLines = QStringList{"A: 1"};
    auto copy = props.Clone();
    props.HeaderLines->append("B: 2");
    EXPECT_EQ(copy->URL, "u");
    EXPECT_EQ(copy->Proxy, "p");
    EXPECT_EQ(copy->HttpUserName, "n");
    EXPECT_EQ(copy->HttpPassword, "w");
    EXPECT_EQ(copy->Additional, &slot);
    EXPECT_EQ(*copy->HeaderLines, QStringList{"A: 1"});
}

TEST(NetworkRequestQueue, DuplicatesAreIgnoredUntilTheCallback)
{
    FakeEngine engine;
    Results results;
    auto queue = MakeQueue(engine, results);
    const TTile a{5, 1, 1}, b{5, 2, 1};
    engine.Close();
    queue->RequestTile(a);
    queue->RequestTile(a);
    ASSERT_TRUE(engine.WaitInside(1));
    queue->RequestTile(a); // being fetched
    queue->RequestTile(b);
    queue->RequestTile(b); // waiting
    EXPECT_EQ(queue->QueuedCount(), 1u);
    engine.Open();
    ASSERT_TRUE(results.WaitFor(2));
    queue->RequestTile(a); // completed: asked again
    ASSERT_TRUE(results.WaitFor(3));
    EXPECT_EQ(engine.Urls(), (std::vector<QString>{Url(a), Url(b), Url(a)}));
    EXPECT_TRUE(results.list[0].hasBody);
    EXPECT_EQ(results.list[0].body, Url(a).toUtf8());
    EXPECT_TRUE(results.list[0].error.isEmpty());
}

TEST(NetworkRequestQueue, OtherZoomTasksAtTheOldEndAreDropped)
{
    {
        Arranged q;
        q.queue->RequestTile(TTile{5, 1, 1});
        q.queue->RequestTile(TTile{5, 2, 1});
        q.queue->RequestTile(TTile{6, 3, 3});
        EXPECT_EQ(q.Drain(2), (std::vector<QString>{"t/6/3/3"}));
    }
    {
        Arranged q;
        q.queue->SetDumbQueueOrder(true);
        q.queue->RequestTile(TTile{6, 7, 7}); // X
        q.queue->RequestTile(TTile{5, 1, 1}); // A
        q.queue->SetDumbQueueOrder(false);
        q.queue->RequestTile(
            TTile{6, 3, 3}); // C: X heads the queue with C's zoom, A stays behind it
        EXPECT_EQ(q.Drain(4), (std::vector<QString>{"t/6/7/7", "t/5/1/1", "t/6/3/3"}));
    }
}

TEST(NetworkRequestQueue, TasksTheMapNoLongerHoldsAreDroppedWhileTheRunningOneGoesOn)
{
    Arranged q;
    q.queue->RequestTile(TTile{9, 3, 3});  // inside
    q.queue->RequestTile(TTile{9, 5, 3});  // touches the area's right edge from outside
    q.queue->RequestTile(TTile{9, 4, 4});  // partly inside
    q.queue->RequestTile(TTile{9, 1, 3});  // left of it
    q.queue->RequestTile(TTile{9, 3, 10}); // below it
    // Pixels 600..1280 x 600..1100: columns 2..4, rows 2..4 at least in part.
    const std::vector<TTile> dropped = q.queue->DropTasksOutside(9, TRect{600, 600, 1280, 1100});
    EXPECT_EQ(dropped, (std::vector<TTile>{{9, 5, 3}, {9, 1, 3}, {9, 3, 10}}));
    EXPECT_EQ(q.queue->DropTasksOutside(10, TRect{0, 0, 1 << 18, 1 << 18}).size(), 2u)
        << "another zoom: every waiting task goes";
    // The blocker, running outside both areas, still reports; a dropped tile may be asked anew.
    q.queue->RequestTile(TTile{9, 1, 3});
    EXPECT_EQ(q.Drain(2), (std::vector<QString>{"t/9/1/3"}));
    EXPECT_EQ(q.results.list.front().tile, q.blocker);
}

TEST(NetworkRequestQueue, VisibleTilesFirstUnlessDumbOrder)
{
    const TTile tiles[] = {{4, 7, 7}, {4, 2, 1}, {4, 3, 2}};
    {
        Arranged q; // view rectangle still zero: oldest first
        for (const TTile& t : tiles)
            q.queue->RequestTile(t);
        EXPECT_EQ(q.Drain(4), (std::vector<QString>{"t/4/7/7", "t/4/2/1", "t/4/3/2"}));
    }
    {
        Arranged q;
        q.queue->SetCurrentViewRect(TRect{300, 10, 900, 600}); // columns 1..3, rows 0..2
        for (const TTile& t : tiles)
            q.queue->RequestTile(t);
        EXPECT_EQ(q.Drain(4), (std::vector<QString>{"t/4/2/1", "t/4/3/2", "t/4/7/7"}));
    }
    {
        Arranged q;
        q.queue->SetDumbQueueOrder(true);
        q.queue->SetCurrentViewRect(TRect{300, 10, 900, 600});
        q.queue->RequestTile(TTile{3, 7, 7});
        for (const TTile& t : tiles)
            q.queue->RequestTile(t);
        EXPECT_EQ(q.Drain(5), (std::vector<QString>{"t/3/7/7", "t/4/7/7", "t/4/2/1", "t/4/3/2"}));
    }
}

TEST(NetworkRequestQueue, WorkersStartWithTheLoadUpToTheLimit)
{
    FakeEngine engine;
    Results results;
    auto queue = MakeQueue(engine, results, 4, 3);
    engine.Close();
    queue->RequestTile(TTile{8, 0, 0});
    ASSERT_TRUE(engine.WaitInside(1));
    EXPECT_EQ(queue->RunningThreadCount(), 1u);
    for (unsigned i = 1; i <= 4; ++i)
        queue->RequestTile(TTile{8, i, 0});
    EXPECT_EQ(queue->RunningThreadCount(), 1u); // four waiting for one worker: enough
    queue->RequestTile(TTile{8, 5, 0});
    EXPECT_EQ(queue->RunningThreadCount(), 2u); // the fifth starts a second
    for (unsigned i = 6; i < 40; ++i)
        queue->RequestTile(TTile{8, i, 0});
    ASSERT_TRUE(engine.WaitInside(3));
    EXPECT_EQ(queue->RunningThreadCount(), 3u);
    engine.Open();
    ASSERT_TRUE(results.WaitFor(40));
    std::set<int> clients(engine.clientIds.begin(), engine.clientIds.end());
    EXPECT_LE(clients.size(), 3u);
}

TEST(NetworkRequestQueue, NoTaskIsStrandedWhenWorkersComeAndGo)
{
    FakeEngine engine; // fast: workers often find the queue empty and leave
    Results results;
    auto queue = MakeQueue(engine, results, 4, 3);
    std::mt19937 random(7);
    std::size_t requested = 0;
    for (unsigned round = 0; round < 300; ++round) {
        const unsigned burst = random() % 6 + 1;
        for (unsigned i = 0; i < burst; ++i)
            queue->RequestTile(TTile{10, round, i});
        requested += burst;
        if (random() % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    }
    EXPECT_TRUE(results.WaitFor(requested));
    EXPECT_EQ(results.Size(), requested);
    EXPECT_LE(queue->RunningThreadCount(), 3u);
}

TEST(NetworkRequestQueue, ATaskQueuedWhileTheOnlyWorkerLeavesGetsANewOne)
{
    // The worker's connection object holds it in its ending: it has found the queue empty and
    // will take nothing more, but it has not finished either.
    struct Gate
    {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        int ending = 0;
    } gate;
    struct Client : TNetworkClient
    {
        Gate& g;
        explicit Client(Gate& gate) : g(gate) {}
        ~Client() override
        {
            std::unique_lock lock(g.m);
            ++g.ending;
            g.cv.notify_all();
            g.cv.wait(lock, [this] { return g.open; });
        }
    };
    Results results;
    TNetworkRequestQueue queue(
        4, 3,
        [&gate](const THttpRequestProps& props, QByteArray& body, THttpResponse&,
                std::unique_ptr<TNetworkClient>& client) {
            if (!client)
                client = std::make_unique<Client>(gate);
            body = props.URL.toUtf8();
        },
        std::make_unique<TOSMTilesProvider>(QStringLiteral("t/{z}/{x}/{y}")));
    queue.SetOnGotTileBgThr(results.Callback());
    struct Opener
    {
        Gate& g;
        ~Opener()
        {
            std::lock_guard lock(g.m);
            g.open = true;
            g.cv.notify_all();
        }
    } opener{gate};

    queue.RequestTile(TTile{3, 0, 0});
    ASSERT_TRUE(results.WaitFor(1));
    {
        std::unique_lock lock(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(lock, 5s, [&] { return gate.ending == 1; }));
    }
    queue.RequestTile(TTile{3, 1, 0});
    ASSERT_TRUE(results.WaitFor(2, 5s));
    EXPECT_EQ(results.list[1].tile, (TTile{3, 1, 0}));
    EXPECT_EQ(queue.RunningThreadCount(), 2u);
}

TEST(NetworkRequestQueue, FailuresReachTheCallbackAndDropTheConnection)
{
    // Tiles of column 0 go to a URL the engine fails.
    struct TFailColumnZero : TDummyTilesProvider
    {
        QString GetTileURL(const TTile& t) const override
        {
            return (t.ParameterX == 0 ? QStringLiteral("fail/") : QStringLiteral("ok/")) +
                   QString::number(t.ParameterY);
        }
    };
    FakeEngine engine;
    Results results;
    // One worker, oldest first, so all requests run on it in order.
    TNetworkRequestQueue queue(1000, 1, engine.Proc(), std::make_unique<TFailColumnZero>());
    queue.SetOnGotTileBgThr(results.Callback());
    queue.SetDumbQueueOrder(true);
    engine.Close();
    const TTile order[] = {{1, 1, 0}, {1, 1, 1}, {1, 0, 2}, {1, 1, 3}};
    queue.RequestTile(order[0]);
    ASSERT_TRUE(engine.WaitInside(1));
    for (int i = 1; i < 4; ++i)
        queue.RequestTile(order[i]);
    engine.Open();
    ASSERT_TRUE(results.WaitFor(4));
    const bool ok[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results.list[i].tile, order[i]);
        EXPECT_EQ(results.list[i].hasBody, ok[i]) << i;
        EXPECT_EQ(results.list[i].error, ok[i] ? QString() : QStringLiteral("Cannot connect [7]"))
            << i;
    }
    // The connection object is reused until the failure, then made anew.
    EXPECT_EQ(engine.clientIds, (std::vector<int>{1, 1, 1, 2}));
}

TEST(NetworkRequestQueue, OnlyASuccessStatusBringsATile)
{
    // The column is the status the engine answers with; tiles of row 1 are asked conditionally.
    const struct
    {
        unsigned status;
        bool conditional;
        bool hasBody;
        const char* error;
    } cases[] = {
        {0, false, true, ""}, // an engine that cannot tell
        {200, false, true, ""},
        {203, false, true, ""},
        {304, true, false, ""}, // not modified: no body, no error
        {304, false, false, "Server answered with HTTP status 304"},
        {404, false, false, "Server answered with HTTP status 404"},
        {503, true, false, "Server answered with HTTP status 503"},
        {302, false, false, "Server answered with HTTP status 302"},
    };
    FakeEngine engine;
    Results results;
    auto queue = MakeQueue(engine, results, 1000, 1, "status/{x}");
    queue->SetDumbQueueOrder(true);
    for (const auto& c : cases)
        queue->RequestTile(TTile{1, c.status, c.conditional ? 1u : 0u},
                           c.conditional ? TTileFreshness{"\"v1\"", {}, {}} : TTileFreshness());
    ASSERT_TRUE(results.WaitFor(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Result& r = results.list[i];
        EXPECT_EQ(r.tile.ParameterX, cases[i].status);
        EXPECT_EQ(r.hasBody, cases[i].hasBody) << cases[i].status;
        EXPECT_EQ(r.error, QString::fromUtf8(cases[i].error)) << cases[i].status;
        EXPECT_EQ(r.status, int(cases[i].status));
    }
}

TEST(NetworkRequestQueue, ValidatorsOfATaskGoOutWithItsRequestOnly)
{
    FakeEngine engine;
    Results results;
    auto queue = MakeQueue(engine, results, 1000, 1);
    queue->SetDumbQueueOrder(true);
    queue->RequestProps().HeaderLines = QStringList{"Accept: image/png"};
    engine.Close();
    queue->RequestTile(TTile{2, 0, 0},
                       TTileFreshness{"\"abc\"", "Tue, 01 Dec 2026 10:00:00 GMT", 60});
    ASSERT_TRUE(engine.WaitInside(1));
    queue->RequestTile(TTile{2, 1, 0});
    queue->RequestTile(TTile{2, 2, 0}, TTileFreshness{{}, "Tue, 01 Dec 2026 10:00:00 GMT", {}});
    queue->RequestTile(TTile{2, 0, 0}); // being fetched: ignored, validators and all
    engine.Open();
    ASSERT_TRUE(results.WaitFor(3));
    EXPECT_EQ(engine.headerLines,
              (std::vector<QStringList>{
                  {"Accept: image/png", "If-None-Match: \"abc\"",
                   "If-Modified-Since: Tue, 01 Dec 2026 10:00:00 GMT"},
                  {"Accept: image/png"},
                  {"Accept: image/png", "If-Modified-Since: Tue, 01 Dec 2026 10:00:00 GMT"}}));

    // Without header lines of its own, a conditional request still gets its validator.
    FakeEngine bare;
    Results bareResults;
    auto plain = MakeQueue(bare, bareResults, 1000, 1);
    plain->RequestTile(TTile{2, 0, 0}, TTileFreshness{"\"x\"", {}, {}});
    ASSERT_TRUE(bareResults.WaitFor(1));
    plain->RequestTile(TTile{2, 1, 0});
    ASSERT_TRUE(bareResults.WaitFor(2));
    EXPECT_EQ(bare.headerLines, (std::vector<QStringList>{{"If-None-Match: \"x\""}, {"(unset)"}}));
}

TEST(NetworkRequestQueue, ProviderThatCannotBuildTheURLFailsTheTask)
{
    FakeEngine engine;
    Results results;
    auto queue = MakeQueue(engine, results, 1000, 1, "http://{server}/{z}");
    queue->RequestTile(TTile{2, 0, 0});
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_FALSE(results.list[0].hasBody);
    EXPECT_EQ(results.list[0].error, QStringLiteral("Getter for Properties not implemented"));
    EXPECT_TRUE(engine.Urls().empty());
    queue->RequestTile(TTile{2, 0, 0}); // not remembered: asked again, fails again
    ASSERT_TRUE(results.WaitFor(2));
}

TEST(NetworkRequestQueue, ProxyGetsItsScheme)
{
    for (const auto& [given, used] :
         {std::pair{"proxy.local:3128", "http://proxy.local:3128"},
          std::pair{"http://SYSTEM", "http://SYSTEM"}, std::pair{"", ""}}) {
        FakeEngine engine;
        Results results;
        auto queue = MakeQueue(engine, results);
        queue->RequestProps().Proxy = QString::fromUtf8(given);
        queue->RequestTile(TTile{1, 0, 0});
        ASSERT_TRUE(results.WaitFor(1));
        EXPECT_EQ(engine.proxies.at(0), QString::fromUtf8(used));
        EXPECT_EQ(queue->RequestProps().Proxy, QString::fromUtf8(given)); // the worker's own copy
    }
}

TEST(NetworkRequestQueue, CallbackRunsOutsideTheLock)
{
    FakeEngine engine;
    std::mutex m;
    std::condition_variable cv;
    bool inCallback = false, mainDone = false, sawMainDone = false;
    auto queue = std::make_unique<TNetworkRequestQueue>(
        4, 3, engine.Proc(), std::make_unique<TOSMTilesProvider>(QStringLiteral("{z}/{x}/{y}")));
    queue->SetOnGotTileBgThr(
        [&](const TTile&, std::unique_ptr<QByteArray>, const QString&, const THttpResponse&) {
            std::unique_lock lock(m);
            if (inCallback)
                return;
            inCallback = true;
            cv.notify_all();
            // The main thread queues a tile meanwhile; under the queue lock it could not.
            sawMainDone = cv.wait_for(lock, 5s, [&] { return mainDone; });
        });
    queue->RequestTile(TTile{1, 0, 0});
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return inCallback; }));
    }
    queue->RequestTile(TTile{1, 1, 0});
    {
        std::lock_guard lock(m);
        mainDone = true;
    }
    cv.notify_all();
    queue.reset();
    EXPECT_TRUE(sawMainDone);
}

TEST(NetworkRequestQueue, DestroyWaitsForRunningRequestsAndCallsBackForNone)
{
    FakeEngine engine;
    Results results;
    auto queue = MakeQueue(engine, results, 1, 3);
    engine.Close();
    for (unsigned i = 0; i < 10; ++i)
        queue->RequestTile(TTile{7, i, 0});
    ASSERT_TRUE(engine.WaitInside(3));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        queue.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(destroyed); // still waiting for the three running requests
    engine.Open();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(engine.Urls().size(), 3u); // nothing new was started
    EXPECT_EQ(results.Size(), 0u);
}

TEST(NetworkRequestQueue, AMultiplexingConnectionTakesEveryWaitingTaskAtOnce)
{
    FakeEngine engine;
    engine.multiplex = true;
    Results results;
    auto queue = MakeQueue(engine, results, 4, 3);
    engine.Close();
    for (unsigned i = 0; i < 30; ++i)
        queue->RequestTile(TTile{8, i, 0});
    ASSERT_TRUE(engine.WaitInside(3)); // the usual three, each on its first request
    engine.Open();
    ASSERT_TRUE(results.WaitFor(30));
    std::vector<std::size_t> taken;
    {
        std::lock_guard lock(engine.m);
        taken = engine.batches;
    }
    // One worker took all 27 that waited, in one go; the other two left after their request.
    EXPECT_EQ(taken, std::vector<std::size_t>{27});
    std::set<std::tuple<int, unsigned, unsigned>> tiles;
    for (const Result& r : results.list) {
        EXPECT_TRUE(r.hasBody);
        EXPECT_EQ(r.body, Url(r.tile).toUtf8());
        tiles.insert({r.tile.Zoom, r.tile.ParameterX, r.tile.ParameterY});
    }
    EXPECT_EQ(tiles.size(), 30u); // each exactly once
}

TEST(NetworkRequestQueue, TasksQueuedWhileTheConnectionRunsJoinItAndNoWorkerIsAdded)
{
    FakeEngine engine;
    engine.multiplex = true;
    engine.waitForMore = true;
    Results results;
    auto queue = MakeQueue(engine, results, 4, 3);
    queue->RequestTile(TTile{8, 0, 0});
    ASSERT_TRUE(results.WaitFor(1));
    {
        std::unique_lock lock(engine.m);
        ASSERT_TRUE(engine.cv.wait_for(lock, 5s, [&] { return engine.waiting; }));
    }
    for (unsigned i = 1; i <= 20; ++i)
        queue->RequestTile(TTile{8, i, 0});
    ASSERT_TRUE(results.WaitFor(21));
    EXPECT_EQ(engine.clientsMade, 1); // no second worker, no second connection
    EXPECT_EQ(queue->RunningThreadCount(), 1u);
    std::size_t taken = 0;
    {
        std::lock_guard lock(engine.m);
        for (std::size_t n : engine.batches)
            taken += n;
    }
    EXPECT_EQ(taken, 20u);
    // Destroying the queue ends the waiting connection without another callback.
    queue.reset();
    EXPECT_EQ(results.Size(), 21u);
}

TEST(NetworkRequestQueue,
     ATlsServerNotKnownYetGetsOneClientWithNoMoreOutThanWorkersUntilItMultiplexes)
{
    const struct
    {
        bool multiplexes;
        std::vector<std::size_t> batches; // what went out at once, first the cold thirty
        std::size_t laterWorkers;         // for the ten queued once that is known
        std::size_t oneAtATime;           // requests made one per round trip
    } cases[] = {
        // As soon as the first requests show HTTP/2 the rest join them; later tasks go straight
        // to one multiplexing client.
        {true, {3, 27, 10}, 1, 0},
        // A server answering one at a time never gets more than three workers would have out,
        // so that later tasks may still overtake; once known, it gets the usual workers.
        {false, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 3, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiplexes);
        FakeEngine engine;
        engine.speaks = c.multiplexes;
        Results results;
        auto queue = MakeQueue(engine, results, 4, 3, "https://t/{z}/{x}/{y}");
        engine.Close(); // the worker waits for its client until all are queued
        for (unsigned i = 0; i < 30; ++i)
            queue->RequestTile(TTile{8, i, 0});
        EXPECT_EQ(queue->RunningThreadCount(), 1u);
        engine.Open();
        ASSERT_TRUE(results.WaitFor(30));
        // The workers end once the queue is empty; on a loaded machine that may take seconds.
        for (int i = 0; i < 30000 && queue->RunningThreadCount() > 0; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(queue->RunningThreadCount(), 0u);

        engine.Close();
        for (unsigned i = 0; i < 10; ++i)
            queue->RequestTile(TTile{8, i, 1});
        EXPECT_EQ(queue->RunningThreadCount(), c.laterWorkers);
        engine.Open();
        ASSERT_TRUE(results.WaitFor(40));
        {
            std::lock_guard lock(engine.m);
            EXPECT_EQ(engine.batches, c.batches);
        }
        EXPECT_EQ(engine.Urls().size(), c.oneAtATime);
        std::set<std::pair<unsigned, unsigned>> tiles;
        for (const Result& r : results.list) {
            EXPECT_TRUE(r.hasBody);
            EXPECT_EQ(r.body, ("https://" + Url(r.tile)).toUtf8());
            tiles.insert({r.tile.ParameterX, r.tile.ParameterY});
        }
        EXPECT_EQ(tiles.size(), 40u);
    }
}

TEST(NetworkRequestQueue, AnEngineFailingBeforeAnyRequestFailsEachTlsTaskOnItsOwn)
{
    // As an engine does that lacks TLS: it cannot even make its client.
    Results results;
    TNetworkRequestQueue queue(
        4, 3,
        [](const THttpRequestProps&, QByteArray&, THttpResponse&,
           std::unique_ptr<TNetworkClient>&) { throw std::runtime_error("No TLS here"); },
        std::make_unique<TOSMTilesProvider>(QStringLiteral("https://t/{z}/{x}/{y}")));
    queue.SetOnGotTileBgThr(results.Callback());
    for (unsigned i = 0; i < 5; ++i)
        queue.RequestTile(TTile{8, i, 0});
    ASSERT_TRUE(results.WaitFor(5));
    for (const Result& r : results.list) {
        EXPECT_FALSE(r.hasBody);
        EXPECT_EQ(r.error, QStringLiteral("No TLS here"));
    }
}

TEST(NetworkRequestQueue, OverAMultiplexingConnectionTilesOffTheScreenWaitForTheVisibleOnes)
{
    FakeEngine engine;
    engine.speaks = true;
    Results results;
    auto queue = MakeQueue(engine, results, 4, 3, "https://t/{z}/{x}/{y}");
    queue->SetCurrentViewRect(TRect{0, 0, 1024, 256}); // columns 0..3 of row 0
    engine.Close();
    for (unsigned i = 10; i-- > 0;) // the visible ones last
        queue->RequestTile(TTile{8, i, 0});
    engine.Open();
    ASSERT_TRUE(results.WaitFor(10));
    {
        std::lock_guard lock(engine.m);
        // Three before the connection shows HTTP/2, the last visible one with them, and the
        // six off the screen once those are in.
        EXPECT_EQ(engine.batches, (std::vector<std::size_t>{3, 1, 6}));
    }
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(results.list[i].tile.ParameterX, 4u) << i;
}
