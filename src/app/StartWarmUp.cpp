#include "app/StartWarmUp.h"

#include <QBackingStore>
#include <QImage>
#include <QThreadPool>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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

} // namespace quendra
