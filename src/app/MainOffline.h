#pragma once
// The map without internet, as the main window wires it: the tile archive chosen on the settings
// tab (shown alone, or under the online server to fill its gaps), and the map menu's commands
// that save a region or the file cache as an archive.

#include "osm/MBTiles.h"
#include "osm/RegionDownload.h"

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QWidget;
class QPushButton;
class QRadioButton;

namespace quendra::osm {
class TMapControl;
class TTilePipeline;
enum class TMapMouseMode : std::uint8_t;
} // namespace quendra::osm

namespace quendra {

class TArchiveProgressDialog;
struct TServiceSettings;
class TXmlFileStorage;

class TMainOffline
{
public:
    // Window: the parent of its boxes. ShowOnline puts the chosen online server back on the map
    // (the window's provider choice). LeftButtonMode: the window's mode for a plain left drag,
    // turned to selecting while a region is picked. All of it must outlive the controller.
    TMainOffline(QWidget& Window, osm::TMapControl& Map, osm::TTilePipeline& Tiles,
                 TXmlFileStorage& Settings, const TServiceSettings& Services, QString TileCacheDir,
                 osm::TMapMouseMode& LeftButtonMode, std::function<void()> ShowOnline);

    // Opens the archive (EMBTilesError) and shows it as the settings say; nullptr: none.
    void SetArchive(std::shared_ptr<osm::TMBTilesArchive> Archive, bool Alone);
    const osm::TMBTilesArchive* Archive() const { return FArchive.get(); }
    bool Alone() const { return FAlone; }

    void ChooseArchiveClick();
    void RemoveArchiveClick();
    void ModeClick();
    void SaveRegionClick();
    void SaveCacheClick();
    // The box drawn on the map while the region is picked; false when no pick is on.
    bool TakePickedBox(const osm::TGeoRect& GeoRect);
    void LoadSettings();
    void SaveSettings();

    QLabel* ArchiveFileLabel = nullptr;
    QRadioButton* ArchiveAlone = nullptr;
    QRadioButton* ArchiveUnder = nullptr;
    QPushButton* ArchiveChoose = nullptr;
    QPushButton* ArchiveRemove = nullptr;
    QAction* SaveRegionAction = nullptr;
    QAction* SaveCacheAction = nullptr;

private:
    void ApplyArchive();
    void ShowRegionDialog(const osm::TGeoRect& Area, bool Drawn);
    void StartJob(std::unique_ptr<osm::TArchiveJob> Job, const QString& Caption);
    double AverageTileBytes() const;

    QWidget& FWindow;
    osm::TMapControl& FMap;
    osm::TTilePipeline& FTiles;
    TXmlFileStorage& FSettings;
    const TServiceSettings& FServices;
    QString FTileCacheDir;
    osm::TMapMouseMode& FLeftButtonMode;
    std::function<void()> FShowOnline;
    std::shared_ptr<osm::TMBTilesArchive> FArchive;
    bool FAlone = true;
    QString FUnopenedFile; // the setting's archive, which could not be opened at start
    bool FPicking = false;
    int FPickMouseMode = 0; // the left button's mode before the pick
    std::unique_ptr<osm::TArchiveJob> FJob;
};

} // namespace quendra
