#include "osm/PixelMemory.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace quendra::osm;

TEST(PixelMemory, PooledImagesOfEverySizeAreWholeAndSeparate)
{
    // Tile sizes the map meets: palette, RGB32, RGB888 (a row length that does not divide the
    // region), and sizes outside the pool on both sides.
    struct TCase
    {
        int Width, Height;
        QImage::Format Format;
    };
    const TCase cases[] = {{256, 256, QImage::Format_Indexed8},
                           {256, 256, QImage::Format_RGB32},
                           {256, 256, QImage::Format_RGB888},
                           {100, 100, QImage::Format_RGB32},
                           {600, 600, QImage::Format_RGB32}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " format " << c.Format);
        // More than one region's worth, so slots of several regions are in use at once.
        std::vector<QImage> images;
        for (int i = 0; i < 40; ++i) {
            images.push_back(PooledImage(c.Width, c.Height, c.Format));
            ASSERT_FALSE(images.back().isNull());
            ASSERT_EQ(images.back().size(), QSize(c.Width, c.Height));
            ASSERT_EQ(images.back().format(), c.Format);
        }
        // Every byte of every image written with the image's own value, then read back: an
        // overlap or a slot running into the next shows as a foreign value.
        for (std::size_t i = 0; i < images.size(); ++i)
            std::memset(images[i].bits(), int(i + 1), std::size_t(images[i].sizeInBytes()));
        for (std::size_t i = 0; i < images.size(); ++i) {
            const uchar* bits = images[i].constBits();
            const auto n = std::size_t(images[i].sizeInBytes());
            ASSERT_EQ(bits[0], uchar(i + 1));
            ASSERT_EQ(bits[n - 1], uchar(i + 1));
            ASSERT_EQ(std::count(bits, bits + n, uchar(i + 1)), qsizetype(n)) << "image " << i;
        }
    }
}

TEST(PixelMemory, FreedRegionsGoBackToTheSystem)
{
    const std::size_t before = PooledBytes();
    {
        std::vector<QImage> images;
        for (int i = 0; i < 100; ++i) // 25 MiB of RGB32 tiles
            images.push_back(PooledImage(256, 256, QImage::Format_RGB32));
        EXPECT_GE(PooledBytes(), std::size_t(100) * 256 * 256 * 4);
        // Every second one freed: their regions are still in use and stay.
        for (std::size_t i = 0; i < images.size(); i += 2)
            images[i] = QImage();
        EXPECT_GE(PooledBytes(), std::size_t(100) * 256 * 256 * 4);
    }
    // All freed: one region is kept for the next tiles, the rest went back.
    EXPECT_LE(PooledBytes(), before + (std::size_t(2) << 20));

    // Freed slots are used again before a new region is taken.
    std::vector<QImage> again;
    for (int i = 0; i < 8; ++i)
        again.push_back(PooledImage(256, 256, QImage::Format_RGB32));
    EXPECT_LE(PooledBytes(), before + (std::size_t(2) << 20));
}

// Pages of [Data, Data + Bytes) in memory now.
std::size_t ResidentPages(const void* Data, std::size_t Bytes)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((Bytes + page - 1) / page);
    if (mincore(const_cast<void*>(Data), Bytes, resident.data()) != 0)
        return 0;
    return std::size_t(std::count_if(resident.begin(), resident.end(),
                                     [](unsigned char Bit) { return Bit & 1; }));
}

