// The listener over real UDP on 127.0.0.1: broken datagrams dropped and counted without
// anything else happening, a flood handed over at most once a frame, and a multicast group.
#include "wsjtx/WsjtxListener.h"

#include "fakes/FakeWsjtx.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace quendra::wsjtx;
using quendra::fakes::FakeDecode;
using quendra::fakes::FakeWsjtx;
using quendra::fakes::WaitUntil;

namespace {

// Records what a listener emits: all messages in one row, and for each batch its arrival time and
// size under the same index. The connected lambda holds this, so a collector must stay where it
// was built for as long as its listener emits.
struct TCollector
{
    std::vector<TReceived> Messages;
    std::vector<qint64> BatchTimes; // ms on one clock
    std::vector<std::size_t> BatchSizes;
    QElapsedTimer Clock;

    explicit TCollector(TWsjtxListener& Listener)
    {
        Clock.start();
        QObject::connect(&Listener, &TWsjtxListener::MessagesArrived,
                         [this](const std::vector<TReceived>& batch) {
                             BatchTimes.push_back(Clock.elapsed());
                             BatchSizes.push_back(batch.size());
                             Messages.insert(Messages.end(), batch.begin(), batch.end());
                         });
    }
    // Looks for a decode with exactly this text and passes over other kinds of message. The tests
    // poll it through WaitUntil, so it must stay free of side effects.
    bool Has(const QString& Text) const
    {
        for (const TReceived& r : Messages)
            if (const auto* d = std::get_if<TDecode>(&r.Message.Payload))
                if (d->Key.Message == Text)
                    return true;
        return false;
    }
};

FakeDecode Decode(const char* Message)
{
    FakeDecode d;
    d.Message = QString::fromLatin1(Message);
    return d;
}

} // namespace

TEST(WsjtxListener, DropsWhatIsNoMessageAndPassesTheRest)
{
    TWsjtxListener listener;
    TListenOptions options;
    // Port 0 lets the system choose a free port, which listener.Port() then tells the sender. A
    // fixed number could collide with a program already running on the machine.
    options.Port = 0;
    ASSERT_EQ(listener.Listen(options), QString());
    TCollector collector(listener);
    FakeWsjtx fake;
    fake.SetTarget(QHostAddress::LocalHost, listener.Port());

    const QByteArray good = fake.MakeDecode(Decode("CQ JA1XYZ PM95"));
    QByteArray lies = good;
    // Magic, schema and type take four bytes each, so byte 12 is the highest byte of the length:
    // 0x7f there makes it at least 0x7f000000.
    lies[12] = char(0x7f); // the id's length far beyond the datagram
    QByteArray foreign = good;
    // Byte 3 is the last one of the magic, so the rest of the datagram is still well formed.
    foreign[3] = 0;
    // An empty datagram is a real one in UDP and has to be counted too. The one cut by 3 loses
    // both flags at the end and the last letter of the text.
    const QByteArray bad[] = {QByteArray(), QByteArray("x"), good.left(good.size() - 3), lies,
                              foreign, QByteArray("<?xml version=\"1.0\"?><contactinfo/>"),
                              QByteArray(9000, '\xad')};
    for (const QByteArray& datagram : bad)
        fake.Send(datagram);
    fake.Send(good);
    // Datagrams of one socket arrive in order: when the good one is there, the rest was read.
    ASSERT_TRUE(WaitUntil([&] { return collector.Has("CQ JA1XYZ PM95"); }));
    // Every bad datagram counts exactly once, and the single message below shows that none of them
    // was handed over.
    EXPECT_EQ(listener.Dropped(), std::size(bad));
    ASSERT_EQ(collector.Messages.size(), 1u);
    EXPECT_EQ(collector.Messages[0].Message.Id, QStringLiteral("WSJT-X"));
    EXPECT_EQ(collector.Messages[0].Port, fake.Port());
    EXPECT_TRUE(collector.Messages[0].Address.isEqual(QHostAddress::LocalHost,
                                                      QHostAddress::ConvertV4MappedToIPv4));
}

