/*
 * Converts sections to and from their stored text; the parser compares against toString for each
 * listed section, so both directions share one set of spellings.
 */
#include "restoration/IOSRestorationSection.hpp"

namespace kestrune {

std::string_view toString(IOSRestorationSection section) {
    switch (section) {
        case IOSRestorationSection::vessa:
            return "vessa";
        case IOSRestorationSection::photos:
            return "photos";
        case IOSRestorationSection::collections:
            return "collections";
    }
    // Reached only by a value outside the enum.
    return "photos";
}

std::optional<IOSRestorationSection> iosRestorationSectionFromString(std::string_view text) {
    for (IOSRestorationSection section : allIOSRestorationSections) {
        if (toString(section) == text) return section;
    }
    return std::nullopt;
}

}  // namespace kestrune
