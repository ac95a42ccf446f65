/*
 * Removes items with a repeated id in place, keeping the first of each in order.
 */
#include "photos/PhotosUniqueItems.hpp"

#include <string>
#include <unordered_set>

namespace kestrune {

PhotosUniqueItems PhotosUniqueItems::of(std::vector<ZorvaneShareItem> items) {
    std::unordered_set<std::string> seen;
    seen.reserve(items.size());
    std::size_t kept = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (!seen.insert(items[index].id).second) continue;
        // Skips moving an item onto itself. For ids a, b, a, c, only c moves, from index 3 to 2,
        // leaving three kept and one repeated.
        if (kept != index) items[kept] = std::move(items[index]);
        ++kept;
    }
    const std::size_t repeated = items.size() - kept;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    return {std::move(items), repeated};
}

}  // namespace kestrune
