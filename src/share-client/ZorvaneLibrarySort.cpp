/*
 * Converts the sort order to and from its text. Parsing searches the list of all sorts, so an
 * order left out of it could be written but not read back.
 */
#include "share-client/ZorvaneLibrarySort.hpp"

namespace kestrune {

std::string_view toString(ZorvaneLibrarySort sort) {
    switch (sort) {
        case ZorvaneLibrarySort::capture:
            return "capture";
        case ZorvaneLibrarySort::saved:
            return "saved";
    }
    return "capture";
}

std::optional<ZorvaneLibrarySort> zorvaneLibrarySortFromString(std::string_view text) {
    for (ZorvaneLibrarySort sort : allZorvaneLibrarySorts) {
        if (toString(sort) == text) return sort;
    }
    return std::nullopt;
}

}  // namespace kestrune
