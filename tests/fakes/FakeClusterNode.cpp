/*
 * Plays the node's side of a login and session over TCP, one client at a time, on the thread the
 * constructor starts. Test calls queue actions under FMutex and write a byte to a pipe, which ends
 * that thread's poll early. After Login succeeds, Converse alternates between sending queued
 * actions and cutting the client's input into lines. FInput holds bytes not yet taken as a line,
 * FRaw all input of the latest connection. Socket writes happen without the lock, so a slow client
 * does not block the test's calls.
 */
#include "fakes/FakeClusterNode.h"

#include "fakes/ProxyListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace quendra::fakes {

namespace {

constexpr int kPollMs = 50;

// Text longer than Width comes back whole and pushes the later columns right. "DL1ABC:" at width 9
// gets two blanks.
QByteArray Padded(QByteArray Text, int Width)
{
    while (Text.size() < Width)
        Text += ' ';
    return Text;
}

QByteArray Fixed(double Khz, int Width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%*.1f", Width, Khz);
    return QByteArray(text);
}

// What a node does with telnet bytes in a line it reads: drops them.
QByteArray WithoutTelnet(const QByteArray& Line)
{
    QByteArray out;
    for (qsizetype i = 0; i < Line.size(); ++i) {
        const auto b = static_cast<unsigned char>(Line[i]);
        // 251 to 254 carry an option byte: FF FD 1F loses three bytes, two by this step and one by
        // the loop's own. Other commands, such as FF F0, lose two.
        if (b == 255 && i + 1 < Line.size()) {
            const auto verb = static_cast<unsigned char>(Line[i + 1]);
            i += verb >= 251 && verb <= 254 ? 2 : 1;
            continue;
        }
        if (b != '\r')
            out += char(b);
    }
    return out;
}

} // namespace

bool FakeClusterNode::Write(int Client, const char* Data, std::size_t Size)
{
    // A client that reads slowly holds the node back, as TCP does; only the end of the test
    // interrupts.
    while (Size > 0 && !FStopping) {
        pollfd waiting{Client, POLLOUT, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would end
        // the test process. MSG_DONTWAIT lets send take only what fits, so the loop gets back to
        // FStopping.
        const ssize_t sent = ::send(Client, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (sent <= 0)
            return false;
        Data += sent;
        Size -= std::size_t(sent);
    }
    return Size == 0;
}

FakeClusterNode::FakeClusterNode(TNodeScript Script) : FScript(std::move(Script))
{
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListener, 8) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(FWake) != 0)
        throw std::runtime_error("FakeClusterNode: cannot listen on 127.0.0.1");
    FPort = ntohs(address.sin_port);
    // Started last, because Serve polls the listener and the pipe at once.
    FThread = std::thread([this] { Serve(); });
}

FakeClusterNode::~FakeClusterNode()
{
    // The flag must be set before the wake-up, and the descriptors closed only after the join,
    // since the thread polls them until it ends.
    FStopping = true;
    Wake();
    FThread.join();
    ::close(FListener);
    ::close(FWake[0]);
    ::close(FWake[1]);
}

void FakeClusterNode::Wake()
{
    const char byte = 1;
    (void)!::write(FWake[1], &byte, 1);
}

void FakeClusterNode::Send(const QByteArray& Bytes)
{
    {
        const std::lock_guard lock(FMutex);
        FActions.push_back({Bytes, 0, false});
    }
    Wake();
}

void FakeClusterNode::SendInPieces(const QByteArray& Bytes, int PieceSize)
{
    {
        const std::lock_guard lock(FMutex);
        // Converse reads a piece size of 0 as "all at once", so anything below 1 is raised to 1.
        FActions.push_back({Bytes, std::max(1, PieceSize), false});
    }
    Wake();
}

void FakeClusterNode::Drop()
{
    {
        const std::lock_guard lock(FMutex);
        FActions.push_back({{}, 0, true});
    }
    Wake();
}

void FakeClusterNode::SetScript(const TNodeScript& Script)
{
    // Login copies the script when it begins, so a change counts from the next login on.
    const std::lock_guard lock(FMutex);
    FScript = Script;
}

QStringList FakeClusterNode::Logins() const
{
    const std::lock_guard lock(FMutex);
    return FLogins;
}

QStringList FakeClusterNode::Received() const
{
    const std::lock_guard lock(FMutex);
    return FReceived;
}

QByteArray FakeClusterNode::RawReceived() const
{
    const std::lock_guard lock(FMutex);
    return FRaw;
}

QByteArray FakeClusterNode::SpotLine(const QByteArray& Spotter, double Khz, const QByteArray& Call,
                                     const QByteArray& Comment, const QByteArray& Time,
                                     const QByteArray& Extra)
{
    // With fields that fit their widths, the frequency starts at offset 16, the call at 26, the
    // comment at 39 and the time at 70.
    QByteArray line = "DX de " + Padded(Spotter + ':', 9) + ' ' + Fixed(Khz, 8) + "  " +
                      Padded(Call, 12) + ' ' + Padded(Comment.left(30), 30) + ' ' + Time;
    if (!Extra.isEmpty())
        line += ' ' + Extra;
    return line;
}

QByteArray FakeClusterNode::WideSpotLine(const QByteArray& Spotter, double Khz,
                                         const QByteArray& Call, const QByteArray& Comment,
                                         const QByteArray& Time)
{
    // Here the frequency starts at offset 17, the call at 27, the comment at 40 and the time at
    // 71.
    return "DX de " + Padded(Spotter + ':', 10) + ' ' + Fixed(Khz, 9) + ' ' + Padded(Call, 12) +
           ' ' + Padded(Comment.left(30), 30) + ' ' + Time;
}

