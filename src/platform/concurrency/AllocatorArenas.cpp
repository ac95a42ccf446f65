#include "platform/concurrency/AllocatorArenas.hpp"

#include <malloc.h>

namespace kestrune {

void limitAllocatorArenas() {
    // Two: the main thread's arena and one for every worker. The workers wait on the network and
    // the disk far more than on each other's allocations.
    mallopt(M_ARENA_MAX, 2);
}

}  // namespace kestrune
