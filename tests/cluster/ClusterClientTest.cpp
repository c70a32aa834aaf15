// The client against the fake node: login, spots, and every kind of bad input a node can send.
#include "rig/RigWait.h"

#include "cluster/ClusterClient.h"
#include "cluster/SpotList.h"
#include "fakes/FakeClusterNode.h"
#include "fakes/FakeServer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <random>

using namespace quendra::cluster;
using quendra::fakes::FakeClusterNode;
using quendra::fakes::TNodeScript;
using quendra::test::WaitFor;

namespace {

// Each test builds its own node and client through Start or LogIn, then acts on Node and checks
// what the client's signals left in Lines and Statuses. Only the lines the client handed on are
// recorded here, so a line it drops shows up in DroppedLines() and not in this fixture.
class ClusterClientTest : public ::testing::Test
{
protected:
    // The call goes in as "dl1abc" on purpose: the login tests expect "DL1ABC" at the node, which
    // shows that the client capitalises it.
    void Start(const TNodeScript& Script = {}, const QString& Password = {})
    {
        // Assigning here replaces a node or client left from an earlier call, so a test that wants
        // a different script passes it in before anything connects.
        Node = std::make_unique<FakeClusterNode>(Script);
        Client = std::make_unique<TClusterClient>();
        // Shrinks the client's second to a millisecond, so a pause announced as "8 s" is over in 8
        // ms. The status texts still speak of seconds.
        Client->SetSecond(std::chrono::milliseconds(1));
        // Both signals are connected before Client->Start, so that a status reported during Start
        // itself is recorded too.
        QObject::connect(Client.get(), &TClusterClient::LinesReceived,
                         [this](const std::vector<TClusterLine>& Lines) {
                             // Samples the buffer at the moment a batch arrives. A test that only
                             // polls between events could miss a peak, so
                             // AnEndlessLineIsDroppedWithinBoundedMemory takes the larger of its
                             // own samples and this one.
                             Largest = std::max(Largest, Client->PendingBytes());
                             for (const TClusterLine& line : Lines)
                                 this->Lines.push_back(line);
                         });
        QObject::connect(Client.get(), &TClusterClient::StatusChanged,
                         [this](const QString& Status) { Statuses << Status; });
        Client->Start(
            {QStringLiteral("127.0.0.1"), Node->Port(), QStringLiteral("dl1abc"), Password});
    }
    // For tests that begin with a working session. ASSERT_TRUE needs a function returning void
    // and, on failure, leaves only this function; the status it prints tells how far the login
    // got.
    void LogIn(const TNodeScript& Script = {}, const QString& Password = {})
    {
        Start(Script, Password);
        ASSERT_TRUE(WaitFor([&] { return Client->LoggedIn(); })) << Client->Status().toStdString();
    }
    // Builds a fresh list on each call, in order of arrival. Only lkSpot counts: greetings,
    // announcements and lines of a sh/dx listing are left out.
    std::vector<TSpot> Spots() const
    {
        std::vector<TSpot> spots;
        for (const TClusterLine& line : Lines)
            if (line.Kind == TLineKind::lkSpot)
                spots.push_back(line.Spot);
        return spots;
    }
    // Looks through the spots again on each poll and is content with the call at any position.
    // Waiting for the last spot sent therefore also covers the ones sent before it.
    bool WaitForSpot(const QString& Call)
    {
        return WaitFor([&] {
            for (const TSpot& spot : Spots())
                if (spot.Call == Call)
                    return true;
            return false;
        });
    }

