#include "stationmap/BeamOverlay.h"

#include "geo/Geodesic.h"
#include "osm/MapControl.h"
#include "stationmap/PathOverlay.h"

#include <QColor>

#include <cmath>

namespace quendra::stationmap {

namespace {

// Half the globe: the beam ends near the antipode of home.
constexpr double kBeamLengthKm = 20000;

} // namespace

QColor TBeamOverlay::Colour()
{
    return QColor(240, 120, 0);
}

bool TBeamOverlay::SetBeam(const std::optional<osm::TGeoPoint>& Home, std::optional<double> Azimuth)
{
    const bool sameHome = Home.has_value() == FHome.has_value() &&
                          (!Home || (Home->Long == FHome->Long && Home->Lat == FHome->Lat));
    const bool sameAzimuth = Azimuth.has_value() == FAzimuth.has_value() &&
                             (!Azimuth || std::fabs(*Azimuth - *FAzimuth) < 0.1);
    if (sameHome && sameAzimuth)
        return false;
    FHome = Home;
    FAzimuth = Azimuth;
    FPath = Home && Azimuth ? GeodesicAlong(*Home, *Azimuth, kBeamLengthKm)
                            : std::vector<osm::TGeoPoint>();
    FSegmentsZoom = -1;
    return true;
}

void TBeamOverlay::DrawLayer(QPainter& Canvas, const osm::TMapControl& Map, const QPoint& Origin,
                             const QRect& Area)
{
    if (FPath.size() < 2)
        return;
    if (FSegmentsZoom != Map.Zoom()) {
        FSegments = TPathOverlay::Segments(FPath, Map.Zoom());
        FSegmentsZoom = Map.Zoom();
    }
    // Broad, so that it shows on both sides of the great-circle path drawn over it.
    TPathOverlay::DrawSegments(Canvas, FSegments, Origin, Area, Colour(), 9);
}

} // namespace quendra::stationmap
