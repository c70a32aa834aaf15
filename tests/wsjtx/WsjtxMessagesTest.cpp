// The messages read as WSJT-X and JTDX write them (the fake writes with Qt's own QDataStream,
// and udp_daemon checks the fake), every kind of broken datagram dropped, and what this
// program writes read back as WSJT-X reads it.
#include "wsjtx/WsjtxMessages.h"

#include "fakes/FakeWsjtx.h"

#include <QDataStream>
#include <random>
#include <gtest/gtest.h>

using namespace quendra::wsjtx;
using quendra::fakes::FakeCommand;
using quendra::fakes::FakeDecode;
using quendra::fakes::FakeQso;
using quendra::fakes::FakeStatus;
using quendra::fakes::FakeWsjtx;

namespace {

// Reads a datagram and returns its payload as T. Without a message, or with one of another kind,
// it returns a default T instead of throwing, so the test goes on and the caller's field checks
// show what is wrong.
template <typename T> T PayloadOf(const QByteArray& Datagram)
{
    const std::optional<TMessage> message = ReadMessage(Datagram);
    EXPECT_TRUE(message.has_value());
    if (!message || !std::holds_alternative<T>(message->Payload))
        return {};
    return std::get<T>(message->Payload);
}

// Four bytes with the highest first, which is QDataStream's default order: 5000 becomes 00 00 13
// 88. The tests use it to write or falsify the length fields in front of texts.
QByteArray BigEndian(quint32 Value)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << Value;
    return bytes;
}

} // namespace

// The parameter is the schema number the fake writes into its headers.
class SchemaTest : public ::testing::TestWithParam<quint32>
{
};

