// The grey line in the real program: chosen from the map's right-button menu with real X
// input, it shades the night side of the map; the choice is kept in settings.xml.
#include "ProgramRun.h"
#include "WindowLayout.h"
#include "XSession.h"
#include "fakes/FakeTileServer.h"
#include "stationmap/GreyLineOverlay.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace quendra;
using namespace quendra::e2e;

namespace {

// The second colour of every test tile, and what the night's shade makes of it.
constexpr QRgb kTileColour = qRgb(170, 211, 223);

QRgb Shaded(QRgb colour, sun::TDaylight band)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(colour);
    QPainter canvas(&pixel);
    canvas.fillRect(0, 0, 1, 1, stationmap::TGreyLineOverlay::Shade(band));
    canvas.end();
    return pixel.pixel(0, 0);
}

int CountNear(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - qRed(colour)) <= 2 &&
                     std::abs(qGreen(p) - qGreen(colour)) <= 2 &&
                     std::abs(qBlue(p) - qBlue(colour)) <= 2;
        }
    return count;
}

} // namespace

TEST(GreyLine, FromTheMapMenuItShadesTheNightAndIsKept)
{
    fakes::FakeTileServer tiles;
    TXSession x;
    TProgramRun run(x);
    const auto shot = [&](const char* name) {
        QDir().mkpath(QStringLiteral(QUENDRA_SHOTS));
        x.Screenshot().save(
            QStringLiteral(QUENDRA_SHOTS "/GreyLine-%1.png").arg(QLatin1String(name)));
    };
    run.WriteSettings(QStringLiteral("<hqth_long_edit.Text>13.4</hqth_long_edit.Text>"
                                     "<hqth_lat_edit.Text>52.5</hqth_lat_edit.Text>"),
                      QStringLiteral("<TileUrlTemplate>%1/{z}/{x}/{y}.png</TileUrlTemplate>"
                                     "<DonationUrl>http://127.0.0.1:9</DonationUrl>"
                                     "<OsmCopyrightUrl>http://127.0.0.1:9</OsmCopyrightUrl>")
                          .arg(QString::fromStdString(tiles.BaseUrl())));
    run.Start();
    const TMainWindowLayout layout(run.MainWindow().Client.size());
    const QRect map = layout.Control("mMap")
                          .translated(run.MainWindow().Client.topLeft())
                          .adjusted(10, 10, -30, -30);
    const auto share = [&](QRgb colour) {
        const QImage picture = x.Screenshot(map);
        return double(CountNear(picture, colour)) / double(picture.width() * picture.height());
    };
    const QRgb night = Shaded(kTileColour, sun::TDaylight::dlNight);
    try {
        // Out to the whole world, where day and night both show at any hour.
        WaitUntil([&] { return share(kTileColour) > 0.15; }, QStringLiteral("Kacheln"));
        x.Wheel(map.center(), -11);
        WaitUntil(
            [&] {
                for (const std::string& path : tiles.Paths())
                    if (path.rfind("/2/", 0) == 0)
                        return true;
                return false;
            },
            QStringLiteral("Kacheln in Zoom 2"));
        WaitUntil([&] { return share(kTileColour) > 0.15; }, QStringLiteral("Welt ohne Schatten"));
        EXPECT_EQ(share(night), 0);

        x.Click(map.center(), 3);
        WaitUntil([&] { return !x.Popups().empty(); }, QStringLiteral("Menü sichtbar"));
        // Above WSJT-X's layer, the antenna beam and the grid, the last layers; below them
        // only the panels' "Ansicht".
        x.Keys(QStringLiteral("Up Up Up Up Up Return"));
        // The night side darkens; the day side keeps its colours.
        WaitUntil([&] { return share(night) > 0.05; }, QStringLiteral("Nacht schattiert"));
        EXPECT_GT(share(kTileColour), 0.05);
        shot("welt");

        run.Close();
        const QByteArray settings = run.Read(QStringLiteral("settings.xml"));
        EXPECT_TRUE(settings.contains("<GreyLine>TRUE</GreyLine>")) << settings.toStdString();
    } catch (const std::exception& e) {
        shot("fehler");
        FAIL() << e.what() << "\n" << run.Output().toStdString();
    }
}
