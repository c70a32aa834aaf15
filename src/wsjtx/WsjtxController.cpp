/*
 * Turns the datagrams of WSJT-X and JTDX instances into clients, decode rows, map spots and logged
 * QSOs, and sends commands back to the instance concerned. A batch from the listener runs through
 * Apply, which finds or creates the client, acts on the payload by its type, and hands the
 * collected rows and spots on once at the end. Three timers work beside it: one greets clients and
 * drops silent ones, one ages the spots, one releases QSOs whose second half did not come.
 * FClients is the state they share: rating, highlighting, replies and the status line look the
 * instance up there by key or by when it was last heard.
 */
#include "wsjtx/WsjtxController.h"

#include "logbook/AdifTerms.h"
#include "osm/MapControl.h"
#include "geo/LocatorCentre.h"

#include <QDateTime>
#include <QLocale>
#include <QRegion>
#include <QTimer>

namespace quendra::wsjtx {

namespace {

// How this program calls itself towards WSJT-X.
const QString kOurId = QStringLiteral("Quendra");

// Milliseconds since 1970 UTC. Heartbeat subtracts LastSeenMs from it, which comes from
// ReceivedMs, so both must count on the same clock.
qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// One running instance: its id and the address and port it sends from.
QString ClientKey(const TReceived& Received)
{
    return QStringLiteral("%1@%2:%3")
        .arg(Received.Message.Id, Received.Address.toString())
        .arg(Received.Port);
}

} // namespace

QString LogModeOfStatus(const TStatus& Status)
{
    // Mode "JT9+JT65" with TxMode "JT65" gives "JT65"; a plain "ft8 " gives "FT8".
    QString mode = Status.Mode.trimmed().toUpper();
    // In the dual mode the mode sent is the one logged.
    if (mode.contains(u'+'))
        mode = Status.TxMode.trimmed().toUpper();
    return mode;
}

QString LogBandOfFrequency(std::uint64_t Hz)
{
    // Goes by way of the ADIF band name to the log's own spelling: 14074000 Hz becomes "20 M".
    return logbook::LogBandFromAdif(AdifBandOfFrequency(Hz));
}

TWsjtxController::TWsjtxController(osm::TMapControl* Map, QObject* Parent)
    : QObject(Parent), FMap(Map)
{
    connect(&FListener, &TWsjtxListener::MessagesArrived, this, &TWsjtxController::Apply);
    // The timers are only set up here; Start sets the heartbeat and the fading going once the
    // listener runs.
    FHeartbeat = new QTimer(this);
    FHeartbeat->setInterval(kHeartbeatMs);
    connect(FHeartbeat, &QTimer::timeout, this, &TWsjtxController::Heartbeat);
    FFade = new QTimer(this);
    FFade->setInterval(kFadeMs);
    connect(FFade, &QTimer::timeout, this, &TWsjtxController::Fade);
    // Fires 20 ms after the pair wait is over, so that the half it was started for has passed its
    // time when FlushQsos asks. A single shot: Apply and FlushQsos start it again while halves
    // still wait.
    FPairWait = new QTimer(this);
    FPairWait->setSingleShot(true);
    FPairWait->setInterval(int(TQsoAssembler::kPairWaitMs) + 20);
    connect(FPairWait, &QTimer::timeout, this, [this] { FlushQsos(false); });
    if (FMap)
        FMap->AddOverlay(FOverlay);
}

TWsjtxController::~TWsjtxController()
{
    // The overlay is a member and is destroyed after this body, so the map has to let go of it
    // first. A map given to the constructor must therefore still exist here.
    if (FMap)
        FMap->RemoveOverlay(FOverlay);
}

QString TWsjtxController::Start(const TWsjtxSettings& Settings)
{
    // Ends the previous session under its old settings, so Start may be called again at any time
    // to change them.
    Stop();
    FSettings = Settings;
    FListenError.clear();
    if (FSettings.Enabled) {
        // On failure neither timer starts, and the text stays in FListenError, where StatusText
        // finds it until the next Start.
        FListenError = FListener.Listen(FSettings.ListenOptions());
        if (FListenError.isEmpty()) {
            FHeartbeat->start();
            FFade->start();
        }
    }
    emit StatusChanged();
    return FListenError;
}

void TWsjtxController::Stop()
{
    // Hands out QSOs still waiting for their other half instead of holding them over the pause.
    FlushQsos(true);
    FHeartbeat->stop();
    FFade->stop();
    FListener.Stop();
    const bool had = !FClients.empty();
    while (!FClients.empty())
        RemoveClient(FClients.begin()->first);
    if (had)
        emit StatusChanged();
}

void TWsjtxController::SetStatusLookup(TStatusLookup Lookup)
{
    FLookup = std::move(Lookup);
    RefreshStatus();
}

void TWsjtxController::SetHighlightNew(bool Value)
{
    FSettings.HighlightNew = Value;
    if (!Value)
        return;
    // Switching on also marks the callers already in the table. Switching off only ends new marks:
    // those sent are not taken back, and FHighlighted still remembers them.
    for (int i = 0; i < FDecodes.Count(); ++i) {
        const TDecodeRow& row = FDecodes.Row(i);
        const auto client = FClients.find(row.Client);
        if (row.Status == TWorkedStatus::wsNewEntity && client != FClients.end())
            Highlight(client->second, row.Text.Caller);
    }
}

TWorkedStatus TWsjtxController::StatusOf(const QString& Callsign, const QString& Client) const
{
    if (!FLookup || Callsign.isEmpty())
        return TWorkedStatus::wsUnknown;
    const auto it = FClients.find(Client);
    // Both stay empty until the instance has sent a Status, so the lookup has to cope with a
    // callsign alone.
    QString band, mode;
    if (it != FClients.end() && it->second.Status) {
        band = LogBandOfFrequency(it->second.Status->DialFrequency);
        mode = LogModeOfStatus(*it->second.Status);
    }
    return FLookup(Callsign, band, mode);
}

void TWsjtxController::RefreshStatus()
{
    FDecodes.Restatus(
        [this](const TDecodeRow& row) { return StatusOf(row.Text.Caller, row.Client); });
    // Rows are rated with the band and mode of their own instance. Spots are added without naming
    // one, so they all take those of the instance heard last.
    const TWsjtxClient* current = Current();
    const QString client = current ? current->Key : QString();
    FOverlay.Restatus([&](const TSpot& spot) { return StatusOf(spot.Callsign, client); });
    Repaint();
}

const TWsjtxClient* TWsjtxController::Current() const
{
    const TWsjtxClient* current = nullptr;
    // On equal times the first in key order stays. The pointer leads into FClients and holds only
    // until that client is removed.
    for (const auto& [key, client] : FClients)
        if (!current || client.LastSeenMs > current->LastSeenMs)
            current = &client;
    return current;
}

QString TWsjtxController::RunningMode() const
{
    const TWsjtxClient* client = Current();
    return client && client->Status ? LogModeOfStatus(*client->Status) : QString();
}

QString TWsjtxController::StatusText() const
{
    if (!FSettings.Enabled)
        return QStringLiteral("WSJT-X: ausgeschaltet");
    if (!FListenError.isEmpty())
        return FListenError;
    const TWsjtxClient* client = Current();
    if (!client) {
        const QString where = FSettings.MulticastGroup.isEmpty() ? FSettings.Address
                                                                 : FSettings.MulticastGroup;
        // While the listener reports port 0, as it may when not bound, the configured port is
        // shown.
        return QStringLiteral("Warte auf WSJT-X oder JTDX (UDP %1:%2)")
            .arg(where)
            .arg(FListener.Port() ? FListener.Port() : FSettings.Port);
    }
    QString text = client->Id;
    if (!client->Version.isEmpty())
        text += QStringLiteral(" ") + client->Version;
    if (!client->Status)
        return text;
    const TStatus& status = *client->Status;
    // 14074000 Hz reads "14,074 MHz" in a German locale, "14.074 MHz" in an English one.
    text += QStringLiteral(": %1 MHz").arg(
        QLocale().toString(double(status.DialFrequency) / 1e6, 'f', 3));
    const QString mode = LogModeOfStatus(status);
    if (!mode.isEmpty())
        text += QStringLiteral(" %1").arg(mode);
    if (!status.DxCall.isEmpty())
        text += QStringLiteral(", DX %1").arg(status.DxCall);
    text += status.Transmitting ? QStringLiteral(", sendet") : QStringLiteral(", empfängt");
    return text;
}

TWsjtxClient& TWsjtxController::ClientOf(const TReceived& Received, bool& IsNew)
{
    const QString key = ClientKey(Received);
    auto it = FClients.find(key);
    IsNew = it == FClients.end();
    if (IsNew) {
        TWsjtxClient client;
        client.Key = key;
        client.Id = Received.Message.Id;
        client.Address = Received.Address;
        client.Port = Received.Port;
        // A first guess from the message's own schema, never above ours; a Heartbeat replaces it
        // in Apply with what the instance says it can read.
        client.Schema = std::min(Received.Message.Schema, kSchema);
        it = FClients.emplace(key, std::move(client)).first;
    }
    // Any message counts as a sign of life, not just a Heartbeat. The reference returned stays
    // good while other clients are added, since std::map does not move its entries.
    it->second.LastSeenMs = Received.ReceivedMs;
    return it->second;
}

void TWsjtxController::RemoveClient(const QString& Key)
{
    FDecodes.RemoveClient(Key);
    FClients.erase(Key);
    for (auto it = FHighlighted.begin(); it != FHighlighted.end();)
        it = it->startsWith(Key + u' ') ? FHighlighted.erase(it) : std::next(it);
}

void TWsjtxController::Send(const TWsjtxClient& Client, const QByteArray& Datagram)
{
    FListener.Send(Datagram, Client.Address, Client.Port);
}

void TWsjtxController::Highlight(const TWsjtxClient& Client, const QString& Callsign)
{
    // One caller decoded period after period is thus marked once per instance. The space after the
    // port keeps a key ending in 5012 from being the beginning of one ending in 50123.
    const QString key = Client.Key + u' ' + Callsign;
    if (FHighlighted.contains(key))
        return;
    FHighlighted.insert(key);
    Send(Client, WriteHighlightCallsign(Client.Schema, Client.Id, Callsign,
                                        WorkedStatusColour(TWorkedStatus::wsNewEntity),
                                        QColor(Qt::white), false));
}

void TWsjtxController::Apply(const std::vector<TReceived>& Batch)
{
    // Collected over the whole batch, so the table gets one insertion and the map one repaint
    // however many decodes arrive.
    std::vector<TDecodeRow> rows;
    std::vector<TSpot> spots;
    bool statusChanged = false;
    for (const TReceived& received : Batch) {
        const TInbound& payload = received.Message.Payload;
        // The last word of an instance not heard before: nothing to greet or keep.
        if (std::holds_alternative<TClose>(payload) &&
            !FClients.contains(ClientKey(received)))
            continue;
        bool isNew = false;
        TWsjtxClient& client = ClientOf(received, isNew);
        // A copy, because a Close erases the client through RemoveClient while the key is still in
        // use.
        const QString key = client.Key;
        if (const auto* beat = std::get_if<THeartbeat>(&payload)) {
            // Done before the greeting below, so that it already goes out in the agreed schema. An
            // offer of 1 is raised to 2, one above kSchema is cut to kSchema.
            client.Schema = std::clamp(beat->MaxSchema, 2u, kSchema);
            statusChanged |= client.Version != beat->Version;
            client.Version = beat->Version;
            client.Revision = beat->Revision;
        }
        if (isNew) {
            // Our heartbeat in the agreed schema makes WSJT-X speak it too; the Replay asks
            // for the decodes it shows already.
            Send(client, WriteHeartbeat(client.Schema, kOurId, QStringLiteral(QUENDRA_VERSION),
                                        QString()));
            Send(client, WriteReplay(client.Schema, client.Id));
            statusChanged = true;
        }
        if (const auto* status = std::get_if<TStatus>(&payload)) {
            // An equal Status sent again raises no signal. A new one takes effect at once: decodes
            // later in the same batch are rated with its band and mode.
            statusChanged |= !client.Status || *client.Status != *status;
            client.Status = *status;
        } else if (const auto* decode = std::get_if<TDecode>(&payload)) {
            TDecodeRow row;
            row.Client = key;
            row.Decode = *decode;
            row.Text = ReadDecodeText(decode->Key.Message);
            row.Status = StatusOf(row.Text.Caller, key);
            row.ReceivedMs = received.ReceivedMs;
            if (!row.Text.Locator.isEmpty())
                if (const std::optional<osm::TGeoPoint> at = LocatorCentre(row.Text.Locator))
                    spots.push_back({*at, row.Text.Caller, row.Status, row.Text.Cq,
                                     received.ReceivedMs});
            if (FSettings.HighlightNew && row.Status == TWorkedStatus::wsNewEntity)
                Highlight(client, row.Text.Caller);
            // Last, since the move empties the row that the spot and the highlight above still
            // read.
            rows.push_back(std::move(row));
        } else if (const auto* wspr = std::get_if<TWsprDecode>(&payload)) {
            // WSPR reports give a spot but no table row, and only when both the callsign and the
            // locator can be read.
            const QString call = wspr->Callsign.trimmed().toUpper();
            if (LooksLikeCallsign(call))
                if (const std::optional<osm::TGeoPoint> at = LocatorCentre(wspr->Grid))
                    spots.push_back({*at, call, StatusOf(call, key), false, received.ReceivedMs});
        } else if (std::holds_alternative<TClear>(payload)) {
            // Decodes from earlier in this batch are not in the model yet, so they have to go from
            // both places. The client itself and its spots on the map stay.
            std::erase_if(rows, [&](const TDecodeRow& row) { return row.Client == key; });
            FDecodes.RemoveClient(key);
        } else if (const auto* logged = std::get_if<TQsoLogged>(&payload)) {
            // The assembler gets both forms in which a QSO is reported and returns those ready to
            // be logged; the rest wait for FPairWait.
            for (const TWsjtxQso& qso :
                 FQsos.Logged(key, client.Id, *logged, received.ReceivedMs))
                emit QsoLogged(qso);
        } else if (const auto* adif = std::get_if<TLoggedAdif>(&payload)) {
            for (const TWsjtxQso& qso :
                 FQsos.LoggedAdif(key, client.Id, adif->Adif, received.ReceivedMs))
                emit QsoLogged(qso);
        } else if (std::holds_alternative<TClose>(payload)) {
            // Otherwise Add below would bring back rows of an instance that has gone.
            std::erase_if(rows, [&](const TDecodeRow& row) { return row.Client == key; });
            RemoveClient(key);
            statusChanged = true;
        }
    }
    FDecodes.Add(std::move(rows));
    if (!spots.empty()) {
        const std::vector<osm::TGeoPoint> changed = FOverlay.Add(spots);
        Repaint(&changed);
    }
    // A running timer is left alone: starting it afresh with each batch would keep putting off the
    // half that has waited longest.
    if (FQsos.Waiting() && !FPairWait->isActive())
        FPairWait->start();
    if (statusChanged)
        emit StatusChanged();
}

void TWsjtxController::FlushQsos(bool All)
{
    for (const TWsjtxQso& qso : FQsos.Flush(Now(), All))
        emit QsoLogged(qso);
    // Halves too young for this round get another one.
    if (FQsos.Waiting())
        FPairWait->start();
}

void TWsjtxController::Heartbeat()
{
    const qint64 now = Now();
    bool gone = false;
    for (auto it = FClients.begin(); it != FClients.end();) {
        // Checked only every 15 s and strictly: a client last heard at a tick survives the one 45
        // s later and goes at 60 s.
        if (now - it->second.LastSeenMs > kClientTimeoutMs) {
            // Key copied and iterator moved on before RemoveClient erases the entry, which would
            // invalidate both.
            const QString key = (it++)->first;
            RemoveClient(key);
            gone = true;
            continue;
        }
        Send(it->second, WriteHeartbeat(it->second.Schema, kOurId,
                                        QStringLiteral(QUENDRA_VERSION), QString()));
        ++it;
    }
    if (gone)
        emit StatusChanged();
}

void TWsjtxController::Fade()
{
    // Asked before Expire, so that the last spot to go is still wiped off the map.
    const bool any = !FOverlay.Spots().empty();
    FOverlay.Expire(Now());
    if (any)
        Repaint();
}

void TWsjtxController::Repaint(const std::vector<osm::TGeoPoint>* Places)
{
    if (!FMap || !FOverlay.Shown())
        return;
    if (!Places) {
        FMap->viewport()->update();
        return;
    }
    // Only where spots came or went: a period's repaint copies little of the map.
    QRegion region;
    // Places outside the visible part give an empty rectangle and cost no repaint.
    const QRect viewport = FMap->viewport()->rect();
    for (const osm::TGeoPoint& place : *Places) {
        const QRect rect = TWsjtxOverlay::SpotRect(*FMap, place) & viewport;
        if (!rect.isEmpty())
            region += rect;
    }
    if (!region.isEmpty())
        FMap->viewport()->update(region);
}

bool TWsjtxController::Reply(int Row, std::uint8_t Modifiers)
{
    // Row is the position in the table as it stands now; decodes arriving in between shift it.
    if (Row < 0 || Row >= FDecodes.Count())
        return false;
    const TDecodeRow& row = FDecodes.Row(Row);
    const auto client = FClients.find(row.Client);
    if (!row.Text.Cq || client == FClients.end())
        return false;
    // The decode's fields exactly as they came: WSJT-X acts only on a decode it shows.
    Send(client->second,
         WriteReply(client->second.Schema, client->second.Id, row.Decode.Key, Modifiers));
    return true;
}

} // namespace quendra::wsjtx
