#include "osm/PixelMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quendra::osm {

namespace {

constexpr std::size_t RegionBytes = std::size_t(2) << 20;

qsizetype BytesPerLine(int Width, QImage::Format Format)
{
    return ((qsizetype(Width) * QImage::toPixelFormat(Format).bitsPerPixel() + 31) / 32) * 4;
}

// Bytes mapped at a 2 MiB boundary, marked for huge pages or (HugePages false) never to be
// backed by them; nullptr when out of memory.
void* MapAligned(std::size_t Bytes, bool HugePages = true)
{
    const std::size_t extra = RegionBytes;
    void* raw = mmap(nullptr, Bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + RegionBytes - 1) & ~(RegionBytes - 1);
    // The unaligned head and tail go back at once.
    if (aligned > start)
        munmap(raw, aligned - start);
    if (const std::uintptr_t tail = start + Bytes + extra - (aligned + Bytes); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + Bytes), tail);
    void* data = reinterpret_cast<void*>(aligned);
    // Advice only: where huge pages are off, these are plain pages.
    madvise(data, Bytes, HugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return data;
}

struct TLargeBuffer
{
    void* Data;
    std::size_t Bytes;
};

void FreeLarge(void* Info)
{
    std::unique_ptr<TLargeBuffer> buffer(static_cast<TLargeBuffer*>(Info));
    munmap(buffer->Data, buffer->Bytes);
}

// Regions of RegionBytes carved into equal slots, one list of regions per slot size.
class TPixelPool
{
public:
    static constexpr std::size_t MinBytes = 64 * 1024;
    static constexpr std::size_t MaxBytes = RegionBytes / 4;
    // Freed slots of one size that keep their pages, for the next images: a map moving by a
    // column makes as many as it lets go. Only slots of a tile bitmap's size and up, which the
    // window's thread fills; decoded tiles come from helper threads, whose faults nobody waits for.
    static constexpr std::size_t WarmBytes = RegionBytes / 2;
    static constexpr std::size_t WarmFrom = 256 * 256 * 4;

    static TPixelPool& Instance()
    {
        // Never destroyed: images held in statics may go after static destruction began.
        static TPixelPool& pool = *new TPixelPool;
        return pool;
    }

    // A slot's pages are filled when it is taken, in one call rather than a fault at a time,
    // and given back to the system when it is freed (but for a few kept warm): the pool costs
    // what its images hold, however scattered over the regions they are. Regions are never backed
    // by huge pages, which would make a region's one image cost the whole 2 MiB (and the kernel
    // fills sparse ones again).
    void* Take(std::size_t Bytes)
    {
        bool warm = false;
        void* slot = TakeFree(Bytes, warm);
        if (!slot) {
            // One thread at a time adds a region: decoders that run out together would otherwise
            // each map a region of their own. The others wait here and take slots of the new one.
            const std::lock_guard grow(FGrow);
            slot = TakeFree(Bytes, warm);
            if (!slot) {
                // Mapped outside the slot lock: decoders on other threads go on with the
                // regions there are meanwhile.
                void* data = MapAligned(RegionBytes, false);
                if (!data)
                    return nullptr;
                slot = TakeFree(Bytes, warm, data);
            }
        }
        if (!warm)
            madvise(slot, Bytes, MADV_POPULATE_WRITE);
        return slot;
    }

    // A warm slot (Warm set), else one of a region with room, the fullest (regions empty sooner
    // and go back); else one of the new region Fresh, when given. A fresh region another slot
    // was found for meanwhile stays for the next.
    void* TakeFree(std::size_t Bytes, bool& Warm, void* Fresh = nullptr)
    {
        std::lock_guard lock(FMutex);
        TRegion* best = nullptr;
        for (auto& [base, region] : FRegions)
            if (region.SlotBytes == Bytes && region.Used < region.Slots &&
                (!best || (region.Warm != 0) > (best->Warm != 0) ||
                 ((region.Warm != 0) == (best->Warm != 0) && region.Used > best->Used)))
                best = &region;
        if (Fresh) {
            TRegion region;
            region.Base = static_cast<unsigned char*>(Fresh);
            region.SlotBytes = Bytes;
            region.Slots = std::uint32_t(std::min<std::size_t>(RegionBytes / Bytes, 64));
            region.Free = region.Slots == 64 ? ~std::uint64_t(0)
                                             : (std::uint64_t(1) << region.Slots) - 1;
            TRegion& added =
                FRegions.emplace(reinterpret_cast<std::uintptr_t>(Fresh), region).first->second;
            if (!best)
                best = &added;
        }
        if (!best)
            return nullptr;
        Warm = best->Warm != 0;
        const int slot = std::countr_zero(Warm ? best->Warm : best->Free);
        best->Free &= ~(std::uint64_t(1) << slot);
        if (Warm) {
            best->Warm &= ~(std::uint64_t(1) << slot);
            FWarm[Bytes] -= Bytes;
        }
        ++best->Used;
        FInUse += best->SlotBytes;
        return best->Base + std::size_t(slot) * best->SlotBytes;
    }

