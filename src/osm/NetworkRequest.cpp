/*
 * Fetches map tiles on worker threads and hands the results to a callback running on those
 * threads. RequestTile queues a task and starts a worker when needed; a worker takes a task,
 * builds its URL and conditional headers, calls the blocking request procedure and reports through
 * DoRequestComplete. Once a connection can carry many requests, one worker becomes the multiplexer
 * and feeds the queue to its client through TWorkerRequests, while the others leave. The queue's
 * state is shared under FCS, which must not be held while waiting for a worker that is still
 * running.
 */
#include "osm/NetworkRequest.h"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>

namespace quendra::osm {

const char* const TileRequestHeaders[3] = {
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:51.0) Gecko/20100101 Firefox/51.0",
    "Accept-Language: en-US;q=0.7,en;q=0.3",
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
};

namespace {

const char* CapabilityName(THttpRequestCapability c)
{
    switch (c) {
    case THttpRequestCapability::htcProxy:
        return "htcProxy";
    case THttpRequestCapability::htcDirect:
        return "htcDirect";
    case THttpRequestCapability::htcSystemProxy:
        return "htcSystemProxy";
    case THttpRequestCapability::htcProxyAuth:
        return "htcProxyAuth";
    case THttpRequestCapability::htcAuth:
        return "htcAuth";
    case THttpRequestCapability::htcAuthURL:
        return "htcAuthURL";
    case THttpRequestCapability::htcHeaders:
        return "htcHeaders";
    case THttpRequestCapability::htcTimeout:
        return "htcTimeout";
    case THttpRequestCapability::htcTLS:
        return "htcTLS";
    }
    return "?";
}

const TTile& TileOf(const TTile& Tile)
{
    return Tile;
}
const TTile& TileOf(const TTileTask& Task)
{
    return Task.Tile;
}

template <typename List> std::ptrdiff_t IndexOfTile(const TTile& Tile, const List& list)
{
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&Tile](const auto& entry) { return TileOf(entry) == Tile; });
    return it == list.end() ? -1 : it - list.begin();
}

// Only a success is a tile; an error page, even one with a picture in it, is a failed request.
// A 304 counts only as the answer to a conditional request. Engines that cannot tell (0) pass.
QString StatusError(int StatusCode, bool Conditional)
{
    // An empty string means success: 204 passes, 404 does not, and 304 passes only for a task that
    // sent an ETag or a date.
    if (StatusCode == 0 || (StatusCode >= 200 && StatusCode < 300) ||
        (StatusCode == 304 && Conditional))
        return QString();
    return QStringLiteral("Server answered with HTTP status %1").arg(StatusCode);
}

} // namespace

void TRequestCancel::Cancel()
{
    // The waker runs with FMutex held, so SetWaker on another thread waits for a running call to
    // end, and the replaced waker is not called afterwards.
    std::lock_guard lock(FMutex);
    FCancelled = true;
    if (FWake)
        FWake();
}

void TRequestCancel::Wake()
{
    std::lock_guard lock(FMutex);
    if (FWake)
        FWake();
}

void TNetworkClient::RunMany(TRequestSource&, TRequestCancel&)
{
    // Takes nothing: its worker then goes on one request at a time.
}

void TRequestCancel::SetWaker(std::function<void()> Wake)
{
    std::lock_guard lock(FMutex);
    FWake = std::move(Wake);
}

// Gives nothing when the header does not say. "public, max-age=600" gives 600; "max-age=600,
// no-store" gives 0, since no-cache and no-store end the search wherever they stand. Of several
// usable max-age values the last one wins.
std::optional<std::int64_t> ParseMaxAge(const QByteArray& CacheControl)
{
    std::optional<std::int64_t> maxAge;
    for (const QByteArray& part : CacheControl.split(',')) {
        const qsizetype equals = part.indexOf('=');
        const QByteArray name = (equals < 0 ? part : part.left(equals)).trimmed().toLower();
        if (name == "no-cache" || name == "no-store")
            return 0;
        if (name != "max-age" || equals < 0)
            continue;
        // Quotes are taken off, so max-age="60" counts as 60. A negative or unreadable number is
        // skipped and leaves an earlier value standing.
        QByteArray value = part.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        bool ok = false;
        const qlonglong seconds = value.toLongLong(&ok);
        if (ok && seconds >= 0)
            maxAge = seconds;
    }
    return maxAge;
}