    std::unique_ptr<FakeClusterNode> Node; // outlives the client
    std::unique_ptr<TClusterClient> Client;
    std::vector<TClusterLine> Lines;
    QStringList Statuses;
    std::size_t Largest = 0;
};

TEST_F(ClusterClientTest, LogsInWithTheOwnCallAndReadsSpots)
{
    LogIn();
    EXPECT_EQ(Node->Logins(), QStringList{QStringLiteral("DL1ABC")});
    EXPECT_TRUE(Statuses.contains(QStringLiteral("Verbunden mit 127.0.0.1:%1").arg(Node->Port())));
    // Two layouts and two line ends in one packet: the first spot ends in CR LF, the second in a
    // bare LF, and both must be split off.
    Node->Send(
        FakeClusterNode::SpotLine("DL2XYZ", 14025.0, "JA1XYZ", "CW 599", "2015Z", "JO62") + "\r\n" +
        FakeClusterNode::WideSpotLine("LZ4UX-#", 14015.5, "ON7TQ", "CW 6dB", "0646Z") + "\n");
    ASSERT_TRUE(WaitForSpot(QStringLiteral("ON7TQ")));
    const std::vector<TSpot> spots = Spots();
    // Stops the test before the indexes below could run past the end.
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].Call, QStringLiteral("JA1XYZ"));
    EXPECT_EQ(spots[0].Spotter, QStringLiteral("DL2XYZ"));
    EXPECT_EQ(spots[0].SpotterLocator, QStringLiteral("JO62"));
    // The spotter "LZ4UX-#" marks the skimmer; the "-#" is part of the call as received.
    EXPECT_TRUE(spots[1].Skimmer());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ClusterClientTest, SendsCommandsAndOwnSpotsAsSingleLines)
{
    LogIn();
    EXPECT_TRUE(Client->SendLine(QStringLiteral("sh/dx 20")));
    // A line end typed or pasted into the command would start a command of its own.
    EXPECT_TRUE(Client->SendLine(QStringLiteral("set/name Hans\r\nbye")));
    // The spot is written with one decimal and a capitalised call: 14025.04 and "ja1xyz" reach the
    // node as "DX 14025.0 JA1XYZ CW 599".
    EXPECT_TRUE(Client->SendSpot(14025.04, QStringLiteral("ja1xyz"), QStringLiteral("CW 599")));
    // A blank inside the call or a negative frequency is refused with false. The exact comparison
    // below also shows that neither left a line at the node.
    EXPECT_FALSE(Client->SendSpot(14025.0, QStringLiteral("JA1 XYZ"), QString()));
    EXPECT_FALSE(Client->SendSpot(-1, QStringLiteral("JA1XYZ"), QString()));
    ASSERT_TRUE(WaitFor([&] { return Node->Received().size() >= 3; }));
    EXPECT_EQ(Node->Received(),
              (QStringList{QStringLiteral("sh/dx 20"), QStringLiteral("set/name Hansbye"),
                           QStringLiteral("DX 14025.0 JA1XYZ CW 599")}));
}

TEST_F(ClusterClientTest, AnswersThePasswordPromptAndNeverShowsIt)
{
    TNodeScript script;
    script.Password = "geheim";
    QStringList sent;
    // Start and not LogIn: LogIn returns only after the password has gone out, too late to connect
    // LineSent and catch a leak.
    Start(script, QStringLiteral("geheim"));
    QObject::connect(Client.get(), &TClusterClient::LineSent,
                     [&](const QString& Line) { sent << Line; });
    ASSERT_TRUE(WaitFor([&] { return Client->LoggedIn(); })) << Client->Status().toStdString();
    // The password must be sent as an answer to its prompt and not counted as a second login.
    EXPECT_EQ(Node->Logins(), QStringList{QStringLiteral("DL1ABC")});
    for (const QString& text : sent + Statuses)
        EXPECT_FALSE(text.contains(QStringLiteral("geheim"))) << text.toStdString();
}

TEST_F(ClusterClientTest, SaysSoWhenTheNodeWantsAPasswordThatIsNotSet)
{
    TNodeScript script;
    script.Password = "geheim";
    // No password is configured here, so the client has to name the problem in its status and must
    // not report itself as logged in.
    Start(script);
    ASSERT_TRUE(WaitFor([&] { return Client->Status().contains(QStringLiteral("Passwort")); }));
    EXPECT_FALSE(Client->LoggedIn());
}

TEST_F(ClusterClientTest, StripsAndRefusesTelnetNegotiation)
{
    TNodeScript script;
    script.Telnet = true;
    LogIn(script);
    EXPECT_EQ(Node->Logins(), QStringList{QStringLiteral("DL1ABC")});
    // The raw bytes are needed because the refusals are telnet commands, not lines. Each is three
    // bytes: 255, the verb, the option.
    const QByteArray raw = Node->RawReceived();
    EXPECT_TRUE(raw.contains(QByteArray("\xff\xfe\x01", 3)))
        << raw.toHex().constData();                           // DONT ECHO
    EXPECT_TRUE(raw.contains(QByteArray("\xff\xfc\x1f", 3))); // WONT NAWS
    EXPECT_TRUE(raw.contains(QByteArray("\xff\xfe\x03", 3))); // DONT SGA
    // Inside a line: a command (NOP), an escaped 255, negotiation again (refused only once).
    Node->Send("DX de DL2XYZ:    14025.0  JA1\xff\xf1XYZ       CW                             "
               "2015Z\r\n"
               "\xff\xfb\x01To ALL de DL3AA: \xff\xff\r\n");
    ASSERT_TRUE(WaitFor([&] { return Lines.size() >= 2 + 3; }));
    ASSERT_EQ(Spots().size(), 1u);
    // The NOP (255, 241) sits between "JA1" and "XYZ". Both bytes must vanish without splitting
    // the word, or the call would come out wrong.
    EXPECT_EQ(Spots()[0].Call, QStringLiteral("JA1XYZ"));
    EXPECT_EQ(Lines.back().Kind, TLineKind::lkAnnouncement);
    // A doubled 255 stands for one data byte 255. Alone it is not valid UTF-8, so it is read as
    // Latin-1, which gives "ÿ".
    EXPECT_EQ(Lines.back().Text, QStringLiteral("ÿ"));
    EXPECT_EQ(Node->RawReceived().count(QByteArray("\xff\xfe\x01", 3)), 1);
}

