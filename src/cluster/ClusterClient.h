#pragma once
// The connection to a DX cluster node, on the window's event loop: a read never waits, and
// whatever the node sends costs bounded memory. It answers the login prompt with the own
// callsign (and the password where the node asks for one), strips telnet negotiation, keeps a
// line that arrives in pieces until its end, drops a line longer than kMaxLineBytes, and after
// a drop tries again with a growing pause. Lines are handed on parsed, one batch per read.

#include "cluster/ClusterLine.h"
#include "cluster/ClusterSettings.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <bitset>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;
class QTimer;

namespace quendra::cluster {

class TClusterClient final : public QObject
{
    Q_OBJECT

public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // Longer lines are dropped whole; a node's longest (sh/dx, announcements) stay far below.
    static constexpr int kMaxLineBytes = 4096;
    // The pause before the first new attempt, doubled after each failed one up to the last.
    static constexpr int kFirstPause = 2;
    static constexpr int kLongestPause = 300;
    // A connection that stayed logged in this long starts the pauses again from the first.
    static constexpr int kSteadyConnection = 60;
    // Without a prompt this long after connecting, the callsign is sent anyway.
    static constexpr int kPromptWait = 5;

    explicit TClusterClient(QObject* Parent = nullptr);
    ~TClusterClient() override;

    // The clock that tells how long a connection lasted, and the length of one second of the
    // pauses and waits: tests run them in milliseconds with a clock of their own.
    void SetClock(TClock Clock) { FClock = std::move(Clock); }
    void SetSecond(std::chrono::milliseconds Second) { FSecond = Second; }

    // Connects (again) to the node of Settings; an incomplete setting only says so.
    void Start(const TClusterSettings& Settings);
    // Ends the connection and every new attempt.
    void Stop();

    bool Connected() const;
    bool LoggedIn() const { return FLoggedIn; }
    const QString& Status() const { return FStatus; }
    // The pause before the next attempt, in seconds, as the status names it.
    int NextPause() const { return FPause; }

    // Sends one command line (control characters removed, at most 250 characters); false when
    // there is no connection or nothing to send.
    bool SendLine(const QString& Line);
    // The node's command for a spot of the user's own: "DX 14025.0 JA1XYZ comment". False when
    // the call or the frequency is no such thing, or there is no connection.
    bool SendSpot(double FrequencyKHz, const QString& Call, const QString& Comment);

    // What is kept of a line not yet ended, and how many lines were dropped as too long.
    std::size_t PendingBytes() const { return FLine.size(); }
    int DroppedLines() const { return FDroppedLines; }
    int Attempts() const { return FAttempts; }

signals:
    void StatusChanged(const QString& Status);
    void LoggedInChanged(bool LoggedIn);
    // The lines of one read, in order.
    void LinesReceived(const std::vector<TClusterLine>& Lines);
    // What the program sent, for the console (the password never).
    void LineSent(const QString& Line);

private:
    void Connect();
    void OnConnected();
    void OnReadyRead();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError Error);
    void ScheduleAttempt(const QString& Why);
    void Feed(const char* Data, qsizetype Size, std::vector<TClusterLine>& Lines);
    void EndLine(std::vector<TClusterLine>& Lines);
    void Negotiate(unsigned char Verb, unsigned char Option);
    // Answers a login or password prompt; returns whether Text was one.
    bool LookForPrompt(std::string_view Text);
    void SendLogin();
    void Write(const QByteArray& Bytes);
    void SetStatus(const QString& Status);
    void SetLoggedIn(bool LoggedIn);
    QString Address() const;

    TClusterSettings FSettings;
    std::unique_ptr<QTcpSocket> FSocket;
    QTimer* FRetry;
    QTimer* FPromptTimer;
    TClock FClock;
    std::chrono::milliseconds FSecond{1000};
    std::chrono::steady_clock::time_point FLoggedInAt;
    bool FRunning = false;
    bool FCallSent = false;
    bool FPasswordSent = false;
    bool FWasConnected = false;
    bool FLoggedIn = false;
    bool FScheduled = false;
    int FPause = kFirstPause;
    int FAttempts = 0;
    QString FStatus;

    // The line being read and the telnet state between reads.
    std::string FLine;
    bool FDiscarding = false;
    int FDroppedLines = 0;
    enum class TTelnet : std::uint8_t { tnData, tnIac, tnVerb, tnSub, tnSubIac };
    TTelnet FTelnet = TTelnet::tnData;
    unsigned char FVerb = 0;
    int FSubBytes = 0;
    std::bitset<256> FRefusedDo;   // options we said WONT to
    std::bitset<256> FRefusedWill; // options we said DONT to
};

} // namespace quendra::cluster
