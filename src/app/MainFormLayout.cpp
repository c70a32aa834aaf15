// The controls of the main window and where they stand.
#include "app/MainUnit.h"

#include "app/ReadoutLabel.h"
#include "osm/MapControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace quendra {

namespace {

// Default map position shown before the settings are restored: the middle of Germany.
constexpr const char* kDefaultLongitude = "10.4515";
constexpr const char* kDefaultLatitude = "51.1657";
constexpr const char* kLocatorMask = ">AA99<AA";
constexpr const char* kSixBlanks = "      ";
constexpr int kLeftColumnWidth = 249;

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFrame* Panel(QWidget* parent, const char* name)
{
    auto* frame = Named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& hint = QString())
{
    auto* edit = Named(new QLineEdit(parent), name);
    if (!hint.isEmpty())
        edit->setToolTip(hint);
    return edit;
}

// A click into a masked edit puts the cursor where it lands, behind the blanks, where typing
// shows nothing: it goes back to the end of what has been typed.
class TMaskedCursor final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::FocusIn) {
            auto* edit = static_cast<QLineEdit*>(watched);
            // After the edit's own handling of the event has placed the cursor.
            QTimer::singleShot(0, edit, [edit] {
                const int typed = int(edit->text().trimmed().size());
                if (!edit->hasSelectedText() && edit->cursorPosition() > typed)
                    edit->setCursorPosition(typed);
            });
        }
        return false;
    }
};

QLineEdit* LocatorEdit(QWidget* parent, const char* name)
{
    auto* edit = Edit(parent, name);
    edit->setInputMask(QString::fromLatin1(kLocatorMask));
    edit->setMaxLength(6);
    edit->setText(QString::fromLatin1(kSixBlanks));
    edit->installEventFilter(new TMaskedCursor(edit));
    return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption)
{
    return Named(new QPushButton(caption, parent), name);
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption)
{
    return Named(new QLabel(caption, parent), name);
}

// A bar 41 pixels high with one button of the given width at each end.
QFrame* ButtonBar(QWidget* parent, const char* name, QPushButton*& left, QPushButton* leftButton,
                  QPushButton*& right, QPushButton* rightButton, int buttonWidth)
{
    QFrame* bar = Panel(parent, name);
    bar->setFixedHeight(41);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    left = leftButton;
    right = rightButton;
    for (QPushButton* button : {left, right}) {
        button->setParent(bar);
        button->setFixedWidth(buttonWidth);
    }
    layout->addWidget(left);
    layout->addStretch(1);
    layout->addWidget(right);
    return bar;
}

// The station list draws its items 20 pixels high.
class TFixedHeightDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 20};
    }
};

// A picture that can be clicked, with a hand cursor.
class TClickableImage final : public QLabel
{
public:
    explicit TClickableImage(QWidget* parent) : QLabel(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            OnClick)
            OnClick();
        QLabel::mouseReleaseEvent(event);
    }
};

QPixmap DonationPicture()
{
    QPixmap picture(210, 56);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xFF, 0xDD, 0x00));
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
    painter.drawRoundedRect(QRectF(picture.rect()).adjusted(1, 1, -1, -1), 12, 12);
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("\u2615 Buy me a coffee"));
    return picture;
}

} // namespace

