// The map without internet: a tile archive on the settings tab, shown alone or under the online
// server; saving a region or the file cache as an archive from the map's menu.
#include "app/MainOffline.h"

#include "app/MainUnit.h"
#include "osm/MapControl.h"
#include "osm/TilePipeline.h"
#include "settings/SettingsStore.h"
#include "app/OfflineDialogs.h"
#include "app/QuendraApplication.h"
#include "app/UserDialogs.h"
#include "osm/NetworkRequest.h"
#include "osm/TileArchive.h"
#include "osm/TilesProviderOSM.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quendra {

namespace {

const QString kArchiveFileKey = QStringLiteral("MapArchive/File");
const QString kArchiveAloneKey = QStringLiteral("MapArchive/Alone");
const QString kArchiveFilter = QStringLiteral("MBTiles-Kartenarchiv (*.mbtiles)");
// What a tile is taken to weigh when the file cache has too few to tell.
constexpr double kDefaultTileBytes = 15'000;

QString Quoted(const QString& FileName)
{
    return QStringLiteral("„%1“").arg(QDir::toNativeSeparators(FileName));
}

} // namespace

// --- Wiring in the window ---------------------------------------------------------------------

void TMainForm::CreateOfflineMaps()
{
    FOffline = std::make_unique<TMainOffline>(*this, *mMap, *FTiles, FStorage, FServices,
                                              FFolders.TileCache, MouseLBMode,
                                              [this] { cbProviderChange(); });
    TMainOffline& offline = *FOffline;

    auto* box = new QGroupBox(QStringLiteral("Kartenarchiv (ohne Internet)"), TabSheet2);
    box->setObjectName(QStringLiteral("GroupBoxArchive"));
    box->setMaximumWidth(460);
    auto* layout = new QVBoxLayout(box);
    offline.ArchiveFileLabel = new QLabel(box);
    offline.ArchiveFileLabel->setObjectName(QStringLiteral("ArchiveFileLabel"));
    offline.ArchiveFileLabel->setWordWrap(true);
    layout->addWidget(offline.ArchiveFileLabel);
    auto* buttons = new QHBoxLayout;
    offline.ArchiveChoose = new QPushButton(QStringLiteral("Archiv wählen..."), box);
    offline.ArchiveChoose->setObjectName(QStringLiteral("ArchiveChooseButton"));
    offline.ArchiveRemove = new QPushButton(QStringLiteral("Kein Archiv"), box);
    offline.ArchiveRemove->setObjectName(QStringLiteral("ArchiveRemoveButton"));
    buttons->addWidget(offline.ArchiveChoose);
    buttons->addWidget(offline.ArchiveRemove);
    layout->addLayout(buttons);
    offline.ArchiveAlone = new QRadioButton(QStringLiteral("Nur das Archiv zeigen"), box);
    offline.ArchiveAlone->setObjectName(QStringLiteral("ArchiveAloneRadio"));
    offline.ArchiveUnder =
        new QRadioButton(QStringLiteral("Unter dem Online-Server: fehlende Kacheln aus dem Archiv"), box);
    offline.ArchiveUnder->setObjectName(QStringLiteral("ArchiveUnderRadio"));
    offline.ArchiveAlone->setChecked(true);
    layout->addWidget(offline.ArchiveAlone);
    layout->addWidget(offline.ArchiveUnder);
    if (auto* sheet = qobject_cast<QGridLayout*>(TabSheet2->layout()))
        sheet->addWidget(box, 0, 2, 2, 1, Qt::AlignTop | Qt::AlignLeft);

    // Below the distance command, above the layers: the map's commands stay together.
    offline.SaveRegionAction = new QAction(QStringLiteral("Gebiet für unterwegs speichern..."), PopupMenu2);
    offline.SaveRegionAction->setObjectName(QStringLiteral("SaveRegionAction"));
    offline.SaveCacheAction = new QAction(QStringLiteral("Kartencache als Archiv speichern..."), PopupMenu2);
    offline.SaveCacheAction->setObjectName(QStringLiteral("SaveCacheAction"));
    QAction* const below = PopupMenu2->actions().value(1);
    PopupMenu2->insertAction(below, offline.SaveRegionAction);
    PopupMenu2->insertAction(below, offline.SaveCacheAction);
    PopupMenu2->insertSeparator(offline.SaveRegionAction);

    const auto guarded = [this](void (TMainOffline::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (FOffline.get()->*handler)(); }); };
    };
    connect(offline.ArchiveChoose, &QPushButton::clicked, this,
            guarded(&TMainOffline::ChooseArchiveClick));
    connect(offline.ArchiveRemove, &QPushButton::clicked, this,
            guarded(&TMainOffline::RemoveArchiveClick));
    connect(offline.ArchiveAlone, &QRadioButton::clicked, this, guarded(&TMainOffline::ModeClick));
    connect(offline.ArchiveUnder, &QRadioButton::clicked, this, guarded(&TMainOffline::ModeClick));
    connect(offline.SaveRegionAction, &QAction::triggered, this,
            guarded(&TMainOffline::SaveRegionClick));
    connect(offline.SaveCacheAction, &QAction::triggered, this,
            guarded(&TMainOffline::SaveCacheClick));
    offline.LoadSettings();
}

