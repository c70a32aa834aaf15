// The station look-ups without a window, against local fakes: answers and failures reach their
// callbacks on the owner's thread, one look-up at a time, a cancelled one reaches none.
#include "fakes/FakeCallsignService.h"
#include "fakes/FakeGeocoder.h"
#include "lookup/ServiceSettings.h"
#include "lookup/StationLookups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

using namespace quendra;

namespace {

// Callbacks are to arrive on this thread, so waiting means handling events in slices of up to 20
// ms, and sleeping here would hold them back. After ten seconds it gives up and returns false,
// which the ASSERT_TRUE around each call turns into a failed test instead of a hang.
bool RunUntil(const std::function<bool()>& Condition)
{
    QDeadlineTimer deadline(10000);
    while (!Condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met in the last slice counts even if the deadline
    // passed with it.
    return Condition();
}

class StationLookupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lookups was already built from Services when this runs, so the tests rely on addresses
        // written here still reaching it.
        Services.GeocodingUrl = Geocoder.Url();
        QString service = Callbook.Url();
        // chop() removes as many characters as the path has without comparing them, so the fake's
        // address must end in exactly this path.
        service.chop(QStringLiteral("/xml/current/").size());
        Services.CallsignServiceUrl = service;
        Services.RegisterUrl = QStringLiteral("http://127.0.0.1:9");
    }

    // Members are built in this order and destroyed in reverse: Lookups needs Services when it is
    // built, and it goes first, while the fakes still exist.
    TServiceSettings Services = TServiceSettings::Defaults();
    fakes::FakeGeocoder Geocoder;
    fakes::FakeCallsignService Callbook{QStringLiteral("dl9usr"), QStringLiteral("geheim")};
    TStationLookups Lookups{Services};
};

TEST_F(StationLookupsTest, TheAddressFoundReachesItsCallbackOnTheOwnersThread)
{
    Geocoder.SetAnswer(R"([{"lat":"48.1371079","lon":"11.5753822"}])");
    std::optional<TFoundPlace> found;
    // A flag of its own, since an empty place is a valid answer and found alone could not tell it
    // from no answer yet.
    bool answered = false;
    QThread* thread = nullptr;
    ASSERT_TRUE(Lookups.SearchAddress(
        "DL1ABC", QStringLiteral("Marienplatz 1; 80331 München"),
        [&](const std::optional<TFoundPlace>& place) {
            found = place;
            answered = true;
            thread = QThread::currentThread();
        },
        [](const QString& text) { FAIL() << text.toStdString(); }));
    EXPECT_EQ(Lookups.Controller().Description(), "Suche die Adresse von DL1ABC...");
    // One at a time: a second waits for the first to end.
    EXPECT_FALSE(Lookups.QueryCallsignService(
        "dl9usr", "geheim", "DL1ABC", [](const QString&) {}, [](const QString&) {}));
    ASSERT_TRUE(RunUntil([&] { return answered; }));
    EXPECT_EQ(thread, QThread::currentThread());
    ASSERT_TRUE(found);
    // 48.1371079 becomes text with four decimals and a decimal comma.
    EXPECT_EQ(found->LatText, "48,1371");
    EXPECT_EQ(Geocoder.LastQuery(), "Marienplatz 1; 80331 München");

    // Nothing found is an answer too.
    Geocoder.SetAnswer("[]");
    answered = false;
    // Waits for the look-up itself to end and not only for its callback, as a new one is refused
    // while Busy() holds.
    ASSERT_TRUE(RunUntil([&] { return !Lookups.Busy(); }));
    ASSERT_TRUE(Lookups.SearchAddress(
        "DL1ABC", "Nirgendwo", [&](const std::optional<TFoundPlace>& place) {
            found = place;
            answered = true;
        },
        [](const QString&) {}));
    ASSERT_TRUE(RunUntil([&] { return answered; }));
    // found still held the first place, so the empty answer must have overwritten it.
    EXPECT_FALSE(found);
}

TEST_F(StationLookupsTest, TheCallsignServiceAnswersOrItsFailureIsToldInGerman)
{
    QString answer;
    ASSERT_TRUE(Lookups.QueryCallsignService(
        "dl9usr", "geheim", "dl1abc", [&](const QString& text) { answer = text; },
        [](const QString& text) { FAIL() << text.toStdString(); }));
    // The call was given in small letters and is shown in capitals.
    EXPECT_EQ(Lookups.Controller().Description(), "Frage Rufbox nach DL1ABC...");
    ASSERT_TRUE(RunUntil([&] { return !answer.isEmpty(); }));
    EXPECT_TRUE(answer.contains("DL1ABC")) << answer.toStdString();

    // No server where the address points: the failure text, not an answer.
    Services.CallsignServiceUrl = QStringLiteral("http://127.0.0.1:9");
    QString failure;
    ASSERT_TRUE(RunUntil([&] { return !Lookups.Busy(); }));
    ASSERT_TRUE(Lookups.QueryCallsignService(
        "dl9usr", "geheim", "DL1ABC", [](const QString& text) { FAIL() << text.toStdString(); },
        [&](const QString& text) { failure = text; }));
    ASSERT_TRUE(RunUntil([&] { return !failure.isEmpty(); }));
    EXPECT_FALSE(failure.contains("geheim")); // the request's address carries the password
}

TEST_F(StationLookupsTest, ACancelledLookUpReachesNoCallback)
{
    bool called = false;
    ASSERT_TRUE(Lookups.SearchAddress(
        "DL1ABC", "Marienplatz", [&](const std::optional<TFoundPlace>&) { called = true; },
        [&](const QString&) { called = true; }));
    // No events were handled since the start, so no answer can have been delivered yet, and Busy()
    // has to fall without the event loop's help.
    Lookups.Cancel();
    EXPECT_FALSE(Lookups.Busy());
    // A look-up started after it is answered; the cancelled one still is not.
    bool second = false;
    // Either outcome ends the wait; handling events until then also gives a late callback of the
    // cancelled look-up the chance to show.
    ASSERT_TRUE(Lookups.QueryCallsignService(
        "dl9usr", "geheim", "DL1ABC", [&](const QString&) { second = true; },
        [&](const QString&) { second = true; }));
    ASSERT_TRUE(RunUntil([&] { return second; }));
    EXPECT_FALSE(called);
}

} // namespace