TEST_P(SchemaTest, ReadsEveryMessageWsjtxSends)
{
    FakeWsjtx fake(QStringLiteral("WSJT-X - IC7300"), GetParam());

    const std::optional<TMessage> beat = ReadMessage(fake.MakeHeartbeat(3, "2.6.1", "0c6a5b"));
    ASSERT_TRUE(beat);
    // The header's schema and the heartbeat's MaxSchema are separate values: in the run with
    // schema 2 the first is 2 and the second still 3.
    EXPECT_EQ(beat->Schema, GetParam());
    EXPECT_EQ(beat->Id, QStringLiteral("WSJT-X - IC7300"));
    EXPECT_EQ(std::get<THeartbeat>(beat->Payload).MaxSchema, 3u);
    EXPECT_EQ(std::get<THeartbeat>(beat->Payload).Version, QStringLiteral("2.6.1"));
    EXPECT_EQ(std::get<THeartbeat>(beat->Payload).Revision, QStringLiteral("0c6a5b"));

    FakeStatus s;
    s.DialFrequency = 14080000;
    s.Mode = "FT4";
    s.DxCall = "JA1XYZ";
    s.DxGrid = "PM95";
    s.Transmitting = true;
    s.TxEnabled = true;
    s.RxDf = 800;
    s.TxDf = 900;
    s.SubMode = "";
    s.TRPeriod = 7;
    const TStatus status = PayloadOf<TStatus>(fake.MakeStatus(s));
    EXPECT_EQ(status.DialFrequency, 14080000u);
    EXPECT_EQ(status.Mode, QStringLiteral("FT4"));
    EXPECT_EQ(status.DxCall, QStringLiteral("JA1XYZ"));
    EXPECT_EQ(status.DxGrid, QStringLiteral("PM95"));
    EXPECT_TRUE(status.Transmitting);
    EXPECT_TRUE(status.TxEnabled);
    EXPECT_EQ(status.RxDf, 800u);
    EXPECT_EQ(status.TxDf, 900u);
    // Not set above, like the configuration name below: both are defaults of FakeStatus.
    EXPECT_EQ(status.DeCall, QStringLiteral("DL1ABC"));
    EXPECT_EQ(status.TRPeriod, 7u);
    EXPECT_EQ(status.ConfigurationName, QStringLiteral("Default"));

    FakeDecode d;
    d.Message = "CQ DX JA1XYZ PM95";
    d.Snr = -17;
    d.DeltaTime = 0.3f;
    d.DeltaFrequency = 2011;
    d.LowConfidence = true;
    const TDecode decode = PayloadOf<TDecode>(fake.MakeDecode(d));
    EXPECT_TRUE(decode.New);
    // Milliseconds since midnight: 15:30:45 is 55845 seconds, so 55845000. The time itself is the
    // default of FakeDecode.
    EXPECT_EQ(decode.Key.Time, std::uint32_t(QTime(15, 30, 45).msecsSinceStartOfDay()));
    EXPECT_EQ(decode.Key.Snr, -17);
    EXPECT_EQ(decode.Key.DeltaTime, double(0.3f)); // the float as sent, not 0.3
    EXPECT_EQ(decode.Key.DeltaFrequency, 2011u);
    EXPECT_EQ(decode.Key.Mode, QStringLiteral("~"));
    EXPECT_EQ(decode.Key.Message, QStringLiteral("CQ DX JA1XYZ PM95"));
    EXPECT_TRUE(decode.Key.LowConfidence);

    FakeQso q;
    q.ExchangeSent = "599 001";
    q.ExchangeReceived = "599 123";
    q.PropagationMode = "ES";
    const TQsoLogged logged = PayloadOf<TQsoLogged>(fake.MakeQsoLogged(q));
    EXPECT_EQ(logged.TimeOff, q.TimeOff);
    // QDateTime compares moments, so an equal time in another time zone would pass the line above;
    // the kind of time needs its own check.
    EXPECT_EQ(logged.TimeOff.timeSpec(), Qt::UTC);
    EXPECT_EQ(logged.TimeOn, q.TimeOn);
    EXPECT_EQ(logged.DxCall, QStringLiteral("JA1XYZ"));
    EXPECT_EQ(logged.DxGrid, QStringLiteral("PM95"));
    EXPECT_EQ(logged.TxFrequency, 14075500u);
    EXPECT_EQ(logged.ReportSent, QStringLiteral("-10"));
    EXPECT_EQ(logged.ReportReceived, QStringLiteral("-12"));
    EXPECT_EQ(logged.Name, QStringLiteral("Taro"));
    EXPECT_EQ(logged.MyGrid, QStringLiteral("JO62"));
    EXPECT_EQ(logged.ExchangeReceived, QStringLiteral("599 123"));
    EXPECT_EQ(logged.PropagationMode, QStringLiteral("ES"));

    const QByteArray adifText = FakeWsjtx::AdifOf(q);
    // Compared as bytes, so the ADIF text must come through without any conversion.
    EXPECT_EQ(PayloadOf<TLoggedAdif>(fake.MakeLoggedAdif(adifText)).Adif, adifText);

    const TWsprDecode wspr = PayloadOf<TWsprDecode>(
        fake.MakeWsprDecode("K1ABC", "FN42", 37, 14097050));
    EXPECT_EQ(wspr.Callsign, QStringLiteral("K1ABC"));
    EXPECT_EQ(wspr.Grid, QStringLiteral("FN42"));
    EXPECT_EQ(wspr.Power, 37);
    EXPECT_EQ(wspr.Frequency, 14097050u);

    EXPECT_TRUE(std::holds_alternative<TClear>(ReadMessage(fake.MakeClear())->Payload));
    EXPECT_TRUE(std::holds_alternative<TClose>(ReadMessage(fake.MakeClose())->Payload));
}

// Both schemas the reader accepts; their neighbours 1 and 4 are among the dropped datagrams
// further down.
INSTANTIATE_TEST_SUITE_P(Schemas, SchemaTest, ::testing::Values(2u, 3u));

