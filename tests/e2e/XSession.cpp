#include "XSession.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unistd.h>

namespace quendra::e2e {

namespace {

// xdotool types a character the keyboard map lacks by binding a spare key to it only for the
// moment of the press; a program slow to read the press (a loaded machine) then reads whatever
// the key means by then. The letters the tests type get keys of their own for the session.
void BindTypedLetters(Display* x)
{
    const KeySym letters[] = {XK_adiaeresis, XK_odiaeresis, XK_udiaeresis, XK_Adiaeresis,
                              XK_Odiaeresis, XK_Udiaeresis, XK_ssharp,     XK_eacute,
                              XK_degree,     XK_section,    XK_paragraph};
    int first = 0, last = 0;
    XDisplayKeycodes(x, &first, &last);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(x, KeyCode(first), last - first + 1, &perKey);
    if (!map)
        return;
    const auto mapped = [&](KeySym sym) {
        return std::find(map, map + (last - first + 1) * perKey, sym) !=
               map + (last - first + 1) * perKey;
    };
    int code = last;
    for (const KeySym letter : letters) {
        if (mapped(letter))
            continue;
        // The highest key that means nothing yet.
        while (code >= first &&
               std::any_of(map + (code - first) * perKey, map + (code - first + 1) * perKey,
                           [](KeySym s) { return s != NoSymbol; }))
            --code;
        if (code < first)
            break;
        KeySym sym = letter;
        XChangeKeyboardMapping(x, code, 1, &sym, 1);
        map[(code - first) * perKey] = letter;
        --code;
    }
    XFree(map);
    XSync(x, False);
}

// Windows come and go while they are looked at; a query about one that is gone is no error here.
int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::runtime_error Failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// One property of a window as raw items; empty when it is missing.
template <typename T>
std::vector<T> Property(Display* x, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<T> items;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1 << 16, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data) {
        if (actualType == type) {
            // Xlib hands 32-bit items as longs, 8-bit items as bytes.
            if (format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    items.push_back(T(reinterpret_cast<unsigned long*>(data)[i]));
            else if (format == 8)
                for (unsigned long i = 0; i < count; ++i)
                    items.push_back(T(data[i]));
        }
        XFree(data);
    }
    return items;
}

QString Title(Display* x, Window window)
{
    const auto utf8 =
        Property<char>(x, window, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False));
    if (!utf8.empty())
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    const auto latin = Property<char>(x, window, "WM_NAME", XA_STRING);
    return QString::fromLatin1(latin.data(), qsizetype(latin.size()));
}

} // namespace

int PixelsNear(const QImage& image, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                     std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                     std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    return count;
}

void WaitUntil(const std::function<bool()>& done, const QString& what,
               std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            throw Failure(QStringLiteral("Nicht eingetreten: ") + what);
        QThread::msleep(20);
    }
}

TXSession::TXSession()
{
    XSetErrorHandler(&IgnoreXErrors);
    // Parallel tests each want a display: start from a number that differs per process and take
    // the first that a new server can hold.
    for (int n = 100 + int(getpid() % 400), tries = 0; tries < 40 && !FX; ++n, ++tries) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        FDisplayName = QStringLiteral(":%1").arg(n);
        FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FServer.start(
            QStringLiteral("Xvfb"),
            {FDisplayName, QStringLiteral("-screen"), QStringLiteral("0"),
             QStringLiteral("%1x%2x24").arg(ScreenSize().width()).arg(ScreenSize().height()),
             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!FServer.waitForStarted())
            throw Failure(QStringLiteral("Xvfb startet nicht: ") + FServer.errorString());
        const QByteArray name = FDisplayName.toLatin1();
        try {
            WaitUntil(
                [&] {
                    if (FServer.state() != QProcess::Running)
                        return true; // another server took the number first
                    FX = XOpenDisplay(name.constData());
                    return FX != nullptr;
                },
                QStringLiteral("Xvfb bereit"), std::chrono::seconds(20));
        } catch (...) {
            FServer.kill();
            FServer.waitForFinished();
            throw;
        }
    }
    if (!FX)
        throw Failure(QStringLiteral("Kein freier X-Bildschirm gefunden"));
    BindTypedLetters(FX);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplayName);
    FWindowManager.setProcessEnvironment(env);
    FWindowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FWindowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!FWindowManager.waitForStarted())
        throw Failure(QStringLiteral("openbox startet nicht: ") + FWindowManager.errorString());
    // The window manager has taken over once it announces itself on the root window.
    WaitUntil(
        [&] {
            return !Property<unsigned long>(FX, DefaultRootWindow(FX), "_NET_SUPPORTING_WM_CHECK",
                                            XA_WINDOW)
                        .empty();
        },
        QStringLiteral("openbox bereit"));
}

