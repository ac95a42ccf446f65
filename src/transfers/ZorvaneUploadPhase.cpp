/*
 * Converts upload phases to and from their stored words; parsing compares against toString, so
 * both directions share one set of words.
 */
#include "transfers/ZorvaneUploadPhase.hpp"

namespace kestrune {

std::string_view toString(ZorvaneUploadPhase phase) {
    switch (phase) {
        case ZorvaneUploadPhase::creating:
            return "creating";
        case ZorvaneUploadPhase::uploading:
            return "uploading";
        case ZorvaneUploadPhase::finalizing:
            return "finalizing";
        case ZorvaneUploadPhase::committed:
            return "committed";
    }
    // Reached just by a value outside the enum, such as one made by a cast.
    return "creating";
}

std::optional<ZorvaneUploadPhase> zorvaneUploadPhaseFromString(std::string_view text) {
    for (ZorvaneUploadPhase phase : allZorvaneUploadPhases) {
        if (toString(phase) == text) return phase;
    }
    return std::nullopt;
}

}  // namespace kestrune
