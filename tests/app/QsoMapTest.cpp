// The logged QSOs on the main window's map: marks in step with the logbook, a click on one
// selects its QSO in the logbook window, the layer's choice kept in the settings.
#include "FindControl.h"
#include "HomeSettings.h"
#include "MapClick.h"
#include "RecordingDialogs.h"
#include "StationRecords.h"
#include "app/MainUnit.h"
#include "fakes/FakeGeocoder.h"
#include "logbook/AdifFields.h"
#include "logbook/logunit.h"
#include "osm/MapControl.h"
#include "stationmap/QsosOverlay.h"

#include <QAction>
#include <QLineEdit>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quendra;

namespace {

class QsoMapTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void SetUp() override
    {
        QFile log(Dir.filePath("logbuch.csv"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // Rows: Munich (JN58td), one without a locator, Hamburg (JO53aj), a broken locator.
        log.write("CallSign;QSODate;TimeOn;TimeOff;Band;Freq;Mode;RSTSent;RSTRcvd;Name;QTH;CQZ;"
                  "ITUZ;DXCC;GridLocator;Comment;QSLSent;QSLRcvd\r\n"
                  "DL1ABC;14.12.2023;14:30:00;14:31:00;20 M;14.2;SSB;59;59;;;;;;JN58td;;;\r\n"
                  "DL2NOL;14.12.2023;14:40:00;14:41:00;20 M;14.2;SSB;59;59;;;;;;;;;\r\n"
                  "DK3HH;14.12.2023;15:00:00;15:01:00;2 M;145.5;FM;59;59;;;;;;JO53aj;;;\r\n"
                  "DL4BAD;14.12.2023;15:10:00;15:11:00;2 M;145.5;FM;59;59;;;;;;ZZ99;;;\r\n");
        log.close();
        ASSERT_NO_FATAL_FAILURE(test::WriteHomeSettings(QDir(Dir.path()), Geocoder.Url()));
        Open();
    }

    void Open()
    {
        Form.reset();
        Log = std::make_unique<logbook::Tlogform>(Dir.path());
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->SetLogForm(Log.get());
        Form->resize(1500, 980);
        Form->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        Form.reset();
        Log.reset();
    }

    osm::TMapControl& Map() { return *test::FindControl<osm::TMapControl>(*Form, "mMap"); }

    // The marks at their locator's centre (not at their country's point).
    std::vector<stationmap::TQsoMark> Located() const
    {
        std::vector<stationmap::TQsoMark> marks;
        for (const stationmap::TQsoMark& mark : Form->QsosOverlay().Qsos())
            if (!mark.AtEntity)
                marks.push_back(mark);
        return marks;
    }
    std::vector<int> MarkedRows() const
    {
        std::vector<int> rows;
        for (const stationmap::TQsoMark& mark : Located())
            rows.push_back(mark.Row);
        return rows;
    }

    void ClickAt(const QPoint& at) { test::LeftClickAt(*Map().viewport(), at); }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    fakes::FakeGeocoder Geocoder;
    std::unique_ptr<logbook::Tlogform> Log;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(QsoMapTest, MarksFollowTheLogAndAClickSelectsTheQso)
{
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 2}));
    const osm::TGeoPoint hamburg = Located()[1].Point;
    EXPECT_NEAR(hamburg.Long, 10 + 2.5 / 60, 1e-9); // the locator's centre
    EXPECT_EQ(Located()[1].Band, "2 M");
    // The QSO without a locator stands hollow at Germany's point, once the window has painted.
    for (int i = 0; i < 500 && Form->QsosOverlay().Qsos().size() < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(Form->QsosOverlay().Qsos().size(), 3u);
    const stationmap::TQsoMark& atEntity = Form->QsosOverlay().Qsos()[1];
    EXPECT_TRUE(atEntity.AtEntity);
    EXPECT_EQ(atEntity.Callsign, "DL2NOL");
    EXPECT_EQ(atEntity.Point.Long, 10.0);
    EXPECT_EQ(atEntity.Point.Lat, 51.0);

    Map().SetZoom(10);
    Map().SetCenterPoint(hamburg);
    QCoreApplication::processEvents();
    ASSERT_FALSE(Log->isVisible());
    ClickAt(Map().MapToView(Map().GeoCoordsToMap(hamburg)) + QPoint(2, -2));
    EXPECT_TRUE(Log->isVisible());
    EXPECT_EQ(Log->Table().RecNo(), 2);

    // A QSO logged with a locator shows at once; one deleted goes.
    Log->Table().SetRecNo(0);
    Log->Table().Delete();
    QCoreApplication::processEvents();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{1}));
    Log->Table().Insert();
    Log->Table().SetField(logbook::TLogField::CallSign, QStringLiteral("OE1XYZ"));
    Log->Table().SetField(logbook::TLogField::GridLocator, QStringLiteral("JN88ef"));
    Log->Table().Post();
    QCoreApplication::processEvents();
    ASSERT_EQ(Located().size(), 2u);
    EXPECT_EQ(Located()[0].Callsign, "OE1XYZ");

    // Hidden, the marks are not there to be clicked.
    Log->hide();
    Form->findChild<QAction*>("ShowQsosLayer")->trigger();
    ClickAt(Map().MapToView(Map().GeoCoordsToMap(hamburg)));
    EXPECT_FALSE(Log->isVisible());
}

