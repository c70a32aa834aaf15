#pragma once
// The UDP port WSJT-X and JTDX send to. Datagrams are received and read on a thread of the
// listener's own, so that a flood of them costs that thread, not the window's; what was read
// reaches the window's thread in batches, at most one a frame. Datagrams that are no sound
// message are dropped there and counted, nothing else. Commands go out from the same socket,
// so that they come from the address the senders know.

#include "wsjtx/WsjtxMessages.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QThread;
class QTimer;

namespace quendra::wsjtx {

struct TListenOptions
{
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost); // unicast: the address bound
    std::uint16_t Port = 2237; // 0 takes a free one (tests)
    // A multicast group (e.g. 224.0.0.1) instead of unicast, so that other programs can
    // listen to the same senders; null for unicast.
    QHostAddress Group;
};

struct TReceived
{
    TMessage Message;
    QHostAddress Address; // where the datagram came from: where commands for its sender go
    std::uint16_t Port = 0;
    qint64 ReceivedMs = 0; // ms since the epoch
};

class TReceiverWorker;

class TWsjtxListener : public QObject
{
    Q_OBJECT

public:
    explicit TWsjtxListener(QObject* Parent = nullptr);
    ~TWsjtxListener() override;

    // Listens as Options say (closing what was open); returns an empty text, or the German
    // reason why it cannot (the port taken, say). Window's thread.
    QString Listen(const TListenOptions& Options);
    void Stop();
    bool Listening() const { return FPort != 0; }
    // The port listened on (the one chosen for port 0); 0 when not listening.
    std::uint16_t Port() const { return FPort; }

    // Sends a datagram from the listening socket; nothing when not listening.
    void Send(const QByteArray& Datagram, const QHostAddress& Address, std::uint16_t Port);

    // Datagrams dropped because they were no sound message, or because the batch was full
    // during a flood; and messages passed on.
    std::uint64_t Dropped() const { return FDropped.load(); }
    std::uint64_t Passed() const { return FPassed.load(); }

    // Messages held before a batch is handed over; more arriving in one frame are dropped.
    static constexpr std::size_t kBatchLimit = 4096;
    // The shortest time between two batches (a frame), and how long the first datagram after
    // a quiet time waits for the others of its burst.
    static constexpr int kFrameMs = 16;
    static constexpr int kGatherMs = 2;

signals:
    // What arrived since the last batch, oldest first. Window's thread.
    void MessagesArrived(const std::vector<quendra::wsjtx::TReceived>& Batch);

private:
    friend class TReceiverWorker;
    // Called on the window's thread when the worker holds a new batch.
    void BatchWaiting();
    void Deliver();

    std::unique_ptr<QThread> FThread;
    TReceiverWorker* FWorker = nullptr; // lives on FThread; deleted after it ended
    QTimer* FFrameTimer = nullptr;
    QElapsedTimer FLastDelivery;
    std::uint16_t FPort = 0;
    std::atomic<std::uint64_t> FDropped{0};
    std::atomic<std::uint64_t> FPassed{0};
};

} // namespace quendra::wsjtx
