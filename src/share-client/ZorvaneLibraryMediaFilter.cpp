/*
 * Maps the media filter to and from its text. Parsing compares the input with toString of each
 * listed filter, so the spellings exist in one place, and a new enumerator needs both a case and
 * an entry in that list.
 */
#include "share-client/ZorvaneLibraryMediaFilter.hpp"

namespace kestrune {

std::string_view toString(ZorvaneLibraryMediaFilter filter) {
    switch (filter) {
        case ZorvaneLibraryMediaFilter::all:
            return "all";
        case ZorvaneLibraryMediaFilter::still:
            return "still";
        case ZorvaneLibraryMediaFilter::vessa:
            return "vessa";
        case ZorvaneLibraryMediaFilter::video:
            return "video";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "all";
}

std::optional<ZorvaneLibraryMediaFilter> zorvaneLibraryMediaFilterFromString(std::string_view text) {
    for (ZorvaneLibraryMediaFilter filter : allZorvaneLibraryMediaFilters) {
        if (toString(filter) == text) return filter;
    }
    return std::nullopt;
}

}  // namespace kestrune