void TMainForm::SaveOfflineSettings()
{
    if (FOffline)
        FOffline->SaveSettings();
}

bool TMainForm::RegionBoxPicked(const osm::TGeoRect& GeoRect)
{
    return FOffline && FOffline->TakePickedBox(GeoRect);
}

// --- The controller ---------------------------------------------------------------------------

TMainOffline::TMainOffline(QWidget& Window, osm::TMapControl& Map, osm::TTilePipeline& Tiles,
                           TXmlFileStorage& Settings, const TServiceSettings& Services,
                           QString TileCacheDir, osm::TMapMouseMode& LeftButtonMode,
                           std::function<void()> ShowOnline)
    : FWindow(Window), FMap(Map), FTiles(Tiles), FSettings(Settings), FServices(Services),
      FTileCacheDir(std::move(TileCacheDir)), FLeftButtonMode(LeftButtonMode),
      FShowOnline(std::move(ShowOnline))
{
}

void TMainOffline::LoadSettings()
{
    std::optional<QString> file;
    try {
        file = FSettings.ReadString(kArchiveFileKey);
        FAlone = FSettings.ReadBool(kArchiveAloneKey).value_or(true);
    } catch (const std::exception&) {
        // A damaged settings file is reported by the window; no archive until then.
    }
    if (file && !file->isEmpty()) {
        try {
            SetArchive(std::make_shared<osm::TMBTilesArchive>(*file), FAlone);
            return;
        } catch (const osm::EMBTilesError& e) {
            // Kept, so that the setting is not lost while the stick with the archive is out.
            FUnopenedFile = *file;
            const QString message = QString::fromUtf8(e.what());
            QTimer::singleShot(0, &FWindow,
                               [this, message] { UserDialogs().ShowError(&FWindow, message); });
        }
    }
    ApplyArchive();
}

void TMainOffline::SaveSettings()
{
    FSettings.WriteString(kArchiveFileKey, FArchive ? FArchive->FileName() : FUnopenedFile);
    FSettings.WriteBool(kArchiveAloneKey, FAlone);
}

void TMainOffline::SetArchive(std::shared_ptr<osm::TMBTilesArchive> Archive, bool Alone)
{
    FArchive = std::move(Archive);
    FAlone = Alone;
    FUnopenedFile.clear();
    ApplyArchive();
}