TEST(PixelMemory, AFreedImageGivesItsPagesBackButForAFewKeptWarm)
{
    constexpr std::size_t TileBytes = 256 * 256 * 4;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t inUse = PooledBytesInUse();
    std::vector<QImage> images;
    for (int i = 0; i < 40; ++i) {
        images.push_back(PooledImage(256, 256, QImage::Format_RGB32));
        images.back().fill(0xff336699u);
    }
    EXPECT_EQ(PooledBytesInUse(), inUse + 40 * TileBytes);
    std::vector<const uchar*> freed;
    std::vector<QImage> kept;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (i % 5 == 0)
            kept.push_back(images[i]);
        else
            freed.push_back(images[i].constBits());
    images.clear();
    EXPECT_EQ(PooledBytesInUse(), inUse + kept.size() * TileBytes);
    for (const QImage& image : kept)
        EXPECT_EQ(ResidentPages(image.constBits(), TileBytes), TileBytes / page);
    // Their regions stay (kept images live in each), their pages do not: 1 MiB stays warm.
    std::size_t warm = 0;
    for (const uchar* data : freed)
        warm += ResidentPages(data, TileBytes);
    EXPECT_LE(warm * page, std::size_t(1) << 20);
    EXPECT_GT(warm, 0u);

    // A new image gets whole pages all the same, warm or not.
    std::vector<QImage> again;
    for (int i = 0; i < 20; ++i) {
        again.push_back(PooledImage(256, 256, QImage::Format_RGB32));
        EXPECT_EQ(ResidentPages(again.back().constBits(), TileBytes), TileBytes / page);
    }
}

TEST(PixelMemory, ImagesMadeOnOneThreadAreFreedOnAnother)
{
    // Download threads decode, the main thread drops: the pool serves both at once.
    constexpr int Threads = 3;
    constexpr int PerThread = 60;
    std::vector<std::vector<QImage>> made(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < PerThread; ++i) {
                QImage image = PooledImage(256, 256, QImage::Format_RGB32);
                image.fill(uint(t * 1000 + i));
                made[std::size_t(t)].push_back(std::move(image));
                // Some given back at once, from this thread, while others take.
                if (i % 3 == 0)
                    made[std::size_t(t)].pop_back();
            }
        });
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < Threads; ++t) {
        int i = 0;
        for (const QImage& image : made[std::size_t(t)]) {
            while (i % 3 == 0)
                ++i;
            ASSERT_EQ(image.pixel(0, 0) & 0xffffff, uint(t * 1000 + i) & 0xffffff);
            ASSERT_EQ(image.pixel(255, 255) & 0xffffff, uint(t * 1000 + i) & 0xffffff);
            ++i;
        }
    }
    made.clear(); // freed here, on the main thread
}

TEST(PixelMemory, DecodersRunningOutTogetherShareOneNewRegion)
{
    // A first paint decodes its tiles on several cores at once: each thread finding the pool
    // full must not map a region of its own. A size no other test uses starts with no region.
    constexpr int Width = 248, Height = 248; // 245,008 bytes: 8 to a region
    constexpr int Threads = 16;
    const std::size_t before = PooledBytes();
    std::vector<QImage> images(Threads);
    std::vector<std::thread> workers;
    std::atomic<int> ready{0};
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < Threads)
                std::this_thread::yield();
            images[std::size_t(t)] = PooledImage(Width, Height, QImage::Format_RGB32);
        });
    for (std::thread& w : workers)
        w.join();
    for (const QImage& image : images)
        ASSERT_FALSE(image.isNull());
    // 16 images need two regions; any further one was mapped for nothing.
    EXPECT_EQ(PooledBytes() - before, std::size_t(2) * (std::size_t(2) << 20));
}

TEST(PixelMemory, LargeImageIsWholeAndWritable)
{
    for (const QSize size : {QSize(2560, 2560), QSize(1, 1), QSize(1283, 771)}) {
        QImage image = LargeImage(size.width(), size.height(), QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), size);
        EXPECT_EQ(image.bytesPerLine(), size.width() * 4);
        image.fill(0xff123456u);
        EXPECT_EQ(image.pixel(size.width() - 1, size.height() - 1), 0xff123456u);
        // A copy made from it is a copy of its own; the image goes, the copy stays.
        const QImage copy = image.copy();
        image = QImage();
        EXPECT_EQ(copy.pixel(0, 0), 0xff123456u);
    }
    EXPECT_TRUE(LargeImage(0, 10, QImage::Format_RGB32).isNull());
}
