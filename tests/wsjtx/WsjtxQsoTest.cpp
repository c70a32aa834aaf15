// One QSO out of the QSOLogged + LoggedADIF pair WSJT-X sends, and none out of a pair sent
// again.
#include "wsjtx/WsjtxQso.h"

#include "fakes/FakeWsjtx.h"

#include <gtest/gtest.h>

using namespace quendra::wsjtx;
using quendra::fakes::FakeQso;
using quendra::fakes::FakeWsjtx;

namespace {

// Encodes the QSO as a datagram and parses it again, so the tests work on what the message reader
// yields. The result is dereferenced unchecked, and std::get throws if the payload is of another
// type.
TQsoLogged Logged(const FakeQso& Q)
{
    FakeWsjtx fake;
    return std::get<TQsoLogged>(ReadMessage(fake.MakeQsoLogged(Q))->Payload);
}

// FT4 is picked because ADIF files it as MODE MFSK with SUBMODE FT4, which makes the mode mapping
// visible. The operator differs from the station callsign so that a mix-up of the two shows.
FakeQso Ft4()
{
    FakeQso q;
    q.Mode = "FT4";
    q.TxFrequency = 14081200;
    q.OperatorCall = "DL2OP";
    return q;
}

} // namespace

TEST(WsjtxQso, PairBecomesOneQsoWithEveryField)
{
    TQsoAssembler assembler;
    const FakeQso q = Ft4();
    // The first half yields nothing and is held until its partner comes. The time is passed in as
    // a number, so no test here has to sleep.
    EXPECT_TRUE(assembler.Logged("a", "WSJT-X", Logged(q), 1000).empty());
    // The extra field goes in before the end-of-record mark, since a field after it would no
    // longer belong to this QSO. Its length of 5 covers "Essen" without the space. The lower-case
    // tag must be found as MY_CNTY below.
    QByteArray adif = FakeWsjtx::AdifOf(q);
    // A field of WSJT-X's record beyond the log's columns stays with the QSO.
    adif.replace("<EOR>", "<my_cnty:5>Essen <EOR>");
    const std::vector<TWsjtxQso> done = assembler.LoggedAdif("a", "WSJT-X", adif, 1000);
    ASSERT_EQ(done.size(), 1u);
    const TWsjtxQso& qso = done[0];
    EXPECT_EQ(qso.Sender, QStringLiteral("WSJT-X"));
    // Values are in ADIF form: FREQ is in MHz with six decimals, so 14081200 Hz becomes 14.081200,
    // and the band is written 20m.
    const struct
    {
        const char* Name;
        const char* Value;
    } fields[] = {
        {"CALL", "JA1XYZ"},        {"QSO_DATE", "20270102"}, {"TIME_ON", "153000"},
        {"TIME_OFF", "153100"},    {"BAND", "20m"},          {"FREQ", "14.081200"},
        {"MODE", "MFSK"},          {"SUBMODE", "FT4"},       {"RST_SENT", "-10"},
        {"RST_RCVD", "-12"},       {"GRIDSQUARE", "PM95"},   {"NAME", "Taro"},
        {"COMMENT", "FT8 tnx"},    {"TX_PWR", "100"},        {"OPERATOR", "DL2OP"},
        {"STATION_CALLSIGN", "DL1ABC"}, {"MY_GRIDSQUARE", "JO62"}, {"MY_CNTY", "Essen"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(qso.Field(QString::fromLatin1(f.Name)), QString::fromLatin1(f.Value)) << f.Name;
    // The log's spelling differs from ADIF's: the band is "20 M" instead of "20m", and the mode is
    // the submode FT4 instead of MFSK.
    EXPECT_EQ(qso.LogBand(), QStringLiteral("20 M"));
    EXPECT_EQ(qso.LogMode(), QStringLiteral("FT4"));
    EXPECT_EQ(qso.Start(), q.TimeOn);
    // Each field once.
    for (const auto& field : qso.Fields)
        EXPECT_EQ(std::count_if(qso.Fields.begin(), qso.Fields.end(),
                                [&](const auto& other) { return other.Name == field.Name; }),
                  1)
            << field.Name.toStdString();
}

// Each block uses a fresh assembler, so no half or finished QSO from one case can influence the
// next.
TEST(WsjtxQso, HalvesInEitherOrderAndAlone)
{
    const FakeQso q = Ft4();
    {
        TQsoAssembler assembler;
        EXPECT_TRUE(assembler.LoggedAdif("a", "JTDX", FakeWsjtx::AdifOf(q), 0).empty());
        EXPECT_EQ(assembler.Logged("a", "JTDX", Logged(q), 5).size(), 1u);
        // Nothing may stay behind after the pair is complete, or a later flush would hand out the
        // QSO a second time.
        EXPECT_FALSE(assembler.Waiting());
    }
    {
        // Only QSOLogged (a program that sends no ADIF): the QSO once the partner is overdue,
        // built from its fields - FT4 filed as ADIF has it.
        TQsoAssembler assembler;
        EXPECT_TRUE(assembler.Logged("a", "WSJT-X", Logged(q), 0).empty());
        // The limit is inclusive: a half that came at 0 is still held one millisecond before
        // kPairWaitMs and is released exactly at it.
        EXPECT_TRUE(assembler.Flush(TQsoAssembler::kPairWaitMs - 1).empty());
        const std::vector<TWsjtxQso> done = assembler.Flush(TQsoAssembler::kPairWaitMs);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].Field("MODE"), QStringLiteral("MFSK"));
        EXPECT_EQ(done[0].Field("SUBMODE"), QStringLiteral("FT4"));
        EXPECT_EQ(done[0].Field("BAND"), QStringLiteral("20m"));
        EXPECT_EQ(done[0].Field("FREQ"), QStringLiteral("14.081200"));
        EXPECT_EQ(done[0].Field("QSO_DATE_OFF"), QStringLiteral("20270102"));
    }
    {
        // Two instances logging at once do not pair across.
        TQsoAssembler assembler;
        FakeQso other = q;
        other.DxCall = "VK2ABC";
        EXPECT_TRUE(assembler.Logged("a", "WSJT-X", Logged(q), 0).empty());
        EXPECT_TRUE(assembler.Logged("b", "WSJT-X", Logged(other), 0).empty());
        // Both halves wait under the same program name, and b's ADIF comes first although a's half
        // is older. Taking the oldest waiting half would give JA1XYZ here instead of VK2ABC.
        EXPECT_EQ(assembler.LoggedAdif("b", "WSJT-X", FakeWsjtx::AdifOf(other), 1)[0].Field("CALL"),
                  QStringLiteral("VK2ABC"));
        EXPECT_EQ(assembler.LoggedAdif("a", "WSJT-X", FakeWsjtx::AdifOf(q), 1)[0].Field("CALL"),
                  QStringLiteral("JA1XYZ"));
    }
}