void TMainForm::BuildOverviewTab()
{
    TabSheet1 = Named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("Übersicht"));
    auto* sheet = new QHBoxLayout(TabSheet1);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    // Left column: map commands and the callsign service.
    Panel3 = Panel(TabSheet1, "Panel3");
    Panel3->setFixedWidth(kLeftColumnWidth);
    // A background of its own, which the readout labels paint over to the pixel: a new readout
    // then repaints that label and nothing behind it.
    Panel3->setAutoFillBackground(true);
    sheet->addWidget(Panel3);
    auto* left = new QVBoxLayout(Panel3);
    left->setContentsMargins(2, 4, 2, 0);
    Label5 = Label(Panel3, "Label5", QStringLiteral("Längengrad"));
    editLongitude = Edit(Panel3, "editLongitude", QStringLiteral("Longitude"));
    editLongitude->setText(QString::fromLatin1(kDefaultLongitude));
    Label4 = Label(Panel3, "Label4", QStringLiteral("Breitengrad"));
    editLatitude = Edit(Panel3, "editLatitude", QStringLiteral("Latitude"));
    editLatitude->setText(QString::fromLatin1(kDefaultLatitude));
    btnGoLatLong = Button(Panel3, "btnGoLatLong", QStringLiteral("Gehe zu Koordinaten"));
    Button7 = Button(Panel3, "Button7", QStringLiteral("Gehe zu Heimatkoordinaten"));

    RadioGroup1 = Named(new QGroupBox(QStringLiteral("QTH Locator"), Panel3), "RadioGroup1");
    RadioGroup1Items = new QButtonGroup(RadioGroup1);
    auto* radios = new QGridLayout(RadioGroup1);
    const QString items[] = {QStringLiteral("4 stel."), QStringLiteral("6 stel.")};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(items[i], RadioGroup1);
        radio->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        RadioGroup1Items->addButton(radio, i);
        radios->addWidget(radio, 0, i);
    }
    RadioGroup1Items->button(1)->setChecked(true);

    qthedit = LocatorEdit(Panel3, "qthedit");
    Button2 = Button(Panel3, "Button2", QStringLiteral("Gehe zu QTH Locator"));
    Label2 = Named(new TReadoutLabel(QStringLiteral("Koordinaten:"), Panel3), "Label2");
    // Distance and bearing from home to the point under the mouse.
    MouseFromHomeLabel = Named(new TReadoutLabel(QString(), Panel3, 2), "MouseFromHomeLabel");
    Label3 = Label(Panel3, "Label3", QStringLiteral("Zoom:"));
    TrackBar1 = Named(new QSlider(Qt::Horizontal, Panel3), "TrackBar1");
    TrackBar1->setRange(1, 20);
    TrackBar1->setValue(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    Button1 = Button(Panel3, "Button1", QStringLiteral("Speichere Karte als Bild"));
    Label20 = Label(Panel3, "Label20", QStringLiteral("Rufbox Rufzeichenabfrage"));
    Edit1 = Edit(Panel3, "Edit1", QStringLiteral("Rufzeichen"));
    Button10 = Button(Panel3, "Button10", QStringLiteral("Rufbox Abfrage"));
    for (QWidget* w : std::initializer_list<QWidget*>{Label5, editLongitude, Label4, editLatitude,
                                                      btnGoLatLong, Button7, RadioGroup1, qthedit,
                                                      Button2, Label2, MouseFromHomeLabel, Label3,
                                                      TrackBar1, Button1, Label20, Edit1, Button10})
        left->addWidget(w);
    left->addStretch(1);

    Panel2 = ButtonBar(Panel3, "Panel2", Button8, Button(Panel3, "Button8", QStringLiteral("Info")),
                       Button9, Button(Panel3, "Button9", QStringLiteral("Beenden")), 122);
    left->addWidget(Panel2);
    // The longest readouts: a point in the far west or south, the far side of the globe. The
    // column is as wide as the longest of them needs (and never narrower than designed).
    const QString point = QLocale().decimalPoint();
    Label2->SetWidestTexts({QStringLiteral("Koordinaten: -180") + point +
                            QStringLiteral("000 : -85") + point + QStringLiteral("051")});
    MouseFromHomeLabel->SetWidestTexts({QStringLiteral("Entfernung: 20037") + point +
                                        QStringLiteral("5 km\nRichtung 359°, Gegenr. 359°")});
    Panel3->setFixedWidth(std::max(kLeftColumnWidth, left->minimumSize().width()));

    // Centre: map area and, on its right, the station list.
    Panel1 = Panel(TabSheet1, "Panel1");
    sheet->addWidget(Panel1, 1);
    auto* centre = new QHBoxLayout(Panel1);
    centre->setContentsMargins(4, 4, 4, 4);
    centre->setSpacing(4);

    Panel7 = Panel(Panel1, "Panel7");
    centre->addWidget(Panel7, 1);
    auto* mapArea = new QVBoxLayout(Panel7);
    mapArea->setContentsMargins(0, 0, 0, 0);
    mMap = Named(new osm::TMapControl(Panel7), "mMap");
    mMap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mapArea->addWidget(mMap, 1);
    Panel8 = Panel(Panel7, "Panel8");
    Panel8->setFixedHeight(69 + QFontMetrics(Panel8->font()).height());
    // The distance sentence on a line of its own, the full width of the map; below it the
    // bearings and the remark, with the antenna's buttons in a column at the right. Side by
    // side the longest of them do not fit a map of a 1280 pixel wide screen.
    Label16 = Label(Panel8, "Label16", QString());
    Label17 = Label(Panel8, "Label17", QString());
    Label16->setTextFormat(Qt::PlainText);
    Label17->setTextFormat(Qt::PlainText);
    Label17->setWordWrap(true);
    Label17->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label17->setContextMenuPolicy(Qt::CustomContextMenu);
    PathBearingLabel = Label(Panel8, "PathBearingLabel", QString());
    PathBearingLabel->setTextFormat(Qt::PlainText);
    auto* info = new QVBoxLayout(Panel8);
    info->setContentsMargins(2, 2, 2, 2);
    info->setSpacing(1);
    info->addWidget(Label16);
    auto* lower = new QHBoxLayout;
    lower->setContentsMargins(0, 0, 0, 0);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* bearingLine = new QHBoxLayout;
    bearingLine->setContentsMargins(0, 0, 0, 0);
    bearingLine->setSpacing(16);
    bearingLine->addWidget(PathBearingLabel);
    bearingLine->addStretch(1);
    lines->addLayout(bearingLine);
    lines->addWidget(Label17, 1);
    lower->addLayout(lines, 1);
    Panel8Buttons = Named(new QWidget(Panel8), "Panel8Buttons");
    auto* buttonColumn = new QVBoxLayout(Panel8Buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(2);
    lower->addWidget(Panel8Buttons, 0, Qt::AlignTop);
    info->addLayout(lower, 1);
    mapArea->addWidget(Panel8);

    Panel4 = Panel(Panel1, "Panel4");
    Panel4->setFixedWidth(222);
    centre->addWidget(Panel4);
    auto* right = new QVBoxLayout(Panel4);
    right->setContentsMargins(0, 0, 0, 0);

    Panel5 = Panel(Panel4, "Panel5");
    Panel5->setFixedHeight(305);
    auto* details = new QVBoxLayout(Panel5);
    details->setContentsMargins(2, 2, 2, 2);
    QLabel** labels[] = {&Label8,  &Label9,  &Label10, &Label11,
                         &Label12, &Label13, &Label14, &Label15};
    for (int i = 0; i < 8; ++i) {
        const int number = 8 + i;
        auto* label = new QLabel(QStringLiteral("l%1").arg(number), Panel5);
        label->setObjectName(QStringLiteral("Label%1").arg(number));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText); // register text is shown as it is, never as markup
        if (number % 2 == 0) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
            label->setStyleSheet(QStringLiteral("color: blue;"));
        }
        details->addWidget(label);
        *labels[i] = label;
    }
    details->addStretch(1);
    Button6 = Button(Panel5, "Button6", QStringLiteral("Gehe zur Adresse"));
    details->addWidget(Button6);
    right->addWidget(Panel5);

    callsignbox = Named(new QListWidget(Panel4), "callsignbox");
    callsignbox->setItemDelegate(new TFixedHeightDelegate(callsignbox));
    callsignbox->setUniformItemSizes(true);
    callsignbox->setContextMenuPolicy(Qt::CustomContextMenu);
    right->addWidget(callsignbox, 1);

    Panel6 = ButtonBar(Panel4, "Panel6", Button4, Button(Panel4, "Button4", QStringLiteral("<<<")),
                       Button5, Button(Panel4, "Button5", QStringLiteral(">>>")), 110);
    right->addWidget(Panel6);
}

