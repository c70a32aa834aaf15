#pragma once
// The main window: the overview tab (map, station list, look-ups) and the settings tab, the
// start-up and closing sequence, the settings and the station list file.

#include "app/MainSun.h"
#include "app/ProgramFolders.h"
#include "lookup/HttpClientOptions.h"
#include "lookup/ServiceSettings.h"
#include "lookup/StationLookups.h"
#include "osm/MapControl.h"
#include "osm/SlippyMapUtils.h"
#include "osm/TilePipeline.h"
#include "settings/SettingsStore.h"
#include "stationmap/QsoMap.h"
#include "stationmap/StationMap.h"
#include "logbook/Dok.h"
#include "stations/StationList.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPainter;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace quendra::logbook {
class Tlogform;
}

namespace quendra::osm {
class TTilePipeline;
class TTileStorage;
} // namespace quendra::osm

namespace quendra::stationmap {
class THomeOverlay;
class TLocatorGridOverlay;
class TPathOverlay;
class TQsosOverlay;
class TStationsOverlay;
class TStationMap;
class TQsoMap;
class TGreyLineOverlay;
} // namespace quendra::stationmap

namespace quendra::sun {
class TSunClock;
}

namespace quendra {

class TFormStore;
class TStationLookups;
class TLookupStatusLine;
class TMainCluster;
class TMainCountries;
class TMainOffline;
class TMainRig;
class TMainSun;
class TMainWsjtx;
class TReadoutLabel;
struct TFoundPlace;

// What the station list says of a callsign for the logbook's entry: the holder's name, the
// station's town, its locator; nullopt when the list does not hold the callsign.
std::optional<logbook::TKnownStation> StationOfList(const std::vector<TOM>& stations,
                                                    const QString& callsign);

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // The program keeps settings.xml and omdata.dat in Folders.Data, its tiles below
    // Folders.TileCache.
    explicit TMainForm(const TProgramFolders& Folders, QWidget* parent = nullptr);
    // Everything in ProgramDir, as a portable copy keeps it.
    explicit TMainForm(const QString& programDir, QWidget* parent = nullptr)
        : TMainForm(TProgramFolders::Beside(programDir), parent)
    {
    }
    ~TMainForm() override;

    const std::vector<TOM>& OMs() const { return FOMs; }
    int CurrentOM() const { return FCurrentOM; }
    const QString& OMDataFile() const { return FOMDataFile; }
    const TServiceSettings& Services() const { return FServices; }
    const osm::TGeoPoint& HomePoint() const { return FHomePoint; }
    const osm::TGeoPoint& MousePoint() const { return FMousePoint; }
    const osm::TGeoPoint& TargetPoint() const { return FTargetPoint; }
    osm::TTileStorage& Tiles() { return FTiles->Storage(); }
    // What the map shows besides the tiles.
    const stationmap::TStationsOverlay& StationsOverlay() const
    {
        return FStationMap->StationsOverlay();
    }
    const stationmap::TPathOverlay& PathOverlay() const { return FStationMap->PathOverlay(); }
    const stationmap::THomeOverlay& HomeOverlay() const { return FStationMap->HomeOverlay(); }
    const stationmap::TLocatorGridOverlay& GridOverlay() const
    {
        return FStationMap->GridOverlay();
    }
    const stationmap::TGreyLineOverlay& GreyLineOverlay() const { return FSun->Overlay(); }
    // The clock of the sun's layer and times (MainSun.cpp).
    sun::TSunClock& SunClock() { return FSun->Clock(); }
    // Transceiver and rotator.
    TMainRig& Rig() { return *FRig; }
    TMainCluster& Cluster() { return *FCluster; }
    TMainWsjtx& Wsjtx() { return *FWsjtx; }
    const stationmap::TQsosOverlay& QsosOverlay() const { return FQsoMap->Overlay(); }
    // Countries: the country file, the worked-before status, the panel "Land".
    TMainCountries& Countries() { return *FCountries; }

    // The logbook window that F7 and F8 open and whose QSOs the map shows; borrowed, may be
    // null.
    void SetLogForm(logbook::Tlogform* logForm);
    // Who makes the logbook window when it is first needed (the program builds it after the
    // window's first picture, as nothing of it shows before); its result is borrowed as by
    // SetLogForm. LogForm makes it now unless it is there.
    void SetLogFormMaker(std::function<logbook::Tlogform*()> Maker) { FLogFormMaker = std::move(Maker); }
    logbook::Tlogform* LogForm();
    // Options of the look-ups' HTTP clients (tests trust their own certificate authority).
    void SetHttpOptions(const HttpClientOptions& options) { FLookups->SetHttpOptions(options); }

    // A capability's panel: a dock on the right, tabbed with the other panels, movable,
    // closable and floatable, shown and hidden from "Ansicht" in the map's menu. Its objectName
    // must be set: its place is kept under it in settings.xml with the window's and restored at
    // the next start (also when it is added after the window was first shown). The window takes
    // it over.
    void AddPanel(QDockWidget* Dock);

