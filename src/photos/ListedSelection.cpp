/*
 * Intersects a selection with the listed ids through a hash set of views, which borrow from
 * `listed` and avoid copying its strings.
 */
#include "photos/ListedSelection.hpp"

#include <string_view>
#include <unordered_set>

namespace kestrune {

std::set<std::string> listedSelection(const std::set<std::string>& selection, const std::vector<std::string>& listed) {
    if (selection.empty()) return {};
    const std::unordered_set<std::string_view> present(listed.begin(), listed.end());
    std::set<std::string> kept;
    for (const auto& id : selection) {
        // The selection iterates in ascending order, so the end is always the right hint and each
        // insertion takes constant time.
        if (present.count(id)) kept.emplace_hint(kept.end(), id);
    }
    return kept;
}

}  // namespace kestrune
