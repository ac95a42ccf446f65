/*
 * Compares the shown pages with the wanted path and returns the difference without touching
 * either.
 */
#include "collections/CollectionsRouteStack.hpp"

namespace kestrune {

CollectionsRouteStack::Change CollectionsRouteStack::change(const std::vector<Page>& stack,
                                                            const std::vector<Page>& path) {
    Change change;
    // Titles do not end the match: stack A, B, C against path A, B, D keeps 2 and pushes index 2.
    while (change.keep < stack.size() && change.keep < path.size() &&
           stack[change.keep].key == path[change.keep].key) {
        if (stack[change.keep].title != path[change.keep].title) {
            change.retitle.push_back({change.keep, path[change.keep].title});
        }
        ++change.keep;
    }
    for (std::size_t index = change.keep; index < path.size(); ++index) change.push.push_back(index);
    return change;
}

}  // namespace kestrune
