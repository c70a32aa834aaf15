#include "FindControl.h"
#include "HomeSettings.h"
#include "RecordingDialogs.h"
#include "StationRecords.h"
#include "app/MainUnit.h"
#include "fakes/FakeGeocoder.h"
#include "osm/MapControl.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace quendra;
using quendra::test::Station;

namespace {

class AddressLookupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    void Start(const QString& geocodingUrl)
    {
        WriteStationFile(Dir.filePath("omdata.dat"),
                         {Station("DL1ABC", QStringLiteral("Hauptstraße 5; 80331 München")),
                          Station("DK2XY", QString())});
        ASSERT_NO_FATAL_FAILURE(test::WriteHomeSettings(QDir(Dir.path()), geocodingUrl));
        Form = std::make_unique<TMainForm>(Dir.path());
        Form->show();
        QCoreApplication::processEvents();
    }

    template <typename T> T* Control(const char* name) { return test::FindControl<T>(*Form, name); }
    QString Label16() { return Control<QLabel>("Label16")->text(); }
    void Select(int row) { Control<QListWidget>("callsignbox")->setCurrentRow(row); }
    void Go() { Control<QPushButton>("Button6")->click(); }

    QTemporaryDir Dir;
    test::TDialogScope Dialogs;
    fakes::FakeGeocoder Geocoder;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(AddressLookupTest, FirstPlaceFoundIsShownAndItsDistanceKept)
{
    Geocoder.SetAnswer(R"([{"lat":"48.1371079","lon":"11.5753822"},{"lat":"1.0","lon":"2.0"}])");
    Start(Geocoder.Url());
    Select(0);
    Go();
    EXPECT_EQ(Geocoder.LastQuery(), "Hauptstraße 5; 80331 München");
    EXPECT_EQ(Control<QLineEdit>("editLatitude")->text(), "48,1371");
    EXPECT_EQ(Control<QLineEdit>("editLongitude")->text(), "11,5753");
    auto& map = *Control<osm::TMapControl>("mMap");
    EXPECT_EQ(map.Zoom(), 18);
    EXPECT_DOUBLE_EQ(Form->TargetPoint().Lat, 48.1371);
    const QString sentence = QStringLiteral(
        "Die Entfernung zwischen Heimat QTH und dieser Betriebsstätte beträgt 502,37 km");
    EXPECT_EQ(Label16(), sentence) << Label16().toStdString();
    EXPECT_EQ(Form->OMs()[0].EntfernungZumQTH.text(), sentence);
    EXPECT_EQ(ReadStationFile(Dir.filePath("omdata.dat"))[0].EntfernungZumQTH.text(), sentence);

    Select(1);
    EXPECT_EQ(Label16(), "");
    Select(0);
    EXPECT_EQ(Label16(), sentence);
}

TEST_F(AddressLookupTest, NothingFoundOrNothingToSearch)
{
    Geocoder.SetAnswer("[]");
    Start(Geocoder.Url());
    Control<QListWidget>("callsignbox")->clearSelection();
    Go();
    EXPECT_EQ(Dialogs.Log->Messages.last(), "Keine OMs in der Liste vorhanden...");
    Select(1);
    Go();
    EXPECT_EQ(Dialogs.Log->Messages.last(), QStringLiteral("Keine Betriebsstätte angegeben..."));
    EXPECT_EQ(Geocoder.Requests(), 0);

    const int zoom = Control<osm::TMapControl>("mMap")->Zoom();
    const QString latitude = Control<QLineEdit>("editLatitude")->text();
    const QString longitude = Control<QLineEdit>("editLongitude")->text();
    Select(0);
    // A place whose coordinates are no numbers on the globe is no place found either.
    for (const char* answer :
         {"[]", R"([{"lat":"nan","lon":"8.0"}])", R"([{"lat":"50.0","lon":"Infinity"}])",
          R"([{"lat":"1e308","lon":"1e308"}])"}) {
        Geocoder.SetAnswer(answer);
        Go();
        EXPECT_EQ(Dialogs.Log->Messages.last(), "Adresse konnte nicht gefunden werden...")
            << answer;
        EXPECT_EQ(Control<osm::TMapControl>("mMap")->Zoom(), zoom) << answer;
        EXPECT_EQ(Control<QLineEdit>("editLatitude")->text(), latitude) << answer;
        EXPECT_EQ(Control<QLineEdit>("editLongitude")->text(), longitude) << answer;
    }
    EXPECT_TRUE(Dialogs.Log->Errors.isEmpty()) << Dialogs.Log->Errors.join(u'|').toStdString();
    EXPECT_EQ(Form->OMs()[0].EntfernungZumQTH.Length, 0);
}

TEST_F(AddressLookupTest, NetworkErrorLeavesTheStationAsItWas)
{
    Start(QStringLiteral("http://127.0.0.1:%1").arg(fakes::ClosedPort()));
    Select(0);
    Go();
    ASSERT_EQ(Dialogs.Log->Errors.size(), 1);
    EXPECT_EQ(Form->OMs()[0].EntfernungZumQTH.Length, 0);
    EXPECT_EQ(Label16(), "");
}