TEST(WsjtxMessages, ReadsJtdxShorterForms)
{
    FakeWsjtx jtdx(QStringLiteral("JTDX"), 2);
    FakeStatus s;
    s.RxDf = 700;
    s.SpecialOperation = 1; // "Tx first"
    // The flag makes the fake write the shorter form, which ends before the last fields of Status.
    // A missing number then reads as kNotApplicable and a missing text as a null string.
    const TStatus status = PayloadOf<TStatus>(jtdx.MakeStatus(s, true));
    EXPECT_EQ(status.RxDf, 700u);
    EXPECT_EQ(status.SpecialOperation, 1);
    EXPECT_EQ(status.TRPeriod, kNotApplicable); // not sent by JTDX
    EXPECT_TRUE(status.ConfigurationName.isNull());

    const TQsoLogged logged = PayloadOf<TQsoLogged>(jtdx.MakeQsoLogged(FakeQso{}, true));
    EXPECT_EQ(logged.MyCall, QStringLiteral("DL1ABC"));
    EXPECT_TRUE(logged.ExchangeSent.isEmpty());

    // A heartbeat of the first schema-2 versions has no maximum schema at all.
    QByteArray bare = jtdx.MakeClose();
    // The type is a big-endian number in bytes 8 to 11, so changing the last byte is enough. Close
    // has nothing after the id, which leaves a heartbeat without any of its fields.
    bare[11] = char(0); // type 6 -> 0
    EXPECT_EQ(PayloadOf<THeartbeat>(bare).MaxSchema, 2u);
}

TEST(WsjtxMessages, NewerVersionsExtraFieldsAreLeftUnread)
{
    FakeWsjtx fake;
    FakeStatus s;
    QByteArray status = fake.MakeStatus(s);
    // A newer Status adds the Tx message, and whatever follows later.
    const QByteArray txMessage = "CQ DL1ABC JO62";
    // A text is its length in four bytes followed by its bytes, here 14 of them. The three bytes
    // after it belong to no known field and must not make the message fail.
    status += BigEndian(quint32(txMessage.size())) + txMessage + QByteArray("\x01\x02\x03", 3);
    const TStatus read = PayloadOf<TStatus>(status);
    EXPECT_EQ(read.TxMessage, QStringLiteral("CQ DL1ABC JO62"));
    EXPECT_EQ(read.ConfigurationName, QStringLiteral("Default"));

    FakeQso withoutMode;
    // The short form stops before the exchanges, so the test can add the remaining fields by hand.
    QByteArray qso = fake.MakeQsoLogged(withoutMode, true);
    // In order: an empty exchange sent, an empty exchange received, the propagation mode with its
    // length 2, and seven bytes that stay unread.
    qso += BigEndian(0) + BigEndian(0) + BigEndian(2) + QByteArray("EM") + QByteArray(7, '\0');
    EXPECT_EQ(PayloadOf<TQsoLogged>(qso).PropagationMode, QStringLiteral("EM"));

    QByteArray decode = fake.MakeDecode(FakeDecode{});
    decode += QByteArray(5, '\x7f');
    // The fake's default report, unharmed by the bytes after the last flag.
    EXPECT_EQ(PayloadOf<TDecode>(decode).Key.Snr, -12);
}

TEST(WsjtxMessages, DropsBrokenAndForeignDatagrams)
{
    FakeWsjtx fake;
    // All fields are spelled out because the offsets below are counted from this text.
    const QByteArray good = fake.MakeDecode(FakeDecode{0, QTime(1, 2, 3), 1, 0.1f, 100, "~", "CQ K1ABC FN42"});
    ASSERT_TRUE(ReadMessage(good));

    QByteArray wrongMagic = good;
    wrongMagic[0] = char(0xac);
    QByteArray schema1 = good, schema4 = good;
    // Byte 7 is the lowest byte of the schema, which fills bytes 4 to 7.
    schema1[7] = 1;
    schema4[7] = 4;
    QByteArray reply = good, jtdxOwn = good, farType = good;
    reply[11] = 4;    // a command, which only a server sends
    jtdxOwn[11] = 51; // JTDX's TriggerCQ
    // Sets the highest bit of the type and leaves its low byte a Decode, so a reader that looked
    // only at the low byte would wrongly accept it.
    farType[8] = char(0x80);
    QByteArray idLies = good;
    idLies.replace(12, 4, BigEndian(0x7ffffff0)); // the id's length beyond the datagram
    QByteArray textLies = good;
    // The message text's length field: the last 2 bools, the text, its length before it.
    const int textLength = int(QByteArray("CQ K1ABC FN42").size());
    // The text has 13 bytes, so its length field starts 2 + 13 + 4 = 19 bytes before the end. All
    // characters are ASCII, which makes bytes and letters the same count.
    textLies.replace(good.size() - 2 - textLength - 4, 4, BigEndian(5000));
    QByteArray timeZone = fake.MakeQsoLogged(FakeQso{});
    // 16 bytes reach to the end of the id's length, 6 are the id WSJT-X, 8 the day and 4 the time
    // of day; byte 34 then says what kind of time it is.
    timeZone[16 + 6 + 8 + 4] = 3; // the end time's kind: a named zone

    const struct
    {
        const char* What;
        QByteArray Datagram;
    } cases[] = {
        {"empty", QByteArray()},
        {"shorter than the magic", QByteArray("\xad\xbc", 2)},
        {"only a header", good.left(12)},
        {"another program's text", QByteArray("<?xml version=\"1.0\"?><contactinfo>")},
        {"another magic", wrongMagic},
        {"schema 1", schema1},
        {"schema 4", schema4},
        {"a Reply", reply},
        {"a JTDX command", jtdxOwn},
        {"no type at all", farType},
        {"the id's length lies", idLies},
        {"the text's length lies", textLies},
        {"a time zone", timeZone},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ReadMessage(c.Datagram)) << c.What;
}

