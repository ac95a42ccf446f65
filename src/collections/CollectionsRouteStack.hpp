#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune {

// How the Collections stack follows the navigation path. Over the list's page, which always stays,
// the stack holds one page per route, told apart by its key. The pages whose keys still lead the
// path stay where they are (so an album keeps its scroll and selection), each under the title the
// path now gives it; every page above the first that differs goes, and the rest of the path is
// pushed.
struct CollectionsRouteStack {
    // A route page: the key that tells it apart and the title its header shows.
    struct Page {
        std::string key;
        std::string title;
        bool operator==(const Page&) const = default;
    };
    struct Retitle {
        // The page's place among the route pages, from the bottom.
        std::size_t index = 0;
        std::string title;
        bool operator==(const Retitle&) const = default;
    };
    struct Change {
        // How many route pages stay, from the bottom; the ones above them are popped.
        std::size_t keep = 0;
        // The pages that stay but whose title the path has changed.
        std::vector<Retitle> retitle;
        // The path's indices to push over the kept pages, in order (from `keep` to its end).
        std::vector<std::size_t> push;
        bool operator==(const Change&) const = default;
    };

    // `stack`: the route pages shown, bottom first; `path`: what they should become.
    static Change change(const std::vector<Page>& stack, const std::vector<Page>& path);
};

}  // namespace kestrune
