// The QSO map's controller on a bare map and logbook window: the marks follow the log, a click
// on one selects its QSO, a log that goes takes its marks with it.
#include "logbook/logunit.h"
#include "osm/MapControl.h"
#include "stationmap/QsoMap.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

class QsoMapControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile log(Dir.filePath("logbuch.csv"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // Munich (JN58td), one without a locator, Hamburg (JO53aj), a broken locator.
        log.write("CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;QTH;CQZ;"
                  "ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n"
                  "DL1ABC;14.12.2023;14:30:00;14:31:00;20 M;14.2;SSB;59;59;;;;;;JN58td;;;\r\n"
                  "DL2NOL;14.12.2023;14:40:00;14:41:00;20 M;14.2;SSB;59;59;;;;;;;;;\r\n"
                  "DK3HH;14.12.2023;15:00:00;15:01:00;2 M;145.5;FM;59;59;;;;;;JO53aj;;;\r\n"
                  "DL4BAD;14.12.2023;15:10:00;15:11:00;2 M;145.5;FM;59;59;;;;;;ZZ99;;;\r\n");
        log.close();
        Log = std::make_unique<logbook::Tlogform>(Dir.path());
        Map.resize(600, 400);
        Map.show();
        Map.AddOverlay(Qsos.Overlay());
    }

    void TearDown() override { Map.RemoveOverlay(Qsos.Overlay()); }

    std::vector<int> MarkedRows() const
    {
        std::vector<int> rows;
        for (const stationmap::TQsoMark& mark : Qsos.Overlay().Qsos())
            rows.push_back(mark.Row);
        return rows;
    }

    QTemporaryDir Dir;
    std::unique_ptr<logbook::Tlogform> Log;
    osm::TMapControl Map;
    stationmap::TQsoMap Qsos{Map};
};

TEST_F(QsoMapControllerTest, MarksFollowTheLogInOneGoAndAClickSelectsTheQso)
{
    EXPECT_TRUE(Qsos.Overlay().Qsos().empty());
    EXPECT_FALSE(Qsos.SelectAt(10, 10)); // no log yet
    Qsos.SetLogForm(Log.get());
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 2}));
    const osm::TGeoPoint hamburg = Qsos.Overlay().Qsos()[1].Point;
    EXPECT_NEAR(hamburg.Long, 10 + 2.5 / 60, 1e-9);

    Map.SetZoom(10);
    Map.SetCenterPoint(hamburg);
    const QPoint at = Map.MapToView(Map.GeoCoordsToMap(hamburg));
    EXPECT_FALSE(Qsos.SelectAt(at.x() + 200, at.y()));
    ASSERT_TRUE(Qsos.SelectAt(at.x(), at.y()));
    EXPECT_EQ(Log->Table().RecNo(), 2);

    // Changes of the log show once the window runs again, not row by row.
    Log->Table().SetRecNo(0);
    Log->Table().Delete();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 2}));
    QApplication::processEvents();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{1}));

    // A log window that goes leaves no marks behind and no dangling log.
    Log.reset();
    Qsos.Update();
    EXPECT_TRUE(Qsos.Overlay().Qsos().empty());
    EXPECT_FALSE(Qsos.SelectAt(at.x(), at.y()));
}

} // namespace