TEST(WsjtxQso, TheSameQsoSentAgainIsNotPassedOnTwice)
{
    TQsoAssembler assembler;
    const FakeQso q = Ft4();
    assembler.Logged("a", "WSJT-X", Logged(q), 0);
    ASSERT_EQ(assembler.LoggedAdif("a", "WSJT-X", FakeWsjtx::AdifOf(q), 0).size(), 1u);
    // Sent again (a second listener path, a repeated log button), or arriving from another
    // instance: the same callsign, band, mode and start.
    assembler.Logged("a", "WSJT-X", Logged(q), 100);
    EXPECT_TRUE(assembler.LoggedAdif("a", "WSJT-X", FakeWsjtx::AdifOf(q), 100).empty());
    // An ADIF half alone gives an empty result even when it is new, so this line proves little by
    // itself. The flush far past the waiting time shows that the repeats were dropped and not
    // merely held.
    EXPECT_TRUE(assembler.LoggedAdif("b", "WSJT-X", FakeWsjtx::AdifOf(q), 200).empty());
    EXPECT_TRUE(assembler.Flush(100000, true).empty());

    // The start times may differ a little: 120 seconds still counts as the same QSO, 180 does not.
    // Another mode or band makes a different QSO, while the case of the callsign does not matter.
    struct
    {
        const char* What;
        FakeQso Qso;
        bool Same;
    } cases[] = {{"two minutes later", q, true},
                 {"three minutes later", q, false},
                 {"in FT8", q, false},
                 {"on 40 m", q, false},
                 {"lower case", q, true}};
    cases[0].Qso.TimeOn = q.TimeOn.addSecs(120);
    cases[1].Qso.TimeOn = q.TimeOn.addSecs(180);
    cases[2].Qso.Mode = "FT8";
    cases[3].Qso.TxFrequency = 7047500;
    cases[4].Qso.DxCall = "ja1xyz";
    // The comparison is tested directly on converted messages, without an assembler whose memory
    // of earlier QSOs could blur the cases.
    const TWsjtxQso first = QsoFromLogged("WSJT-X", Logged(q));
    for (const auto& c : cases)
        EXPECT_EQ(SameQso(first, QsoFromLogged("WSJT-X", Logged(c.Qso))), c.Same) << c.What;
}

TEST(WsjtxQso, AdifWithoutACallIsNoQso)
{
    // The header ends at EOH and the record after it has a band but no CALL, so no QSO comes out.
    // Empty input is treated the same way.
    EXPECT_FALSE(QsoFromAdif("WSJT-X", "<adif_ver:5>3.1.0<EOH><band:3>20m<EOR>"));
    EXPECT_FALSE(QsoFromAdif("WSJT-X", QByteArray()));
    EXPECT_EQ(AdifBandOfFrequency(10136000), QStringLiteral("30m"));
    EXPECT_EQ(AdifBandOfFrequency(144174000), QStringLiteral("2m"));
    // 11 MHz lies between the 30 m and 20 m bands, and a frequency outside the bands gives an
    // empty name instead of the nearest one.
    EXPECT_TRUE(AdifBandOfFrequency(11000000).isEmpty());
}
