#pragma once
// A private X display for one test: Xvfb with the openbox window manager, real input through
// xdotool (the XTEST extension, as a user's keyboard and mouse), and what a user sees: the
// managed windows, their places, and a picture of the screen.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

struct _XDisplay;

namespace quendra::e2e {

// A top-level window as the window manager lists it.
struct TXWindow
{
    unsigned long Id = 0;
    QString Title;
    qint64 Pid = 0;
    QRect Client; // the client area in screen coordinates (without the frame)
};

class TXSession
{
public:
    // Starts Xvfb on a free display and openbox on it; raises std::runtime_error when either
    // cannot be started.
    TXSession();
    ~TXSession();
    TXSession(const TXSession&) = delete;
    TXSession& operator=(const TXSession&) = delete;

    // ":N", for the DISPLAY of programs started on it.
    QString Display() const { return FDisplayName; }
    QSize ScreenSize() const { return {1920, 1200}; }

    // The visible windows that the window manager manages, oldest first.
    std::vector<TXWindow> Windows() const;
    std::vector<TXWindow> WindowsOf(qint64 pid) const;
    unsigned long ActiveWindow() const;
    // Menus and tooltips are windows the window manager does not manage: their places on screen.
    std::vector<QRect> Popups() const;

    // Real input, each call returns when xdotool has sent it (not when the program handled it).
    void Keys(const QString& keys); // e.g. "F9", "alt+F4", "Down Return" (one after the other)
    void Type(const QString& text); // characters typed one by one
    void Click(QPoint screen, int button = 1); // button 0 only moves the pointer there
    void DoubleClick(QPoint screen);
    void Wheel(QPoint screen, int notches);    // > 0 away from the user (zoom in), < 0 towards
    // Presses at from, moves in steps to to, releases; with shift held when asked.
    void Drag(QPoint from, QPoint to, bool shift = false, int button = 1);
    void Activate(unsigned long window);

    // A picture of a part of the screen, by default all of it.
    QImage Screenshot(const QRect& area = QRect()) const;

private:
    void Xdotool(const QStringList& arguments);
    QStringList MoveTo(QPoint screen) const;

    QString FDisplayName;
    QProcess FServer;
    QProcess FWindowManager;
    _XDisplay* FX = nullptr;
};

// How many pixels of the picture lie within tolerance of colour in each of red, green, blue.
int PixelsNear(const QImage& image, QRgb colour, int tolerance);

// Polls until done() holds; raises std::runtime_error naming what was awaited when it does not
// within the limit. The limit is generous: it only ends a test that has failed anyway.
void WaitUntil(const std::function<bool()>& done, const QString& what,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace quendra::e2e