void TMainOffline::ApplyArchive()
{
    FTiles.SetArchive(FArchive, FAlone);
    if (FArchive && FAlone) {
        FTiles.ShowArchiveAlone(*FArchive);
        FMap.SetMinZoom(0);
        FMap.SetMaxZoom(FMap.TilesProvider().MaxZoomLevel);
    } else {
        FShowOnline();
        const osm::TTilesProvider& provider = FMap.TilesProvider();
        FMap.SetMinZoom(provider.MinZoomLevel);
        FMap.SetMaxZoom(provider.MaxZoomLevel);
    }
    // Tiles of an archive shown before must not stay in memory.
    FTiles.Storage().ClearCache();
    FMap.OverlaysChanged();

    ArchiveFileLabel->setText(FArchive ? QStringLiteral("%1\n%2, Zoom %3 bis %4")
                                             .arg(QDir::toNativeSeparators(FArchive->FileName()),
                                                  FArchive->Metadata().Format.toUpper())
                                             .arg(FArchive->Metadata().MinZoom)
                                             .arg(FArchive->Metadata().MaxZoom)
                                       : QStringLiteral("Kein Archiv gewählt"));
    ArchiveRemove->setEnabled(FArchive != nullptr);
    ArchiveAlone->setChecked(FAlone);
    ArchiveUnder->setChecked(!FAlone);
}

void TMainOffline::ChooseArchiveClick()
{
    const QString file = UserDialogs().GetOpenFileName(&FWindow, kArchiveFilter);
    if (file.isEmpty())
        return;
    SetArchive(std::make_shared<osm::TMBTilesArchive>(file), FAlone);
}

void TMainOffline::RemoveArchiveClick()
{
    SetArchive(nullptr, FAlone);
}

void TMainOffline::ModeClick()
{
    const bool alone = ArchiveAlone->isChecked();
    if (alone == FAlone)
        return;
    FAlone = alone;
    if (FArchive)
        ApplyArchive();
}

