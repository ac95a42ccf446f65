/*
 * Finds the pager's place in a list by item id and carries that place over when the list changes.
 * An update first settles the new index, then derives from it whether the bridge and the pages
 * must follow.
 */
#include "viewer/ImmersivePagerIndex.hpp"

#include <algorithm>

namespace kestrune {

namespace {

std::optional<std::string> idAt(const std::vector<ZorvaneShareItem>& items, int index) {
    // The negative test comes before the cast, which would turn −1 into a huge index. Having no id
    // beyond the ends lets update compare neighbours without bounds checks.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return std::nullopt;
    return items[static_cast<std::size_t>(index)].id;
}

std::optional<int> positionOf(const std::vector<ZorvaneShareItem>& items, const std::string& id) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const ZorvaneShareItem& item) { return item.id == id; });
    if (found == items.end()) return std::nullopt;
    return static_cast<int>(found - items.begin());
}

}  // namespace

int ImmersivePagerIndex::initialIndex(const std::vector<ZorvaneShareItem>& items, const std::string& initialItemID) {
    return positionOf(items, initialItemID).value_or(0);
}

std::optional<int> ImmersivePagerIndex::pageTarget(int index, int direction, std::size_t count) {
    if (direction != 1 && direction != -1) return std::nullopt;
    const long target = static_cast<long>(index) + direction;
    if (target < 0 || static_cast<std::size_t>(target) >= count) return std::nullopt;
    return static_cast<int>(target);
}

ImmersivePagerUpdate ImmersivePagerIndex::update(const std::vector<ZorvaneShareItem>& before, int index,
                                                       const std::vector<ZorvaneShareItem>& after,
                                                       const std::string& initialItemID) {
    ImmersivePagerUpdate result;
    result.index = index;
    if (after.empty()) return result;

    const std::optional<std::string> current = idAt(before, index);
    if (!current) {
        // Nothing was shown yet: open where a pager made with this list opens.
        result.index = initialIndex(after, initialItemID);
    } else if (const auto moved = positionOf(after, *current)) {
        result.index = *moved;
    } else {
        // Showing index 4 of 5 when the list shrinks to 3 gives min(2, 4) = 2. When the index
        // stays the same, the id below still reports the new item.
        result.index = std::min(static_cast<int>(after.size()) - 1, std::max(index, 0));
        result.newCurrentItemID = after[static_cast<std::size_t>(result.index)].id;
    }
    result.writeCurrentIndex = result.index != index;
    // Neighbours are compared relative to each list's own index: showing B in A B C, an X put in
    // front moves the index from 1 to 2 but leaves the pages as they are.
    for (int offset = -1; offset <= 1; ++offset) {
        if (idAt(before, index + offset) != idAt(after, result.index + offset)) result.reconfigurePages = true;
    }
    return result;
}

}  // namespace kestrune
