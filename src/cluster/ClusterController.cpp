/*
 * Each setter hands its value to the map layer and emits MapChanged on a true answer alone, so a
 * call that changes nothing on the layer costs no redraw.
 */
#include "cluster/ClusterController.h"

namespace quendra::cluster {

TClusterController::TClusterController(QObject* Parent) : QObject(Parent)
{
    connect(&FClient, &TClusterClient::LinesReceived, &FModel, &TSpotListModel::AddLines);
    connect(&FModel, &TSpotListModel::SpotsChanged, this, &TClusterController::SpotsChanged);
}

void TClusterController::SetLookup(TSpotInfoLookup Lookup)
{
    // Lookup is spent by the move; the refresh must follow it to run with the new one.
    FModel.SetLookup(std::move(Lookup));
    FModel.RefreshInfo();
}

void TClusterController::SetHome(const std::optional<osm::TGeoPoint>& Home)
{
    if (FOverlay.SetHome(Home))
        emit MapChanged();
}

void TClusterController::Hover(std::uint64_t Id)
{
    if (FOverlay.SetHovered(Id))
        emit MapChanged();
}

void TClusterController::Select(std::uint64_t Id)
{
    if (FOverlay.SetSelected(Id))
        emit MapChanged();
}

void TClusterController::SpotsChanged()
{
    if (FOverlay.SetSpots(SpotMarks(FModel)))
        emit MapChanged();
}

} // namespace quendra::cluster