TEST_F(ClusterClientTest, KeepsALineThatComesInPieces)
{
    LogIn();
    const QByteArray spot =
        FakeClusterNode::SpotLine("DL2XYZ", 7003.0, "VK9ABC", "CW up 1", "2015Z") + "\r\n";
    // The first call carries one whole spot and the first 20 bytes of the next; the second call
    // brings the rest. The cut thus falls inside a line as well as between lines.
    Node->SendInPieces(spot + spot.left(20), 1);
    // The remainder already ends in CR LF, so the added one makes an empty line, which must not
    // turn into a third spot.
    Node->SendInPieces(spot.mid(20) + "\r\n", 7);
    ASSERT_TRUE(WaitFor([&] { return Spots().size() == 2; }));
    for (const TSpot& s : Spots()) {
        EXPECT_EQ(s.Call, QStringLiteral("VK9ABC"));
        EXPECT_EQ(s.Comment, QStringLiteral("CW up 1"));
    }
}

TEST_F(ClusterClientTest, ReconnectsWithAGrowingPauseAndStartsAgainAfterASteadyConnection)
{
    // The client's clock, held by reference in the lambda below. It stands still until the test
    // moves it, so no connection looks steady during the first part and the pauses keep growing.
    auto now = std::chrono::steady_clock::time_point();
    TNodeScript script;
    script.DropAfterLogin = true;
    Node = std::make_unique<FakeClusterNode>(script);
    Start(script);
    Client->SetClock([&] { return now; });
    // Four connections mean at least three losses, enough for the pauses 2, 4 and 8.
    ASSERT_TRUE(WaitFor([&] { return Node->Connections() >= 4; }));
    QStringList pauses;
    for (const QString& status : Statuses)
        if (status.startsWith(QStringLiteral("Verbindung verloren")))
            pauses << status;
    ASSERT_GE(pauses.size(), 3);
    // More losses may have come in by now, so only the first three are compared.
    EXPECT_EQ(pauses.mid(0, 3),
              (QStringList{QStringLiteral("Verbindung verloren, neuer Versuch in 2 s"),
                           QStringLiteral("Verbindung verloren, neuer Versuch in 4 s"),
                           QStringLiteral("Verbindung verloren, neuer Versuch in 8 s")}));

    // A connection that held for a minute starts the pauses from the first again.
    script.DropAfterLogin = false;
    Node->SetScript(script);
    ASSERT_TRUE(WaitFor([&] { return Client->LoggedIn(); }));
    // Moves the clock by exactly the limit, so a connection of just that length must already count
    // as steady.
    now += std::chrono::milliseconds(TClusterClient::kSteadyConnection);
    // Clears the old losses, so that the first status below belongs to this drop.
    Statuses.clear();
    Node->Drop();
    ASSERT_TRUE(WaitFor([&] { return !Statuses.isEmpty(); }));
    EXPECT_EQ(Statuses.first(), QStringLiteral("Verbindung verloren, neuer Versuch in 2 s"));
}

TEST_F(ClusterClientTest, ANodeThatIsNotThereIsTriedAgainLater)
{
    Client = std::make_unique<TClusterClient>();
    Client->SetSecond(std::chrono::milliseconds(1));
    QObject::connect(Client.get(), &TClusterClient::StatusChanged,
                     [this](const QString& Status) { Statuses << Status; });
    const int port = quendra::fakes::ClosedPort();
    Client->Start({QStringLiteral("127.0.0.1"), port, QStringLiteral("DL1ABC"), {}});
    ASSERT_TRUE(WaitFor([&] { return Client->Attempts() >= 3; }));
    // The first failure announces 2 s, and later ones add longer pauses, so the text is searched
    // for in the whole list and not expected last.
    EXPECT_TRUE(Statuses.contains(
        QStringLiteral("Keine Verbindung zu 127.0.0.1:%1 (Verbindung abgelehnt), neuer Versuch "
                       "in 2 s")
            .arg(port)));
    Client->Stop();
    EXPECT_EQ(Client->Status(), QStringLiteral("Getrennt"));

    // An empty host means that no cluster is set up. The client says so at once and tries nothing;
    // the count, at least 3 before, is back at 0.
    Client->Start({QString(), 7300, QStringLiteral("DL1ABC"), {}});
    EXPECT_EQ(Client->Status(), QStringLiteral("Kein DX-Cluster eingestellt"));
    EXPECT_EQ(Client->Attempts(), 0);
}