TEST(WsjtxMessages, CutDatagramsReadOnlyAtFieldEnds)
{
    FakeWsjtx fake;
    const QByteArray full = fake.MakeDecode(FakeDecode{});
    // The header, id, New, time, snr, dt, df, mode and message are needed; the two flags at
    // the end came later. Any other cut ends inside a field.
    const qsizetype required = full.size() - 2;
    // Two cuts pass: the one without both flags and the one without only the last. Everything
    // shorter must be dropped, not filled up with defaults.
    for (qsizetype n = 0; n < full.size(); ++n)
        EXPECT_EQ(ReadMessage(full.left(n)).has_value(), n >= required) << n;

    const QByteArray status = fake.MakeStatus(FakeStatus{});
    int read = 0;
    // Counts the readable beginnings, this time including the whole datagram. One ends right after
    // Transmitting and one after each optional field, 1 + 13 = 14; a cut inside an optional field
    // must drop the message.
    for (qsizetype n = 0; n <= status.size(); ++n)
        read += ReadMessage(status.left(n)).has_value();
    // Transmitting is the last field needed; thirteen optional fields follow it.
    EXPECT_EQ(read, 14);
}

TEST(WsjtxMessages, DamagedDatagramsNeverReadBeyondTheirEnd)
{
    // Every message type with bytes flipped, cut or grown at random: each is read or dropped,
    // and nothing is read outside the datagram (the sanitizer build watches that).
    FakeWsjtx fake;
    FakeQso qso;
    const QByteArray originals[] = {
        fake.MakeHeartbeat(),         fake.MakeStatus(FakeStatus{}),
        fake.MakeDecode(FakeDecode{}), fake.MakeQsoLogged(qso),
        fake.MakeLoggedAdif(FakeWsjtx::AdifOf(qso)),
        fake.MakeWsprDecode("K1ABC", "FN42", 37, 14097050), fake.MakeClear(), fake.MakeClose()};
    // The fixed seed repeats the same run, so a failure can be looked into. Another standard
    // library may draw other positions, as the distribution's method is left to it.
    std::mt19937 random(37);
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        // Takes the eight originals in turn. Round 9, for example, takes the Status, overwrites
        // two bytes and then cuts it. QByteArray shares its data until written to, so the
        // originals stay whole.
        QByteArray d = originals[std::size_t(round) % std::size(originals)];
        // Built for the length before cutting, so it draws valid positions for the overwriting. An
        // empty original would make the range invalid.
        std::uniform_int_distribution<int> at(0, int(d.size()) - 1);
        // Counts down to 0 inclusive, so one to four bytes are overwritten; two of them may hit
        // the same place.
        for (int flips = round % 4; flips >= 0; --flips)
            d[at(random)] = char(random() & 0xff);
        // A third of the rounds cuts to any shorter length, down to nothing, a third adds 0 to 7
        // equal bytes, and the rest keep their length. As 8 and 3 have no common factor, each kind
        // of message meets all three.
        if (round % 3 == 0)
            d.truncate(at(random));
        else if (round % 3 == 1)
            d.append(QByteArray(int(random() % 8), char(random() & 0xff)));
        read += ReadMessage(d).has_value();
    }
    // Flipped bytes inside texts and numbers still make messages; the rest are dropped.
    EXPECT_GT(read, 0);
    // The limits are wide on purpose: the exact number depends on the bytes drawn. They only rule
    // out a reader that drops everything or accepts everything.
    EXPECT_LT(read, 20000);
}