void TMainForm::BuildSettingsTab()
{
    TabSheet2 = Named(new QWidget, "TabSheet2");
    // On a screen too low for all its groups the sheet scrolls: nothing of it is cut, and the
    // window stays as small as the overview allows.
    auto* scroll = Named(new QScrollArea, "TabSheet2Scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(TabSheet2);
    PageControl1->addTab(scroll, QStringLiteral("Einstellungen"));
    auto* sheet = new QGridLayout(TabSheet2);
    sheet->setContentsMargins(8, 6, 8, 4);
    sheet->setHorizontalSpacing(16);
    sheet->setVerticalSpacing(4);

    auto group = [&](const char* name, const QString& caption, int row, int column) {
        auto* box = Named(new QGroupBox(caption, TabSheet2), name);
        box->setMaximumWidth(460);
        sheet->addWidget(box, row, column, Qt::AlignTop | Qt::AlignLeft);
        return box;
    };

    auto* home = group("GroupBox1", QStringLiteral("Heimat QTH"), 0, 0);
    auto* homeLayout = new QVBoxLayout(home);
    Label1 = Label(home, "Label1", QStringLiteral("Längengrad"));
    hqth_long_edit = Edit(home, "hqth_long_edit", QStringLiteral("Longitude"));
    Label6 = Label(home, "Label6", QStringLiteral("Breitengrad"));
    hqth_lat_edit = Edit(home, "hqth_lat_edit", QStringLiteral("Latitude"));
    Label7 = Label(home, "Label7", QStringLiteral("QTH Locator"));
    hqth_locator_edit = LocatorEdit(home, "hqth_locator_edit");
    HomeHint =
        Label(home, "HomeHint",
              QStringLiteral("Bitte Koordinaten oder QTH Locator eintragen."));
    HomeHint->setStyleSheet(QStringLiteral("color: #a04000"));
    // Its room stays when it goes: the edits below do not move under the mouse.
    QSizePolicy keepRoom = HomeHint->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    HomeHint->setSizePolicy(keepRoom);
    HomeHint->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{HomeHint, Label1, hqth_long_edit, Label6,
                                                      hqth_lat_edit, Label7, hqth_locator_edit})
        homeLayout->addWidget(w);

    auto* rufbox = group("GroupBox5", QStringLiteral("Rufbox"), 1, 0);
    auto* rufboxLayout = new QVBoxLayout(rufbox);
    Label18 = Label(rufbox, "Label18", QStringLiteral("Benutzername"));
    rufboxUserName = Edit(rufbox, "rufboxUserName", QStringLiteral("Benutzername"));
    Label19 = Label(rufbox, "Label19", QStringLiteral("Passwort"));
    rufboxPassword = Edit(rufbox, "rufboxPassword", QStringLiteral("Passwort"));
    rufboxPassword->setEchoMode(QLineEdit::Password);
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label18, rufboxUserName, Label19, rufboxPassword})
        rufboxLayout->addWidget(w);

    auto* coffee = group("GroupBox8", QStringLiteral("Buy me a coffee"), 2, 0);
    auto* coffeeLayout = new QVBoxLayout(coffee);
    auto* image = new TClickableImage(coffee);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(DonationPicture());
    image->setAlignment(Qt::AlignCenter);
    image->OnClick = [this] { Image1Click(); };
    Image1 = image;
    coffeeLayout->addWidget(Image1);

    auto* own = group("GroupBox6", QStringLiteral("Eigenes Rufzeichen"), 3, 0);
    auto* ownLayout = new QVBoxLayout(own);
    owncallsign = Edit(own, "owncallsign", QStringLiteral("Eigenes Rufzeichen"));
    ownLayout->addWidget(owncallsign);
    // The own DOK goes with every QSO logged (MY_DARC_DOK).
    owndok = Edit(own, "owndok", QStringLiteral("Eigener DOK (MY_DARC_DOK jedes neuen QSOs)"));
    owndok->setPlaceholderText(QStringLiteral("Eigener DOK"));
    ownLayout->addWidget(owndok);

    auto* register_ = group("GroupBox2", QStringLiteral("BNetz-Abfrage"), 0, 1);
    auto* registerLayout = new QVBoxLayout(register_);
    AutoAbfrageBNetz = Named(new QCheckBox(QStringLiteral("Automatisch bei Rufzeichen"), register_),
                             "AutoAbfrageBNetz");
    // On until the user chooses otherwise: a new station without its register entry is of
    // little use, and settings.xml keeps a choice once made.
    AutoAbfrageBNetz->setChecked(true);
    registerLayout->addWidget(AutoAbfrageBNetz);

    auto* cache = group("GroupBox3", QStringLiteral("Cache Einstellungen"), 1, 1);
    auto* cacheLayout = new QVBoxLayout(cache);
    chbCacheUseFiles =
        Named(new QCheckBox(QStringLiteral("Dateien cachen"), cache), "chbCacheUseFiles");
    chbCacheSaveFiles = Named(new QCheckBox(QStringLiteral("Cache in Dateien speichern"), cache),
                              "chbCacheSaveFiles");
    chbCacheUseFiles->setChecked(true);
    chbCacheSaveFiles->setChecked(true);
    cacheLayout->addWidget(chbCacheUseFiles);
    cacheLayout->addWidget(chbCacheSaveFiles);

    auto* copyright = group("GroupBox4", QStringLiteral("OSM Copyright"), 2, 1);
    auto* copyrightLayout = new QVBoxLayout(copyright);
    Button3 =
        Button(copyright, "Button3", QStringLiteral("Copyright der Karten bei OpenStreetMap"));
    Button3->setFlat(true);
    Button3->setCursor(Qt::PointingHandCursor);
    Button3->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    copyrightLayout->addWidget(Button3);

    auto* omData = group("GroupBox7", QStringLiteral("OM Daten"), 3, 1);
    auto* omDataLayout = new QVBoxLayout(omData);
    saveomdata =
        Named(new QCheckBox(QStringLiteral("Speichern / Nicht speichern"), omData), "saveomdata");
    // Stations added at a first start are kept; a settings file that holds a choice restores it.
    saveomdata->setChecked(true);
    omDataLayout->addWidget(saveomdata);

    sheet->setRowStretch(5, 1);
    sheet->setColumnStretch(2, 1);
    // The tile server: the provider and the address its tiles come from.
    auto* tiles = Named(new QGroupBox(QStringLiteral("Kartenserver"), TabSheet2), "GroupBoxTiles");
    sheet->addWidget(tiles, 4, 0, 1, 2, Qt::AlignTop);
    auto* tilesLayout = new QGridLayout(tiles);
    cbProvider = Named(new QComboBox(tiles), "cbProvider");
    TileUrlLabel =
        Label(tiles, "TileUrlLabel", QStringLiteral("Adresse der Kacheln, mit {z}, {x} und {y}:"));
    TileUrlEdit = Edit(tiles, "TileUrlEdit",
                       QStringLiteral("z. B. https://tile.example.org/{z}/{x}/{y}.png"));
    TileUrlApply = Button(tiles, "TileUrlApply", QStringLiteral("Übernehmen"));
    tilesLayout->addWidget(cbProvider, 0, 0, 1, 2);
    tilesLayout->addWidget(TileUrlLabel, 1, 0, 1, 2);
    tilesLayout->addWidget(TileUrlEdit, 2, 0);
    tilesLayout->addWidget(TileUrlApply, 2, 1);
    tilesLayout->setColumnStretch(0, 1);
}