double TMainOffline::AverageTileBytes() const
{
    const QString dir = FTileCacheDir + u'/' +
                        osm::ArchiveSourceName(FServices.TileUrlTemplate);
    QDirIterator it(dir, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    qint64 bytes = 0;
    int count = 0;
    while (count < 200 && it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++count;
    }
    return count >= 10 ? double(bytes) / count : kDefaultTileBytes;
}

void TMainOffline::SaveRegionClick()
{
    if (FJob) {
        UserDialogs().ShowMessage(&FWindow, QStringLiteral("Es wird gerade schon ein Archiv geschrieben."));
        return;
    }
    try {
        osm::CheckBulkDownloadAllowed(FServices.TileUrlTemplate);
    } catch (const osm::ERegionRefused& e) {
        UserDialogs().ShowMessage(&FWindow, QString::fromUtf8(e.what()));
        return;
    }
    // The visible part of the map; a view wider than the map at low zooms ends at its edges.
    osm::TRect view = FMap.ViewRect();
    const osm::TRect map = FMap.MapRect();
    view.Left = std::max(view.Left, map.Left);
    view.Top = std::max(view.Top, map.Top);
    view.Right = std::min(view.Right, map.Right - 1);
    view.Bottom = std::min(view.Bottom, map.Bottom - 1);
    ShowRegionDialog(FMap.MapToGeoCoords(view), false);
}

void TMainOffline::ShowRegionDialog(const osm::TGeoRect& Area, bool Drawn)
{
    const QString urlTemplate = FServices.TileUrlTemplate;
    const osm::TOSMTilesProvider server(urlTemplate);
    const int zoom = std::clamp(FMap.Zoom(), int(server.MinZoomLevel), int(server.MaxZoomLevel));
    TRegionDialog dialog(&FWindow, Area, Drawn, server.MinZoomLevel, server.MaxZoomLevel, zoom,
                         std::min(zoom + 3, int(server.MaxZoomLevel)), AverageTileBytes());
    const int result = dialog.exec();
    if (result == TRegionDialog::PickArea) {
        // A plain left drag draws the box now; the map's selection reports it to TakePickedBox.
        FPicking = true;
        FPickMouseMode = int(FLeftButtonMode);
        FLeftButtonMode = osm::TMapMouseMode::mmSelecting;
        UserDialogs().ShowMessage(&FWindow, QStringLiteral("Bitte das Gebiet jetzt mit der linken "
                                                         "Maustaste auf der Karte aufziehen."));
        return;
    }
    if (result != QDialog::Accepted)
        return;
    const osm::TRegion region = dialog.Region();
    const std::uint64_t tiles = osm::RegionTileCount(region);
    if (tiles > osm::WarnRegionTiles &&
        !UserDialogs().AskYesNo(&FWindow, QStringLiteral("Das Gebiet umfasst %L1 Kacheln. Das Laden "
                                                       "belastet den Kartenserver lange. Trotzdem "
                                                       "laden?")
                                            .arg(tiles)))
        return;
    const QString file =
        UserDialogs().GetSaveFileName(&FWindow, kArchiveFilter, QStringLiteral("mbtiles"));
    if (file.isEmpty())
        return;
    StartJob(std::make_unique<osm::TRegionDownload>(file, region, urlTemplate, server.TilesCopyright),
             QStringLiteral("Gebiet für unterwegs speichern"));
}

bool TMainOffline::TakePickedBox(const osm::TGeoRect& GeoRect)
{
    if (!FPicking)
        return false;
    FPicking = false;
    FLeftButtonMode = osm::TMapMouseMode(FPickMouseMode);
    // Not from inside the map's mouse handling: the dialog runs a loop of its own.
    QTimer::singleShot(0, &FWindow, [this, GeoRect] {
        RunGuarded([this, GeoRect] { ShowRegionDialog(GeoRect, true); });
    });
    return true;
}

void TMainOffline::SaveCacheClick()
{
    if (FJob) {
        UserDialogs().ShowMessage(&FWindow, QStringLiteral("Es wird gerade schon ein Archiv geschrieben."));
        return;
    }
    const QString urlTemplate = FServices.TileUrlTemplate;
    const QString source = osm::ArchiveSourceName(urlTemplate);
    const QString dir = FTileCacheDir + u'/' + source;
    if (!QFileInfo(dir).isDir()) {
        UserDialogs().ShowMessage(&FWindow, QStringLiteral("Im Kartencache liegen noch keine Kacheln "
                                                         "des eingestellten Kartenservers."));
        return;
    }
    const QString file =
        UserDialogs().GetSaveFileName(&FWindow, kArchiveFilter, QStringLiteral("mbtiles"));
    if (file.isEmpty())
        return;
    StartJob(std::make_unique<osm::TCacheExport>(file, dir, source,
                                                 osm::TOSMTilesProvider(urlTemplate).TilesCopyright),
             QStringLiteral("Kartencache als Archiv speichern"));
}

void TMainOffline::StartJob(std::unique_ptr<osm::TArchiveJob> Job, const QString& Caption)
{
    FJob = std::move(Job);
    FJob->Start();
    auto* dialog = new TArchiveProgressDialog(&FWindow, Caption, *FJob);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->OnFinished = [this](const osm::TArchiveProgress& Progress) {
        const std::unique_ptr<osm::TArchiveJob> job = std::move(FJob);
        if (!Progress.Error.isEmpty()) {
            UserDialogs().ShowError(&FWindow, Progress.Error);
            return;
        }
        QString text =
            QStringLiteral("%1: im Archiv %2 sind %L3 von %L4 Kacheln.")
                .arg(Progress.Cancelled ? QStringLiteral("Abgebrochen") : QStringLiteral("Fertig"),
                     Quoted(job->FileName()))
                .arg(Progress.Done)
                .arg(Progress.Total);
        if (Progress.Failed > 0)
            text += QStringLiteral("\n%L1 Kacheln waren nicht zu bekommen.").arg(Progress.Failed);
        if (Progress.Done < Progress.Total &&
            (Progress.Cancelled || dynamic_cast<const osm::TRegionDownload*>(job.get())))
            text += QStringLiteral("\nEin neuer Start mit derselben Datei lädt nur die fehlenden "
                                   "Kacheln nach.");
        UserDialogs().ShowMessage(&FWindow, text);
    };
    dialog->show();
}

} // namespace quendra