    // Station list file (raise EStationFileError).
    void LoadStations(const QString& fileName);
    void SaveStations(const QString& fileName, const std::vector<TOM>& stations);
    void DeleteStation(int index);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildOverviewTab();
    void BuildSettingsTab();
    void BuildMenus();
    void ConnectHandlers();
    void SetUpFormStore();

    // Handlers.
    void FormCreate();

    // Tile pipeline.
    void cbProviderChange();
    // The template typed into TileUrlEdit becomes the tile server's, now and in settings.xml.
    void TileUrlApplyClick();
    void chbCacheUseFilesClick();
    void chbCacheSaveFilesClick();

    // Navigation.
    void GoToCoordinates(int Zoom);
    void btnGoLatLongClick();
    void Button2Click();
    void Button7Click();
    void TrackBar1Change();
    void mMapZoomChanged();
    void mMapMouseMove(int X, int Y);
    void mMapMouseDown(Qt::MouseButton Button, osm::TShiftState Shift, int X, int Y);
    void mMapSelectionBox(const osm::TGeoRect& GeoRect, bool Finished);
    void Button1Click();
    void RadioGroup1Click();
    void EntfernungvomQTHzudiesemPunkt1Click();
    bool FormCloseQuery();
    // Asks once before the stations of this session are lost at close; false: stay open.
    bool AskKeepStationsAtClose();
    void FormStoreAfterRestorePlacement();
    void Button8Click();
    void Button9Click();
    void Image1Click();
    void Button3Click();
    void Eintraglschen1Click();
    void Bemerkungenlschen1Click();
    void callsignboxClick();
    void OpenLink(const QString& url, const QString& parameters);
    void hqth_long_editChange();
    // The home edits read as at start: an unreadable text raises its conversion error.
    void ReadHomeEdits();
    void HomeEditLeft(QLineEdit& edit);
    // A complete home locator typed while the home coordinates are empty: offers its centre.
    void HomeLocatorTyped();
    // The hint over the home edits shows while either of them is empty.
    void ShowHomeHint();
    void hqth_lat_editKeyPress(QChar& Key);
    void hqth_long_editKeyPress(QChar& Key);
    void editLatitudeKeyPress(QChar& Key);
    void editLongitudeKeyPress(QChar& Key);
    // Tile archives: the map without internet (MainOffline.cpp).
    void CreateOfflineMaps();
    void SaveOfflineSettings();
    // A box drawn to pick a region to save; false when none is being picked.
    bool RegionBoxPicked(const osm::TGeoRect& GeoRect);

    // Writes the settings; returns why the password could not be sealed (then it was left as
    // stored), empty otherwise. Raises ESettingsError when the file cannot be written.
    QString SaveSettings();
    // The close steps after the station list: false keeps the window open (the user was told).
    bool SaveLogAtClose();
    bool SaveSettingsAtClose();

    void Button4Click();
    void Button5Click();
    void Button10Click();
    void FormKeyDown(int Key);
    void AddStation();
    void AddRemark();
    void Button6Click();

    // The look-ups (MainLookups.cpp): they run off the window's thread; their answers are
    // taken here.
    void SetUpLookups();
    // True, after telling the user, when a look-up runs: list commands and other look-ups wait.
    bool LookupRunningSay();
    void StartRegisterQuery(const QString& C);
    void StartAddressSearch(int index);
    // The last steps of adding station C: appended to the list with Result, Message shown.
    void StoreNewStation(const QString& C, const TOM& Result, const QString& Message, bool Queried);
    void ShowFoundPlace(int index, const TFoundPlace& place);

    // The stations on the map (MainStationMap.cpp): overlays, layer menu and its settings.
    void CreateStationMap();
    // The countries (MainStationMap.cpp): the settings box, the panel, the map's points.
    void CreateCountries();
    // Runs Work once the window has painted for the first time, at once after that.
    void AfterFirstPaint(std::function<void()> Work);
    // Brings home, marks, selection and path on the map in line with the list and the home
    // point; redraws the map only when something it shows changed.
    void UpdateStationMap();
    // The station whose mark is at the viewport point is selected as a click in the list would.
    bool SelectStationAt(int X, int Y);
    // Locator (into qthedit), distance and bearing of the point under the mouse, once a frame
    // just before the window paints: a move itself only notes the point.
    void FlushMouseReadout();
    void SetUpReadout();

    void StationsChanged();
    void SaveKeptStations();
    void ShowStation(const TOM& station);
    void SelectAndShow(int row);
    int SelectedIndex() const;
    // The selected station; null when none is.
    const TOM* SelectedStation() const;
    // The selected station, or -1 after telling the user that there is none.
    int SelectedStationOrSay();

