#pragma once
// Background tile downloads: a queue of tile tasks served by up to MaxThreads worker threads.
// The main thread requests tiles and reports the visible area; each worker builds the URL through
// the queue's provider, fetches it with a blocking request engine (or hands many at once to the
// engine's client when the server multiplexes) and reports the result on its own thread through
// the callback.

#include "osm/SlippyMapUtils.h"
#include "osm/TileFreshness.h"
#include "osm/TilesProvider.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quendra::osm {

enum class THttpRequestCapability : std::uint8_t {
    htcProxy,
    htcDirect,
    htcSystemProxy,
    htcProxyAuth,
    htcAuth,
    htcAuthURL,
    htcHeaders,
    htcTimeout,
    htcTLS,
};
// Set of capabilities: bit n stands for the capability of ordinal n.
using THttpRequestCapabilities = std::uint16_t;

constexpr THttpRequestCapabilities CapabilityBit(THttpRequestCapability c)
{
    return THttpRequestCapabilities(1u << unsigned(c));
}

// Raises std::runtime_error
// 'Required capability "<name>" is not supported by network engine' when it is missing.
void RequireCapability(THttpRequestCapability Capability, THttpRequestCapabilities Supported);

class THttpRequestProps;
// Checks that an engine with the Supported set can carry out requests with these properties.
void CheckEngineCapabilities(const THttpRequestProps& RequestProps,
                             THttpRequestCapabilities Supported);

// Lets another thread stop a running request. While a request runs, the engine registers a
// waker that ends its wait; Cancel sets the flag and calls it. Thread-safe.
class TRequestCancel
{
public:
    void Cancel();
    bool Cancelled() const { return FCancelled; }
    // Ends the engine's wait without cancelling: new work is waiting for it.
    void Wake();
    // Engine side: Wake is called at most until it is replaced (an empty function unregisters).
    void SetWaker(std::function<void()> Wake);

private:
    std::mutex FMutex;
    std::function<void()> FWake;
    std::atomic<bool> FCancelled{false};
};

class THttpRequestProps
{
public:
    virtual ~THttpRequestProps() = default;
    virtual std::unique_ptr<THttpRequestProps> Clone() const
    {
        return std::make_unique<THttpRequestProps>(*this);
    }

    QString URL;
    // Empty: direct; "http://SYSTEM": the system's proxy settings; else the proxy address.
    QString Proxy;
    QString HttpUserName;
    QString HttpPassword;                   // memory only, never stored or shown
    std::optional<QStringList> HeaderLines; // "Name: value" lines; unset = no header lines
    void* Additional = nullptr;             // engine data; borrowed, never owned
    // The authorities trusted for TLS (a PEM file); empty: the system's.
    QString CaFile;
    // Set by the worker to its own; an engine that honours it ends a running request soon after
    // Cancel. Borrowed.
    TRequestCancel* Cancel = nullptr;
    // Set by a worker that wants its connection object before any request, to hand it many at
    // once: the engine only makes Client and sends nothing.
    bool ClientOnly = false;
};

// What the engine learnt about the answer besides its body.
struct THttpResponse
{
    int StatusCode = 0;       // of the last answer after redirects; 0 = the engine cannot tell
    TTileFreshness Freshness; // its ETag, Last-Modified and Cache-Control max-age
    // A failed request the server never took: refused, or left behind when it ended the
    // connection (GOAWAY) before answering. Sending it again at once, on a new connection, is
    // what the server asks for.
    bool NotTaken = false;
};

// Seconds of a Cache-Control value's max-age; "no-cache" or "no-store" count as 0. Unset when
// the value says neither.
std::optional<std::int64_t> ParseMaxAge(const QByteArray& CacheControl);

inline constexpr const char* SystemProxy = "http://SYSTEM";

// Default header lines of tile requests (the window copies them into the queue's properties).
extern const char* const TileRequestHeaders[3];

// What a worker hands a client that carries many requests at once (worker thread).
class TRequestSource
{
public:
    virtual ~TRequestSource() = default;
    // The next request's properties, or null when none is to go out now (no task waits, or
    // enough are running); Id names it in Done. The properties stay valid until Done of that Id.
    virtual const THttpRequestProps* Next(std::uint64_t& Id) = 0;
    // A request ended: its body (null on failure), what the engine learnt, and the failure's
    // message (empty when the transfer worked, whatever the HTTP status).
    virtual void Done(std::uint64_t Id, std::unique_ptr<QByteArray> Body,
                      const THttpResponse& Response, const QString& Error) = 0;
    // The connection showed what it speaks, at the latest with the first answer: many requests
    // at once (HTTP/2) or one at a time.
    virtual void Spoke(bool /*Multiplexing*/) {}
    // Connections the client may open while it does not know yet whether one carries many
    // requests at once; a server that answers one at a time then gets this many side by side.
    virtual std::size_t MaxConnections() const { return 1; }
};

