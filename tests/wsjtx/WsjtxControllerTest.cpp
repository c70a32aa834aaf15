// The controller against fake WSJT-X instances over UDP: the schema agreed, decodes in the
// table and on the map with their status, a Reply with the decode's exact fields to the one
// instance that decoded it, new countries highlighted once, a logged QSO passed on once.
#include "wsjtx/WsjtxController.h"

#include "fakes/FakeWsjtx.h"

#include <gtest/gtest.h>

using namespace quendra::wsjtx;
using quendra::fakes::FakeCommand;
using quendra::fakes::FakeDecode;
using quendra::fakes::FakeQso;
using quendra::fakes::FakeStatus;
using quendra::fakes::FakeWsjtx;
using quendra::fakes::WaitUntil;

namespace {

class WsjtxControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TWsjtxSettings settings;
        settings.Port = 0;
        ASSERT_EQ(Controller.Start(settings), QString());
        Controller.SetStatusLookup([this](const QString& call, const QString& band,
                                          const QString& mode) {
            Asked.push_back(call + u' ' + band + u' ' + mode);
            if (call.startsWith(u"JA"))
                return TWorkedStatus::wsNewEntity;
            if (call.startsWith(u"DL"))
                return TWorkedStatus::wsWorked;
            return TWorkedStatus::wsUnknown;
        });
    }

    // A fake that has said hello and taken our answer.
    std::unique_ptr<FakeWsjtx> Connect(const QString& Id, const FakeStatus& Status = {})
    {
        auto fake = std::make_unique<FakeWsjtx>(Id, 2);
        fake->SetTarget(QHostAddress::LocalHost, Controller.Listener().Port());
        fake->Send(fake->MakeHeartbeat(3));
        fake->Send(fake->MakeStatus(Status));
        EXPECT_TRUE(fake->WaitFor(FakeWsjtx::Heartbeat));
        fake->SetSchema(3);
        return fake;
    }

    bool WaitForRows(int Count)
    {
        return WaitUntil([&] { return Controller.Decodes().Count() == Count; });
    }

    TWsjtxController Controller;
    std::vector<QString> Asked;
};

FakeDecode Decode(const char* Message, QTime Time = QTime(15, 30, 45), qint32 Snr = -12)
{
    FakeDecode d;
    d.Message = QString::fromLatin1(Message);
    d.Time = Time;
    d.Snr = Snr;
    return d;
}

} // namespace

TEST_F(WsjtxControllerTest, AgreesOnTheSchemaAndAsksForAReplay)
{
    FakeWsjtx fake(QStringLiteral("WSJT-X"), 2);
    fake.SetTarget(QHostAddress::LocalHost, Controller.Listener().Port());
    fake.Send(fake.MakeHeartbeat(3, "2.6.1"));
    const std::optional<FakeCommand> beat = fake.WaitFor(FakeWsjtx::Heartbeat);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->Schema, 3u); // WSJT-X switches to schema 3 on hearing it
    EXPECT_EQ(beat->Id, QStringLiteral("Quendra"));
    const std::optional<FakeCommand> replay = fake.WaitFor(FakeWsjtx::Replay);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->Id, QStringLiteral("WSJT-X"));
    EXPECT_EQ(fake.Unreadable(), 0);

    // A JTDX of the older schema is answered in schema 2.
    FakeWsjtx jtdx(QStringLiteral("JTDX"), 2);
    jtdx.SetTarget(QHostAddress::LocalHost, Controller.Listener().Port());
    jtdx.Send(jtdx.MakeHeartbeat(2, "2.2.159", QString()));
    const std::optional<FakeCommand> old = jtdx.WaitFor(FakeWsjtx::Heartbeat);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->Schema, 2u);
}

