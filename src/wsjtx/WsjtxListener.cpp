#include "wsjtx/WsjtxListener.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <mutex>

namespace quendra::wsjtx {

// Owns the socket on the listener's thread; reads every datagram and keeps the messages until
// the window's thread takes them.
class TReceiverWorker : public QObject
{
public:
    explicit TReceiverWorker(TWsjtxListener& Owner) : FOwner(Owner) {}

    // On the worker's thread. Returns the bound port, or 0 and the reason.
    std::uint16_t Bind(const TListenOptions& Options, QString& Error)
    {
        Close();
        FSocket = new QUdpSocket(this);
        // WSJT-X sends from this machine or its network, never through a proxy; asking the
        // system for one would start a proxy resolver (libproxy and its thread) at every start.
        FSocket->setProxy(QNetworkProxy::NoProxy);
        const bool multicast = !Options.Group.isNull();
        bool bound = false;
        if (multicast) {
            if (!Options.Group.isMulticast() ||
                Options.Group.protocol() != QAbstractSocket::IPv4Protocol) {
                Error = QStringLiteral("%1 ist keine IPv4-Multicast-Gruppe.")
                            .arg(Options.Group.toString());
                Close();
                return 0;
            }
            // Other listeners of the group share the port.
            bound = FSocket->bind(QHostAddress::AnyIPv4, Options.Port,
                                  QAbstractSocket::ShareAddress |
                                      QAbstractSocket::ReuseAddressHint);
            if (bound && !JoinGroup(Options.Group)) {
                Error = QStringLiteral("Der Multicast-Gruppe %1 kann nicht beigetreten werden: %2")
                            .arg(Options.Group.toString(), FSocket->errorString());
                Close();
                return 0;
            }
        } else {
            // Unicast stays exclusive: two listeners on one port would each get only some of
            // the datagrams.
            bound = FSocket->bind(Options.Address, Options.Port);
        }
        if (!bound) {
            Error = QStringLiteral("UDP-Port %1 auf %2 kann nicht geöffnet werden: %3")
                        .arg(Options.Port)
                        .arg(multicast ? QStringLiteral("0.0.0.0") : Options.Address.toString(),
                             FSocket->errorString());
            Close();
            return 0;
        }
        connect(FSocket, &QUdpSocket::readyRead, this, [this] { ReadPending(); });
        return FSocket->localPort();
    }

    void Close()
    {
        delete FSocket;
        FSocket = nullptr;
    }

    void Send(const QByteArray& Datagram, const QHostAddress& Address, std::uint16_t Port)
    {
        if (FSocket)
            FSocket->writeDatagram(Datagram, Address, Port);
    }

    std::vector<TReceived> TakeBatch()
    {
        std::lock_guard lock(FMutex);
        std::vector<TReceived> batch;
        batch.swap(FBatch);
        return batch;
    }

private:
    bool JoinGroup(const QHostAddress& Group)
    {
        bool joined = false;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
            if (interface.flags() & QNetworkInterface::IsUp &&
                (interface.flags() & (QNetworkInterface::CanMulticast |
                                      QNetworkInterface::IsLoopBack)))
                joined |= FSocket->joinMulticastGroup(Group, interface);
        return joined || FSocket->joinMulticastGroup(Group);
    }

    void ReadPending()
    {
        bool announce = false;
        while (FSocket && FSocket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = FSocket->receiveDatagram();
            std::optional<TMessage> message = ReadMessage(datagram.data());
            if (!message) {
                ++FOwner.FDropped;
                continue;
            }
            TReceived received{std::move(*message), datagram.senderAddress(),
                               std::uint16_t(datagram.senderPort()),
                               QDateTime::currentMSecsSinceEpoch()};
            std::lock_guard lock(FMutex);
            if (FBatch.size() >= TWsjtxListener::kBatchLimit) {
                ++FOwner.FDropped;
                continue;
            }
            announce |= FBatch.empty();
            FBatch.push_back(std::move(received));
            ++FOwner.FPassed;
        }
        if (announce)
            QMetaObject::invokeMethod(&FOwner, [owner = &FOwner] { owner->BatchWaiting(); },
                                      Qt::QueuedConnection);
    }

    TWsjtxListener& FOwner;
    QUdpSocket* FSocket = nullptr;
    std::mutex FMutex;
    std::vector<TReceived> FBatch;
};

TWsjtxListener::TWsjtxListener(QObject* Parent) : QObject(Parent)
{
    qRegisterMetaType<std::vector<TReceived>>();
    FThread = std::make_unique<QThread>();
    FThread->setObjectName(QStringLiteral("WSJT-X UDP"));
    FWorker = new TReceiverWorker(*this);
    FWorker->moveToThread(FThread.get());
    FThread->start();
    FFrameTimer = new QTimer(this);
    FFrameTimer->setSingleShot(true);
    FFrameTimer->setTimerType(Qt::PreciseTimer);
    connect(FFrameTimer, &QTimer::timeout, this, &TWsjtxListener::Deliver);
}

TWsjtxListener::~TWsjtxListener()
{
    Stop();
    FThread->quit();
    FThread->wait();
    // Its socket is closed, its thread has ended: nothing of it runs any more.
    delete FWorker;
}

QString TWsjtxListener::Listen(const TListenOptions& Options)
{
    QString error;
    std::uint16_t port = 0;
    QMetaObject::invokeMethod(
        FWorker, [&] { port = FWorker->Bind(Options, error); }, Qt::BlockingQueuedConnection);
    FPort = port;
    return error;
}

void TWsjtxListener::Stop()
{
    if (FPort == 0)
        return;
    QMetaObject::invokeMethod(FWorker, [this] { FWorker->Close(); },
                              Qt::BlockingQueuedConnection);
    FPort = 0;
    FFrameTimer->stop();
    FWorker->TakeBatch();
}

void TWsjtxListener::Send(const QByteArray& Datagram, const QHostAddress& Address,
                          std::uint16_t Port)
{
    if (FPort == 0)
        return;
    QMetaObject::invokeMethod(
        FWorker, [worker = FWorker, Datagram, Address, Port] { worker->Send(Datagram, Address, Port); },
        Qt::QueuedConnection);
}

void TWsjtxListener::BatchWaiting()
{
    if (FFrameTimer->isActive())
        return;
    // After a quiet time the batch waits a moment for the rest of its burst (WSJT-X sends a
    // decoding pass's messages within a millisecond); then batches follow a frame apart.
    const qint64 since = FLastDelivery.isValid() ? FLastDelivery.elapsed() : kFrameMs;
    FFrameTimer->start(since >= kFrameMs ? kGatherMs : int(kFrameMs - since));
}

void TWsjtxListener::Deliver()
{
    std::vector<TReceived> batch = FWorker->TakeBatch();
    if (batch.empty())
        return;
    FLastDelivery.start();
    emit MessagesArrived(batch);
}

} // namespace quendra::wsjtx
