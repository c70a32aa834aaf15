#pragma once
// A DX cluster node on 127.0.0.1 at a free port, on a thread of its own, as DX Spider behaves
// towards a user: the prompt "login: " without a line end (after telnet negotiation, if asked),
// the callsign taken when its LF arrives, a password asked for where set, a greeting and the
// node's prompt line, then whatever the test has it send: spots in DX Spider's layouts, lines
// in pieces, floods, garbage, endless lines, and drops. One connection at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quendra::fakes {

struct TNodeScript
{
    bool Telnet = false;         // IAC WILL ECHO, DO NAWS, WILL SGA and a subnegotiation first
    QByteArray Password;         // empty: none asked for
    bool DropAfterLogin = false; // every connection ends right after the node's prompt
    QByteArray NodeCall = "DB0XYZ";
};

class FakeClusterNode
{
public:
    explicit FakeClusterNode(TNodeScript Script = {});
    ~FakeClusterNode();
    FakeClusterNode(const FakeClusterNode&) = delete;
    FakeClusterNode& operator=(const FakeClusterNode&) = delete;

    int Port() const { return FPort; }

    // Queued for the connection that is logged in (or the next one), sent in order.
    void Send(const QByteArray& Bytes);
    // Each piece on its own, the socket flushed between them.
    void SendInPieces(const QByteArray& Bytes, int PieceSize);
    // Closes the connection once what is queued before has gone.
    void Drop();
    void SetScript(const TNodeScript& Script);

    int Connections() const { return FConnections; }
    // The callsigns the node was given, one per login.
    QStringList Logins() const;
    // The lines the client sent after logging in, without CR LF.
    QStringList Received() const;
    // Every byte the client sent on the last connection (negotiation answers included).
    QByteArray RawReceived() const;

    // A spot as DX Spider writes it: spotter and colon padded to 9, "%8.1f", two blanks, the
    // call padded to 12, the comment padded to 30, the time and, optionally, a locator.
    static QByteArray SpotLine(const QByteArray& Spotter, double Khz, const QByteArray& Call,
                               const QByteArray& Comment, const QByteArray& Time,
                               const QByteArray& Extra = {});
    // The layout of DX Spider's own help texts: spotter padded to 10, "%9.1f", one blank.
    static QByteArray WideSpotLine(const QByteArray& Spotter, double Khz, const QByteArray& Call,
                                   const QByteArray& Comment, const QByteArray& Time);

private:
    struct TAction
    {
        QByteArray Bytes;
        int PieceSize = 0; // 0: at once
        bool Drop = false;
    };
    void Serve();
    bool Login(int Client);
    bool ReadLine(int Client, QByteArray& Line);
    // Reads what the client sent; false when it is gone.
    bool Receive(int Client);
    bool Converse(int Client);
    void Wake();
    bool Write(int Client, const char* Data, std::size_t Size);

    TNodeScript FScript;
    int FListener = -1;
    int FPort = 0;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FStopping{false};
    std::atomic<int> FConnections{0};
    mutable std::mutex FMutex;
    std::deque<TAction> FActions;
    QStringList FLogins;
    QStringList FReceived;
    QByteArray FRaw;
    QByteArray FInput; // read but not yet taken as a line
    std::thread FThread;
};

} // namespace quendra::fakes