TEST_F(WsjtxControllerTest, DecodesShowWithStatusAndOnTheMap)
{
    FakeStatus status;
    status.DialFrequency = 14074000;
    status.Mode = "FT8";
    status.DxCall = "VK2ABC";
    status.Transmitting = true;
    auto fake = Connect("WSJT-X", status);
    ASSERT_TRUE(WaitUntil([&] { return Controller.Current() && Controller.Current()->Status; }));
    EXPECT_EQ(Controller.RunningMode(), QStringLiteral("FT8"));
    EXPECT_EQ(Controller.StatusText(), QStringLiteral("WSJT-X 2.6.1: 14,074 MHz FT8, DX VK2ABC, sendet"));

    fake->Send(fake->MakeDecode(Decode("CQ JA1XYZ PM95")));
    fake->Send(fake->MakeDecode(Decode("JA1XYZ DL2XYZ JO31")));
    fake->Send(fake->MakeDecode(Decode("VK2ABC K1ABC -05")));
    ASSERT_TRUE(WaitForRows(3));
    const TDecodeModel& model = Controller.Decodes();
    // Newest first.
    EXPECT_EQ(model.data(model.index(0, TDecodeModel::dcMessage)).toString(),
              QStringLiteral("VK2ABC K1ABC -05"));
    const int cq = 2;
    EXPECT_EQ(model.data(model.index(cq, TDecodeModel::dcTime)).toString(), QStringLiteral("153045"));
    EXPECT_EQ(model.data(model.index(cq, TDecodeModel::dcSnr)).toString(), QStringLiteral("-12"));
    EXPECT_EQ(model.data(model.index(cq, TDecodeModel::dcDt)).toString(), QStringLiteral("0,3"));
    EXPECT_EQ(model.data(model.index(cq, TDecodeModel::dcFreq)).toString(), QStringLiteral("1234"));
    EXPECT_EQ(model.data(model.index(cq, TDecodeModel::dcStatus)).toString(),
              QStringLiteral("Neues Land"));
    EXPECT_TRUE(model.data(model.index(cq, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.data(model.index(cq, 0), Qt::BackgroundRole).value<QColor>(),
              WorkedStatusColour(TWorkedStatus::wsNewEntity).lighter(150));
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::BackgroundRole).isValid()); // no CQ
    EXPECT_EQ(model.data(model.index(1, TDecodeModel::dcStatus)).toString(),
              QStringLiteral("schon gearbeitet"));
    // The status is asked for the band and mode WSJT-X works in.
    EXPECT_NE(std::find(Asked.begin(), Asked.end(), QStringLiteral("JA1XYZ 20 M FT8")),
              Asked.end());

    // Those with a locator are on the map, coloured by status.
    const std::vector<TSpot>& spots = Controller.Overlay().Spots();
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].Callsign, QStringLiteral("JA1XYZ"));
    EXPECT_TRUE(spots[0].Cq);
    EXPECT_EQ(spots[0].Status, TWorkedStatus::wsNewEntity);
    EXPECT_NEAR(spots[0].Point.Long, 139.0, 1e-9); // the centre of PM95
    EXPECT_NEAR(spots[0].Point.Lat, 35.5, 1e-9);
    EXPECT_EQ(spots[1].Callsign, QStringLiteral("DL2XYZ"));

    // The log changed: the status is asked again.
    Controller.SetStatusLookup([](const QString&, const QString&, const QString&) {
        return TWorkedStatus::wsWorked;
    });
    EXPECT_EQ(model.data(model.index(cq, TDecodeModel::dcStatus)).toString(),
              QStringLiteral("schon gearbeitet"));
    EXPECT_EQ(Controller.Overlay().Spots()[0].Status, TWorkedStatus::wsWorked);

    // Clear empties its table; the map keeps the stations heard.
    fake->Send(fake->MakeClear());
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_EQ(Controller.Overlay().Spots().size(), 2u);
}

TEST_F(WsjtxControllerTest, KeepsTheLastPeriods)
{
    auto fake = Connect("WSJT-X");
    for (int period = 0; period < 6; ++period)
        for (int i = 0; i < 3; ++i)
            fake->Send(fake->MakeDecode(
                Decode(QStringLiteral("CQ K%1ABC FN42").arg(i).toLatin1().constData(),
                       QTime(15, 30).addSecs(15 * period))));
    fake->Send(fake->MakeDecode(Decode("CQ K9END FN42", QTime(15, 30).addSecs(15 * 5))));
    ASSERT_TRUE(WaitUntil([&] {
        return Controller.Decodes().Count() > 0 &&
               Controller.Decodes().Row(0).Decode.Key.Message == QStringLiteral("CQ K9END FN42");
    }));
    EXPECT_EQ(Controller.Decodes().Count(), int(TDecodeModel::kPeriods) * 3 + 1);
    EXPECT_EQ(Controller.Decodes().Row(Controller.Decodes().Count() - 1).Decode.Key.Time,
              std::uint32_t(QTime(15, 30, 30).msecsSinceStartOfDay()));
}