// A worker's connection object, made by the engine on first use and reused.
class TNetworkClient
{
public:
    virtual ~TNetworkClient() = default;
    // True once its connection carries many requests at once (HTTP/2): the worker then hands
    // it every waiting task at once through RunMany instead of one request at a time.
    virtual bool Multiplexing() const { return false; }
    // Runs the requests Source hands out side by side on the client's connection, asking for
    // more whenever one ends or Cancel is woken, until Source has none left and every one has
    // ended. A cancel ends the running ones as failed. Reports each through Source.Done, and
    // what the connection speaks through Source.Spoke as soon as it shows.
    virtual void RunMany(TRequestSource& Source, TRequestCancel& Cancel);
};

// Fetches RequestProps.URL, appends the body to ResponseStm and fills Response; raises on any
// failure (an HTTP error status is no failure here). Client is created when empty and may be
// reused by later calls of the same worker; with RequestProps.ClientOnly that is all it does.
// Must be safe in several threads at once with different clients.
using TBlockingNetworkRequestProc =
    std::function<void(const THttpRequestProps& RequestProps, QByteArray& ResponseStm,
                       THttpResponse& Response, std::unique_ptr<TNetworkClient>& Client)>;

// Result of one download, on a worker thread. Success (a 2xx status): Ms holds the body, Error is
// empty. Not modified (304 to a conditional request): Ms is null, Error is empty. Failure
// (including any other status): Ms is null, Error holds the message. Response tells the status
// and the answer's freshness. The receiver owns Ms.
using TGotTileCallbackBgThr =
    std::function<void(const TTile& Tile, std::unique_ptr<QByteArray> Ms, const QString& Error,
                       const THttpResponse& Response)>;

// A tile to fetch, with the validators of the copy the caller already has (sent as
// If-None-Match / If-Modified-Since; empty for a plain request). Tasks are told apart by tile.
struct TTileTask
{
    TTile Tile;
    QByteArray ETag;
    QByteArray LastModified;
    int Resent = 0;              // times sent again, while the server answered nothing else
    std::uint64_t AnsweredAt = 0; // the queue's count of answers when it was last sent again
};

// Times a task goes out again at once when the server did not take it and answered nothing else
// meanwhile; then its failure is reported like any other (the next paint asks again). A server
// that answers a few requests per connection is followed as long as it answers.
inline constexpr int MaxResends = 3;

class TNetworkRequestQueue;

class TNetworkRequestThread
{
public:
    TNetworkRequestThread(TNetworkRequestQueue& Owner,
                          const TBlockingNetworkRequestProc& RequestProc,
                          const TTilesProvider& TilesProvider,
                          const THttpRequestProps& RequestProps);
    ~TNetworkRequestThread(); // joins

    void Start();
    // Ends the worker after its current request, which is cancelled.
    void Terminate()
    {
        FTerminated = true;
        FCancel.Cancel();
    }
    void WaitFor();
    bool Finished() const { return FFinished; }

private:
    friend class TNetworkRequestQueue;
    friend class TWorkerRequests;
    void Execute();
    // Hands the client every task the queue gives it to run side by side; drops a client that
    // failed. Returns how many it took.
    std::size_t ServeMany(std::unique_ptr<TNetworkClient>& Client);
    // The engine's client made before any request; null when the engine cannot.
    std::unique_ptr<TNetworkClient> MakeClient() const;
    // Sets the task's URL and header lines into Props; the error when the URL cannot be made.
    QString PrepareRequest(const TTileTask& Task, THttpRequestProps& Props,
                           bool& Conditional) const;
    // Judges the answer and reports it to the queue.
    void Complete(const TTileTask& Task, std::unique_ptr<QByteArray> Ms, QString Error,
                  const THttpResponse& Response, bool Conditional);

    TNetworkRequestQueue& FOwner;
    TBlockingNetworkRequestProc FRequestProc;
    const TTilesProvider& FTilesProvider;
    std::unique_ptr<THttpRequestProps> FRequestProps;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    TRequestCancel FCancel;
    bool FLeaving = false; // found the queue empty; guarded by the queue's lock
    std::optional<QStringList> FBaseHeaderLines; // the queue's lines, before a task's own
};

class TNetworkRequestQueue
{
public:
    // Takes the provider over. Workers start when more than MaxTasksPerThread tasks wait per
    // worker still taking tasks, up to MaxThreads. A server that multiplexes, or a TLS server
    // not known yet, gets a single worker instead that runs every task over one client.
    TNetworkRequestQueue(std::uint32_t MaxTasksPerThread, std::uint32_t MaxThreads,
                         TBlockingNetworkRequestProc RequestProc,
                         std::unique_ptr<TTilesProvider> TilesProvider);
    // Drops waiting tasks, cancels running requests and waits for every worker (an engine that
    // ignores the cancel is waited for). No callback starts once destruction began.
    ~TNetworkRequestQueue();

