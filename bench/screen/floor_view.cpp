// The least a Qt 6 Widgets program needs to show the map's tiles: the files read with Qt's own
// PNG reader at the first paint and drawn into a plain window. bench_screen starts it as it
// starts quendra and the peer and watches it the same way, so that its figures are the floor
// ours are set against.
//   bench_floor_view <tile-folder> <lat> <lon> <zoom> <width> <height>
// Built a second time as bench_floor_form: linked with every shared library quendra links, and
// the map inside a form like quendra's window (two tabs, a column of edits and buttons on the
// left, a list on the right, two lines below the map), the window of the size given:
//   bench_floor_form <tile-folder> <lat> <lon> <zoom> <width> <height> <window-width>
//                    <window-height>
// The tile folder holds <zoom>/<x>/<y>.png. Runs until it is ended by a signal.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#ifdef FLOOR_FORM
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

class TTiles : public QWidget
{
public:
    TTiles(const QString& folder, double lat, double lon, int zoom, QSize size)
        : FFolder(folder), FZoom(zoom)
    {
        const double world = 256.0 * double(1 << zoom);
        const double rad = lat * M_PI / 180.0;
        const double cx = (lon + 180.0) / 360.0 * world;
        const double cy = (1.0 - std::log(std::tan(rad) + 1.0 / std::cos(rad)) / M_PI) / 2.0 * world;
        FOrigin = QPoint(int(std::lround(cx)) - size.width() / 2,
                         int(std::lround(cy)) - size.height() / 2);
        setFixedSize(size);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QRect area = event->rect().translated(FOrigin);
        for (int tx = area.left() / 256; tx <= area.right() / 256; ++tx)
            for (int ty = area.top() / 256; ty <= area.bottom() / 256; ++ty) {
                QImage& tile = FTiles[{tx, ty}];
                if (tile.isNull())
                    tile.load(QStringLiteral("%1/%2/%3/%4.png").arg(FFolder).arg(FZoom).arg(tx).arg(ty));
                painter.drawImage(QPoint(tx * 256, ty * 256) - FOrigin, tile);
            }
    }

private:
    QString FFolder;
    int FZoom;
    QPoint FOrigin;
    std::map<std::pair<int, int>, QImage> FTiles;
};

#ifdef FLOOR_FORM
// A form like quendra's window around the map: what its first picture holds besides the tiles.
QWidget* Form(QWidget* map)
{
    auto* tabs = new QTabWidget;
    auto* overview = new QWidget;
    auto* row = new QHBoxLayout(overview);

    auto* left = new QWidget;
    left->setFixedWidth(249);
    auto* column = new QVBoxLayout(left);
    for (const char* caption : {"Längengrad", "Breitengrad"}) {
        column->addWidget(new QLabel(QString::fromUtf8(caption)));
        column->addWidget(new QLineEdit(QStringLiteral("10.4515")));
    }
    column->addWidget(new QPushButton(QStringLiteral("Gehe zu Koordinaten")));
    column->addWidget(new QPushButton(QStringLiteral("Gehe zu Heimatkoordinaten")));
    auto* locator = new QGroupBox(QStringLiteral("QTH Locator"));
    auto* choices = new QHBoxLayout(locator);
    choices->addWidget(new QRadioButton(QStringLiteral("4 stel.")));
    auto* six = new QRadioButton(QStringLiteral("6 stel."));
    six->setChecked(true);
    choices->addWidget(six);
    column->addWidget(locator);
    auto* qth = new QLineEdit;
    qth->setInputMask(QStringLiteral(">AA99<AA"));
    column->addWidget(qth);
    column->addWidget(new QPushButton(QStringLiteral("Gehe zu QTH Locator")));
    column->addWidget(new QLabel(QStringLiteral("Koordinaten:")));
    column->addWidget(new QLabel(QStringLiteral("Zoom:")));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(1, 20);
    column->addWidget(slider);
    column->addWidget(new QPushButton(QStringLiteral("Speichere Karte als Bild")));
    column->addWidget(new QLabel(QStringLiteral("Rufbox Rufzeichenabfrage")));
    column->addWidget(new QLineEdit);
    column->addWidget(new QPushButton(QStringLiteral("Rufbox Abfrage")));
    column->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Info")));
    buttons->addWidget(new QPushButton(QStringLiteral("Beenden")));
    column->addLayout(buttons);
    row->addWidget(left);

    auto* centre = new QVBoxLayout;
    centre->addWidget(map);
    centre->addWidget(new QLabel(QStringLiteral("Entfernung")));
    centre->addWidget(new QLabel(QStringLiteral("Bemerkung")));
    row->addLayout(centre, 1);

    auto* right = new QWidget;
    right->setFixedWidth(222);
    auto* list = new QVBoxLayout(right);
    for (int i = 0; i < 8; ++i)
        list->addWidget(new QLabel(i % 2 ? QString() : QStringLiteral("Rufzeichen")));
    list->addWidget(new QPushButton(QStringLiteral("Gehe zur Adresse")));
    list->addWidget(new QListWidget, 1);
    auto* paging = new QHBoxLayout;
    paging->addWidget(new QPushButton(QStringLiteral("<<<")));
    paging->addWidget(new QPushButton(QStringLiteral(">>>")));
    list->addLayout(paging);
    row->addWidget(right);
    tabs->addTab(overview, QString::fromUtf8("Übersicht"));

    auto* settings = new QWidget;
    auto* groups = new QVBoxLayout(settings);
    for (const char* caption : {"Heimat QTH", "Rufbox", "Eigenes Rufzeichen", "OM Daten"}) {
        auto* group = new QGroupBox(QString::fromUtf8(caption));
        auto* fields = new QVBoxLayout(group);
        fields->addWidget(new QLineEdit);
        fields->addWidget(new QCheckBox(QStringLiteral("Speichern")));
        groups->addWidget(group);
    }
    tabs->addTab(settings, QStringLiteral("Einstellungen"));
    return tabs;
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef FLOOR_FORM
    constexpr int Arguments = 9;
#else
    constexpr int Arguments = 7;
#endif
    if (argc != Arguments) {
        std::fprintf(stderr, "usage: %s <tile-folder> <lat> <lon> <zoom> <width> <height>%s\n",
                     argv[0], Arguments == 9 ? " <window-width> <window-height>" : "");
        return 2;
    }
    // Read before the application takes the user's locale: a German one reads "52.5" as 52.
    const double lat = std::strtod(argv[2], nullptr), lon = std::strtod(argv[3], nullptr);
    QApplication app(argc, argv);
    auto* map = new TTiles(QString::fromLocal8Bit(argv[1]), lat, lon, std::atoi(argv[4]),
                           QSize(std::atoi(argv[5]), std::atoi(argv[6])));
#ifdef FLOOR_FORM
    QWidget* window = Form(map);
    window->resize(std::atoi(argv[7]), std::atoi(argv[8]));
#else
    QWidget* window = map;
#endif
    window->setWindowTitle(QStringLiteral("floor"));
    window->show();
    return app.exec();
}
