#pragma once
// Pixel memory of the map's images. Memory new to the process costs a page fault per 4 KiB at
// its first touch, and a first paint touches megabytes (every tile's bitmap, the cache image's
// slots that hold pixels of their own): these images have their pages filled in one call each,
// large ones from mappings the system may back with huge pages.

#include <QImage>

#include <cstddef>

namespace quendra::osm {

// A large image (over what the pool takes) in memory of its own, given back when the image goes.
// Pixels are not cleared. A null image when out of memory.
QImage LargeImage(int Width, int Height, QImage::Format Format);

// An image whose pixels come from a pool shared by all threads: images of one size share 2 MiB
// regions, each image's pages filled in one call when it is made and given back to the system
// when it goes (but for up to 1 MiB of bitmap-sized ones, kept for the next); a region's address
// space goes back once it is wholly free (one kept per size). Decoded on the download threads
// and dropped on the main thread, tile images from malloc would leave their memory in the
// download threads' arenas, where the main thread's next tiles cannot reuse it. Small images (under 64 KiB) and images over 512 KiB come from malloc
// and their own mapping respectively. A null image when out of memory.
QImage PooledImage(int Width, int Height, QImage::Format Format);

// Address space the pool holds from the system now, in use or free.
std::size_t PooledBytes();
// Bytes of the pooled images alive now: what the pool costs in memory, but for the few freed
// ones kept warm.
std::size_t PooledBytesInUse();

} // namespace quendra::osm