void RequireCapability(THttpRequestCapability Capability, THttpRequestCapabilities Supported)
{
    if (!(Supported & CapabilityBit(Capability)))
        throw std::runtime_error(std::string("Required capability \"") +
                                 CapabilityName(Capability) +
                                 "\" is not supported by network engine");
}

void CheckEngineCapabilities(const THttpRequestProps& RequestProps,
                             THttpRequestCapabilities Supported)
{
    using enum THttpRequestCapability;
    if (RequestProps.URL.startsWith(u"https"))
        RequireCapability(htcTLS, Supported);
    // Credentials count only when both parts are filled in; a user name alone demands no
    // capability.
    if (!RequestProps.HttpUserName.isEmpty() && !RequestProps.HttpPassword.isEmpty())
        RequireCapability(htcAuth, Supported);
    if (RequestProps.URL.contains(u'@'))
        RequireCapability(htcAuthURL, Supported);
    if (!RequestProps.Proxy.isEmpty()) {
        RequireCapability(htcProxy, Supported);
        if (RequestProps.Proxy == QLatin1String(SystemProxy))
            RequireCapability(htcSystemProxy, Supported);
        if (RequestProps.Proxy.contains(u'@'))
            RequireCapability(htcProxyAuth, Supported);
    }
    if (RequestProps.HeaderLines)
        RequireCapability(htcHeaders, Supported);
}

// ---- worker ----

TNetworkRequestThread::TNetworkRequestThread(TNetworkRequestQueue& Owner,
                                             const TBlockingNetworkRequestProc& RequestProc,
                                             const TTilesProvider& TilesProvider,
                                             const THttpRequestProps& RequestProps)
    : FOwner(Owner), FRequestProc(RequestProc), FTilesProvider(TilesProvider),
      FRequestProps(RequestProps.Clone())
{
}

TNetworkRequestThread::~TNetworkRequestThread()
{
    WaitFor();
}

void TNetworkRequestThread::Start()
{
    FThread = std::thread([this] { Execute(); });
}

void TNetworkRequestThread::WaitFor()
{
    // Not joinable before Start or after the first join, so the queue's destructor can wait here
    // and this class's own destructor then finds nothing left to do.
    if (FThread.joinable())
        FThread.join();
}

// Returns an empty string when Props is ready, else the reason the task cannot be sent. The worker
// reuses Props, so the base lines are put back first; otherwise one tile's ETag would go out with
// the next tile.
QString TNetworkRequestThread::PrepareRequest(const TTileTask& Task, THttpRequestProps& Props,
                                              bool& Conditional) const
{
    // Conditional header lines are added per task to the lines the queue was given.
    Props.HeaderLines = FBaseHeaderLines;
    Conditional = !Task.ETag.isEmpty() || !Task.LastModified.isEmpty();
    if (Conditional) {
        if (!Props.HeaderLines)
            Props.HeaderLines = QStringList();
        if (!Task.ETag.isEmpty())
            Props.HeaderLines->append(QStringLiteral("If-None-Match: ") +
                                      QString::fromLatin1(Task.ETag));
        if (!Task.LastModified.isEmpty())
            Props.HeaderLines->append(QStringLiteral("If-Modified-Since: ") +
                                      QString::fromLatin1(Task.LastModified));
    }
    try {
        Props.URL = FTilesProvider.GetTileURL(Task.Tile);
    } catch (const std::exception& e) {
        // A provider that cannot build the URL fails this tile, not the worker.
        const QString error = QString::fromUtf8(e.what());
        return error.isEmpty() ? QStringLiteral("Cannot build the tile URL") : error;
    }
    return QString();
}

