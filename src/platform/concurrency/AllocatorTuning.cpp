#include "platform/concurrency/AllocatorTuning.hpp"

#include <malloc.h>

namespace kestrune {

void tuneAllocator() {
    // Two arenas: the main thread's and one the workers share. They wait on the network and the
    // disk far more than on each other's allocations.
    mallopt(M_ARENA_MAX, 2);
    // A fixed threshold, which also stops it from rising: a block of 1 MiB or more is mapped on
    // its own and goes back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

}  // namespace kestrune