void TMainForm::BuildMenus()
{
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    Bemerkungenlschen1 = PopupMenu1->addAction(QStringLiteral("Bemerkungen löschen"));
    Bemerkungenlschen1->setObjectName(QStringLiteral("Bemerkungenlschen1"));
    Eintraglschen1 = PopupMenu1->addAction(QStringLiteral("Eintrag löschen"));
    Eintraglschen1->setObjectName(QStringLiteral("Eintraglschen1"));

    PopupMenu2 = Named(new QMenu(this), "PopupMenu2");
    EntfernungvomQTHzudiesemPunkt1 =
        PopupMenu2->addAction(QStringLiteral("Entfernung vom QTH zu diesem Punkt"));
    EntfernungvomQTHzudiesemPunkt1->setObjectName(QStringLiteral("EntfernungvomQTHzudiesemPunkt1"));
    // What the map shows besides the tiles; the choices are kept in the settings.
    PopupMenu2->addSeparator();
    const auto layer = [this](const char* name, const QString& caption, bool shown) {
        QAction* action = Named(PopupMenu2->addAction(caption), name);
        action->setCheckable(true);
        action->setChecked(shown);
        return action;
    };
    ShowHomeLayer = layer("ShowHomeLayer", QStringLiteral("Heimat-QTH zeigen"), true);
    ShowStationsLayer = layer("ShowStationsLayer", QStringLiteral("Stationen zeigen"), true);
    ShowQsosLayer = layer("ShowQsosLayer", QStringLiteral("QSOs zeigen"), true);
    ShowPathLayer = layer("ShowPathLayer", QStringLiteral("Großkreis zur Station zeigen"), true);
    ShowGridLayer = layer("ShowGridLayer", QStringLiteral("Locator-Gitter zeigen"), false);
    // The panels beside the tabs, each shown or hidden here; there is none until one is added.
    ViewMenu = Named(new QMenu(QStringLiteral("Ansicht"), PopupMenu2), "ViewMenu");
    PopupMenu2->addSeparator();
    PopupMenu2->addMenu(ViewMenu)->setVisible(false);
}

void TMainForm::AddPanel(QDockWidget* Dock)
{
    Q_ASSERT(!Dock->objectName().isEmpty()); // its place is kept under its name
    Dock->setParent(this);
    Dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable |
                      QDockWidget::DockWidgetFloatable);
    ViewMenu->addAction(Dock->toggleViewAction());
    ViewMenu->menuAction()->setVisible(true);
    // Added once the stored places were restored: it takes its own from them.
    if (FRestored && restoreDockWidget(Dock))
        return;
    QDockWidget* beside = nullptr;
    for (QDockWidget* other : findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        if (other != Dock && dockWidgetArea(other) == Qt::RightDockWidgetArea) {
            beside = other;
            break;
        }
    addDockWidget(Qt::RightDockWidgetArea, Dock);
    if (beside)
        tabifyDockWidget(beside, Dock);
}

} // namespace quendra