void TNetworkRequestThread::Complete(const TTileTask& Task, std::unique_ptr<QByteArray> Ms,
                                     QString Error, const THttpResponse& Response, bool Conditional)
{
    // The engine's own error takes precedence; the status is judged only without one. The body is
    // dropped on failure and on 304, so the callback sees a 304 as an empty error, no body and the
    // status in Response.
    if (Error.isEmpty())
        Error = StatusError(Response.StatusCode, Conditional);
    if (!Error.isEmpty() || Response.StatusCode == 304)
        Ms.reset();
    FOwner.DoRequestComplete(Task, std::move(Ms), Error, Response);
}

// The tasks a multiplexing client runs side by side, each with properties of its own.
class TWorkerRequests final : public TRequestSource
{
public:
    explicit TWorkerRequests(TNetworkRequestThread& Worker) : FWorker(Worker) {}
    // Tasks handed out and not reported back end as failed: every task gets its callback.
    ~TWorkerRequests() override
    {
        // Runs while this worker still holds the multiplexer role, because ServeMany ends the role
        // only after this object is gone.
        for (auto& [id, pending] : FPending)
            FWorker.Complete(pending.Task, nullptr, QStringLiteral("Request abandoned"), {},
                             pending.Conditional);
    }

    // Null means that the worker is to stop, the limit of running requests is reached or the queue
    // has nothing for it now. A task whose URL cannot be built is reported here and the loop goes
    // on, so one bad tile does not look like an empty queue.
    const THttpRequestProps* Next(std::uint64_t& Id) override
    {
        TTileTask task;
        while (!FWorker.FTerminated && FPending.size() < FWorker.FOwner.RunningLimit() &&
               FWorker.FOwner.TakeMoreTask(FWorker, task)) {
            auto props = FWorker.FRequestProps->Clone();
            bool conditional = false;
            const QString error = FWorker.PrepareRequest(task, *props, conditional);
            if (!error.isEmpty()) {
                FWorker.Complete(task, nullptr, error, {}, conditional);
                continue;
            }
            Id = ++FLastId;
            ++HandedOut;
            TPending& pending = FPending[Id];
            // The map entry owns the properties, so the returned pointer holds until Done is
            // called for this Id or this object goes.
            pending = TPending{task, conditional, std::move(props)};
            return pending.Props.get();
        }
        return nullptr;
    }

    void Done(std::uint64_t Id, std::unique_ptr<QByteArray> Body, const THttpResponse& Response,
              const QString& Error) override
    {
        // An Id already reported is gone from the map, so a second report is ignored and the task
        // is not completed twice.
        const auto it = FPending.find(Id);
        if (it == FPending.end())
            return;
        const TPending pending = std::move(it->second);
        FPending.erase(it);
        // Only the engine's errors count here. An answer such as 404 with an empty Error fails its
        // tile in Complete, and the connection stays in use.
        if (!Error.isEmpty())
            Failed = true;
        FWorker.Complete(pending.Task, std::move(Body), Error, Response, pending.Conditional);
    }

    void Spoke(bool Multiplexing) override { FWorker.FOwner.Learn(Multiplexing); }
    std::size_t MaxConnections() const override { return FWorker.FOwner.FMaxThreads; }

    bool Failed = false;
    std::size_t HandedOut = 0;

private:
    struct TPending
    {
        TTileTask Task;
        bool Conditional = false;
        std::shared_ptr<THttpRequestProps> Props;
    };
    TNetworkRequestThread& FWorker;
    std::map<std::uint64_t, TPending> FPending;
    std::uint64_t FLastId = 0;
};

std::unique_ptr<TNetworkClient> TNetworkRequestThread::MakeClient() const
{
    auto props = FRequestProps->Clone();
    props->ClientOnly = true;
    props->URL.clear();
    props->HeaderLines = FBaseHeaderLines;
    QByteArray body;
    THttpResponse response;
    std::unique_ptr<TNetworkClient> client;
    try {
        FRequestProc(*props, body, response, client);
    } catch (...) {
        return nullptr; // each request will tell why
    }
    return client;
}

std::size_t TNetworkRequestThread::ServeMany(std::unique_ptr<TNetworkClient>& Client)
{
    bool failed = false;
    std::size_t handedOut = 0;
    {
        TWorkerRequests requests(*this);
        try {
            Client->RunMany(requests, FCancel);
        } catch (...) {
            failed = true;
        }
        failed = failed || requests.Failed;
        handedOut = requests.HandedOut;
    }
    // RequestTile adds no worker while a multiplexer exists, so this worker has to go back to its
    // loop in Execute after giving up the role: tasks that came late are still waiting there.
    FOwner.EndMultiplexer(*this);
    if (failed)
        Client.reset();
    return handedOut;
}

