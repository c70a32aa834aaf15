#include "app/MainUnit.h"
#include "app/MainCluster.h"
#include "app/MainCountries.h"
#include "app/MainWsjtx.h"
#include "app/MainOffline.h"
#include "app/MainRig.h"
#include "app/QuendraApplication.h"
#include "app/UserDialogs.h"
#include "common/AtomicFile.h"
#include "common/RegionalNumbers.h"
#include "geo/Locator.h"
#include "geo/LocatorCentre.h"
#include "logbook/logunit.h"
#include "lookup/LookupController.h"
#include "osm/MapControl.h"
#include "osm/TilePipeline.h"
#include "osm/TilesProviderOSM.h"
#include "settings/FormStore.h"
#include "settings/PasswordProtection.h"
#include "stationmap/GreyLineOverlay.h"
#include "stationmap/HomeOverlay.h"
#include "stationmap/LocatorGridOverlay.h"
#include "stationmap/PathOverlay.h"
#include "stationmap/QsosOverlay.h"
#include "stationmap/StationsOverlay.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace quendra {

namespace {

constexpr QSize kDesignedClientSize(1131, 631);
constexpr QSize kSmallestWindowSize(1500, 980);

// Text of the information box; the first lines are left empty on purpose.
const QString& InfoText()
{
    static const QString text =
        QStringLiteral("\n\n\n\n"
                       "Die Karten und Adressrecherchen unterliegen dem\n"
                       "Nutzungsrecht und dem Copyright von OpenStreetMap.\n"
                       "\n"
                       "Vy 73 und viel Freude mit Quendra!\n");
    return text;
}

} // namespace

TMainForm::TMainForm(const TProgramFolders& Folders, QWidget* parent)
    : QMainWindow(parent), FFolders(Folders),
      FStorage(Folders.Data + QStringLiteral("/settings.xml"))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    QFont font(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
    font.setPixelSize(16);
    setFont(font);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);
    BuildOverviewTab();
    BuildSettingsTab();
    BuildMenus();
    PageControl1->setCurrentIndex(0);
    resize(kDesignedClientSize);

    // A run that was killed while saving left its unfinished temporary files; the files
    // themselves are whole. Nothing else is touched.
    RemoveStaleTemporaryFiles(Folders.Data);
    RemoveStaleTemporaryFiles(QFileInfo(PasswordKeyFile()).path());
    FTileLeftoverSweep = std::jthread([tiles = Folders.TileCache](std::stop_token stop) {
        RemoveStaleTemporaryFilesBelow(tiles, stop);
    });

    try {
        FServices.Load(FStorage);
    } catch (const ESettingsError&) {
        // Reported once the window shows; the defaults serve until then.
    }
    osm::TOSMTilesProvider::SetTileURLTemplate(FServices.TileUrlTemplate);
    TileUrlEdit->setText(FServices.TileUrlTemplate);
    SetUpFormStore();
    SetUpLookups();
    ConnectHandlers();
    FormCreate();
}

TMainForm::~TMainForm()
{
    if (!FSettingsSaved && FRestored) {
        try {
            SaveSettings();
        } catch (...) {
            // The window is going away; there is no one left to tell.
        }
    }
    // Before the map goes: the queue's threads end and the tiles being prepared are waited for.
    FTiles.reset();
}

void TMainForm::SetUpFormStore()
{
    FFormStore = std::make_unique<TFormStore>(*this, FStorage);
    FFormStore->AddText(*hqth_lat_edit);
    FFormStore->AddText(*hqth_locator_edit);
    FFormStore->AddText(*hqth_long_edit);
    FFormStore->AddChecked(*AutoAbfrageBNetz);
    FFormStore->AddProtectedText(*rufboxPassword);
    FFormStore->AddText(*rufboxUserName);
    FFormStore->AddText(*owncallsign);
    FFormStore->AddText(*owndok);
    FFormStore->AddChecked(*saveomdata);
    FFormStore->SetMinimumSize(kSmallestWindowSize);
}

