// The sun in the main window: the layer "Graue Linie" (day, twilight and night on the map, kept
// in the settings with the other layers), sunrise and sunset at home and at the selected
// station, the long path beside the bearing, and the sun's height under the mouse. The clock
// renews all of it at every full minute.
#include "app/MainSun.h"

#include "osm/MapControl.h"
#include "settings/SettingsStore.h"
#include "stations/StationList.h"

#include "app/ReadoutLabel.h"
#include "geo/Geodesic.h"
#include "stationmap/GreyLineOverlay.h"
#include "sun/SunClock.h"
#include "sun/SunPosition.h"
#include "sun/SunTimes.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>

#include <cmath>

namespace quendra {

namespace {

const QString& GreyLineKey()
{
    static const QString key = QStringLiteral("MapLayers/GreyLine");
    return key;
}

// The box layout below Parent's layout that holds Widget, if any.
QBoxLayout* BoxHolding(QLayout* Parent, QWidget* Widget)
{
    if (!Parent)
        return nullptr;
    if (Parent->indexOf(Widget) >= 0)
        return qobject_cast<QBoxLayout*>(Parent);
    for (int i = 0; i < Parent->count(); ++i)
        if (QBoxLayout* box = BoxHolding(Parent->itemAt(i)->layout(), Widget))
            return box;
    return nullptr;
}

void InsertAfter(QWidget* Anchor, QWidget* Widget)
{
    if (QBoxLayout* box = BoxHolding(Anchor->parentWidget()->layout(), Anchor))
        box->insertWidget(box->indexOf(Anchor) + 1, Widget);
}

} // namespace

TMainSun::TMainSun(const TSunPlaces& Places, QObject* Parent) : QObject(Parent), FPlaces(Places)
{
    QMenu* menu = FPlaces.MapMenu;
    // Among the layers, before the grid, which stays the layers' last entry.
    FShowLayer = new QAction(QStringLiteral("Graue Linie"), menu);
    menu->insertAction(FPlaces.LayerBefore, FShowLayer);
    FShowLayer->setObjectName(QStringLiteral("ShowGreyLineLayer"));
    FShowLayer->setCheckable(true);
    FShowLayer->setChecked(false);

    // The sun's height under the mouse, below distance and bearing from home.
    QWidget* readouts = FPlaces.MouseReadout->parentWidget();
    FMouseSun = new TReadoutLabel(QString(), readouts, 2);
    FMouseSun->setObjectName(QStringLiteral("MouseSunLabel"));
    InsertAfter(FPlaces.MouseReadout, FMouseSun);
    // The long path beside the bearing; the sun times on a line of their own below them.
    QWidget* panel = FPlaces.BearingPanel;
    FLongPath = new QLabel(panel);
    FLongPath->setObjectName(QStringLiteral("LongPathLabel"));
    FLongPath->setTextFormat(Qt::PlainText);
    InsertAfter(FPlaces.BearingLabel, FLongPath);
    // Cut where the window is narrow rather than widening it.
    FLongPath->setMinimumWidth(1);
    FSunTimes = new QLabel(panel);
    FSunTimes->setObjectName(QStringLiteral("SunTimesLabel"));
    FSunTimes->setTextFormat(Qt::PlainText);
    FSunTimes->setMinimumWidth(1);
    if (auto* info = qobject_cast<QBoxLayout*>(panel->layout())) {
        info->insertWidget(1, FSunTimes);
        panel->setFixedHeight(panel->maximumHeight() + FSunTimes->sizeHint().height() +
                              info->spacing());
    }

    // Beneath every other overlay: the shades lie on the map, the marks on them.
    FOverlay = std::make_unique<stationmap::TGreyLineOverlay>();
    FOverlay->SetShown(false);
    FClock = new sun::TSunClock(this);
    FOverlay->SetSubsolar(FClock->Subsolar());
    FPlaces.Map->AddOverlay(*FOverlay);
    connect(FShowLayer, &QAction::toggled, this, [this] { Toggled(); });
    connect(FClock, &sun::TSunClock::Renewed, this, [this] { Renewed(); });
    FClock->Start();
}

TMainSun::~TMainSun() { FPlaces.Map->RemoveOverlay(*FOverlay); }

void TMainSun::Toggled()
{
    FOverlay->SetShown(FShowLayer->isChecked());
    FPlaces.Map->OverlaysChanged();
}

void TMainSun::LoadLayer()
{
    const QSignalBlocker block(FShowLayer);
    if (const std::optional<bool> shown = FPlaces.Settings->ReadBool(GreyLineKey()))
        FShowLayer->setChecked(*shown);
    Toggled();
}

void TMainSun::SaveLayer() { FPlaces.Settings->WriteBool(GreyLineKey(), FShowLayer->isChecked()); }

void TMainSun::Renewed()
{
    // A shown layer follows the sun; a hidden one only takes the place for later.
    if (FOverlay->SetSubsolar(FClock->Subsolar()) && FOverlay->Shown())
        FPlaces.Map->OverlaysChanged();
    UpdateTimes();
    if (!FMouseSun->View().isEmpty())
        ShowUnderMouse();
}

void TMainSun::ShowUnderMouse()
{
    // On the mouse path: the text is made on the stack.
    char16_t text[TReadoutLabel::kCapacity];
    const osm::TGeoPoint& mouse = *FPlaces.Mouse;
    const double elevation = sun::SunElevation(FClock->Subsolar(), mouse.Lat, mouse.Long);
    FMouseSun->SetText(
        QStringView(text, sun::WriteSunReadout(elevation, text, TReadoutLabel::kCapacity)));
}

void TMainSun::UpdateTimes()
{
    const double now = FClock->JulianDay();
    const osm::TGeoPoint& homePoint = *FPlaces.Home;
    // Home edits left empty leave the home point at 0/0, which is no one's home.
    const bool home = !(homePoint.Long == 0 && homePoint.Lat == 0);
    const TOM* selected = FPlaces.SelectedStation ? FPlaces.SelectedStation() : nullptr;
    const TOM* station = selected && HasCoordinates(*selected) ? selected : nullptr;
    QStringList parts;
    if (home)
        parts << QStringLiteral("Heimat: ") +
                     sun::SunTimesText(sun::SunTimesOn(homePoint.Lat, homePoint.Long, now));
    if (station)
        parts << station->Callsign.text() + QStringLiteral(": ") +
                     sun::SunTimesText(sun::SunTimesOn(station->Lat, station->Long, now));
    FSunTimes->setText(parts.join(QStringLiteral(" · ")));

    const std::optional<TLongPath> longPath =
        home && station ? CalcLongPath(homePoint.Lat, homePoint.Long, station->Lat, station->Long)
                        : std::nullopt;
    FLongPath->setText(
        longPath ? QStringLiteral("Langer Weg %1°, %2 km")
                       .arg(longPath->Bearing)
                       .arg(QLocale().toString(qlonglong(std::llround(longPath->DistanceKm))))
                 : QString());
}

} // namespace quendra