void TNetworkRequestThread::Execute()
{
    THttpRequestProps& props = *FRequestProps;
    // A proxy given as host:port gets its scheme; one with any scheme is left alone.
    if (!props.Proxy.isEmpty() && !props.Proxy.contains(u"://"))
        props.Proxy.prepend(u"http://");
    // Kept before the first PrepareRequest, which overwrites the header lines in these same
    // properties.
    FBaseHeaderLines = props.HeaderLines;
    props.Cancel = &FCancel;

    std::unique_ptr<TNetworkClient> client;
    // A worker whose engine cannot make its client before a request, or whose client does not
    // run many, goes on one request at a time.
    bool oneAtATime = false;
    TTileTask task;
    while (!FTerminated) {
        if (!oneAtATime && FOwner.OpenMultiplexer(*this)) {
            if (!client)
                client = MakeClient();
            if (!client) {
                oneAtATime = true;
                // Without this the role would stay taken, and PopTask would turn the other workers
                // away.
                FOwner.EndMultiplexer(*this);
            } else if (ServeMany(client) == 0) {
                oneAtATime = true; // a client that takes nothing is not asked again
            }
            continue;
        }
        // When PopTask returns false it has marked this worker as leaving, and RequestTile no
        // longer counts on it. The loop must therefore end here.
        if (!FOwner.PopTask(*this, task))
            break;
        auto ms = std::make_unique<QByteArray>();
        THttpResponse response;
        bool conditional = false;
        QString error = PrepareRequest(task, props, conditional);
        bool answered = false;
        if (error.isEmpty()) {
            try {
                FRequestProc(props, *ms, response, client);
                answered = true;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                if (error.isEmpty())
                    error = QStringLiteral("Request failed");
                client.reset(); // the next request starts with a fresh connection
            } catch (...) {
                error = QStringLiteral("Unknown error");
                client.reset();
            }
        }
        Complete(task, std::move(ms), error, response, conditional);
        if (answered && client)
            FOwner.Learn(client->Multiplexing());

        // A connection that carries many requests at once takes every waiting task now, and
        // the ones that come while it runs, instead of one per round trip.
        if (client && client->Multiplexing() && !FTerminated && FOwner.BecomeMultiplexer(*this))
            ServeMany(client);
    }
    client.reset();
    // The flag comes last: ReapFinishedThreads joins a finished thread while holding FCS, so
    // nothing that takes time or needs that lock may follow.
    FFinished = true;
}

// ---- queue ----

TNetworkRequestQueue::TNetworkRequestQueue(std::uint32_t MaxTasksPerThread,
                                           std::uint32_t MaxThreads,
                                           TBlockingNetworkRequestProc RequestProc,
                                           std::unique_ptr<TTilesProvider> TilesProvider)
    : FRequestProps(std::make_unique<THttpRequestProps>()), FMaxTasksPerThread(MaxTasksPerThread),
      FMaxThreads(MaxThreads), FRequestProc(std::move(RequestProc)),
      FTilesProvider(std::move(TilesProvider))
{
}

TNetworkRequestQueue::~TNetworkRequestQueue()
{
    {
        // Set together under the lock: from here on DoRequestComplete returns before it reads the
        // callback, and the workers end their loops once their present request is over.
        std::lock_guard lock(FCS);
        FDestroying = true;
        for (auto& thread : FThreads)
            thread->Terminate();
    }
    // Waited for without the lock: a worker ending its request still takes it once.
    for (auto& thread : FThreads)
        thread->WaitFor();
    FThreads.clear();
}

bool TNetworkRequestQueue::DumbQueueOrder() const
{
    std::lock_guard lock(FCS);
    return FDumbQueueOrder;
}

void TNetworkRequestQueue::SetDumbQueueOrder(bool Value)
{
    std::lock_guard lock(FCS);
    FDumbQueueOrder = Value;
}