TEST_F(QsoMapTest, LayerChoiceIsKeptWithTheOthers)
{
    QAction* action = Form->findChild<QAction*>("ShowQsosLayer");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("QSOs zeigen"));
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(Form->QsosOverlay().Shown());
    action->trigger();
    EXPECT_FALSE(Form->QsosOverlay().Shown());
    Form->close();
    Form.reset();
    QFile file(Dir.filePath("settings.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("<Qsos>FALSE</Qsos>"))) << xml.toStdString();
    Open();
    EXPECT_FALSE(Form->findChild<QAction*>("ShowQsosLayer")->isChecked());
    EXPECT_FALSE(Form->QsosOverlay().Shown());
}

// The own DOK of the settings tab goes with every QSO logged and comes back after a restart.
TEST_F(QsoMapTest, TheOwnDokGoesWithEveryNewQso)
{
    auto* ownDok = test::FindControl<QLineEdit>(*Form, "owndok");
    ownDok->setText(QStringLiteral(" a01 "));
    Log->PresetAndShow(QStringLiteral("DL7NEW"));
    Log->Button1Click();
    ASSERT_TRUE(Form->close());
    Open();
    EXPECT_EQ(test::FindControl<QLineEdit>(*Form, "owndok")->text(), QStringLiteral(" a01 "));
    EXPECT_EQ(logbook::FurtherField(Log->Table().Rows()[0], u"MY_DARC_DOK"),
              QStringLiteral("A01"));
    test::FindControl<QLineEdit>(*Form, "owndok")->clear();
    Log->PresetAndShow(QStringLiteral("DL8NEW"));
    Log->Button1Click();
    EXPECT_EQ(logbook::FieldOf(Log->Table().Rows()[0], logbook::TLogField::CallSign),
              QStringLiteral("DL8NEW"));
    EXPECT_EQ(logbook::FurtherField(Log->Table().Rows()[0], u"MY_DARC_DOK"), QString());
}

// The station list gives the logbook's entry a holder's name, the station's town and locator.
TEST(StationOfList, NameTownAndLocatorOfTheListedCallsign)
{
    TOM om = test::Station("DL1ABC", QStringLiteral("Hauptstr. 1; 53111 Bonn"));
    om.Inhaber.setText(QStringLiteral("Hans Müller; Nebenweg 2; 50667 Köln"));
    om.QTHLocator.setText(QStringLiteral("jo30lr"));
    const std::vector<TOM> list = {test::Station("DK0XX"), om};
    const std::optional<logbook::TKnownStation> known = StationOfList(list, QStringLiteral("dl1abc"));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->Name, QStringLiteral("Hans Müller"));
    EXPECT_EQ(known->QTH, QStringLiteral("Bonn"));
    EXPECT_EQ(known->Locator, QStringLiteral("JO30LR"));
    EXPECT_FALSE(StationOfList(list, QStringLiteral("DL9ZZZ")));
}
