#pragma once
// The DX cluster as the window uses it: the client, the spot list and the map layer, joined.
// Lines from the node go to the list; each batch the list takes gives the layer its marks;
// the window only places the dock and the layer, and redraws the map on MapChanged.
// Window thread only.

#include "cluster/ClusterClient.h"
#include "cluster/SpotList.h"
#include "cluster/SpotsOverlay.h"

#include <QObject>

namespace quendra::cluster {

class TClusterController final : public QObject
{
    Q_OBJECT

public:
    explicit TClusterController(QObject* Parent = nullptr);

    TClusterClient& Client() { return FClient; }
    TSpotListModel& Model() { return FModel; }
    TSpotsOverlay& Overlay() { return FOverlay; }

    // Where each spotted station's entity lies and what it would be for the log.
    void SetLookup(TSpotInfoLookup Lookup);
    void SetHome(const std::optional<osm::TGeoPoint>& Home);
    // The spot under the mouse on the map (0: none) and the one selected in the list.
    void Hover(std::uint64_t Id);
    void Select(std::uint64_t Id);

signals:
    // The layer shows something else: the map must be drawn again.
    void MapChanged();

private:
    void SpotsChanged();

    TClusterClient FClient;
    TSpotListModel FModel;
    TSpotsOverlay FOverlay;
};

} // namespace quendra::cluster