void TNetworkRequestQueue::SetOnGotTileBgThr(TGotTileCallbackBgThr Callback)
{
    std::lock_guard lock(FCS);
    FGotTileCb = std::move(Callback);
}

std::size_t TNetworkRequestQueue::QueuedCount() const
{
    std::lock_guard lock(FCS);
    return FTaskQueue.size();
}

std::size_t TNetworkRequestQueue::RunningThreadCount() const
{
    std::lock_guard lock(FCS);
    return std::size_t(std::count_if(FThreads.begin(), FThreads.end(),
                                     [](const auto& t) { return !t->Finished(); }));
}

void TNetworkRequestQueue::RequestTile(const TTile& Tile, const TTileFreshness& Known)
{
    std::lock_guard lock(FCS);
    if (IndexOfTile(Tile, FCurrentTasks) >= 0 || IndexOfTile(Tile, FTaskQueue) >= 0)
        return;
    // Tasks of another zoom are dropped from the front, up to the first one of this zoom, without
    // a callback. Waiting zooms 5, 5, 6 and a request for 6 leave 6, 6. Running requests are not
    // touched.
    if (!FDumbQueueOrder)
        while (!FTaskQueue.empty() && FTaskQueue.front().Tile.Zoom != Tile.Zoom)
            FTaskQueue.pop_front();
    FTaskQueue.push_back(TTileTask{Tile, Known.ETag, Known.LastModified});
    if (FMultiplexer) {
        // It takes the task at once over its connection; no worker is added.
        FMultiplexer->FCancel.Wake();
        return;
    }

    ReapFinishedThreads();
    if (!FOverTls)
        FOverTls = OverTls(Tile);
    // Only workers that will still look at the queue count: one that already found it empty
    // is on its way out, and a task must never wait for it.
    const auto takers =
        std::uint32_t(std::count_if(FThreads.begin(), FThreads.end(),
                                    [](const auto& t) { return !t->Finished() && !t->FLeaving; }));
    const std::uint32_t workers = OneWorkerServesAllLocked() ? 1 : FMaxThreads;
    // With 2 tasks per worker and 1 taker, two waiting tasks add nobody and a third starts another
    // worker, if the limit allows it. With no takers a single task is enough. The product is 64
    // bits wide so that large settings do not wrap.
    if (FTaskQueue.size() > std::uint64_t(FMaxTasksPerThread) * takers && takers < workers)
        AddThread();
}

std::optional<bool> TNetworkRequestQueue::OverTls(const TTile& Tile) const
{
    try {
        return FTilesProvider->GetTileURL(Tile).startsWith(u"https:", Qt::CaseInsensitive);
    } catch (const std::exception&) {
        return std::nullopt; // the task fails on its own; a later tile tells
    }
}

void TNetworkRequestQueue::ReapFinishedThreads()
{
    for (auto i = FThreads.size(); i-- > 0;)
        if (FThreads[i]->Finished())
            FThreads.erase(FThreads.begin() + std::ptrdiff_t(i)); // joins an ended thread
}

void TNetworkRequestQueue::AddThread()
{
    // RequestTile calls this with FCS held, so the mutex has to let one thread lock it again.
    // Holding it past push_back also keeps the new worker from the queue until FThreads lists it.
    std::lock_guard lock(FCS);
    auto thread = std::make_unique<TNetworkRequestThread>(*this, FRequestProc, *FTilesProvider,
                                                          *FRequestProps);
    thread->Start();
    FThreads.push_back(std::move(thread));
}

void TNetworkRequestQueue::SetCurrentViewRect(const TRect& ViewRect)
{
    const TRect aligned = AlignRectToTiles(ViewRect);
    constexpr auto ts = std::int32_t(TileSize);
    std::lock_guard lock(FCS);
    // Pixels become tile numbers, right and bottom exclusive: with 256-pixel tiles, aligned edges
    // 256 and 1024 give 1 and 4, that is columns 1 to 3.
    FCurrTileNumbersRect =
        TRect{aligned.Left / ts, aligned.Top / ts, aligned.Right / ts, aligned.Bottom / ts};
}