    // Main thread. Properties are cloned into each worker when it starts; set them first.
    THttpRequestProps& RequestProps() { return *FRequestProps; }
    bool DumbQueueOrder() const;
    void SetDumbQueueOrder(bool Value);
    // Set before the first request; may be replaced later (taken under the lock).
    void SetOnGotTileBgThr(TGotTileCallbackBgThr Callback);

    // Main thread. Ignores a tile that is waiting or being fetched; drops waiting tasks of
    // another zoom from the old end; starts a worker when the load calls for one. Known: the
    // validators of a copy the caller has, for a conditional request.
    void RequestTile(const TTile& Tile, const TTileFreshness& Known = {});
    // Main thread. The visible map area in pixels; its tiles are served first.
    void SetCurrentViewRect(const TRect& ViewRect);
    // Main thread. Drops the waiting tasks of another zoom or of tiles wholly outside MapArea
    // (pixels of Zoom): the map moved on before they were fetched. Running requests go on.
    // Returns the tiles dropped.
    std::vector<TTile> DropTasksOutside(TMapZoomLevel Zoom, const TRect& MapArea);

    // Introspection for tests and measurements.
    std::size_t QueuedCount() const;
    std::size_t RunningThreadCount() const;

private:
    friend class TNetworkRequestThread;
    friend class TWorkerRequests;

    // What the tile server speaks, learnt from the first request that went out: over TLS it
    // may carry many requests at once (HTTP/2), known only once a connection is made.
    enum class TServerSpeaks : std::uint8_t { Unknown, OneAtATime, ManyAtOnce };

    bool PopTask(TNetworkRequestThread& Worker, TTileTask& Task);
    // For the worker whose connection carries many requests: the next waiting task, if any,
    // without the worker counting as leaving when there is none. Once the server is known to
    // multiplex, tiles off the screen wait while visible ones are still on their way.
    bool TakeMoreTask(TNetworkRequestThread& Worker, TTileTask& Task);
    // One worker at a time serves the whole queue over its multiplexing connection; while it
    // does, the others end after their current request and no more are started.
    bool BecomeMultiplexer(TNetworkRequestThread& Worker);
    // Makes Worker the one that serves the queue over a single client from the start, before
    // any answer: when tasks wait and the server multiplexes or may (a TLS server not known
    // yet). One connection then carries them all from its handshake on.
    bool OpenMultiplexer(TNetworkRequestThread& Worker);
    void EndMultiplexer(TNetworkRequestThread& Worker);
    bool OneWorkerServesAllLocked() const;
    void Learn(bool Multiplexing);
    // Requests a multiplexing worker may have running: until the server is known to take many
    // at once, no more than workers would (a server answering one at a time must not hold a
    // backlog the queue's order can no longer change).
    std::size_t RunningLimit() const;
    // Whether the tile's URL asks for TLS; unset when it cannot be made.
    std::optional<bool> OverTls(const TTile& Tile) const;
    bool TakeTaskLocked(TTileTask& Task);
    // Whether the tile lies in the visible area (none before the area is known).
    bool Visible(const TTile& Tile) const;
    // A task the server did not take goes back to the head of the queue (up to MaxResends
    // times) instead of being reported.
    void DoRequestComplete(const TTileTask& Task, std::unique_ptr<QByteArray> Ms, const QString& Error,
                           const THttpResponse& Response);
    void AddThread();
    void ReapFinishedThreads();

    mutable std::recursive_mutex FCS;
    std::deque<TTileTask> FTaskQueue;
    std::vector<TTile> FCurrentTasks;
    std::vector<std::unique_ptr<TNetworkRequestThread>> FThreads;
    std::unique_ptr<THttpRequestProps> FRequestProps;
    std::atomic<bool> FDestroying{false};
    const std::uint32_t FMaxTasksPerThread;
    const std::uint32_t FMaxThreads;
    TGotTileCallbackBgThr FGotTileCb;
    TBlockingNetworkRequestProc FRequestProc;
    std::unique_ptr<TTilesProvider> FTilesProvider;
    bool FDumbQueueOrder = false;
    TRect FCurrTileNumbersRect;
    TNetworkRequestThread* FMultiplexer = nullptr;
    TServerSpeaks FSpeaks = TServerSpeaks::Unknown;
    std::uint64_t FAnswered = 0; // requests the server answered, with whatever status
    std::optional<bool> FOverTls; // from the first tile whose URL could be made
};

} // namespace quendra::osm
