#pragma once
// WSJT-X and JTDX seen from this program: the listener, the instances heard (each by its id
// and the address it sends from), their status, the decodes of the last periods, the stations
// heard on the map, and the QSOs they log. Commands (Reply, HighlightCallsign) go only to the
// instance whose decode they answer, in the schema agreed with it. Window's thread.

#include "wsjtx/WsjtxDecodeModel.h"
#include "wsjtx/WsjtxListener.h"
#include "wsjtx/WsjtxOverlay.h"
#include "wsjtx/WsjtxQso.h"
#include "wsjtx/WsjtxSettings.h"
#include "wsjtx/WsjtxWorked.h"

#include <QObject>
#include <QSet>

#include <map>
#include <optional>

class QTimer;

namespace quendra::osm {
class TMapControl;
}

namespace quendra::wsjtx {

struct TWsjtxClient
{
    QString Key; // id, address and port: one running instance
    QString Id;
    QHostAddress Address;
    std::uint16_t Port = 0;
    std::uint32_t Schema = 2; // what it is sent in
    QString Version;
    QString Revision;
    std::optional<TStatus> Status;
    qint64 LastSeenMs = 0;
};

class TWsjtxController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeartbeatMs = 15000;
    // An instance not heard for this long (three heartbeats) has gone.
    static constexpr qint64 kClientTimeoutMs = 45000;
    // How often the map's spots fade a step.
    static constexpr int kFadeMs = 10000;

    // Map (may be null) gets the layer "WSJT-X" for the controller's lifetime.
    explicit TWsjtxController(osm::TMapControl* Map = nullptr, QObject* Parent = nullptr);
    ~TWsjtxController() override;

    // Listens as Settings say (nothing when they say it is off); returns an empty text or the
    // German reason it cannot, which the status line keeps showing.
    QString Start(const TWsjtxSettings& Settings);
    void Stop();
    const TWsjtxSettings& Settings() const { return FSettings; }
    TWsjtxListener& Listener() { return FListener; }

    // Who answers the worked-before status of a callsign; empty: every decode is unknown.
    void SetStatusLookup(TStatusLookup Lookup);
    // Asks the status of every decode and spot again (after the log changed).
    void RefreshStatus();
    // Whether new countries are marked in WSJT-X's band activity.
    void SetHighlightNew(bool Value);

    TDecodeModel& Decodes() { return FDecodes; }
    TWsjtxOverlay& Overlay() { return FOverlay; }
    const std::map<QString, TWsjtxClient>& Clients() const { return FClients; }
    // The instance heard last; nullptr while none runs.
    const TWsjtxClient* Current() const;
    // The mode the instance heard last works in, as the log writes it ("FT8", "FT4"); empty
    // while none runs or it has not said.
    QString RunningMode() const;
    // The German status line: what the instance heard last does, or why nothing is heard.
    QString StatusText() const;

    // Asks the instance that decoded the row's CQ call to answer it; false when the row is no
    // CQ call or its instance has gone.
    bool Reply(int Row, std::uint8_t Modifiers = 0);

    // Takes what arrived; the listener's batches come here.
    void Apply(const std::vector<TReceived>& Batch);

signals:
    // A QSO WSJT-X or JTDX logged, once, however often and in how many halves it came.
    void QsoLogged(const quendra::wsjtx::TWsjtxQso& Qso);
    // An instance came or went, or its status changed; also the listening state.
    void StatusChanged();

private:
    TWsjtxClient& ClientOf(const TReceived& Received, bool& IsNew);
    void RemoveClient(const QString& Key);
    void Heartbeat();
    void Fade();
    void FlushQsos(bool All);
    void Send(const TWsjtxClient& Client, const QByteArray& Datagram);
    TWorkedStatus StatusOf(const QString& Callsign, const QString& Client) const;
    void Highlight(const TWsjtxClient& Client, const QString& Callsign);
    // Repaints the layer: the places given, or all of it.
    void Repaint(const std::vector<osm::TGeoPoint>* Places = nullptr);

    osm::TMapControl* FMap;
    TWsjtxSettings FSettings;
    QString FListenError;
    TWsjtxListener FListener;
    TDecodeModel FDecodes;
    TWsjtxOverlay FOverlay;
    TQsoAssembler FQsos;
    TStatusLookup FLookup;
    std::map<QString, TWsjtxClient> FClients;
    QSet<QString> FHighlighted; // client key + callsign, sent once
    QTimer* FHeartbeat;
    QTimer* FFade;
    QTimer* FPairWait;
};

// The log's mode for what a Status names ("FT8", "FT4", "JT65"); empty when it names none.
QString LogModeOfStatus(const TStatus& Status);
// The log's band of a dial frequency in Hz ("20 M"); empty outside the bands.
QString LogBandOfFrequency(std::uint64_t Hz);

} // namespace quendra::wsjtx