    TProgramFolders FFolders;
    QString FOMDataFile;
    std::vector<TOM> FOMs;
    osm::TGeoPoint FHomePoint{};
    osm::TGeoPoint FMousePoint{};
    osm::TGeoPoint FTargetPoint{};
    osm::TMapMouseMode MouseLBMode{};
    // Key-press handlers of the edits that take coordinates and settings texts.
    std::vector<std::pair<QObject*, void (TMainForm::*)(QChar&)>> FKeyPressHandlers;
    int FCurrentOM = 0;
    // The station file could not be read at start: it is not overwritten unless the user
    // changed the list since, and then a copy of it is kept first.
    bool FStationFileRefused = false;
    // The station file holds what the list shows (loaded or written in this run); until then a
    // copy of it is kept before it is first replaced.
    bool FStationFileInStep = false;
    bool FStationsChanged = false;
    logbook::Tlogform* FLogForm = nullptr;
    std::function<logbook::Tlogform*()> FLogFormMaker;
    bool FRestored = false;
    bool FSettingsSaved = false;
    bool FPasswordNotSealedShown = false; // told once per run

    std::unique_ptr<osm::TTilePipeline> FTiles;

    TXmlFileStorage FStorage;
    TServiceSettings FServices = TServiceSettings::Defaults();
    std::unique_ptr<TFormStore> FFormStore;
    // Looks for leftovers of killed tile writes in the tile cache, which may be large; stopped
    // and joined when the window goes.
    std::jthread FTileLeftoverSweep;

    // The logged QSOs and the stations on the map; the QSO map first, whose overlay the
    // station map places among its own.
    std::unique_ptr<stationmap::TQsoMap> FQsoMap;
    std::unique_ptr<stationmap::TStationMap> FStationMap;
    // The grey line, sun times, long path and the sun under the mouse.
    std::unique_ptr<TMainSun> FSun;
    std::unique_ptr<TMainOffline> FOffline;
    // The mouse readout: the regional decimal separator taken once; a point not yet shown.
    QString FDecimalSeparator;
    bool FReadoutPending = false;
    // Transceiver and rotator; goes first, while the map and the overlays are still there.
    std::unique_ptr<TMainRig> FRig;
    // The country file and the worked-before index of the log; the index's builder is joined
    // when it goes.
    std::unique_ptr<TMainCountries> FCountries;
    // The DX cluster: its dock, settings and map layer; after the rig, which it tunes, and
    // the countries, which it asks.
    std::unique_ptr<TMainCluster> FCluster;
    // WSJT-X and JTDX: their dock, their layer, their QSOs into the log.
    std::unique_ptr<TMainWsjtx> FWsjtx;
    bool FPainted = false;
    std::vector<std::function<void()>> FAfterFirstPaint;

    // Controls, named as their objectName.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel5 = nullptr;
    QFrame* Panel6 = nullptr;
    QFrame* Panel7 = nullptr;
    QFrame* Panel8 = nullptr;
    TReadoutLabel* Label2 = nullptr;
    TReadoutLabel* MouseFromHomeLabel = nullptr;
    QLabel* PathBearingLabel = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label20 = nullptr;
    QLineEdit* editLongitude = nullptr;
    QLineEdit* editLatitude = nullptr;
    QLineEdit* qthedit = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* btnGoLatLong = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* RadioGroup1Items = nullptr;
    QSlider* TrackBar1 = nullptr;
    QListWidget* callsignbox = nullptr;
    osm::TMapControl* mMap = nullptr;

    QLabel* Label1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label19 = nullptr;
    QLineEdit* hqth_long_edit = nullptr;
    QLineEdit* hqth_lat_edit = nullptr;
    QLineEdit* hqth_locator_edit = nullptr;
    QWidget* Panel8Buttons = nullptr; // the column of the antenna's buttons beside the lines
    QLabel* HomeHint = nullptr;       // what to type, while the home coordinates are empty
    QLabel* TileUrlLabel = nullptr;
    QLineEdit* TileUrlEdit = nullptr; // the tile server's URL template
    QPushButton* TileUrlApply = nullptr;
    QLineEdit* rufboxUserName = nullptr;
    QLineEdit* rufboxPassword = nullptr;
    QLineEdit* owncallsign = nullptr;
    QLineEdit* owndok = nullptr;
    QLabel* Image1 = nullptr;
    QCheckBox* AutoAbfrageBNetz = nullptr;
    QCheckBox* chbCacheUseFiles = nullptr;
    QCheckBox* chbCacheSaveFiles = nullptr;
    QCheckBox* saveomdata = nullptr;
    QPushButton* Button3 = nullptr;
    QComboBox* cbProvider = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QMenu* ViewMenu = nullptr; // "Ansicht": the panels
    QAction* Bemerkungenlschen1 = nullptr;
    QAction* Eintraglschen1 = nullptr;
    QAction* EntfernungvomQTHzudiesemPunkt1 = nullptr;
    QAction* ShowHomeLayer = nullptr;
    QAction* ShowStationsLayer = nullptr;
    QAction* ShowQsosLayer = nullptr;
    QAction* ShowPathLayer = nullptr;
    QAction* ShowGridLayer = nullptr;

    // Last, so that a running look-up is cancelled and its thread gone before anything else of
    // the window goes.
    std::unique_ptr<TStationLookups> FLookups;
    TLookupStatusLine* LookupStatus = nullptr;
};

} // namespace quendra