void TMainForm::ConnectHandlers()
{
    auto guarded = [this](void (TMainForm::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(Button8, &QPushButton::clicked, this, guarded(&TMainForm::Button8Click));
    connect(Button9, &QPushButton::clicked, this, guarded(&TMainForm::Button9Click));
    connect(Button3, &QPushButton::clicked, this, guarded(&TMainForm::Button3Click));
    connect(Eintraglschen1, &QAction::triggered, this, guarded(&TMainForm::Eintraglschen1Click));
    connect(Bemerkungenlschen1, &QAction::triggered, this,
            guarded(&TMainForm::Bemerkungenlschen1Click));
    connect(callsignbox, &QListWidget::itemSelectionChanged, this,
            guarded(&TMainForm::callsignboxClick));
    connect(Button4, &QPushButton::clicked, this, guarded(&TMainForm::Button4Click));
    connect(Button5, &QPushButton::clicked, this, guarded(&TMainForm::Button5Click));
    connect(Button10, &QPushButton::clicked, this, guarded(&TMainForm::Button10Click));
    connect(Button6, &QPushButton::clicked, this, guarded(&TMainForm::Button6Click));
    connect(chbCacheUseFiles, &QCheckBox::clicked, this,
            guarded(&TMainForm::chbCacheUseFilesClick));
    connect(chbCacheSaveFiles, &QCheckBox::clicked, this,
            guarded(&TMainForm::chbCacheSaveFilesClick));
    connect(cbProvider, &QComboBox::currentIndexChanged, this,
            guarded(&TMainForm::cbProviderChange));
    connect(TileUrlApply, &QPushButton::clicked, this, guarded(&TMainForm::TileUrlApplyClick));
    connect(TileUrlEdit, &QLineEdit::returnPressed, this, guarded(&TMainForm::TileUrlApplyClick));
    connect(btnGoLatLong, &QPushButton::clicked, this, guarded(&TMainForm::btnGoLatLongClick));
    connect(Button2, &QPushButton::clicked, this, guarded(&TMainForm::Button2Click));
    connect(Button7, &QPushButton::clicked, this, guarded(&TMainForm::Button7Click));
    connect(TrackBar1, &QSlider::valueChanged, this, guarded(&TMainForm::TrackBar1Change));
    connect(RadioGroup1Items, &QButtonGroup::idClicked, this,
            guarded(&TMainForm::RadioGroup1Click));
    connect(EntfernungvomQTHzudiesemPunkt1, &QAction::triggered, this,
            guarded(&TMainForm::EntfernungvomQTHzudiesemPunkt1Click));
    connect(Button1, &QPushButton::clicked, this, guarded(&TMainForm::Button1Click));
    mMap->OnZoomChanged = [this](osm::TMapControl&) { RunGuarded([this] { mMapZoomChanged(); }); };
    mMap->OnSelectionBox = [this](osm::TMapControl&, const osm::TGeoRect& GeoRect, bool Finished) {
        RunGuarded([&] { mMapSelectionBox(GeoRect, Finished); });
    };
    mMap->OnMouseDown = [this](osm::TMapControl&, Qt::MouseButton Button, osm::TShiftState Shift,
                               int X,
                               int Y) { RunGuarded([&] { mMapMouseDown(Button, Shift, X, Y); }); };
    mMap->OnMouseMove = [this](osm::TMapControl&, osm::TShiftState, int X, int Y) {
        // Captured by value, the command fits into std::function itself: a move allocates
        // nothing.
        RunGuarded([this, X, Y] { mMapMouseMove(X, Y); });
    };
    // Without the program's application object (some tests) there is no key preview.
    if (auto* app = dynamic_cast<TQuendraApplication*>(QCoreApplication::instance()))
        app->SetKeyPreview(this, [this](int key) { FormKeyDown(key); });

    connect(callsignbox, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(callsignbox->viewport()->mapToGlobal(pos));
    });
    connect(hqth_long_edit, &QLineEdit::textChanged, this,
            guarded(&TMainForm::hqth_long_editChange));
    connect(hqth_lat_edit, &QLineEdit::textChanged, this,
            guarded(&TMainForm::hqth_long_editChange));
    connect(hqth_long_edit, &QLineEdit::textChanged, this, &TMainForm::ShowHomeHint);
    connect(hqth_lat_edit, &QLineEdit::textChanged, this, &TMainForm::ShowHomeHint);
    connect(hqth_locator_edit, &QLineEdit::editingFinished, this,
            guarded(&TMainForm::HomeLocatorTyped));
    FFormStore->OnPropertyRestored = [this](QWidget& control) {
        // Restoring a home edit runs its change handler, as typing would.
        if (&control == hqth_long_edit || &control == hqth_lat_edit)
            hqth_long_editChange();
    };

    FKeyPressHandlers = {
        {hqth_lat_edit, &TMainForm::hqth_lat_editKeyPress},
        {hqth_long_edit, &TMainForm::hqth_long_editKeyPress},
        {rufboxUserName, &TMainForm::hqth_long_editKeyPress},
        {rufboxPassword, &TMainForm::hqth_long_editKeyPress},
        {owncallsign, &TMainForm::hqth_long_editKeyPress},
        {editLatitude, &TMainForm::editLatitudeKeyPress},
        {editLongitude, &TMainForm::editLongitudeKeyPress},
    };
    for (const auto& [edit, handler] : FKeyPressHandlers)
        edit->installEventFilter(this);

    // On the map the menu opens from the mouse-down handler.
    connect(Label17, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(Label17->mapToGlobal(pos)); });
}

