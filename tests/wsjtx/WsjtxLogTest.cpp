// A QSO WSJT-X logged becomes a row of the log that keeps every field WSJT-X sent.
#include "wsjtx/WsjtxLog.h"

#include "fakes/FakeWsjtx.h"
#include "logbook/AdifFields.h"
#include "wsjtx/WsjtxQso.h"

#include <gtest/gtest.h>

using namespace quendra::wsjtx;
using quendra::fakes::FakeQso;
using quendra::fakes::FakeWsjtx;
namespace logbook = quendra::logbook;

TEST(WsjtxLog, TheRowKeepsWhatNoColumnHolds)
{
    FakeQso q;
    // Mode, frequency and operator are set apart from the fake's defaults; the operator also
    // differs from the station's call, so mixing up the two would show.
    q.Mode = "FT4";
    q.TxFrequency = 14081200;
    q.OperatorCall = "DL2OP";
    FakeWsjtx fake;
    TQsoAssembler assembler;
    const auto logged = std::get<TQsoLogged>(ReadMessage(fake.MakeQsoLogged(q))->Payload);
    // The binary message alone finishes nothing: the assembler holds it until the ADIF text of the
    // same sender and id arrives, and the two together give one QSO.
    EXPECT_TRUE(assembler.Logged("a", "WSJT-X", logged, 1000).empty());
    const std::vector<TWsjtxQso> done =
        assembler.LoggedAdif("a", "WSJT-X", FakeWsjtx::AdifOf(q), 1000);
    ASSERT_EQ(done.size(), 1u);

    // The second argument is the rows the log already has; with none there, a row is planned.
    const TLogEntry entry = PlanLogEntry(done[0], {});
    ASSERT_TRUE(entry.Row);
    const logbook::TLogRow& row = *entry.Row;
    EXPECT_EQ(logbook::FieldOf(row, logbook::TLogField::CallSign), QStringLiteral("JA1XYZ"));
    EXPECT_EQ(logbook::FieldOf(row, logbook::TLogField::GridLocator), QStringLiteral("PM95"));
    EXPECT_EQ(logbook::FieldOf(row, logbook::TLogField::TxPwr), QStringLiteral("100"));
    // These three have no column and are looked up by their ADIF names.
    EXPECT_EQ(logbook::FurtherField(row, u"STATION_CALLSIGN"), QStringLiteral("DL1ABC"));
    EXPECT_EQ(logbook::FurtherField(row, u"MY_GRIDSQUARE"), QStringLiteral("JO62"));
    EXPECT_EQ(logbook::FurtherField(row, u"OPERATOR"), QStringLiteral("DL2OP"));

    // Sent again: the log has it.
    EXPECT_TRUE(PlanLogEntry(done[0], {row}).Duplicate);
}
