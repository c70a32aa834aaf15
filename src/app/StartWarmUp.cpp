#include "app/StartWarmUp.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace quendra {

void PrepareBackingStore(QWidget& Window)
{
    QBackingStore* store = Window.backingStore();
    if (!store || Window.size().isEmpty())
        return;
    // The size the first paint asks for, so it keeps this buffer.
    store->resize(Window.size());
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    if (!image || image->isNull())
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(image->constBits()) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(image->constBits()) +
                     std::uintptr_t(image->sizeInBytes());
    // Faulting in leaves the pixels as they are, so the window's thread may paint meanwhile; a
    // buffer replaced before this runs was freed by then, and the advice fails harmlessly.
    QThreadPool::globalInstance()->start([start, end] {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    });
}

namespace {

// Watches the window for its first exposure; the picture is drawn while Qt handles it, so Then
// is queued behind that.
class TFirstPicture final : public QObject
{
public:
    TFirstPicture(QWidget& Window, std::function<void()> Then)
        : QObject(&Window), FThen(std::move(Then))
    {
        Window.windowHandle()->installEventFilter(this);
        QTimer::singleShot(2000, this, [this] { Run(); });
    }

    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Expose)
            QTimer::singleShot(0, this, [this] { Run(); });
        return false;
    }

private:
    void Run()
    {
        if (!FThen)
            return;
        const std::function<void()> then = std::exchange(FThen, nullptr);
        deleteLater();
        then();
    }

    std::function<void()> FThen;
};

} // namespace

void AfterFirstPicture(QWidget& Window, std::function<void()> Then)
{
    if (!Window.windowHandle()) {
        QTimer::singleShot(0, &Window, std::move(Then));
        return;
    }
    new TFirstPicture(Window, std::move(Then));
}

} // namespace quendra
