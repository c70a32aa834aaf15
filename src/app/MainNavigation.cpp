// Map navigation of the main window: going to coordinates, a locator or home, the zoom bar,
// the readout under the mouse and the distance from home to a point of the map.
#include "app/MainUnit.h"

#include "app/MainCluster.h"
#include "app/QuendraApplication.h"
#include "app/ReadoutLabel.h"
#include "app/UserDialogs.h"
#include "common/AtomicFile.h"
#include "common/RegionalNumbers.h"
#include "geo/Geodesic.h"
#include "geo/Locator.h"
#include "osm/MapPicture.h"

#include <QButtonGroup>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>

#include <algorithm>
#include <charconv>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace quendra {

namespace {

constexpr int kGoToZoom = 13;

// The zoom a go-to command asks for, or the nearest the map offers (an archive of zooms 6 to 9
// shown alone has no 13).
int GoToZoom(const osm::TMapControl& Map, int Zoom)
{
    return std::clamp(Zoom, int(Map.MinZoom()), int(Map.MaxZoom()));
}
constexpr const char* kFourCharacterMask = ">AA99";
constexpr const char* kSixCharacterMask = ">AA99<AA";

// Runs a function when the window is about to paint, before its widgets are painted.
class TBeforePaint final : public QObject
{
public:
    TBeforePaint(QObject* parent, std::function<void()> run) : QObject(parent), FRun(std::move(run))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            FRun();
        return false;
    }

private:
    std::function<void()> FRun;
};

// Text assembled on the stack for the readouts; whatever does not fit is cut.
struct TReadoutText
{
    char16_t Text[TReadoutLabel::kCapacity];
    int Length = 0;

    TReadoutText& operator<<(std::u16string_view part)
    {
        for (const char16_t c : part)
            if (Length < TReadoutLabel::kCapacity)
                Text[Length++] = c;
        return *this;
    }
    TReadoutText& Fixed(double value, int decimals, QStringView separator)
    {
        const int n = WriteFixed(value, decimals, separator, Text + Length,
                                 TReadoutLabel::kCapacity - Length);
        Length += n > 0 ? n : 0;
        return *this;
    }
    TReadoutText& Whole(int value)
    {
        char digits[16];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        for (const char* c = digits; c != end && Length < TReadoutLabel::kCapacity; ++c)
            Text[Length++] = char16_t(*c);
        return *this;
    }
    QStringView View() const { return QStringView(Text, Length); }
};

} // namespace

void TMainForm::SetUpReadout()
{
    FDecimalSeparator = DecimalSeparator();
    installEventFilter(new TBeforePaint(this, [this] { FlushMouseReadout(); }));
}

void TMainForm::FlushMouseReadout()
{
    if (!FReadoutPending)
        return;
    FReadoutPending = false;
    const osm::TGeoPoint& G = FMousePoint;
    char16_t locator[kLocatorCapacity];
    const QStringView shown(locator, WriteLocator(G.Lat, G.Long, locator));
    // What the user typed gives way to the locator under the mouse; an edit that shows it
    // already is left alone, so it does not repaint.
    if (qthedit->text() != shown)
        qthedit->setText(shown.toString());

    TReadoutText fromHome;
    if (!(FHomePoint.Long == 0 && FHomePoint.Lat == 0)) {
        const double km = CalcDistance(FHomePoint.Lat, FHomePoint.Long, G.Lat, G.Long) / 1000;
        fromHome << u"Entfernung: ";
        fromHome.Fixed(km, 1, FDecimalSeparator) << u" km";
        // A few metres from home a direction says nothing.
        const std::optional<TBearings> b =
            km >= 0.05 ? CalcBearings(FHomePoint.Lat, FHomePoint.Long, G.Lat, G.Long)
                       : std::nullopt;
        if (b) {
            fromHome << u"\nRichtung ";
            fromHome.Whole(b->Forward) << u"°, Gegenr. ";
            fromHome.Whole(b->Back) << u"°";
        }
    }
    MouseFromHomeLabel->SetText(fromHome.View());
    if (FSun)
        FSun->ShowUnderMouse();
}

void TMainForm::GoToCoordinates(int Zoom)
{
    mMap->SetZoom(GoToZoom(*mMap, Zoom));
    TrackBar1->setValue(mMap->Zoom());
    const double Long = StrToCoord(editLongitude->text());
    const double Lat = StrToCoord(editLatitude->text());
    FTargetPoint = osm::TGeoPoint{Long, Lat};
    mMap->SetCenterPoint(osm::TGeoPoint{Long, Lat});
    qthedit->setText(CoordsToLocator(FloatToText(Lat), FloatToText(Long)));
}