// Removes waiting tasks of another zoom or without overlap with MapArea and returns their tiles,
// because no callback reports them. Running requests go on.
std::vector<TTile> TNetworkRequestQueue::DropTasksOutside(TMapZoomLevel Zoom, const TRect& MapArea)
{
    const auto outside = [&](const TTileTask& task) {
        const TTile& t = task.Tile;
        // 64 bits, since a tile number times the tile size can exceed a 32-bit integer at deep
        // zooms. With 256-pixel tiles, column 2 covers 512 to 767: it stays for Left 767 and goes
        // for Left 768.
        const std::int64_t x = std::int64_t(t.ParameterX) * TileSize;
        const std::int64_t y = std::int64_t(t.ParameterY) * TileSize;
        return t.Zoom != Zoom || x + TileSize <= MapArea.Left || x >= MapArea.Right ||
               y + TileSize <= MapArea.Top || y >= MapArea.Bottom;
    };
    std::vector<TTile> dropped;
    std::lock_guard lock(FCS);
    for (auto it = FTaskQueue.begin(); it != FTaskQueue.end();) {
        if (outside(*it)) {
            dropped.push_back(it->Tile);
            it = FTaskQueue.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

bool TNetworkRequestQueue::PopTask(TNetworkRequestThread& Worker, TTileTask& Task)
{
    std::lock_guard lock(FCS);
    // While one worker serves the queue over a multiplexing connection, the others leave it.
    if (FTaskQueue.empty() || (FMultiplexer && FMultiplexer != &Worker)) {
        // Decided under the lock, so RequestTile never counts on a worker that is leaving.
        Worker.FLeaving = true;
        return false;
    }
    return TakeTaskLocked(Task);
}

bool TNetworkRequestQueue::TakeMoreTask(TNetworkRequestThread& Worker, TTileTask& Task)
{
    std::lock_guard lock(FCS);
    // Unlike in PopTask, a refusal does not mark the worker as leaving: it comes back to the loop
    // in Execute when its client is done.
    if (FTaskQueue.empty() || FMultiplexer != &Worker)
        return false;
    // Tiles off the screen follow once the visible ones are in: streams of one connection share
    // the line, and the answers share the processors that decode them.
    if (FSpeaks == TServerSpeaks::ManyAtOnce && !FDumbQueueOrder &&
        std::none_of(FTaskQueue.begin(), FTaskQueue.end(),
                     [this](const TTileTask& task) { return Visible(task.Tile); }) &&
        std::any_of(FCurrentTasks.begin(), FCurrentTasks.end(),
                    [this](const TTile& tile) { return Visible(tile); }))
        return false;
    return TakeTaskLocked(Task);
}

// Needs FCS held. A right or bottom edge of 0 stands for no view, and then no tile is visible. The
// edges are widened to 64 bits so that a negative one compares as negative with the tile number.
bool TNetworkRequestQueue::Visible(const TTile& Tile) const
{
    const TRect& r = FCurrTileNumbersRect;
    return r.Right != 0 && r.Bottom != 0 && std::int64_t(r.Left) <= Tile.ParameterX &&
           Tile.ParameterX < std::int64_t(r.Right) && std::int64_t(r.Top) <= Tile.ParameterY &&
           Tile.ParameterY < std::int64_t(r.Bottom);
}

// For a worker that already has a multiplexing connection, so it may take the role with an empty
// queue and wait for tasks. Asking again while holding the role succeeds.
bool TNetworkRequestQueue::BecomeMultiplexer(TNetworkRequestThread& Worker)
{
    std::lock_guard lock(FCS);
    if (FMultiplexer && FMultiplexer != &Worker)
        return false;
    FMultiplexer = &Worker;
    return true;
}

// Can be taken before a connection has proved anything, so it wants a waiting task and a reason to
// expect multiplexing. It fails while any worker, this one included, holds the role.
bool TNetworkRequestQueue::OpenMultiplexer(TNetworkRequestThread& Worker)
{
    std::lock_guard lock(FCS);
    if (FTaskQueue.empty() || FMultiplexer || !OneWorkerServesAllLocked())
        return false;
    FMultiplexer = &Worker;
    return true;
}

// Needs FCS held. While nothing is known, https tiles are given to a single worker first; once
// Learn records that the server speaks one at a time, later requests may add workers up to
// FMaxThreads.
bool TNetworkRequestQueue::OneWorkerServesAllLocked() const
{
    return FSpeaks == TServerSpeaks::ManyAtOnce ||
           (FSpeaks == TServerSpeaks::Unknown && FOverTls.value_or(false));
}

void TNetworkRequestQueue::Learn(bool Multiplexing)
{
    std::lock_guard lock(FCS);
    FSpeaks = Multiplexing ? TServerSpeaks::ManyAtOnce : TServerSpeaks::OneAtATime;
}

std::size_t TNetworkRequestQueue::RunningLimit() const
{
    std::lock_guard lock(FCS);
    // Without proof of multiplexing, requests side by side are held to the number of workers
    // allowed, or to 1 when that is 0.
    return FSpeaks == TServerSpeaks::ManyAtOnce ? std::numeric_limits<std::size_t>::max()
                                                : std::size_t(std::max(FMaxThreads, 1u));
}

void TNetworkRequestQueue::EndMultiplexer(TNetworkRequestThread& Worker)
{
    std::lock_guard lock(FCS);
    if (FMultiplexer == &Worker)
        FMultiplexer = nullptr;
}

// The caller holds FCS and has checked that the queue is not empty, as begin() is dereferenced.
// The first visible tile in queue order is taken, else the front one. Listing it in FCurrentTasks
// under the same lock leaves no gap in which RequestTile could queue it twice.
bool TNetworkRequestQueue::TakeTaskLocked(TTileTask& Task)
{
    auto taken = FTaskQueue.end();
    if (!FDumbQueueOrder)
        taken = std::find_if(FTaskQueue.begin(), FTaskQueue.end(),
                             [this](const TTileTask& task) { return Visible(task.Tile); });
    if (taken == FTaskQueue.end())
        taken = FTaskQueue.begin();
    Task = *taken;
    FTaskQueue.erase(taken);
    FCurrentTasks.push_back(Task.Tile);
    return true;
}

void TNetworkRequestQueue::DoRequestComplete(const TTileTask& Task, std::unique_ptr<QByteArray> Ms,
                                             const QString& Error, const THttpResponse& Response)
{
    TGotTileCallbackBgThr callback;
    {
        std::lock_guard lock(FCS);
        // Checked under the lock that destruction sets the flag under: no callback starts
        // once destruction began.
        if (FDestroying)
            return;
        const auto index = IndexOfTile(Task.Tile, FCurrentTasks);
        if (index >= 0)
            FCurrentTasks.erase(FCurrentTasks.begin() + index);
        // Not taken (a GOAWAY came first): out again at once, ahead of the rest, on the
        // connection the engine opens next. No paint needs to ask for it.
        const bool notTaken = !Error.isEmpty() && Response.NotTaken;
        // Counts signs that the server answers: a success, or an error that came with an HTTP
        // status.
        if (Error.isEmpty() || Response.StatusCode != 0)
            ++FAnswered;
        // Earlier resends count only while nothing has been answered since. With FAnswered still
        // at 7, a second refusal raises Resent from 1 to 2; if another tile's answer has made it
        // 8, the count starts again from 0. MaxResends thus bounds the tries at a server that
        // answers nothing, not at one that answers between refusals.
        const int resent = Task.AnsweredAt == FAnswered ? Task.Resent : 0;
        if (notTaken && resent < MaxResends && IndexOfTile(Task.Tile, FTaskQueue) < 0) {
            TTileTask again = Task;
            again.Resent = resent + 1;
            again.AnsweredAt = FAnswered;
            FTaskQueue.push_front(again);
            // The worker reporting it takes it next; one serving the queue over its connection
            // is woken, should that be another.
            if (FMultiplexer)
                FMultiplexer->FCancel.Wake();
            return;
        }
        // Copied under the lock but called after its release, so a callback that takes long or
        // calls the queue itself does not hold up the other workers.
        callback = FGotTileCb;
    }
    if (callback)
        callback(Task.Tile, std::move(Ms), Error, Response);
}

} // namespace quendra::osm
