/*
 * Keeps one atomic counter for the whole process, starting at zero, so reading and raising it need
 * no lock.
 */
#include "media-cache/ZorvaneSharePreviewCacheRevision.hpp"

#include <atomic>

namespace kestrune {

namespace {
std::atomic<std::uint64_t> revision{0};
}  // namespace

std::uint64_t ZorvaneSharePreviewCacheRevision::current() {
    return revision.load();
}

std::uint64_t ZorvaneSharePreviewCacheRevision::raise() {
    // fetch_add returns the value before the addition; adding one gives each caller its own new
    // value even when two raise at once.
    return revision.fetch_add(1) + 1;
}

}  // namespace kestrune