void TMainForm::FormCreate()
{
    FOMDataFile = FFolders.Data + QStringLiteral("/omdata.dat");
    MouseLBMode = osm::TMapMouseMode::mmDragging;
    mMap->SelectionShiftState = osm::TShiftStateFlag::ssShift | osm::TShiftStateFlag::ssLeft;
    mMap->DragShiftState = osm::TShiftStateFlag::ssRight;
    mMap->MapMarkCaptionFont.setBold(true);
    mMap->MapMarkCaptionFont.setItalic(true);
    FTiles = std::make_unique<osm::TTilePipeline>(*mMap, FFolders.TileCache);
    {
        const QSignalBlocker block(cbProvider);
        for (const osm::TTilesProviderClass& provider : osm::TilesProviders())
            cbProvider->addItem(provider.Name());
        cbProvider->setCurrentIndex(0);
    }
    cbProviderChange();
    FSun = std::make_unique<TMainSun>(TSunPlaces{
        .Map = mMap,
        .Settings = &FStorage,
        .MapMenu = PopupMenu2,
        .LayerBefore = ShowGridLayer,
        .MouseReadout = MouseFromHomeLabel,
        .BearingPanel = Panel8,
        .BearingLabel = PathBearingLabel,
        .Home = &FHomePoint,
        .Mouse = &FMousePoint,
        .SelectedStation = [this] { return SelectedStation(); },
    });
    CreateOfflineMaps();
    CreateStationMap();
    try {
        FStationMap->LoadLayers();
        FSun->LoadLayer();
    } catch (const ESettingsError&) {
        // Reported once the window shows; every layer keeps its default until then.
    }
    // Before the rig: its layer entry stands before the beam's, right above the grid.
    FWsjtx = std::make_unique<TMainWsjtx>(TWsjtxPlaces{
        .Map = mMap,
        .Settings = &FStorage,
        .MapMenu = PopupMenu2,
        .LayerBefore = ShowGridLayer,
        .AddPanel = [this](QDockWidget* dock) { AddPanel(dock); },
        .LogForm = [this] { return LogForm(); },
    });
    try {
        FWsjtx->Load();
    } catch (const ESettingsError&) {
        // Reported once the window shows; WSJT-X is listened for on its default port.
        FWsjtx->Controller().Start(wsjtx::TWsjtxSettings::Defaults());
    }
    FRig = std::make_unique<TMainRig>(TRigPlaces{
        .Window = this,
        .Map = mMap,
        .Over = &FStationMap->PathOverlay(),
        .Settings = &FStorage,
        .SettingsSheet = TabSheet2,
        .ReadoutPanel = Panel3,
        .ReadoutAfter = Button10,
        .BearingPanel = Panel8,
        .BearingLine = PathBearingLabel,
        .ButtonColumn = Panel8Buttons,
        .MapMenu = PopupMenu2,
        .MenuAfter = EntfernungvomQTHzudiesemPunkt1,
        .LayerBefore = ShowGridLayer,
        .Home = &FHomePoint,
        .Mouse = &FMousePoint,
        .SelectedStation = [this] { return SelectedStation(); },
    });
    CreateCountries();
    FCluster = std::make_unique<TMainCluster>(TClusterPlaces{
        .Window = this,
        .Map = mMap,
        .Settings = &FStorage,
        .SettingsSheet = TabSheet2,
        .MapMenu = PopupMenu2,
        .LayerBefore = ShowPathLayer,
        .OwnCallsign = owncallsign,
        .Home = &FHomePoint,
        .AddPanel = [this](QDockWidget* Dock) { AddPanel(Dock); },
        .LogForm = [this] { return LogForm(); },
        .Rig = FRig.get(),
    });
    FCluster->SetCountries(&FCountries->Countries());
    FWsjtx->SetCountries(FCountries->Countries());
    SetUpReadout();
    mMap->SetZoom(1);
    for (QLabel* label : {Label8, Label9, Label10, Label11, Label12, Label13, Label14, Label15})
        label->clear();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FRestored)
        return;
    FRestored = true;
    FFormStore->RestoreFormPlacement();
    // The steps after the restore may show message boxes: let the window appear first.
    QTimer::singleShot(0, this, [this] {
        RunGuarded([this] { FFormStore->CheckReadable(); }); // a damaged file is reported once
        FormStoreAfterRestorePlacement();
    });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut &&
        (watched == hqth_long_edit || watched == hqth_lat_edit)) {
        // Leaving for another control; not a box or another program taking the keyboard.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason ||
            reason == Qt::OtherFocusReason)
            HomeEditLeft(*static_cast<QLineEdit*>(watched));
    }
    if (event->type() == QEvent::KeyPress) {
        auto* press = static_cast<QKeyEvent*>(event);
        for (const auto& [edit, handler] : FKeyPressHandlers) {
            if (edit != watched || press->text().size() != 1)
                continue;
            QChar key = press->text().at(0);
            (this->*handler)(key);
            if (key == press->text().at(0))
                break;
            // The handler changed the character: the edit gets the new one instead.
            QKeyEvent changed(QEvent::KeyPress, key == u'.' ? Qt::Key_Period : Qt::Key_unknown,
                              press->modifiers(), QString(key), press->isAutoRepeat());
            QCoreApplication::sendEvent(watched, &changed);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::hqth_lat_editKeyPress(QChar& Key)
{
    Key = CoordKeyFilter(Key);
}
void TMainForm::hqth_long_editKeyPress(QChar& Key)
{
    Key = CoordKeyFilter(Key);
}
void TMainForm::editLatitudeKeyPress(QChar& Key)
{
    Key = CoordKeyFilter(Key);
}
void TMainForm::editLongitudeKeyPress(QChar& Key)
{
    Key = CoordKeyFilter(Key);
}

namespace {

std::optional<double> CoordOrNothing(const QString& text)
{
    try {
        return StrToCoord(text);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

} // namespace

void TMainForm::hqth_long_editChange()
{
    // Read quietly at every key: a text that is no number yet ("", "5", "-") leaves the home
    // where it is, and a box per key would take the keys typed after it. What is wrong is said
    // once, when the user leaves the edit (HomeEditLeft) or uses the home.
    // Latitude first: an unreadable longitude leaves the latitude already taken.
    const std::optional<double> lat = CoordOrNothing(hqth_lat_edit->text());
    if (!lat)
        return;
    FHomePoint.Lat = *lat;
    const std::optional<double> lon = CoordOrNothing(hqth_long_edit->text());
    if (!lon)
        return;
    FHomePoint.Long = *lon;
    UpdateStationMap();
}

void TMainForm::HomeLocatorTyped()
{
    if (!hqth_long_edit->text().trimmed().isEmpty() || !hqth_lat_edit->text().trimmed().isEmpty())
        return;
    const QString locator = hqth_locator_edit->text().trimmed();
    const std::optional<osm::TGeoPoint> centre =
        locator.size() >= 4 ? LocatorCentre(locator) : std::nullopt;
    if (!centre)
        return;
    // After the focus has moved, so the box does not fight the click that moved it.
    QTimer::singleShot(0, this, [this, locator, centre = *centre] {
        if (!hqth_long_edit->text().trimmed().isEmpty() ||
            !hqth_lat_edit->text().trimmed().isEmpty())
            return;
        const QString lon = FloatToText(centre.Long), lat = FloatToText(centre.Lat);
        if (!UserDialogs().AskYesNo(
                this, QStringLiteral("Die Heimatkoordinaten sind leer. Den Mittelpunkt des "
                                     "Locators %1 (Längengrad %2, Breitengrad %3) als Heimat "
                                     "übernehmen?")
                          .arg(locator, lon, lat)))
            return;
        hqth_long_edit->setText(lon);
        hqth_lat_edit->setText(lat);
    });
}

void TMainForm::ShowHomeHint()
{
    HomeHint->setVisible(hqth_long_edit->text().trimmed().isEmpty() ||
                         hqth_lat_edit->text().trimmed().isEmpty());
}

void TMainForm::ReadHomeEdits()
{
    FHomePoint.Lat = StrToCoord(hqth_lat_edit->text());
    FHomePoint.Long = StrToCoord(hqth_long_edit->text());
    UpdateStationMap();
}

void TMainForm::HomeEditLeft(QLineEdit& edit)
{
    // Said once per change, and only of a text the user typed: an edit left empty is no typing
    // error, it is reported when the home is used.
    if (!edit.isModified())
        return;
    edit.setModified(false);
    if (edit.text().isEmpty() || CoordOrNothing(edit.text()))
        return;
    // After the focus has moved, so the box does not fight the click that moved it.
    QTimer::singleShot(0, this,
                       [this, text = edit.text()] { RunGuarded([&] { StrToCoord(text); }); });
}

void TMainForm::FormStoreAfterRestorePlacement()
{
    // R1, R2: the home point from the restored edits and the map at home; an error here ends
    // both and is shown, and the station list is still loaded, so that it is saved unchanged.
    const bool homeMissing = !RunGuarded([this] {
        ReadHomeEdits();
        Button7Click();
    });
    // Without a home the settings tab comes next, where it is typed, with a line saying what.
    ShowHomeHint();
    if (homeMissing &&
        (hqth_long_edit->text().trimmed().isEmpty() || hqth_lat_edit->text().trimmed().isEmpty())) {
        PageControl1->setCurrentIndex(1);
        hqth_long_edit->setFocus();
    }
    // The home view's tiles now, while the window is still on its way to the screen: a cold
    // start's downloads leave before it shows, a warm start's first paint only copies them.
    mMap->DrawViewNow();
    // A damaged station list is reported and kept; the program goes on with an empty list.
    if (saveomdata->isChecked() && QFile::exists(FOMDataFile)) {
        RunGuarded([this] {
            try {
                LoadStations(FOMDataFile);
                FStationFileInStep = true;
            } catch (...) {
                FStationFileRefused = true;
                throw;
            }
        });
    }
}

bool TMainForm::AskKeepStationsAtClose()
{
    static const QString dontAskKey = QStringLiteral("Questions/StationListNotKept");
    if (FOMs.empty() || !FStationsChanged || FStorage.ReadBool(dontAskKey).value_or(false))
        return true;
    const TSaveAnswer answer = UserDialogs().AskSave(
        this, QStringLiteral("Die Stationsliste wird nicht gespeichert (\"Speichern / Nicht "
                             "speichern\" unter Einstellungen, OM Daten, ist aus). Die Stationen "
                             "dieser Sitzung gehen beim Beenden verloren.\n\nJetzt speichern?"));
    if (answer.DontAskAgain)
        FStorage.WriteBool(dontAskKey, true);
    if (answer.Choice == TSaveAnswer::Save)
        saveomdata->setChecked(true);
    return answer.Choice != TSaveAnswer::Cancel;
}

bool TMainForm::FormCloseQuery()
{
    if (!saveomdata->isChecked() && !AskKeepStationsAtClose())
        return false;
    if (!saveomdata->isChecked())
        return true;
    // A file that could not be read at start is only replaced when the user changed the list.
    if (FStationFileRefused && !FStationsChanged)
        return true;
    return RunGuarded([this] { SaveKeptStations(); });
}

QString TMainForm::SaveSettings()
{
    QString passwordNotSealed;
    {
        TXmlFileStorage::TBatch batch(FStorage);
        FServices.Save(FStorage);
        FStationMap->SaveLayers();
        FSun->SaveLayer();
        SaveOfflineSettings();
        FRig->Save(FStorage);
        const QString clusterNotSealed = FCluster->Save(FStorage);
        FWsjtx->Save();
        passwordNotSealed = FFormStore->SaveFormPlacement();
        if (passwordNotSealed.isEmpty())
            passwordNotSealed = clusterNotSealed;
    }
    FSettingsSaved = true;
    return passwordNotSealed;
}

bool TMainForm::SaveLogAtClose()
{
    // The log is written at every entry; rows are left over only when that failed.
    if (!FLogForm || !FLogForm->Table().Modified())
        return true;
    try {
        FLogForm->Table().Save();
        return true;
    } catch (const std::exception& e) {
        return UserDialogs().AskYesNo(
            this, QString::fromUtf8(e.what()) +
                      QStringLiteral("\n\nTrotzdem beenden? Die noch nicht gespeicherten "
                                     "Einträge des Logbuchs gehen dann verloren."));
    }
}

bool TMainForm::SaveSettingsAtClose()
{
    try {
        const QString passwordNotSealed = SaveSettings();
        if (!passwordNotSealed.isEmpty() && !FPasswordNotSealedShown) {
            FPasswordNotSealedShown = true;
            UserDialogs().ShowError(this, passwordNotSealed +
                                              QStringLiteral("\nDas Passwort wurde deshalb nicht "
                                                             "gespeichert, alle anderen "
                                                             "Einstellungen schon."));
        }
        return true;
    } catch (const std::exception& e) {
        // The program's folder may be read-only for good: the user must be able to leave.
        if (!UserDialogs().AskYesNo(
                this, QString::fromUtf8(e.what()) +
                          QStringLiteral("\n\nTrotzdem beenden? Die Einstellungen dieser Sitzung "
                                         "gehen dann verloren.")))
            return false;
        FSettingsSaved = true;
        return true;
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A look-up still running ends here, unanswered: nothing of it reaches the files.
    FLookups->Cancel();
    // The window goes only when every file written at close is on disk, or the user has
    // agreed to what is lost.
    if (!FormCloseQuery() || !SaveLogAtClose() || !SaveSettingsAtClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TMainForm::Button8Click()
{
    UserDialogs().ShowMessage(this, InfoText());
}

void TMainForm::Button9Click()
{
    close();
}

void TMainForm::Image1Click()
{
    OpenLink(FServices.DonationUrl, QString());
}

void TMainForm::Button3Click()
{
    OpenLink(FServices.OsmCopyrightUrl, QString());
}

void TMainForm::OpenLink(const QString& url, const QString& parameters)
{
    // The browser takes no extra parameters here; whether it opened is not checked.
    Q_UNUSED(parameters);
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace quendra