    void Give(void* Data)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(Data);
        void* release = nullptr;
        {
            std::lock_guard lock(FMutex);
            const auto it = FRegions.find(address & ~(RegionBytes - 1));
            if (it == FRegions.end())
                return;
            TRegion& region = it->second;
            const auto slot = unsigned((address - it->first) / region.SlotBytes);
            region.Free |= std::uint64_t(1) << slot;
            --region.Used;
            FInUse -= region.SlotBytes;
            std::size_t& warm = FWarm[region.SlotBytes];
            if (region.SlotBytes >= WarmFrom && warm + region.SlotBytes <= WarmBytes) {
                region.Warm |= std::uint64_t(1) << slot;
                warm += region.SlotBytes;
            } else {
                // The pages go back now, under the lock: a taker of the slot fills it after.
                madvise(region.Base + std::size_t(slot) * region.SlotBytes, region.SlotBytes,
                        MADV_DONTNEED);
            }
            if (region.Used > 0)
                return;
            // One empty region per size stays for the next tiles; further ones go back.
            const bool another = std::any_of(FRegions.begin(), FRegions.end(), [&](const auto& r) {
                return &r.second != &region && r.second.SlotBytes == region.SlotBytes &&
                       r.second.Used == 0;
            });
            if (!another)
                return;
            release = region.Base;
            warm -= std::size_t(std::popcount(region.Warm)) * region.SlotBytes;
            FRegions.erase(it);
        }
        munmap(release, RegionBytes);
    }

    std::size_t Bytes()
    {
        std::lock_guard lock(FMutex);
        return FRegions.size() * RegionBytes;
    }

    std::size_t InUse()
    {
        std::lock_guard lock(FMutex);
        return FInUse;
    }

private:
    struct TRegion
    {
        unsigned char* Base = nullptr;
        std::size_t SlotBytes = 0;
        std::uint32_t Slots = 0;
        std::uint32_t Used = 0;
        std::uint64_t Free = 0; // a bit per free slot
        std::uint64_t Warm = 0; // a bit per free slot whose pages are still there
    };

    std::mutex FGrow;  // held while a region is added
    std::mutex FMutex; // the regions and their slots
    std::map<std::uintptr_t, TRegion> FRegions; // by base address
    std::size_t FInUse = 0;                      // bytes of the slots taken
    std::map<std::size_t, std::size_t> FWarm;    // bytes of warm slots, by slot size
};

void GiveToPool(void* Info)
{
    TPixelPool::Instance().Give(Info);
}

} // namespace

QImage LargeImage(int Width, int Height, QImage::Format Format)
{
    if (Width <= 0 || Height <= 0)
        return QImage();
    const qsizetype bpl = BytesPerLine(Width, Format);
    const std::size_t bytes = std::size_t(bpl) * std::size_t(Height);
    const std::size_t mapped = (bytes + RegionBytes - 1) / RegionBytes * RegionBytes;
    void* data = MapAligned(mapped);
    if (!data)
        return QImage();
    // Owned by the image from here on; FreeLarge gives it back.
    auto* buffer = new TLargeBuffer{data, mapped};
    return QImage(static_cast<uchar*>(data), Width, Height, bpl, Format, &FreeLarge, buffer);
}

QImage PooledImage(int Width, int Height, QImage::Format Format)
{
    const qsizetype bpl = BytesPerLine(Width, Format);
    const std::size_t bytes = std::size_t(bpl) * std::size_t(std::max(Height, 0));
    if (bytes < TPixelPool::MinBytes)
        return QImage(Width, Height, Format);
    if (bytes > TPixelPool::MaxBytes)
        return LargeImage(Width, Height, Format);
    void* data = TPixelPool::Instance().Take(bytes);
    if (!data)
        return QImage();
    return QImage(static_cast<uchar*>(data), Width, Height, bpl, Format, &GiveToPool, data);
}

std::size_t PooledBytes()
{
    return TPixelPool::Instance().Bytes();
}

std::size_t PooledBytesInUse()
{
    return TPixelPool::Instance().InUse();
}

} // namespace quendra::osm