void TMainForm::btnGoLatLongClick()
{
    GoToCoordinates(kGoToZoom);
}

void TMainForm::Button2Click()
{
    FlushMouseReadout();
    const osm::TGeoPoint place = LocatorToCoords(qthedit->text());
    editLatitude->setText(FloatToText(place.Lat));
    editLongitude->setText(FloatToText(LocatorToCoords(qthedit->text()).Long));
    mMap->SetZoom(GoToZoom(*mMap, kGoToZoom));
    TrackBar1->setValue(mMap->Zoom());
    mMap->SetCenterPoint(
        osm::TGeoPoint{StrToCoord(editLongitude->text()), StrToCoord(editLatitude->text())});
}

void TMainForm::Button7Click()
{
    mMap->SetZoom(GoToZoom(*mMap, kGoToZoom));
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

void TMainForm::mMapMouseDown(Qt::MouseButton Button, osm::TShiftState Shift, int X, int Y)
{
    // A plain click on a station's mark selects it, as a click in the list does; one on a
    // QSO's mark selects that QSO in the logbook, one on a spot that spot in its list.
    if (Button == Qt::LeftButton && osm::ShiftStateMatches(Shift, osm::TShiftStateFlag::ssLeft) &&
        (SelectStationAt(X, Y) || FQsoMap->SelectAt(X, Y) || FCluster->SelectAt(X, Y)))
        return;
    // The map has set its own mode already; a plain left press drags.
    if (osm::ShiftStateMatches(Shift, osm::TShiftStateFlag::ssLeft) &&
        mMap->MouseMode() == osm::TMapMouseMode::mmNone)
        mMap->SetMouseMode(MouseLBMode);
    if (Button == Qt::RightButton)
        PopupMenu2->popup(QCursor::pos());
}

void TMainForm::mMapSelectionBox(const osm::TGeoRect& GeoRect, bool Finished)
{
    if (Finished && !RegionBoxPicked(GeoRect))
        mMap->ZoomToArea(GeoRect);
}

void TMainForm::Button1Click()
{
    const QString fileName = UserDialogs().GetSaveFileName(
        this, QString::fromLatin1(osm::kMapPictureFilters), QStringLiteral("png"));
    if (fileName.isEmpty())
        return;
    const QImage B = mMap->SaveToBitmap(mMap->ViewRect(), osm::TMapOptions(), true);
    const auto failed = [&](const QString& reason) {
        return std::runtime_error(
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                .arg(fileName, reason)
                .toStdString());
    };
    const QByteArray bytes = osm::EncodeMapPicture(B, fileName);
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
    // Every move lands here, often many times a frame: it only shows the coordinates, built
    // on the stack into a label that keeps its size, so a move touches no heap and repaints
    // that label alone. Locator, distance and bearing follow once a frame, just before the
    // window paints (FlushMouseReadout).
    const bool moved = G.Long != FMousePoint.Long || G.Lat != FMousePoint.Lat;
    FMousePoint = G;
    if (FCluster)
        FCluster->MouseMoved(X, Y);
    TReadoutText coordinates;
    coordinates << u"Koordinaten: ";
    coordinates.Fixed(G.Long, 3, FDecimalSeparator) << u" : ";
    coordinates.Fixed(G.Lat, 3, FDecimalSeparator);
    Label2->SetText(coordinates.View());
    if (moved && !FReadoutPending) {
        FReadoutPending = true;
        MouseFromHomeLabel->update();
    }
}

void TMainForm::RadioGroup1Click()
{
    FlushMouseReadout();
    const bool six = RadioGroup1Items->checkedId() == 1;
    qthedit->setInputMask(QString::fromLatin1(six ? kSixCharacterMask : kFourCharacterMask));
}

void TMainForm::EntfernungvomQTHzudiesemPunkt1Click()
{
    const double d =
        CalcDistance(FHomePoint.Lat, FHomePoint.Long, FMousePoint.Lat, FMousePoint.Long) / 1000;
    UserDialogs().ShowMessage(
        this, QStringLiteral("Die Entfernung zwischen Heimat QTH und diesem Punkt beträgt %1 km")
                  .arg(FixedToText(d, 2)));
}

} // namespace quendra