TXSession::~TXSession()
{
    if (FX)
        XCloseDisplay(FX);
    for (QProcess* process : {&FWindowManager, &FServer}) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

std::vector<TXWindow> TXSession::Windows() const
{
    std::vector<TXWindow> windows;
    const Window root = DefaultRootWindow(FX);
    for (const Window id : Property<Window>(FX, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(FX, id, &attributes) || attributes.map_state != IsViewable)
            continue;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(FX, id, root, 0, 0, &x, &y, &child);
        TXWindow window;
        window.Id = id;
        window.Title = Title(FX, id);
        const auto pid = Property<unsigned long>(FX, id, "_NET_WM_PID", XA_CARDINAL);
        window.Pid = pid.empty() ? 0 : qint64(pid.front());
        window.Client = QRect(x, y, attributes.width, attributes.height);
        windows.push_back(window);
    }
    return windows;
}

std::vector<TXWindow> TXSession::WindowsOf(qint64 pid) const
{
    std::vector<TXWindow> mine;
    for (const TXWindow& window : Windows())
        if (window.Pid == pid)
            mine.push_back(window);
    return mine;
}

std::vector<QRect> TXSession::Popups() const
{
    std::vector<QRect> popups;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(FX, DefaultRootWindow(FX), &root, &parent, &children, &count))
        return popups;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(FX, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
            popups.emplace_back(attributes.x, attributes.y, attributes.width, attributes.height);
    }
    if (children)
        XFree(children);
    return popups;
}

unsigned long TXSession::ActiveWindow() const
{
    const auto active =
        Property<Window>(FX, DefaultRootWindow(FX), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : active.front();
}

void TXSession::Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplayName);
    xdotool.setProcessEnvironment(env);
    xdotool.setProcessChannelMode(QProcess::MergedChannels);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(30000) || xdotool.exitStatus() != QProcess::NormalExit ||
        xdotool.exitCode() != 0)
        throw Failure(QStringLiteral("xdotool %1 scheitert: %2 %3")
                          .arg(arguments.join(u' '), xdotool.errorString(),
                               QString::fromLocal8Bit(xdotool.readAll())));
}

void TXSession::Keys(const QString& keys)
{
    Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} +
            keys.split(u' ', Qt::SkipEmptyParts));
}

void TXSession::Type(const QString& text)
{
    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
             QStringLiteral("--"), text});
}

QStringList TXSession::MoveTo(QPoint screen) const
{
    // xdotool's --sync waits for a pointer motion, which never comes when the pointer is there.
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    const bool there =
        XQueryPointer(FX, DefaultRootWindow(FX), &root, &child, &x, &y, &wx, &wy, &mask) &&
        QPoint(x, y) == screen;
    QStringList args{QStringLiteral("mousemove")};
    if (!there)
        args << QStringLiteral("--sync");
    return args << QString::number(screen.x()) << QString::number(screen.y());
}

void TXSession::Click(QPoint screen, int button)
{
    if (button == 0)
        Xdotool(MoveTo(screen));
    else
        Xdotool(MoveTo(screen) << QStringLiteral("click") << QString::number(button));
}

void TXSession::DoubleClick(QPoint screen)
{
    // Well inside the double-click interval, as a hand does it.
    Xdotool(MoveTo(screen) << QStringLiteral("click") << QStringLiteral("--repeat")
                           << QStringLiteral("2") << QStringLiteral("--delay")
                           << QStringLiteral("60") << QStringLiteral("1"));
}

void TXSession::Wheel(QPoint screen, int notches)
{
    Xdotool(MoveTo(screen) << QStringLiteral("click") << QStringLiteral("--repeat")
                           << QString::number(std::abs(notches)) << QStringLiteral("--delay")
                           << QStringLiteral("150") << QString::number(notches > 0 ? 4 : 5));
}

void TXSession::Drag(QPoint from, QPoint to, bool shift, int button)
{
    QStringList args = MoveTo(from);
    if (shift)
        args << QStringLiteral("keydown") << QStringLiteral("shift");
    args << QStringLiteral("mousedown") << QString::number(button);
    // Several moves, as a hand makes them; the first just passes the drag distance.
    constexpr int steps = 8;
    const QPointF way = to - from;
    const double length = std::max(1.0, std::hypot(way.x(), way.y()));
    for (int i = 0; i <= steps; ++i) {
        const QPoint p =
            i == 0 ? from + (way * (12.0 / length)).toPoint() : from + (to - from) * i / steps;
        args << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
             << QStringLiteral("--sync") << QString::number(p.x()) << QString::number(p.y());
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mouseup")
         << QString::number(button);
    if (shift)
        args << QStringLiteral("keyup") << QStringLiteral("shift");
    Xdotool(args);
}

void TXSession::Activate(unsigned long window)
{
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
}

QImage TXSession::Screenshot(const QRect& area) const
{
    const QRect part = area.isNull() ? QRect(QPoint(0, 0), ScreenSize()) : area;
    const int w = part.width(), h = part.height();
    XImage* shot = XGetImage(FX, DefaultRootWindow(FX), part.x(), part.y(), unsigned(w),
                             unsigned(h), AllPlanes, ZPixmap);
    if (!shot)
        throw Failure(QStringLiteral("Bildschirmfoto gescheitert"));
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            line[x] = qRgb(int((p & shot->red_mask) >> 16), int((p & shot->green_mask) >> 8),
                           int(p & shot->blue_mask));
        }
    }
    XDestroyImage(shot);
    return image;
}

} // namespace quendra::e2e
