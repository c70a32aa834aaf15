#include "fakes/FakeTileServer.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quendra::fakes {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

QByteArray Encode(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode the test image");
    return bytes;
}

// A small pattern that differs per tile, so tests can tell tiles apart.
QByteArray MakePng(unsigned z, unsigned x, unsigned y, bool palette)
{
    QImage image(256, 256, palette ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (palette) {
        image.setColorTable({qRgb(242, 239, 233), qRgb(170, 211, 223),
                             qRgb(z * 10 % 256, x % 256, y % 256), qRgb(255, 255, 255)});
        for (int row = 0; row < 256; ++row)
            for (int col = 0; col < 256; ++col)
                image.setPixel(col, row, unsigned((row / 32 + col / 32 + x + y) % 4));
    } else {
        for (int row = 0; row < 256; ++row)
            for (int col = 0; col < 256; ++col)
                image.setPixel(col, row, qRgb((col + x) % 256, (row + y) % 256, z * 10 % 256));
    }
    return Encode(image);
}

// Roads over land use, quantized to a palette of 64 colours the way map renderers save them.
QByteArray MakeOsmLikePng(unsigned variant)
{
    std::mt19937 random(variant * 7919u + 17u);
    const auto next = [&random](int n) { return int(random() % unsigned(n)); };
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(qRgb(242, 239, 233));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRgb areas[] = {qRgb(173, 209, 158), qRgb(205, 235, 176), qRgb(224, 223, 223),
                          qRgb(170, 211, 223), qRgb(217, 208, 201), qRgb(200, 250, 204)};
    for (int i = 0; i < 7; ++i) {
        QPolygon area;
        const QPoint at(next(256), next(256));
        for (int k = 0; k < 6; ++k)
            area << at + QPoint(next(120) - 60, next(120) - 60);
        painter.setPen(QPen(QColor(180, 170, 160), 1));
        painter.setBrush(QColor(areas[next(6)]));
        painter.drawPolygon(area);
    }
    const QRgb roads[] = {qRgb(255, 255, 255), qRgb(247, 250, 191), qRgb(252, 214, 164),
                          qRgb(232, 146, 162)};
    for (int i = 0; i < 14; ++i) {
        QPainterPath road(QPointF(next(256), next(256)));
        road.cubicTo(next(256), next(256), next(256), next(256), next(256), next(256));
        const int width = 2 + next(6);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(190, 180, 170), width + 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(road);
        painter.setPen(QPen(QColor(roads[next(4)]), width, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(road);
    }
    painter.setPen(QColor(80, 80, 80));
    painter.setFont(QFont(QStringLiteral("Sans"), 7));
    for (int i = 0; i < 6; ++i)
        painter.drawText(next(220), 10 + next(240), QStringLiteral("Straße %1").arg(next(99)));
    painter.end();

    QList<QRgb> palette;
    for (int i = 0; i < 64; ++i)
        palette << image.pixel((i * 37) % 256, (i * 91 + i / 8) % 256);
    for (const QRgb c : areas)
        palette[next(64)] = c;
    return Encode(image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither));
}

bool ParseTile(const std::smatch& m, unsigned& z, unsigned& x, unsigned& y)
{
    z = unsigned(std::stoul(m[1].str()));
    x = unsigned(std::stoul(m[2].str()));
    y = unsigned(std::stoul(m[3].str()));
    return true;
}

} // namespace

QByteArray FakeTileServer::WrongSizePng()
{
    static const QByteArray png = [] {
        QImage image(512, 100, QImage::Format_RGB32);
        image.fill(qRgb(255, 0, 255));
        return Encode(image);
    }();
    return png;
}

QByteArray FakeTileServer::BombPng()
{
    static const QByteArray png = [] {
        QImage image(4096, 4096, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
        return Encode(image);
    }();
    return png;
}

QByteArray FakeTileServer::TilePng(unsigned z, unsigned x, unsigned y, bool palette)
{
    // Encoding takes a while; tiles repeat, so keep what was made.
    static std::mutex mutex;
    static std::map<std::tuple<unsigned, unsigned, unsigned, bool>, QByteArray> made;
    std::lock_guard lock(mutex);
    auto& png = made[{z, x, y, palette}];
    if (png.isEmpty())
        png = MakePng(z, x, y, palette);
    return png;
}

QByteArray FakeTileServer::OsmLikePng(unsigned, unsigned x, unsigned y)
{
    static std::mutex mutex;
    static std::map<unsigned, QByteArray> made;
    std::lock_guard lock(mutex);
    const unsigned variant = (x % 8) * 8 + y % 8;
    auto& png = made[variant];
    if (png.isEmpty())
        png = MakeOsmLikePng(variant);
    return png;
}

FakeTileServer::FakeTileServer() : FServer(std::make_unique<httplib::Server>())
{
    httplib::Server& svr = *FServer;
    svr.set_tcp_nodelay(true);
    svr.set_keep_alive_max_count(100000);
    svr.new_task_queue = [] { return new httplib::ThreadPool(12); };

    const auto serveTile = [this](bool palette) {
        return [this, palette](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            if (!Wait(FLatencyMs))
                return;
            unsigned z, x, y;
            ParseTile(req.matches, z, x, y);
            const QByteArray png = TilePng(z, x, y, palette);
            res.set_content(png.toStdString(), "image/png");
        };
    };
    svr.Get(R"(/(\d+)/(\d+)/(\d+)\.png)", serveTile(true));
    svr.Get(R"(/rgb/(\d+)/(\d+)/(\d+)\.png)", serveTile(false));
    svr.Get(R"(/osm/(\d+)/(\d+)/(\d+)\.png)",
            [this](const httplib::Request& req, httplib::Response& res) {
                Record(req);
                if (!Wait(FLatencyMs))
                    return;
                unsigned z, x, y;
                ParseTile(req.matches, z, x, y);
                res.set_content(OsmLikePng(z, x, y).toStdString(), "image/png");
            });
    // Asked as a proxy, the request names the whole URL; the tile is served all the same.
    svr.Get(R"(http://[^/]+/(\d+)/(\d+)/(\d+)\.png)", serveTile(true));
    svr.Get(R"(/missing/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        Wait(FLatencyMs);
        res.status = 404;
        res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    });
    svr.Get(R"(/slow/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        if (!Wait(SlowMs.load()))
            return;
        res.set_content(TilePng(0, 0, 0).toStdString(), "image/png");
    });
    svr.Get(R"(/drop/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        const QByteArray png = TilePng(0, 0, 0);
        const std::string half = png.left(png.size() / 2).toStdString();
        res.set_content_provider(std::size_t(png.size()), "image/png",
                                 [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(half.data(), half.size());
                                         return true;
                                     }
                                     return false; // drops the connection mid-body
                                 });
    });
    svr.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        res.set_content(std::string(BigBytes.load(), 'x'), "application/octet-stream");
    });
    svr.Get("/bigchunked", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        const std::size_t total = BigBytes.load();
        res.set_chunked_content_provider(
            "application/octet-stream",
            [total, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                const std::string piece(64 * 1024, 'y');
                if (sent >= total) {
                    sink.done();
                    return true;
                }
                sent += piece.size();
                return sink.write(piece.data(), piece.size());
            });
    });
    svr.Get(R"(/redirect/(\d+)/(\d+)/(\d+)\.png)",
            [this](const httplib::Request& req, httplib::Response& res) {
                Record(req);
                res.set_redirect(req.path.substr(std::string("/redirect").size()));
            });

    svr.Get(R"(/drip/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        const std::string png = TilePng(0, 0, 0).toStdString();
        res.set_content_provider(
            png.size(), "image/png",
            [this, png](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0 && !Wait(DripMs.load()))
                    return false;
                return sink.write(png.data() + offset, 1);
            });
    });
    svr.Get(R"(/stall/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        const std::string png = TilePng(0, 0, 0).toStdString();
        res.set_content_provider(
            png.size(), "image/png",
            [this, png](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write(png.data(), png.size() / 2);
                while (Wait(50) && sink.is_writable()) {
                }
                return false;
            });
    });
    svr.Get(R"(/errorpng/(\d+)/(\d+)/(\d+)\.png)",
            [this](const httplib::Request& req, httplib::Response& res) {
                Record(req);
                unsigned z, x, y;
                ParseTile(req.matches, z, x, y);
                res.status = 503;
                res.set_content(TilePng(z, x, y).toStdString(), "image/png");
            });
    svr.Get(R"(/wrongsize/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        res.set_content(WrongSizePng().toStdString(), "image/png");
    });
    svr.Get(R"(/bomb/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        if (!Wait(FLatencyMs))
            return;
        res.set_content(BombPng().toStdString(), "image/png");
    });
    svr.Get(R"(/cache/(\d+)/(\d+)/(\d+)\.png)",
            [this](const httplib::Request& req, httplib::Response& res) {
                Record(req);
                unsigned z, x, y;
                ParseTile(req.matches, z, x, y);
                const std::string etag = "\"" + std::to_string(z) + "-" + std::to_string(x) + "-" +
                                         std::to_string(y) + "-v" +
                                         std::to_string(CacheVersion.load()) + "\"";
                if (SendETag)
                    res.set_header("ETag", etag);
                if (SendLastModified)
                    res.set_header("Last-Modified", LastModified);
                if (CacheMaxAge >= 0)
                    res.set_header("Cache-Control",
                                   "public, max-age=" + std::to_string(CacheMaxAge.load()));
                const bool etagMatches = SendETag && req.has_header("If-None-Match") &&
                                         req.get_header_value("If-None-Match") == etag;
                const bool dateMatches = !req.has_header("If-None-Match") && SendLastModified &&
                                         req.get_header_value("If-Modified-Since") == LastModified;
                if (etagMatches || dateMatches) {
                    ++FNotModified;
                    res.status = 304;
                    return;
                }
                res.set_content(TilePng(z, x, y).toStdString(), "image/png");
            });

    FPort = svr.bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("fake tile server cannot bind");
    FThread = std::thread([&svr] { svr.listen_after_bind(); });
    // This httplib has no wait_until_ready.
    while (!svr.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Resets need the socket itself: a plain listener that aborts every connection (linger 0
    // makes close send RST) once the request's first bytes are in.
    FResetListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (FResetListener < 0 || bind(FResetListener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(FResetListener, 16) != 0 ||
        getsockname(FResetListener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("fake tile server cannot bind its reset port");
    FResetPort = ntohs(addr.sin_port);
    FResetThread = std::thread([this] {
        for (;;) {
            const int fd = accept(FResetListener, nullptr, nullptr);
            if (fd < 0)
                return; // the listener was shut down
            ++FRequests;
            char buffer[1024];
            [[maybe_unused]] const auto got = recv(fd, buffer, sizeof buffer, 0);
            const linger abort{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(fd);
        }
    });
}

FakeTileServer::~FakeTileServer()
{
    FStopping = true;
    FServer->stop();
    FThread.join();
    shutdown(FResetListener, SHUT_RDWR);
    FResetThread.join();
    close(FResetListener);
}

std::string FakeTileServer::ResetUrl() const
{
    return "http://127.0.0.1:" + std::to_string(FResetPort);
}

std::string FakeTileServer::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(FPort);
}

bool FakeTileServer::Wait(int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (FStopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
    }
    return !FStopping;
}

void FakeTileServer::Record(const httplib::Request& request)
{
    ++FRequests;
    std::lock_guard lock(FMutex);
    FClientPorts.insert(request.remote_port);
    FPaths.push_back(request.path);
    FArrivals.push_back(std::chrono::steady_clock::now());
    FLastHeaders.clear();
    for (const auto& [name, value] : request.headers)
        FLastHeaders[Lower(name)] = value;
}

std::size_t FakeTileServer::ConnectionCount() const
{
    std::lock_guard lock(FMutex);
    return FClientPorts.size();
}

std::vector<std::string> FakeTileServer::Paths() const
{
    std::lock_guard lock(FMutex);
    return FPaths;
}

std::vector<std::chrono::steady_clock::time_point> FakeTileServer::ArrivalTimes() const
{
    std::lock_guard lock(FMutex);
    return FArrivals;
}

std::string FakeTileServer::LastHeader(const std::string& name) const
{
    std::lock_guard lock(FMutex);
    const auto it = FLastHeaders.find(Lower(name));
    return it == FLastHeaders.end() ? std::string() : it->second;
}

bool FakeTileServer::LastHadHeader(const std::string& name) const
{
    std::lock_guard lock(FMutex);
    return FLastHeaders.count(Lower(name)) != 0;
}

namespace {

// Connections of the kernel's table whose local end is Port and that the server has not closed
// yet: established (accepted or still in the accept queue), half-open, or closed by the client
// only. /proc/net/tcp lists "sl local_address rem_address st ...", addresses as hex "IP:PORT".
int OpenConnectionsAt(int Port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    int open = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state))
            continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != Port)
            continue;
        // 01 established, 03 SYN received, 08 close wait: the server still owes a read or a close.
        if (state == "01" || state == "03" || state == "08")
            ++open;
    }
    return open;
}

} // namespace

bool FakeTileServer::WaitUntilNoClientIsConnected(std::chrono::milliseconds Timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (OpenConnectionsAt(FPort) > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void FakeTileServer::ResetCounts()
{
    FRequests = 0;
    std::lock_guard lock(FMutex);
    FClientPorts.clear();
    FPaths.clear();
    FArrivals.clear();
    FLastHeaders.clear();
}

} // namespace quendra::fakes

#if defined(__SANITIZE_THREAD__)
// Debian's cpp-httplib is a prebuilt library without ThreadSanitizer instrumentation; what its
// own worker threads do inside it cannot be judged from here. Our code stays fully checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif
