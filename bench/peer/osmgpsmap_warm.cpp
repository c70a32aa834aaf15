// The warm start of a native GTK tile widget (osm-gps-map), measured the way bench_mapfill
// measures ours: a window of the given map size over a pre-filled tile cache, the clock from
// showing the window to the end of the first frame whose pixels show every visible tile.
//   bench_peer_osmgpsmap <cache-folder> <lat> <lon> <zoom> <width> <height>
// The cache folder holds <zoom>/<x>/<y>.png. Downloads are off: a missing tile stays missing, the
// widget never goes to the network. Prints "RESULT <ms> <visible tiles> <drawn at> <check ms>":
// the steady clock's time of that frame, and the time spent decoding the expected tiles before
// the window showed. Needs an X display.
#include <osm-gps-map.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int TileSize = 256;
constexpr int MaxTiles = 256;

const int Samples[][2] = {{37, 41}, {200, 90}, {90, 210}, {220, 220}, {128, 128}, {5, 250}};

GtkWidget* Map;
const char* Folder;
int Zoom, Width, Height;
double Shown = -1, Drawn = -1;
int Visible;

struct Tile
{
    int X, Y;
    GdkPixbuf* Pixels;
};
Tile Tiles[MaxTiles];
int TileCount;

double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* The tile's pixels as its file holds them: decoded once, before the clock runs. */
GdkPixbuf* Expected(int X, int Y)
{
    for (int i = 0; i < TileCount; ++i)
        if (Tiles[i].X == X && Tiles[i].Y == Y)
            return Tiles[i].Pixels;
    if (TileCount == MaxTiles)
        return nullptr;
    char path[4096];
    snprintf(path, sizeof path, "%s/%d/%d/%d.png", Folder, Zoom, X, Y);
    GdkPixbuf* pixels = gdk_pixbuf_new_from_file(path, nullptr);
    Tiles[TileCount++] = Tile{X, Y, pixels};
    return pixels;
}

guint32 PixelAt(GdkPixbuf* Pixbuf, int X, int Y)
{
    const guchar* p = gdk_pixbuf_read_pixels(Pixbuf) + Y * gdk_pixbuf_get_rowstride(Pixbuf) +
                      X * gdk_pixbuf_get_n_channels(Pixbuf);
    return ((guint32)p[0] << 16) | ((guint32)p[1] << 8) | p[2];
}

/* World pixel of the map's top-left corner, from the widget's own conversion. */
void TopLeft(double* X, double* Y)
{
    OsmGpsMapPoint pt;
    float lat, lon;
    osm_gps_map_convert_screen_to_geographic(OSM_GPS_MAP(Map), 0, 0, &pt);
    osm_gps_map_point_get_degrees(&pt, &lat, &lon);
    const double n = TileSize * (double)(1 << Zoom);
    const double phi = lat * M_PI / 180;
    *X = (lon + 180) / 360 * n;
    *Y = (1 - log(tan(phi) + 1 / cos(phi)) / M_PI) / 2 * n;
}

/* Does the screen show every visible tile at its sample points? The widget's float conversion
 * may put the corner a pixel off ours: a small offset search absorbs that. */
gboolean ViewOnScreen(GdkPixbuf* Screen)
{
    double fx, fy;
    TopLeft(&fx, &fy);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const long left = lround(fx) + dx, top = lround(fy) + dy;
            gboolean all = TRUE;
            Visible = 0;
            for (long tx = left / TileSize; all && tx * TileSize < left + Width; ++tx)
                for (long ty = top / TileSize; all && ty * TileSize < top + Height; ++ty) {
                    GdkPixbuf* tile = Expected((int)tx, (int)ty);
                    ++Visible;
                    if (!tile) {
                        all = FALSE;
                        break;
                    }
                    for (size_t s = 0; s < G_N_ELEMENTS(Samples); ++s) {
                        const long x = tx * TileSize + Samples[s][0] - left;
                        const long y = ty * TileSize + Samples[s][1] - top;
                        /* Clear of the widget's own corner decorations. */
                        if (x < 0 || y < 0 || x >= Width || y >= Height - 40)
                            continue;
                        if (PixelAt(Screen, (int)x, (int)y) !=
                            PixelAt(tile, Samples[s][0], Samples[s][1])) {
                            all = FALSE;
                            break;
                        }
                    }
                }
            if (all)
                return TRUE;
        }
    return FALSE;
}

void AfterPaint(GdkFrameClock*, gpointer)
{
    if (Drawn >= 0 || Shown < 0)
        return;
    const double paintedAt = Now();
    GdkWindow* window = gtk_widget_get_window(Map);
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(window, 0, 0, Width, Height);
    if (screen && ViewOnScreen(screen)) {
        Drawn = paintedAt - Shown;
        gtk_main_quit();
    }
    if (screen)
        g_object_unref(screen);
}

gboolean GiveUp(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: %s <cache-folder> <lat> <lon> <zoom> <width> <height>\n", argv[0]);
        return 2;
    }
    Folder = argv[1];
    const float lat = (float)atof(argv[2]), lon = (float)atof(argv[3]);
    Zoom = atoi(argv[4]);
    Width = atoi(argv[5]);
    Height = atoi(argv[6]);
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A built-in source (a null source draws no tiles at all), its files from our folder.
    Map = GTK_WIDGET(g_object_new(OSM_TYPE_GPS_MAP, "map-source",
                                  int(OSM_GPS_MAP_SOURCE_OPENSTREETMAP), "tile-cache", Folder,
                                  "auto-download", FALSE, nullptr));
    gtk_widget_set_size_request(Map, Width, Height);
    gtk_container_add(GTK_CONTAINER(window), Map);
    osm_gps_map_set_center_and_zoom(OSM_GPS_MAP(Map), lat, lon, Zoom);
    gtk_widget_realize(window);
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(AfterPaint),
                     nullptr);
    /* Decoded ahead, so the check costs nothing on the clock. */
    const int cx = (int)((lon + 180) / 360 * (1 << Zoom));
    const double phi = lat * M_PI / 180;
    const int cy = (int)((1 - log(tan(phi) + 1 / cos(phi)) / M_PI) / 2 * (1 << Zoom));
    const double preparing = Now();
    for (int x = cx - 4; x <= cx + 4; ++x)
        for (int y = cy - 4; y <= cy + 4; ++y)
            Expected(x, y);

    const double preparation = Now() - preparing;
    g_timeout_add(10000, GiveUp, nullptr);
    Shown = Now();
    gtk_widget_show_all(window);
    gtk_main();
    if (Drawn < 0) {
        printf("peer: the view never came\n");
        return 1;
    }
    printf("RESULT %f %d %f %f\n", Drawn, Visible, Shown + Drawn, preparation);
    return 0;
}