TEST(WsjtxListener, AFloodArrivesAtMostOnceAFrame)
{
    TWsjtxListener listener;
    TListenOptions options;
    options.Port = 0;
    ASSERT_EQ(listener.Listen(options), QString());
    TCollector collector(listener);
    FakeWsjtx fake;
    fake.SetTarget(QHostAddress::LocalHost, listener.Port());
    const QByteArray decode = fake.MakeDecode(Decode("CQ DL1ABC JO62"));
    for (int i = 0; i < 20000; ++i)
        fake.Send(decode);
    // The kernel may drop some of a flood; the end mark goes again until it is seen.
    const QByteArray end = fake.MakeDecode(Decode("CQ END1XX JO62"));
    bool seen = false;
    // The end mark has a text of its own, so the flood cannot satisfy the wait. Extra copies of it
    // do no harm, as the checks below set no exact number of messages.
    for (int i = 0; i < 100 && !seen; ++i) {
        fake.Send(end);
        seen = WaitUntil([&] { return collector.Has("CQ END1XX JO62"); }, 100);
    }
    ASSERT_TRUE(seen);
    // A lower bound only, because the kernel's losses differ from run to run; it shows that the
    // flood was really delivered and not merely thinned out to a few messages.
    EXPECT_GT(collector.Messages.size(), 1000u);
    // Compares each batch with the one before it. The collector stamps them on its own clock in
    // whole milliseconds, so a gap one short of the frame still passes.
    for (std::size_t i = 1; i < collector.BatchTimes.size(); ++i)
        EXPECT_GE(collector.BatchTimes[i] - collector.BatchTimes[i - 1],
                  TWsjtxListener::kFrameMs - 1)
            << i;
    for (std::size_t size : collector.BatchSizes)
        EXPECT_LE(size, TWsjtxListener::kBatchLimit);
}

TEST(WsjtxListener, AProxyOfTheProgramIsNotAskedForWsjtxOnThisMachine)
{
    // A SOCKS proxy set for the whole program (or found in the system's settings) must not
    // carry the port WSJT-X sends to: through one that is not there, nothing would be heard.
    TWsjtxListener listener;
    TListenOptions options;
    options.Port = 0;
    {
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9));
        // The proxy belongs to the whole process. The guard resets it when the block ends, also
        // when the ASSERT returns early, so neither the fake sender below nor later tests run with
        // it.
        const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy({}); });
        ASSERT_EQ(listener.Listen(options), QString());
    }
    TCollector collector(listener);
    FakeWsjtx fake;
    fake.SetTarget(QHostAddress::LocalHost, listener.Port());
    fake.Send(fake.MakeDecode(Decode("CQ DL1ABC JO62")));
    EXPECT_TRUE(WaitUntil([&] { return collector.Has("CQ DL1ABC JO62"); }));
}

TEST(WsjtxListener, TheUnicastPortIsOnlyOurs)
{
    TWsjtxListener first, second;
    TListenOptions options;
    options.Port = 0;
    ASSERT_EQ(first.Listen(options), QString());
    // The second listener needs the number the first one really got; 0 would simply give it
    // another free port.
    options.Port = first.Port();
    const QString error = second.Listen(options);
    // Only the beginning is compared, so the text that follows may differ between systems.
    EXPECT_TRUE(error.startsWith(QStringLiteral("UDP-Port %1 auf 127.0.0.1 kann nicht geöffnet "
                                                "werden")
                                     .arg(first.Port())))
        << error.toStdString();
    EXPECT_FALSE(second.Listening());
}

TEST(WsjtxListener, HearsAMulticastGroupBesideAnotherListener)
{
    const QHostAddress group(QStringLiteral("239.255.42.37"));
    TWsjtxListener listener, other;
    TListenOptions options;
    options.Port = 0;
    options.Group = group;
    const QString error = listener.Listen(options);
    if (!error.isEmpty())
        GTEST_SKIP() << "Multicast ist auf dieser Maschine nicht möglich: " << error.toStdString();
    // The same port a second time, which fails for a unicast address but must work for a group.
    options.Port = listener.Port();
    ASSERT_EQ(other.Listen(options), QString()); // another program shares the group
    TCollector ours(listener), theirs(other);

    FakeWsjtx fake;
    fake.SetTarget(group, listener.Port());
    bool heard = false;
    // A datagram may get lost, so it is sent up to 20 times until both listeners have it. One of
    // them alone is not enough.
    for (int i = 0; i < 20 && !heard; ++i) {
        fake.Send(fake.MakeDecode(Decode("CQ JA1XYZ PM95")));
        heard = WaitUntil([&] { return ours.Has("CQ JA1XYZ PM95") && theirs.Has("CQ JA1XYZ PM95"); },
                          200);
    }
    if (!heard)
        GTEST_SKIP() << "Multicast-Datagramme kommen auf dieser Maschine nicht an.";
    EXPECT_EQ(ours.Messages[0].Port, fake.Port());
}
