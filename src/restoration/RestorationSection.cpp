/*
 * Converts sections to their stored names and back; reading searches the names that writing
 * produces, so both directions share one spelling.
 */
#include "restoration/RestorationSection.hpp"

namespace kestrune {

std::string_view toString(RestorationSection section) {
    switch (section) {
        case RestorationSection::vessa:
            return "vessa";
        case RestorationSection::photos:
            return "photos";
        case RestorationSection::collections:
            return "collections";
    }
    return "photos";
}

std::optional<RestorationSection> restorationSectionFromString(std::string_view text) {
    // A section left out of this array could be written but not read back.
    for (RestorationSection section : allRestorationSections) {
        if (toString(section) == text) return section;
    }
    return std::nullopt;
}

}  // namespace kestrune
