// Map navigation of the main window: going to coordinates, a locator or home, the zoom bar,
// the readout under the mouse and the distance from home to a point of the map.
#include "app/MainUnit.h"

#include "app/QuendraApplication.h"
#include "app/UserDialogs.h"
#include "common/AtomicFile.h"
#include "common/RegionalNumbers.h"
#include "geo/Locator.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCursor>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>

#include <algorithm>
#include <stdexcept>

namespace quendra {

namespace {

constexpr int kGoToZoom = 13;
constexpr const char* kFourCharacterMask = ">AA99";
constexpr const char* kSixCharacterMask = ">AA99<AA";

} // namespace

void TMainForm::GoToCoordinates(int Zoom)
{
    mMap->SetZoom(Zoom);
    TrackBar1->setValue(mMap->Zoom());
    const double Long = StrToCoord(editLongitude->text());
    const double Lat = StrToCoord(editLatitude->text());
    FTargetPoint = osm::TGeoPoint{Long, Lat};
    mMap->SetCenterPoint(osm::TGeoPoint{Long, Lat});
    qthedit->setText(CoordsToLocator(FloatToText(Lat), FloatToText(Long)));
}

void TMainForm::btnGoLatLongClick() { GoToCoordinates(kGoToZoom); }

void TMainForm::Button2Click()
{
    const osm::TGeoPoint place = LocatorToCoords(qthedit->text());
    editLatitude->setText(FloatToText(place.Lat));
    editLongitude->setText(FloatToText(LocatorToCoords(qthedit->text()).Long));
    mMap->SetZoom(kGoToZoom);
    TrackBar1->setValue(mMap->Zoom());
    mMap->SetCenterPoint(
        osm::TGeoPoint{StrToCoord(editLongitude->text()), StrToCoord(editLatitude->text())});
}

void TMainForm::Button7Click()
{
    mMap->SetZoom(kGoToZoom);
    TrackBar1->setValue(mMap->Zoom());
    const double Long = StrToCoord(hqth_long_edit->text());
    const double Lat = StrToCoord(hqth_lat_edit->text());
    FTargetPoint = osm::TGeoPoint{Long, Lat};
    mMap->SetCenterPoint(osm::TGeoPoint{Long, Lat});
    qthedit->setText(CoordsToLocator(FloatToText(Lat), FloatToText(Long)));
}

void TMainForm::TrackBar1Change()
{
    const osm::TRect view = mMap->ViewRect();
    mMap->SetZoom(TrackBar1->value(),
                  QPoint((view.Left + view.Right) / 2, (view.Top + view.Bottom) / 2));
}

void TMainForm::mMapZoomChanged()
{
    Label3->setText(QStringLiteral("Zoom: %1").arg(mMap->Zoom()));
    TrackBar1->setValue(mMap->Zoom());
}

void TMainForm::mMapMouseDown(Qt::MouseButton Button, osm::TShiftState Shift)
{
    // The map has set its own mode already; a plain left press drags.
    if (osm::ShiftStateMatches(Shift, osm::TShiftStateFlag::ssLeft) &&
        mMap->MouseMode() == osm::TMapMouseMode::mmNone)
        mMap->SetMouseMode(MouseLBMode);
    if (Button == Qt::RightButton)
        PopupMenu2->popup(QCursor::pos());
}

void TMainForm::mMapSelectionBox(const osm::TGeoRect& GeoRect, bool Finished)
{
    if (Finished)
        mMap->ZoomToArea(GeoRect);
}

void TMainForm::Button1Click()
{
    const QString fileName =
        UserDialogs().GetSaveFileName(this, QStringLiteral("Bitmap (*.bmp)"), QStringLiteral("bmp"));
    if (fileName.isEmpty())
        return;
    const QImage B = mMap->SaveToBitmap(mMap->ViewRect(), osm::TMapOptions(), true);
    const auto failed = [&](const QString& reason) {
        return std::runtime_error(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                                      .arg(fileName, reason)
                                      .toStdString());
    };
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !B.save(&buffer, "BMP"))
        throw failed(QStringLiteral("das Bild lässt sich nicht als BMP kodieren"));
    try {
        WriteFileAtomically(fileName, bytes);
    } catch (const EAtomicWriteError& e) {
        throw failed(e.Reason());
    }
}

void TMainForm::mMapMouseMove(int X, int Y)
{
    const QPoint view = mMap->ViewToMap(QPoint(X, Y));
    // Beyond the map's edge the readout stays at the edge.
    const int size = static_cast<int>(osm::MapSize(static_cast<osm::TMapZoomLevel>(mMap->Zoom())));
    const QPoint onMap(std::clamp(view.x(), 0, size), std::clamp(view.y(), 0, size));
    const osm::TGeoPoint G = mMap->MapToGeoCoords(onMap);
    FMousePoint = G;
    Label2->setText(QStringLiteral("Koordinaten: %1 : %2")
                        .arg(FixedToText(G.Long, 3), FixedToText(G.Lat, 3)));
    qthedit->setText(CoordsToLocator(FloatToText(G.Lat), FloatToText(G.Long)));
}

void TMainForm::RadioGroup1Click()
{
    const bool six = RadioGroup1Items->checkedId() == 1;
    qthedit->setInputMask(QString::fromLatin1(six ? kSixCharacterMask : kFourCharacterMask));
}

void TMainForm::EntfernungvomQTHzudiesemPunkt1Click()
{
    const double d = CalcDistance(FHomePoint.Lat, FHomePoint.Long, FMousePoint.Lat, FMousePoint.Long) / 1000;
    UserDialogs().ShowMessage(
        this, QStringLiteral("Die Entfernung zwischen Heimat QTH und diesem Punkt beträgt %1 km")
                  .arg(FixedToText(d, 2)));
}

} // namespace quendra