void FakeClusterNode::Serve()
{
    while (!FStopping) {
        pollfd waiting[2] = {{FListener, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(waiting, 2, kPollMs) <= 0)
            continue;
        // Unread wake-up bytes would make each later poll return at once. The actions themselves
        // stay in FActions until a client has logged in.
        if (waiting[1].revents & POLLIN) {
            char drain[64];
            (void)!::read(FWake[0], drain, sizeof drain);
        }
        if (!(waiting[0].revents & POLLIN))
            continue;
        const int client = ::accept(FListener, nullptr, nullptr);
        if (client < 0)
            continue;
        // Without this the kernel may hold back small writes and join the pieces of SendInPieces.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Counted before the login, so refused logins are included.
        ++FConnections;
        {
            const std::lock_guard lock(FMutex);
            FRaw.clear();
            FInput.clear();
        }
        if (Login(client))
            Converse(client);
        ::close(client);
    }
}

bool FakeClusterNode::ReadLine(int Client, QByteArray& Line)
{
    while (!FStopping) {
        {
            // Buffered input is searched before the socket is read: callsign and password may
            // arrive in one packet, and no further data would then come.
            const std::lock_guard lock(FMutex);
            const qsizetype end = FInput.indexOf('\n');
            if (end >= 0) {
                Line = WithoutTelnet(FInput.left(end));
                FInput.remove(0, end + 1);
                return true;
            }
        }
        pollfd waiting{Client, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) > 0 && !Receive(Client))
            return false;
    }
    return false;
}

bool FakeClusterNode::Receive(int Client)
{
    char buffer[4096];
    const ssize_t got = ::recv(Client, buffer, sizeof buffer, 0);
    if (got <= 0)
        return false;
    const std::lock_guard lock(FMutex);
    FRaw.append(buffer, got);
    FInput.append(buffer, got);
    return true;
}

bool FakeClusterNode::Login(int Client)
{
    TNodeScript script;
    {
        const std::lock_guard lock(FMutex);
        // A copy keeps the script the same throughout this login and frees the lock while the
        // client is awaited.
        script = FScript;
    }
    if (script.Telnet) {
        // WILL ECHO, DO NAWS, WILL SGA, and a terminal-type request as a subnegotiation.
        const char negotiation[] = {'\xff', '\xfb', '\x01', '\xff', '\xfd', '\x1f', '\xff', '\xfb',
                                    '\x03', '\xff', '\xfa', '\x18', '\x01', '\xff', '\xf0'};
        Write(Client, negotiation, sizeof negotiation);
    }
    Write(Client, "login: ", 7);
    QByteArray call;
    if (!ReadLine(Client, call))
        return false;
    call = call.trimmed();
    if (!script.Password.isEmpty()) {
        Write(Client, "password: ", 10);
        QByteArray password;
        if (!ReadLine(Client, password))
            return false;
        if (password.trimmed() != script.Password) {
            Write(Client, "Sorry\r\n", 7);
            return false;
        }
    }
    {
        // Recorded before the greeting goes out, so a client that has seen the greeting is already
        // in Logins(). A wrong password never gets here.
        const std::lock_guard lock(FMutex);
        FLogins << QString::fromLatin1(call);
    }
    const QByteArray greeting = "Hello " + call + ", this is " + script.NodeCall +
                                " in Germany\r\nrunning DXSpider V1.57 build 0.400\r\n" + call +
                                " de " + script.NodeCall + "  2-Jan-2027 1500Z dxspider >\r\n";
    if (!Write(Client, greeting.constData(), std::size_t(greeting.size())))
        return false;
    return !script.DropAfterLogin;
}

bool FakeClusterNode::Converse(int Client)
{
    while (!FStopping) {
        std::deque<TAction> actions;
        {
            const std::lock_guard lock(FMutex);
            // Taking the whole queue at once lets Send add to it while these actions are being
            // written.
            actions.swap(FActions);
        }
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const TAction& action = actions[i];
            if (action.Drop) {
                // What follows the drop waits for the next connection.
                const std::lock_guard lock(FMutex);
                // If action 2 of 0 to 4 is the drop, 3 and 4 go back to the front, ahead of
                // anything queued meanwhile.
                FActions.insert(FActions.begin(), actions.begin() + long(i) + 1, actions.end());
                return true;
            }
            const int piece = action.PieceSize > 0 ? action.PieceSize : int(action.Bytes.size());
            for (qsizetype at = 0; at < action.Bytes.size(); at += piece) {
                // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
                const qsizetype size = std::min<qsizetype>(piece, action.Bytes.size() - at);
                if (!Write(Client, action.Bytes.constData() + at, std::size_t(size)))
                    return false;
            }
        }
        // An action queued since the swap has left a byte in the pipe or is about to, so this poll
        // does not sleep through it.
        pollfd waiting[2] = {{Client, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(waiting, 2, kPollMs) <= 0)
            continue;
        if (waiting[1].revents & POLLIN) {
            char drain[64];
            (void)!::read(FWake[0], drain, sizeof drain);
        }
        // Hang-up and error also lead to Receive, whose recv then reports the end of the
        // connection.
        if (waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!Receive(Client))
                return false;
            const std::lock_guard lock(FMutex);
            qsizetype end;
            // One read may hold several lines. An unfinished one stays in FInput until its LF
            // arrives.
            while ((end = FInput.indexOf('\n')) >= 0) {
                FReceived << QString::fromUtf8(WithoutTelnet(FInput.left(end)));
                FInput.remove(0, end + 1);
            }
        }
    }
    return false;
}

} // namespace quendra::fakes
