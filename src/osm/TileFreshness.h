#pragma once
// How long a downloaded tile may be drawn without asking its server again, and how to ask: the
// answer's validators (sent back as If-None-Match / If-Modified-Since) and its max-age.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace quendra::osm {

struct TTileFreshness
{
    QByteArray ETag;                    // as the server sent it, quotes included
    QByteArray LastModified;            // an HTTP date, as sent
    std::optional<std::int64_t> MaxAge; // seconds; unset when the server gave none

    bool HasValidator() const { return !ETag.isEmpty() || !LastModified.isEmpty(); }
    friend bool operator==(const TTileFreshness&, const TTileFreshness&) = default;
};

// A tile is kept this long when its server says nothing about it; the public tile servers ask
// for no more than about one refresh a week.
inline constexpr std::int64_t DefaultTileMaxAge = 7 * 24 * 60 * 60;

} // namespace quendra::osm
