#pragma once

#include <cstddef>
#include <functional>

namespace quendra::osm {

// Runs Work(0) ... Work(Count - 1) on the calling thread and helper threads (one fewer than
// the machine has cores, three at most) together and returns when all are done. The helpers are made at the
// first call and wait for the next: a paint that loads its tiles waits for them, so they must
// neither queue behind other work nor be made anew each time. Calls from several threads take
// turns.
void ParallelFor(std::size_t Count, const std::function<void(std::size_t)>& Work);

} // namespace quendra::osm