TEST_F(WsjtxControllerTest, ReplyGoesWithTheDecodesFieldsToItsInstanceOnly)
{
    // Two instances of the same name (two machines, or a restart): told apart by address.
    auto first = Connect("WSJT-X");
    auto second = Connect("WSJT-X");
    FakeDecode cq = Decode("CQ POTA JA1XYZ PM95", QTime(15, 30, 15), -19);
    cq.DeltaTime = 0.3f; // not exactly representable: the float must come back unchanged
    cq.DeltaFrequency = 2011;
    cq.Mode = "+";
    cq.LowConfidence = true;
    second->Send(second->MakeDecode(cq));
    first->Send(first->MakeDecode(Decode("DL1ABC JA1XYZ -05")));
    ASSERT_TRUE(WaitForRows(2));

    const int cqRow = Controller.Decodes().Row(0).Text.Cq ? 0 : 1;
    EXPECT_FALSE(Controller.Reply(1 - cqRow)); // no CQ: nothing to answer
    ASSERT_TRUE(Controller.Reply(cqRow));
    const std::optional<FakeCommand> reply = second->WaitFor(FakeWsjtx::Reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Schema, 3u);
    EXPECT_EQ(reply->Id, QStringLiteral("WSJT-X"));
    EXPECT_EQ(reply->Time, QTime(15, 30, 15));
    EXPECT_EQ(reply->Snr, -19);
    EXPECT_EQ(reply->DeltaTime, double(0.3f));
    EXPECT_EQ(reply->DeltaFrequency, 2011u);
    EXPECT_EQ(reply->Mode, QStringLiteral("+"));
    EXPECT_EQ(reply->Message, QStringLiteral("CQ POTA JA1XYZ PM95"));
    EXPECT_TRUE(reply->LowConfidence);
    EXPECT_EQ(reply->Modifiers, 0);
    EXPECT_FALSE(first->WaitFor(FakeWsjtx::Reply, 300));

    // Gone (Close): its decodes go, and nothing can be sent to it any more.
    second->Send(second->MakeClose());
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Controller.Clients().size(), 1u);
}

TEST_F(WsjtxControllerTest, NewCountriesAreHighlightedOnceWhenWanted)
{
    auto fake = Connect("WSJT-X");
    fake->Send(fake->MakeDecode(Decode("CQ JA1XYZ PM95")));
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_FALSE(fake->WaitFor(FakeWsjtx::HighlightCallsign, 300));

    Controller.SetHighlightNew(true); // what is shown already is marked at once
    std::optional<FakeCommand> mark = fake->WaitFor(FakeWsjtx::HighlightCallsign);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->Callsign, QStringLiteral("JA1XYZ"));
    EXPECT_EQ(mark->Background, WorkedStatusColour(TWorkedStatus::wsNewEntity));
    EXPECT_FALSE(mark->HighlightLast);

    fake->Send(fake->MakeDecode(Decode("CQ JA1XYZ PM95", QTime(15, 31))));
    fake->Send(fake->MakeDecode(Decode("CQ JA2ABC PM85", QTime(15, 31))));
    fake->Send(fake->MakeDecode(Decode("CQ DL2XYZ JO31", QTime(15, 31))));
    mark = fake->WaitFor(FakeWsjtx::HighlightCallsign);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->Callsign, QStringLiteral("JA2ABC")); // JA1XYZ is marked already
    EXPECT_FALSE(fake->WaitFor(FakeWsjtx::HighlightCallsign, 300));
}

TEST_F(WsjtxControllerTest, ALoggedQsoIsPassedOnOnce)
{
    auto fake = Connect("WSJT-X");
    std::vector<TWsjtxQso> logged;
    QObject::connect(&Controller, &TWsjtxController::QsoLogged,
                     [&](const TWsjtxQso& qso) { logged.push_back(qso); });
    FakeQso qso;
    qso.Mode = "FT4";
    fake->Send(fake->MakeQsoLogged(qso));
    fake->Send(fake->MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
    ASSERT_TRUE(WaitUntil([&] { return logged.size() == 1; }));
    const TWsjtxQso& got = logged[0];
    EXPECT_EQ(got.Field("CALL"), QStringLiteral("JA1XYZ"));
    EXPECT_EQ(got.Field("SUBMODE"), QStringLiteral("FT4"));

    // The same pair again, then a mark that all of it was read.
    fake->Send(fake->MakeQsoLogged(qso));
    fake->Send(fake->MakeLoggedAdif(FakeWsjtx::AdifOf(qso)));
    fake->Send(fake->MakeDecode(Decode("CQ K1END FN42")));
    ASSERT_TRUE(WaitForRows(1));
    Controller.Stop(); // flushes whatever waits for its partner
    EXPECT_EQ(logged.size(), 1u);
}
