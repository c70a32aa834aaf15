#include "app/QuendraApplication.h"

#include "app/UserDialogs.h"

#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QPixmap>
#include <QScopeGuard>
#include <QWindow>

#include <exception>

// Resources of a static library are registered by hand, from outside any namespace.
static void RegisterIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace quendra {

TQuendraApplication::TQuendraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The name only: a display name of its own would make Qt append " — Quendra" to every
    // window caption on X ("Simple Log — Quendra"). Boxes without a title still read "Quendra",
    // as the display name falls back to this name.
    setApplicationName(QString::fromLatin1(kAppTitle));
    // The menu's icon on every window: the main window, the logbook, boxes and dialogs.
    setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon()
{
    RegisterIconResources();
    // Read as PNG, said outright: a reader left to guess asks every image plugin, which loads
    // them all, and their libraries, at each start.
    QIcon icon;
    for (const char* size : {"32", "64", "128"}) {
        QImageReader reader(QStringLiteral(":/icons/quendra-%1.png").arg(QLatin1StringView(size)),
                            "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

bool TQuendraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        if (event->type() == QEvent::KeyPress)
            return DeliverKeyPress(receiver, event);
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

void TQuendraApplication::SetKeyPreview(QWidget* Window, std::function<void(int key)> OnKey)
{
    FPreviewWindow = OnKey ? Window : nullptr;
    FOnPreviewKey = std::move(OnKey);
}

bool TQuendraApplication::DeliverKeyPress(QObject* receiver, QEvent* event)
{
    // Only a press that arrives while no other is on its way is a new one: the same press handed
    // on from the window to a control, or a key that a filter sends in place of the typed one,
    // has been seen already. A press nested in another one's delivery can only come from an
    // event loop that a command runs, and commands do not run inside commands.
    const bool newPress = FKeysInDelivery.empty();
    FKeysInDelivery.push_back(event);
    const auto delivered = qScopeGuard([this] { FKeysInDelivery.pop_back(); });
    if (newPress && FOnPreviewKey && IsInPreviewWindow(receiver)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const auto onKey = FOnPreviewKey; // the command may end the preview
        RunGuarded([&] { onKey(key); });
    }
    return QApplication::notify(receiver, event);
}

bool TQuendraApplication::IsInPreviewWindow(const QObject* receiver) const
{
    if (!FPreviewWindow)
        return false;
    if (receiver->isWidgetType())
        return static_cast<const QWidget*>(receiver)->window() == FPreviewWindow;
    // The window system hands a press to the native window first.
    return receiver->isWindowType() && receiver == FPreviewWindow->windowHandle();
}

void ShowCurrentException()
{
    QString message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Fehler.");
    }
    try {
        UserDialogs().ShowError(nullptr, message);
    } catch (...) {
        // The error box itself failed; there is nowhere left to report it.
    }
}

bool RunGuarded(const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

} // namespace quendra