TEST_F(ClusterClientTest, ADropInTheMiddleOfALineLeavesNoHalfLine)
{
    LogIn();
    Node->Send("DX de DL2XYZ:    14025.0  JA1");
    Node->Drop();
    // If the first connection's rest were kept, "JA1" and "XYZ junk" would join into a valid spot
    // for JA1XYZ, since a spot may lack its time.
    Node->Send("XYZ junk\r\n" + FakeClusterNode::SpotLine("DL2XYZ", 14025.0, "K1ABC", "", "2016Z") +
               "\r\n");
    ASSERT_TRUE(WaitForSpot(QStringLiteral("K1ABC")));
    EXPECT_EQ(Node->Connections(), 2);
    for (const TSpot& spot : Spots())
        EXPECT_NE(spot.Call, QStringLiteral("JA1XYZ"));
}

TEST_F(ClusterClientTest, AnEndlessLineIsDroppedWithinBoundedMemory)
{
    LogIn();
    // Five megabytes without a line end, then a spot.
    Node->Send(QByteArray(5 << 20, 'A'));
    Node->Send("\r\n" + FakeClusterNode::SpotLine("DL2XYZ", 14025.0, "K1ABC", "", "2016Z") +
               "\r\n");
    std::size_t largest = 0;
    ASSERT_TRUE(WaitFor([&] {
        largest = std::max(largest, Client->PendingBytes());
        return !Spots().empty();
    }));
    // The whole run of 5,242,880 bytes is one line and counts once, not once for each buffer
    // thrown away.
    EXPECT_EQ(Client->DroppedLines(), 1);
    EXPECT_LE(std::max(largest, Largest), std::size_t(TClusterClient::kMaxLineBytes));
    for (const TClusterLine& line : Lines)
        EXPECT_LE(line.Text.size(), TClusterClient::kMaxLineBytes);
    EXPECT_TRUE(Client->LoggedIn());
}

TEST_F(ClusterClientTest, GarbageNeitherBreaksTheConnectionNorTheNextSpot)
{
    LogIn();
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(36);
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    for (char& c : garbage)
        c = char(random() & 0xff);
    // Blanks past the longest telnet subnegotiation, so that the line end after them is read
    // as one whatever state the garbage left.
    Node->Send(garbage + QByteArray(600, ' ') + "\r\n" +
               FakeClusterNode::SpotLine("DL2XYZ", 14025.0, "K1ABC", "", "2016Z") + "\r\n");
    ASSERT_TRUE(WaitForSpot(QStringLiteral("K1ABC")));
    EXPECT_TRUE(Client->LoggedIn());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (const TClusterLine& line : Lines)
        for (QChar c : line.Text)
            ASSERT_GE(c.unicode(), 0x20);
}

TEST_F(ClusterClientTest, AFloodReachesTheListInFewBatchesAndTheListStaysBounded)
{
    LogIn();
    TSpotListModel model;
    model.SetLimits(200, 30);
    QObject::connect(Client.get(), &TClusterClient::LinesReceived, &model,
                     &TSpotListModel::AddLines);
    QByteArray flood;
    const int count = 10000;
    // The calls run from K0AB to K9999AB and are all different, so the list cannot shrink by
    // merging repeats; only its limit can hold it at 200.
    for (int i = 0; i < count; ++i)
        flood += FakeClusterNode::SpotLine("DL2XYZ", 14000.0 + (i % 300),
                                           "K" + QByteArray::number(i) + "AB", "CW", "2016Z") +
                 "\r\n";
    flood += FakeClusterNode::SpotLine("DL2XYZ", 14025.0, "LAST1", "CW", "2016Z") + "\r\n";
    Node->Send(flood);
    ASSERT_TRUE(WaitFor([&] {
        // The newest spot stands in row 0, so LAST1 there means that the flood has been worked
        // through.
        return model.VisibleCount() > 0 && model.Visible(0).Spot.Call == QStringLiteral("LAST1");
    }));
    EXPECT_EQ(model.VisibleCount(), 200);
    EXPECT_LE(model.Queued(), TSpotListModel::kMaxQueued);
    // Batches are one per frame, far fewer than the spots.
    EXPECT_LT(model.Batches(), count / 20);
}

} // namespace