// The write functions are checked through the fake's own reader, which takes the part of WSJT-X.
TEST(WsjtxMessages, WhatWeSendReadsAsWsjtxReadsIt)
{
    TDecodeKey key;
    key.Time = std::uint32_t(QTime(15, 30, 45).msecsSinceStartOfDay());
    key.Snr = -7;
    // The float widened to double, just as a received decode delivers it. A plain 0.3 is a
    // different number and would not come back equal.
    key.DeltaTime = double(0.3f);
    key.DeltaFrequency = 1688;
    key.Mode = "~";
    key.Message = "CQ POTA JA1XYZ PM95";
    key.LowConfidence = true;
    // The reply must carry the schema it was asked for, so both are written and read.
    for (quint32 schema : {2u, 3u}) {
        const std::optional<FakeCommand> reply =
            FakeWsjtx::Read(WriteReply(schema, "WSJT-X", key, 0x02));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Schema, schema);
        EXPECT_EQ(reply->Type, 4u);
        EXPECT_EQ(reply->Id, QStringLiteral("WSJT-X"));
        EXPECT_EQ(reply->Time, QTime(15, 30, 45));
        EXPECT_EQ(reply->Snr, -7);
        EXPECT_EQ(reply->DeltaTime, double(0.3f));
        EXPECT_EQ(reply->DeltaFrequency, 1688u);
        EXPECT_EQ(reply->Mode, QStringLiteral("~"));
        EXPECT_EQ(reply->Message, QStringLiteral("CQ POTA JA1XYZ PM95"));
        EXPECT_TRUE(reply->LowConfidence);
        // The keyboard modifiers pass through as the number given.
        EXPECT_EQ(reply->Modifiers, 0x02);
    }

    const std::optional<FakeCommand> beat =
        FakeWsjtx::Read(WriteHeartbeat(3, "Quendra", "0.1", QString()));
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->Type, 0u);
    // The 3 in the call is the schema of the header; the highest schema announced is this
    // program's kSchema.
    EXPECT_EQ(beat->MaxSchema, kSchema);
    EXPECT_EQ(beat->Version, QStringLiteral("0.1"));

    const std::optional<FakeCommand> replay = FakeWsjtx::Read(WriteReplay(3, "JTDX"));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->Type, 7u);
    EXPECT_EQ(replay->Id, QStringLiteral("JTDX"));

    // Background and foreground have different colours, so swapping them on the way would be
    // noticed.
    const std::optional<FakeCommand> mark = FakeWsjtx::Read(WriteHighlightCallsign(
        3, "WSJT-X", "JA1XYZ", QColor(230, 30, 90), QColor(Qt::white), true));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->Type, 13u);
    EXPECT_EQ(mark->Callsign, QStringLiteral("JA1XYZ"));
    EXPECT_EQ(mark->Background, QColor(230, 30, 90));
    EXPECT_EQ(mark->Foreground, QColor(Qt::white));
    EXPECT_TRUE(mark->HighlightLast);
    // Invalid colours clear a highlight.
    const std::optional<FakeCommand> clear =
        FakeWsjtx::Read(WriteHighlightCallsign(3, "WSJT-X", "JA1XYZ", QColor(), QColor(), false));
    ASSERT_TRUE(clear);
    // An invalid colour must come back invalid and not as black, which would be a highlight of its
    // own.
    EXPECT_FALSE(clear->Background.isValid());
    EXPECT_FALSE(clear->Foreground.isValid());
}
